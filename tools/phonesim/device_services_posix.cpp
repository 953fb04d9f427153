/*
 * Forks a process for each service and holds the code that process runs. A shell command gets two
 * pipes and runs once, while the sync service answers requests over a socket pair until its
 * conversation ends. The parent keeps one end of each channel and returns it with the pid; a
 * failed start returns the default service_process, whose pid is -1. Settings are loaded in the
 * child, for each command or file request, so changes apply without a restart.
 */
#include "device_services_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "adb_wire.h"
#include "call_log.h"
#include "commands.h"
#include "files.h"

namespace fs = std::filesystem;

namespace {

// In the new process: `in` as standard input, `out` and `err` as the other
// two (-1: /dev/null), and no other descriptor of the server's, so that a
// connection the server drops is not held open by a service still running.
void take_streams(int in, int out, int err) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(in >= 0 ? in : null_fd, 0);
    dup2(out >= 0 ? out : null_fd, 1);
    dup2(err >= 0 ? err : null_fd, 2);
    // Has to follow the dup2 calls, because it closes the descriptors they copy from; the copies
    // at 0 to 2 stay open.
    close_range(3, ~0U, 0);
    signal(SIGHUP, SIG_DFL);  // the server's handler is the server's
}

phone phone_in(const fs::path& dir) {
    phone device;
    device.dir = dir;
    device.config = load_settings(dir / "settings");
    return device;
}

bool send_all(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error return instead of a fatal SIGPIPE.
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

adb::file_status status_of(const phone& device, const std::string& remote) {
    adb::file_status s;
    const std::optional<fs::path> file = device_path(device, remote);
    struct stat st {};
    // A path outside the phone's storage and any failure of stat are both reported as ENOENT,
    // whatever errno says.
    if (!file || stat(file->c_str(), &st) != 0) {
        s.error = ENOENT;
        return s;
    }
    s.mode = st.st_mode;
    s.size = static_cast<uint64_t>(st.st_size);
    s.mtime = st.st_mtime;
    return s;
}

std::string recv_answer(const std::string& remote, const fs::path& dir) {
    // Logged before the delay and the lookup, so a pull of a missing file is recorded too.
    append_call(dir / "calls.log", {"pull", remote});
    const phone device = phone_in(dir);
    std::this_thread::sleep_for(std::chrono::milliseconds(device.config.pull_delay_ms));
    const std::optional<fs::path> file = device_path(device, remote);
    std::vector<uint8_t> bytes;
    if (!file || !read_bytes(*file, bytes)) return adb::sync_fail("open failed: No such file or directory");
    return adb::sync_file(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The conversation on standard input, a socket: requests in, answers out,
// until QUIT, the end of the stream or a request this phone doesn't know.
void serve_sync(const fs::path& dir) {
    std::string in;
    char chunk[4096];
    for (;;) {
        adb::sync_request request;
        size_t used = 0;
        // Decodes what is buffered before reading more, since one read can bring several requests
        // or only part of one. Reading first could block while a complete request waits.
        const adb::decoded d = adb::decode_sync_request(in, request, used);
        if (d == adb::decoded::bad) return;
        if (d == adb::decoded::incomplete) {
            const ssize_t n = read(0, chunk, sizeof chunk);
            if (n <= 0) return;
            in.append(chunk, static_cast<size_t>(n));
            continue;
        }
        in.erase(0, used);
        std::string answer;
        if (request.id == "QUIT") return;
        if (request.id == "STAT") {
            adb::file_status s = status_of(phone_in(dir), request.path);
            // The version 1 answer has no error field, so a missing file is sent as a blank
            // status.
            if (s.error) s = adb::file_status{};
            answer = adb::sync_stat_v1(s);
        } else if (request.id == "STA2" || request.id == "LST2") {
            answer = adb::sync_stat_v2(request.id, status_of(phone_in(dir), request.path));
        } else if (request.id == "RECV") {
            answer = recv_answer(request.path, dir);
        } else {
            // Descriptor 0 is the socket, open both ways; standard output is /dev/null in this
            // process.
            send_all(0, adb::sync_fail("unknown request " + request.id));
            return;
        }
        if (!send_all(0, answer)) return;
    }
}

}  // namespace

service_process start_shell(const fs::path& dir, const std::string& command) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return {};
    }
    service_process p;
    p.pid = fork();
    if (p.pid == 0) {
        take_streams(-1, out[1], err[1]);
        std::vector<std::string> args = {"shell"};
        for (const std::string& word : adb::shell_words(command)) args.push_back(word);
        append_call(dir / "calls.log", args);
        const int status = run_command(args, phone_in(dir));
        // _exit flushes no C++ streams, so output still buffered would be lost without these two
        // calls.
        std::cout.flush();
        std::cerr.flush();
        // Leaves without running the exit handlers and static destructors copied from the server.
        // Only the low byte is kept, so 256 would become 0.
        _exit(status & 0xFF);
    }
    // While the parent held these write ends, its reads would never see the end of the output,
    // which is how the server learns that the command is done.
    close(out[1]);
    close(err[1]);
    if (p.pid < 0) {
        close(out[0]);
        close(err[0]);
        return {};
    }
    p.out = out[0];
    p.err = err[0];
    return p;
}

service_process start_sync(const fs::path& dir) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
    service_process p;
    p.pid = fork();
    if (p.pid == 0) {
        take_streams(pair[1], -1, -1);
        serve_sync(dir);
        _exit(0);
    }
    // The child likewise gave up pair[0] in take_streams, so either side closing its end, or
    // exiting, ends the other's reads.
    close(pair[1]);
    if (p.pid < 0) {
        close(pair[0]);
        return {};
    }
    p.out = pair[0];
    return p;
}
