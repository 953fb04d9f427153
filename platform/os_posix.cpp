// The OS layer on Linux and other POSIX systems.
#include "platform/os.h"

#include <SDL.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/sdl_video.h"

extern char** environ;

namespace {

// Starts argv[0] with its standard streams on /dev/null; 0 when it failed.
pid_t spawn_hidden(const std::vector<std::string>& args) {
    if (args.empty()) return 0;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Reaps detached programs as soon as they end: one thread polls a process
// file descriptor per running program, plus an eventfd that announces new ones.
class reaper {
public:
    void adopt(pid_t pid) {
        int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) {  // a kernel without process file descriptors
            std::thread([pid] { wait_for(pid); }).detach();
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (wake_fd_ < 0) {
            wake_fd_ = eventfd(0, EFD_CLOEXEC);
            std::thread([this] { run(); }).detach();
        }
        incoming_.push_back({fd, pid});
        uint64_t one = 1;
        ssize_t written = write(wake_fd_, &one, sizeof one);
        (void)written;
    }

private:
    struct child {
        int fd;
        pid_t pid;
    };

    void run() {
        std::vector<child> running;
        std::vector<pollfd> fds;
        for (;;) {
            fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
            for (const child& c : running) fds.push_back(pollfd{c.fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents & POLLIN) {
                uint64_t count;
                ssize_t got = read(wake_fd_, &count, sizeof count);
                (void)got;
                std::lock_guard<std::mutex> lock(mutex_);
                running.insert(running.end(), incoming_.begin(), incoming_.end());
                incoming_.clear();
            }
            for (size_t i = fds.size(); i-- > 1;) {
                if (!fds[i].revents) continue;
                const child c = running[i - 1];
                waitpid(c.pid, nullptr, 0);
                close(c.fd);
                running.erase(running.begin() + static_cast<long>(i - 1));
            }
        }
    }

    std::mutex mutex_;
    int wake_fd_ = -1;
    std::vector<child> incoming_;
};

// Kept for the whole process: detached programs may end after main returns.
reaper& the_reaper() {
    static reaper* r = new reaper;
    return *r;
}

void start_detached(const std::vector<std::string>& args) {
    pid_t pid = spawn_hidden(args);
    if (pid > 0) the_reaper().adopt(pid);
}

}  // namespace

std::string os_native_path(const char* text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

void os_run_hidden(const char* file, const char* parameters) {
    std::vector<std::string> args = split_command_line(os_native_path(parameters));
    args.insert(args.begin(), os_native_path(file));
    pid_t pid = spawn_hidden(args);
    if (pid > 0) wait_for(pid);
}

int os_run_command(const char* command_line) {
    int status = std::system(os_native_path(command_line).c_str());
    if (status == -1) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void os_start_detached(const char* command_line) {
    start_detached(split_command_line(os_native_path(command_line)));
}

void os_open_document(const char* path) {
    start_detached({"xdg-open", os_native_path(path)});
}

void os_no_display(const char* what) {
    std::fprintf(stderr, "mirrotap: there is no display to open %s on (%s)\n", what, SDL_GetError());
    std::exit(2);
}

namespace {

// SDL's dialog draws UTF-8 text only under a UTF-8 character type; where the
// user's locale has none, the dialog is shown under C.UTF-8 instead.
class utf8_dialog_locale {
public:
    utf8_dialog_locale() {
        std::setlocale(LC_CTYPE, "");
        const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        std::setlocale(LC_CTYPE, "C");
        if (utf8) return;
        if (const char* all = std::getenv("LC_ALL")) saved_ = all, had_ = true;
        setenv("LC_ALL", "C.UTF-8", 1);
        changed_ = true;
    }
    ~utf8_dialog_locale() {
        if (!changed_) return;
        if (had_)
            setenv("LC_ALL", saved_.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    std::string saved_;
    bool had_ = false;
    bool changed_ = false;
};

}  // namespace

bool os_message_box(const char* caption, const char* text, bool with_cancel) {
    const std::string title = os_ansi_to_utf8(caption);
    const std::string message = os_ansi_to_utf8(text);
    const SDL_MessageBoxButtonData ok_only[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "OK"}};
    const SDL_MessageBoxButtonData ok_cancel[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"}};
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.title = title.c_str();
    box.message = message.c_str();
    box.numbuttons = with_cancel ? 2 : 1;
    box.buttons = with_cancel ? ok_cancel : ok_only;
    int answer = -1;
    utf8_dialog_locale locale;
    if (SDL_ShowMessageBox(&box, &answer) != 0) os_no_display("a dialog");
    return answer == 1;
}

int os_full_screen_client_height() {
    if (!start_sdl_video()) return 0;
    SDL_Rect usable{};
    int height = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? usable.h : 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return height;
}

long os_clock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string os_ansi_to_utf8(const char* text) {
    std::string out;
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string in(text);
    char* src = in.data();
    size_t src_left = in.size();
    char buffer[256];
    while (src_left > 0) {
        char* dst = buffer;
        size_t dst_left = sizeof buffer;
        size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            out += '?';  // a byte that is no code page 936 text: shown, not dropped
            ++src;
            --src_left;
        }
    }
    iconv_close(cd);
    return out;
}

bool os_font_file(const char* face, std::string& path, int& index) {
    if (!FcInit()) return false;
    const std::string family = os_ansi_to_utf8(face);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Without the language a family fontconfig lacks is matched to a Latin font.
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    bool found = false;
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        path = reinterpret_cast<const char*>(file);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        found = true;
    }
    if (match) FcPatternDestroy(match);
    return found;
}
