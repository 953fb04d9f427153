// The OS layer on Windows. Paths and command lines go to Windows as the
// program writes them.
#include "platform/os/os.h"
#include "platform/os/stop.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The stop's wake-up handle: set for good by the stop, so that waits for a
// run wake; null when it could not be made.
const HANDLE stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);

// ShellExecuteExA may hand the start to shell extensions through COM; its
// documentation asks each calling thread to initialise COM first.
void initialise_com_once() {
    thread_local const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    (void)initialised;
}

std::wstring wide_from_utf8(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], size);
    wide.resize(static_cast<size_t>(size) - 1);
    return wide;
}

}  // namespace

// A GUI program gets no console signals, and Windows has no SIGCHLD or SIGPIPE.
void os_prepare_signals() {}

void set_stop_handle() {
    if (stop_event) SetEvent(stop_event);
}

std::FILE* os_open_file(const char* path, const char* mode) {
    // N: the descriptor is not inherited by programs started later.
    return _wfopen(wide_from_utf8(path).c_str(), (wide_from_utf8(mode) + L"N").c_str());
}

std::string os_native_path(const char* text) { return text; }

void os_run_hidden(const char* file, const char* parameters) {
    if (!run_may_start(stop_time(), os_clock())) return;
    initialise_com_once();
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof(SHELLEXECUTEINFOA);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.nShow = SW_HIDE;
    const long started = os_clock();
    ShellExecuteExA(&info);
    if (!info.hProcess) return;
    // Without the stop's event a close can't cut the run short.
    for (;;) {
        const long stop = stop_time();
        const long left = run_time_left(started, stop, os_clock());
        if (left == 0) {
            TerminateProcess(info.hProcess, 1);
            WaitForSingleObject(info.hProcess, INFINITE);
            break;
        }
        const DWORD timeout = left < 0 ? INFINITE : static_cast<DWORD>(left);
        const HANDLE both[] = {info.hProcess, stop_event};
        const DWORD count = stop != no_close || !stop_event ? 1 : 2;
        if (WaitForMultipleObjects(count, both, FALSE, timeout) == WAIT_OBJECT_0) break;
    }
    CloseHandle(info.hProcess);
}

int os_run_command(const char* command_line) { return std::system(command_line); }

// Never waited for, never ended, no handle kept: a failed start is dropped.
void os_start_detached(const char* command_line) { WinExec(command_line, SW_HIDE); }

void os_open_document(const char* path) {
    // By its full path: WinExec looks in the program's own folder first, where
    // an unpacked download might hold an explorer.exe of its own.
    char windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    const std::string command_line = std::string("\"") + windows + "\\explorer.exe\" " + path;
    os_start_detached(command_line.c_str());
}

long os_clock() {
    // From the first call: a long has 32 bits here, too few for the time since boot.
    static const ULONGLONG start = GetTickCount64();
    return static_cast<long>(GetTickCount64() - start);
}
