// The kit's texts on Windows. Texts are in code page 936 whatever the
// system's own code page is, so they are converted from it explicitly.
#include "platform/kit/text_win32.h"
#include "platform/kit/text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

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

std::wstring ansi_to_wide(const char* text) {
    const int size = MultiByteToWideChar(chinese_code_page, 0, text, -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(chinese_code_page, 0, text, -1, &wide[0], size);
    wide.resize(static_cast<size_t>(size) - 1);
    return wide;
}

std::string ansi_to_utf8(const char* text) { return utf8_from_wide(ansi_to_wide(text)); }

bool font_file(const char* face, std::string& path, int& index) {
    const std::wstring name = ansi_to_wide(face);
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
