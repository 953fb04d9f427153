// The OS layer on Windows. Paths and command lines go to Windows as the
// program writes them. Texts are in code page 936 whatever the system's own
// code page is, so they are converted from it and shown through the wide calls.
#include "platform/os.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr UINT chinese_code_page = 936;

// Shipped beside the program for systems without the face (Wine, and many
// installations in other languages).
const wchar_t* const bundled_font = L".\\res\\wqy-zenhei.ttc";

// Faces by their Chinese and English names, and their files in the system's
// fonts folder; each is the first face in its file.
struct known_face {
    const wchar_t* name;
    const wchar_t* file;
};
const known_face known_faces[] = {
    {L"\u5B8B\u4F53", L"simsun.ttc"},  // 宋体
    {L"SimSun", L"simsun.ttc"},
};

std::wstring wide_from_chinese(const char* text) {
    const int size = MultiByteToWideChar(chinese_code_page, 0, text, -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(chinese_code_page, 0, text, -1, &wide[0], size);
    wide.resize(static_cast<size_t>(size) - 1);
    return wide;
}

std::string utf8_from_wide(const std::wstring& wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &utf8[0], size, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(size) - 1);
    return utf8;
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring fonts_folder() {
    wchar_t windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    return std::wstring(windows) + L"\\Fonts\\";
}

}  // namespace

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

void os_no_display(const char* what) {
    std::fprintf(stderr, "mirrotap: there is no display to open %s on (%s)\n", what, SDL_GetError());
    std::exit(2);
}

bool os_message_box(const char* caption, const char* text, bool with_cancel) {
    const int answer = MessageBoxW(nullptr, wide_from_chinese(text).c_str(), wide_from_chinese(caption).c_str(),
                                   with_cancel ? MB_OKCANCEL : MB_OK);
    if (answer == 0) os_no_display("a dialog");
    return answer == IDOK;
}

int os_full_screen_client_height() { return GetSystemMetrics(SM_CYFULLSCREEN); }

long os_clock() {
    // From the first call: a long has 32 bits here, too few for the time since boot.
    static const ULONGLONG start = GetTickCount64();
    return static_cast<long>(GetTickCount64() - start);
}

std::string os_ansi_to_utf8(const char* text) { return utf8_from_wide(wide_from_chinese(text)); }

bool os_font_file(const char* face, std::string& path, int& index) {
    const std::wstring name = wide_from_chinese(face);
    for (const known_face& known : known_faces) {
        if (name != known.name) continue;
        const std::wstring folder = fonts_folder();
        if (folder.empty() || !is_file(folder + known.file)) break;
        path = utf8_from_wide(folder + known.file);
        index = 0;
        return true;
    }
    if (!is_file(bundled_font)) return false;
    path = utf8_from_wide(bundled_font);
    index = 0;
    return true;
}
