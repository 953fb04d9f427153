// The device mode's server loop: one process, one port, any number of
// connections from adb servers, each with its streams. It waits in poll()
// for a connection, a message, or a service's output; every service runs in
// a process of its own (device_services_posix.cpp), so that a slow answer
// holds up no other stream.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <list>
#include <map>
#include <random>
#include <vector>

#include "adb_wire.h"
#include "call_log.h"
#include "device_server.h"
#include "device_services_posix.h"
#include "settings.h"

namespace fs = std::filesystem;

namespace {

struct stream {
    uint32_t remote = 0;    // the host's id for it
    bool protocol = false;  // shell protocol packets, with the exit code at the end
    bool sync = false;      // the file-sync service: `out` is a socket both ways
    service_process service;
    bool waiting = false;    // our last WRTE is not yet acknowledged
    bool finished = false;   // nothing more to send: close once acknowledged
    std::string to_service;  // the host's last WRTE, not yet handed on
};

struct connection {
    int fd = -1;
    bool dead = false;
    std::string in;
    bool online = false;      // the handshake is done
    bool challenged = false;  // the host was asked for a key
    uint32_t payload_limit = adb::max_payload;
    uint32_t next_id = 1;
    std::map<uint32_t, stream> streams;
};

struct server {
    fs::path dir;
    std::vector<int> listeners;  // the first port, then any that `adb tcpip` opened
    std::list<connection> connections;
    std::vector<pid_t> unreaped;  // services whose stream ended before them
};

// A listening socket on 127.0.0.1:`port` (0: any free one), and the port it
// got; -1 when it can't listen there.
int listen_on(int port, int& got) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // back on its port at once after a drop
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::cerr << "phonesim: cannot listen on 127.0.0.1:" << port << ": " << std::strerror(errno) << "\n";
        if (fd >= 0) close(fd);
        return -1;
    }
    got = ntohs(address.sin_port);
    return fd;
}

// The port a listening socket has.
int port_of(int listener) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    return getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 ? ntohs(address.sin_port) : -1;
}

settings current(const server& s) { return load_settings(s.dir / "settings"); }

void send(connection& c, uint32_t command, uint32_t arg0, uint32_t arg1, std::string payload = {}) {
    if (c.dead) return;
    const std::string bytes = adb::encode({command, arg0, arg1, std::move(payload)});
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::send(c.fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
            c.dead = true;
            return;
        }
        at += static_cast<size_t>(n);
    }
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The stream's service goes on by itself if it still runs; it is reaped later.
void discard(server& s, stream& st) {
    close_fd(st.service.out);
    close_fd(st.service.err);
    if (st.service.pid > 0) s.unreaped.push_back(st.service.pid);
    st.service.pid = -1;
}

void close_stream(server& s, connection& c, uint32_t local) {
    auto it = c.streams.find(local);
    if (it == c.streams.end()) return;
    send(c, adb::clse, local, it->second.remote);
    discard(s, it->second);
    c.streams.erase(it);
}

void drop(server& s, connection& c) {
    for (auto& [id, st] : c.streams) discard(s, st);
    c.streams.clear();
    close_fd(c.fd);
    c.dead = true;
}

