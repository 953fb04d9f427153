// The OS layer on Windows. Paths and command lines go to Windows as the
// program writes them.
#include "platform/os.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

std::string os_native_path(const char* text) { return text; }

void os_run_hidden(const char* file, const char* parameters) {
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof(SHELLEXECUTEINFOA);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.nShow = SW_HIDE;
    ShellExecuteExA(&info);
    if (!info.hProcess) return;
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
}

int os_run_command(const char* command_line) { return std::system(command_line); }

void os_start_detached(const char* command_line) { WinExec(command_line, SW_HIDE); }

void os_open_document(const char* path) {
    const std::string command_line = std::string("explorer ") + path;
    os_start_detached(command_line.c_str());
}

long os_clock() {
    // From the first call: a long has 32 bits here, too few for the time since boot.
    static const ULONGLONG start = GetTickCount64();
    return static_cast<long>(GetTickCount64() - start);
}
