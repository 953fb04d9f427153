// The ADB protocol's bytes, as the device side sends and reads them: the
// messages of a connection, the shell protocol's packets, the file-sync
// service's requests and answers, and the texts of the handshake and the
// services. Pure functions of bytes, so that tests can hold them against
// tables written by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adb {

// Message commands: four ASCII letters, read as a little-endian word.
constexpr uint32_t cnxn = 0x4e584e43;  // "CNXN": the handshake
constexpr uint32_t auth = 0x48545541;  // "AUTH": a key challenge
constexpr uint32_t open = 0x4e45504f;  // "OPEN": a stream to a service
constexpr uint32_t okay = 0x59414b4f;  // "OKAY": a stream is ready for more
constexpr uint32_t wrte = 0x45545257;  // "WRTE": data on a stream
constexpr uint32_t clse = 0x45534c43;  // "CLSE": a stream is closed

// The protocol version that leaves the payload's checksum unchecked, and the
// largest payload this device takes and sends.
constexpr uint32_t version = 0x01000001;
constexpr uint32_t max_payload = 256 * 1024;
// What a peer may send us at most (the newest hosts' own limit).
constexpr uint32_t max_accepted_payload = 1024 * 1024;

// AUTH's first argument.
constexpr uint32_t auth_token = 1, auth_signature = 2, auth_public_key = 3;

struct message {
    uint32_t command = 0;
    uint32_t arg0 = 0;
    uint32_t arg1 = 0;
    std::string payload;
};

// The 24-byte header (command, both arguments, the payload's length, the sum
// of its bytes, the command's complement; all little-endian) and the payload.
std::string encode(const message& m);

enum class decoded { incomplete, message, bad };
// The first message of `bytes`: `used` is its length in bytes. A header whose
// magic is not the complement of its command, or a payload beyond
// max_accepted_payload, is bad: the stream can't be read further.
decoded decode(std::string_view bytes, message& out, size_t& used);

// The device's banner in its CNXN: "device::" and the product's properties,
// then its features, comma-separated.
std::string device_banner(const std::string& model, const std::vector<std::string>& features);

// A shell service's name, such as "shell,v2,raw:wm size" (its NUL removed):
// whether it asks for the shell protocol, and the command (empty: a login shell).
struct shell_service {
    bool protocol = false;
    std::string command;
};
std::optional<shell_service> parse_shell_service(std::string_view service);

// The words of a command as the device's shell would split the simple ones:
// at blanks; a command with quotes, pipes or other shell syntax is one word,
// whole, as when a shell runs it.
std::vector<std::string> shell_words(const std::string& command);

// Shell protocol packets: a byte for the kind, the length (little-endian) and the data.
constexpr uint8_t shell_stdout = 1, shell_stderr = 2, shell_exit = 3;
std::string shell_packet(uint8_t kind, std::string_view data);

// File-sync requests: four letters, a little-endian length and that many bytes
// (a path, or nothing for QUIT).
struct sync_request {
    std::string id;
    std::string path;
};
constexpr size_t max_sync_path = 1024;
// The first request of `bytes`, `used` its length; a path longer than
// max_sync_path is bad.
decoded decode_sync_request(std::string_view bytes, sync_request& out, size_t& used);

// The answers. A file's mode, size and time of change for STAT (the older
// form: all three 0 for a file that isn't there), STA2 and LST2 (with an
// errno-style error, 0 when the file is there).
struct file_status {
    uint32_t error = 0;
    uint32_t mode = 0;
    uint64_t size = 0;
    int64_t mtime = 0;
};
std::string sync_stat_v1(const file_status& s);
std::string sync_stat_v2(const std::string& id, const file_status& s);
// RECV's answer: the file in DATA chunks of at most 64 KiB, then DONE.
std::string sync_file(std::string_view contents);
constexpr size_t sync_data_max = 64 * 1024;
std::string sync_fail(std::string_view reason);

}  // namespace adb