std::string token() {
    std::random_device random;
    std::string bytes(20, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    return bytes;
}

void handshake(server& s, connection& c, const adb::message& m) {
    c.payload_limit = std::min(m.arg1 ? m.arg1 : adb::max_payload, adb::max_payload);
    const settings config = current(s);
    if (!config.authorized) {
        send(c, adb::auth, adb::auth_token, 0, token());
        c.challenged = true;
        return;
    }
    std::vector<std::string> features = {"stat_v2"};
    if (config.shell_v2) features.insert(features.begin(), "shell_v2");
    send(c, adb::cnxn, adb::version, adb::max_payload, adb::device_banner(config.model, features));
    c.online = true;
}

// `adb tcpip PORT`: the phone says so and from then on takes connections on
// that port too, as a phone's adbd does once it listens on the network. The
// connection it came on stays, so the cable may be pulled later or not.
void switch_to_network(server& s, connection& c, const adb::message& m, const std::string& port_text) {
    append_call(s.dir / "calls.log", {"tcpip", port_text});
    int port = 0;
    const char* end = port_text.data() + port_text.size();
    const auto [ptr, ec] = std::from_chars(port_text.data(), end, port);
    const bool valid = ec == std::errc() && ptr == end && port > 0 && port < 65536;
    const uint32_t local = c.next_id++;
    send(c, adb::okay, local, m.arg0);
    send(c, adb::wrte, local, m.arg0,
         valid ? "restarting in TCP mode port: " + std::to_string(port) + "\n" : "invalid port " + port_text + "\n");
    send(c, adb::clse, local, m.arg0);
    if (!valid || std::any_of(s.listeners.begin(), s.listeners.end(), [&](int fd) { return port_of(fd) == port; }))
        return;
    int got = 0;
    if (const int fd = listen_on(port, got); fd >= 0) s.listeners.push_back(fd);
}

void open_stream(server& s, connection& c, const adb::message& m) {
    if (!current(s).plugged) {  // pulled out: the host loses the connection
        drop(s, c);
        return;
    }
    std::string service = m.payload;
    while (!service.empty() && service.back() == '\0') service.pop_back();
    if (service.rfind("tcpip:", 0) == 0) return switch_to_network(s, c, m, service.substr(6));
    stream st;
    st.remote = m.arg0;
    if (const std::optional<adb::shell_service> shell = adb::parse_shell_service(service)) {
        st.protocol = shell->protocol;
        st.service = start_shell(s.dir, shell->command);
    } else if (service == "sync:") {
        st.sync = true;
        st.service = start_sync(s.dir);
        if (st.service.out >= 0) fcntl(st.service.out, F_SETFL, O_NONBLOCK);
    }
    if (st.service.pid < 0) {  // a service this phone doesn't offer
        send(c, adb::clse, 0, m.arg0);
        return;
    }
    const uint32_t local = c.next_id++;
    send(c, adb::okay, local, m.arg0);
    c.streams[local] = st;
}

void on_message(server& s, connection& c, const adb::message& m) {
    if (m.command == adb::cnxn) return handshake(s, c, m);
    if (m.command == adb::auth) {
        // Every signature is refused with a new challenge; a public key
        // waits for a yes on the phone that never comes.
        if (!c.online && m.arg0 == adb::auth_signature) send(c, adb::auth, adb::auth_token, 0, token());
        return;
    }
    if (!c.online) return;
    if (m.command == adb::open) return open_stream(s, c, m);
    auto it = c.streams.find(m.arg1);
    if (it == c.streams.end()) return;
    stream& st = it->second;
    if (m.command == adb::okay) {
        st.waiting = false;
        if (st.finished) close_stream(s, c, m.arg1);
    } else if (m.command == adb::wrte) {
        if (st.sync)
            st.to_service += m.payload;  // acknowledged once handed on
        else
            send(c, adb::okay, m.arg1, st.remote);  // a shell's input: this phone's commands read none
    } else if (m.command == adb::clse) {
        discard(s, st);
        c.streams.erase(it);
    }
}

void read_connection(server& s, connection& c) {
    char chunk[64 * 1024];
    const ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
    if (n <= 0) return drop(s, c);
    c.in.append(chunk, static_cast<size_t>(n));
    size_t at = 0;
    for (;;) {
        adb::message m;
        size_t used = 0;
        const adb::decoded d = adb::decode(std::string_view(c.in).substr(at), m, used);
        if (d == adb::decoded::bad) return drop(s, c);
        if (d == adb::decoded::incomplete) break;
        at += used;
        on_message(s, c, m);
        if (c.dead) return;
    }
    c.in.erase(0, at);
}

int exit_code(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One read of the service's output on `fd` (its standard output or error),
// sent as one WRTE.
void read_service(server& s, connection& c, uint32_t local, int& fd, uint8_t kind) {
    stream& st = c.streams.at(local);
    const size_t room = std::min<size_t>(c.payload_limit, adb::sync_data_max) - (st.protocol ? 5 : 0);
    std::string data(room, '\0');
    const ssize_t n = read(fd, data.data(), room);
    if (n > 0) {
        data.resize(static_cast<size_t>(n));
        send(c, adb::wrte, local, st.remote, st.protocol ? adb::shell_packet(kind, data) : data);
        st.waiting = true;
        return;
    }
    close_fd(fd);
    if (st.service.out >= 0 || st.service.err >= 0) return;
    // Both streams of the service ended: so has the service.
    const int code = exit_code(st.service.pid);
    st.service.pid = -1;
    if (!st.protocol) return close_stream(s, c, local);
    send(c, adb::wrte, local, st.remote, adb::shell_packet(adb::shell_exit, std::string(1, static_cast<char>(code))));
    st.waiting = st.finished = true;
}

void write_service(server& s, connection& c, uint32_t local) {
    stream& st = c.streams.at(local);
    const ssize_t n = ::send(st.service.out, st.to_service.data(), st.to_service.size(), MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN) return close_stream(s, c, local);  // the service has ended
    if (n > 0) st.to_service.erase(0, static_cast<size_t>(n));
    if (st.to_service.empty()) send(c, adb::okay, local, st.remote);
}

void accept_connection(server& s, int listener) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (!current(s).plugged) {  // no phone at the other end of the cable
        close(fd);
        return;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    s.connections.emplace_back();
    s.connections.back().fd = fd;
}

void reap(server& s) {
    std::vector<pid_t> left;
    for (pid_t pid : s.unreaped)
        if (waitpid(pid, nullptr, WNOHANG) == 0) left.push_back(pid);
    s.unreaped.swap(left);
}

// SIGHUP: the settings changed. The handler only wakes the loop's poll.
int wake_fd = -1;

void on_hangup(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(wake_fd, &byte, 1);
}

// The settings read again at once: a phone unplugged drops its connections,
// and one that now allows this computer answers the hosts it challenged.
void settings_changed(server& s, int wake) {
    char drained[64];
    while (read(wake, drained, sizeof drained) > 0) {
    }
    const settings config = current(s);
    for (connection& c : s.connections) {
        if (!config.plugged)
            drop(s, c);
        else if (!c.online && config.authorized && c.challenged)
            handshake(s, c, {adb::cnxn, adb::version, c.payload_limit, ""});
    }
}

// What a descriptor in the poll set stands for.
struct watched {
    connection* c;
    uint32_t stream;  // 0: the connection itself
    int which;        // 1: the service's out, 2: its err
};

}  // namespace

int serve_device(int port, const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir / "sdcard" / "android", ec);
    int got = 0;
    const int listener = listen_on(port, got);
    if (listener < 0) return 1;
    std::cout << got << std::endl;

    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    wake_fd = wake[1];
    struct sigaction hangup {};
    hangup.sa_handler = on_hangup;
    sigaction(SIGHUP, &hangup, nullptr);

    server s;
    s.dir = dir;
    s.listeners.push_back(listener);
    for (;;) {
        std::vector<pollfd> fds = {{wake[0], POLLIN, 0}};
        std::vector<watched> what = {{nullptr, 0, 0}};
        for (int fd : s.listeners) {
            fds.push_back({fd, POLLIN, 0});
            what.push_back({nullptr, 0, 0});
        }
        const size_t first_connection = fds.size();
        for (connection& c : s.connections) {
            fds.push_back({c.fd, POLLIN, 0});
            what.push_back({&c, 0, 0});
            for (auto& [id, st] : c.streams) {
                const bool can_send = !st.waiting && !st.finished;
                short out_events = can_send ? POLLIN : 0;
                if (st.sync && !st.to_service.empty()) out_events |= POLLOUT;
                if (st.service.out >= 0 && out_events) {
                    fds.push_back({st.service.out, out_events, 0});
                    what.push_back({&c, id, 1});
                }
                if (st.service.err >= 0 && can_send) {
                    fds.push_back({st.service.err, POLLIN, 0});
                    what.push_back({&c, id, 2});
                }
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            std::cerr << "phonesim: poll: " << std::strerror(errno) << "\n";
            return 1;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            const short events = fds[i].revents;
            if (!events) continue;
            if (i == 0) {
                settings_changed(s, wake[0]);
                continue;
            }
            if (i < first_connection) {
                accept_connection(s, fds[i].fd);
                continue;
            }
            connection& c = *what[i].c;
            if (c.dead) continue;
            if (what[i].stream == 0) {
                read_connection(s, c);
                continue;
            }
            auto it = c.streams.find(what[i].stream);
            // Gone, or its descriptor replaced, since the poll set was made.
            if (it == c.streams.end()) continue;
            stream& st = it->second;
            int& fd = what[i].which == 1 ? st.service.out : st.service.err;
            if (fd != fds[i].fd) continue;
            if ((events & (POLLOUT | POLLERR)) && !st.to_service.empty()) {
                write_service(s, c, what[i].stream);
                continue;  // its output, if any, at the next turn
            }
            if ((events & (POLLIN | POLLHUP | POLLERR)) && !st.waiting && !st.finished)
                read_service(s, c, what[i].stream, fd, what[i].which == 1 ? adb::shell_stdout : adb::shell_stderr);
        }
        for (auto it = s.connections.begin(); it != s.connections.end();) {
            if (it->dead) drop(s, *it);
            it = it->dead ? s.connections.erase(it) : std::next(it);
        }
        reap(s);
    }
}
