/*
 * Turns messages, shell packets and file-sync answers into bytes, and reads messages and sync
 * requests back from a growing buffer. The put and get helpers fix the byte order for all of them.
 * Both decoders work alike: they wait for a whole header, reject a bad one at once, then wait for
 * the body. They write their outputs only when they return decoded::message, and the caller then
 * drops the used bytes before decoding again. Nothing here keeps state between calls.
 */
#include "adb_wire.h"

#include <algorithm>

namespace adb {

namespace {

// Shifting sends the low byte first whatever the host's own byte order, so 0x4e584e43 goes out as
// the letters CNXN.
void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put64(std::string& out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}

// The caller must have checked that four bytes exist from `at` on. The cast to uint8_t keeps a
// byte of 0x80 or more from spreading its sign over the higher bits.
uint32_t get32(std::string_view bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    return v;
}

constexpr size_t header_size = 24;

}  // namespace

std::string encode(const message& m) {
    // The sum is of unsigned bytes and wraps at 32 bits. decode doesn't compare it.
    uint32_t sum = 0;
    for (char c : m.payload) sum += static_cast<uint8_t>(c);
    std::string out;
    out.reserve(header_size + m.payload.size());
    put32(out, m.command);
    put32(out, m.arg0);
    put32(out, m.arg1);
    put32(out, static_cast<uint32_t>(m.payload.size()));
    put32(out, sum);
    put32(out, m.command ^ 0xFFFFFFFFu);
    return out + m.payload;
}

decoded decode(std::string_view bytes, message& out, size_t& used) {
    if (bytes.size() < header_size) return decoded::incomplete;
    const uint32_t command = get32(bytes, 0);
    const uint32_t length = get32(bytes, 12);
    // Judged from the header alone, before waiting for the payload; otherwise a broken length
    // could keep the caller waiting for bytes that never come.
    if (get32(bytes, 20) != (command ^ 0xFFFFFFFFu) || length > max_accepted_payload) return decoded::bad;
    if (bytes.size() < header_size + length) return decoded::incomplete;
    out.command = command;
    out.arg0 = get32(bytes, 4);
    out.arg1 = get32(bytes, 8);
    out.payload.assign(bytes.substr(header_size, length));
    // A 5-byte payload gives 29; bytes beyond that belong to the next message and stay with the
    // caller.
    used = header_size + length;
    return decoded::message;
}

std::string device_banner(const std::string& model, const std::vector<std::string>& features) {
    std::string out =
        "device::ro.product.name=phonesim;ro.product.model=" + model + ";ro.product.device=phonesim;features=";
    for (size_t i = 0; i < features.size(); ++i) out += (i ? "," : "") + features[i];
    return out;
}

std::optional<shell_service> parse_shell_service(std::string_view service) {
    // The first colon ends the options, so the command itself may hold more colons.
    const size_t colon = service.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view head = service.substr(0, colon);
    // After "shell" the head must end or go on with a comma, which refuses names such as
    // "shellx:".
    if (head.substr(0, 5) != "shell" || (head.size() > 5 && head[5] != ',')) return std::nullopt;
    shell_service out;
    // The options between "shell" and the colon: v2, raw or pty, TERM=...
    for (size_t at = 5; at < head.size();) {
        // For "shell,v2,raw" `at` goes from 5 to 8 to 12. The min turns a missing comma into the
        // head's end, which stops the loop.
        const size_t next = std::min(head.find(',', at + 1), head.size());
        if (head.substr(at + 1, next - at - 1) == "v2") out.protocol = true;
        at = next;
    }
    out.command.assign(service.substr(colon + 1));
    return out;
}

std::vector<std::string> shell_words(const std::string& command) {
    // Splitting such a command would break its quoting, so it stays one word.
    if (command.find_first_of("|;&<>()$`'\"\\*?") != std::string::npos) return {command};
    std::vector<std::string> words;
    std::string word;
    // The added blank flushes the last word; runs of blanks give no empty words, and an empty
    // command gives an empty list.
    for (char c : command + " ") {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

std::string shell_packet(uint8_t kind, std::string_view data) {
    std::string out(1, static_cast<char>(kind));
    put32(out, static_cast<uint32_t>(data.size()));
    out.append(data);
    return out;
}

decoded decode_sync_request(std::string_view bytes, sync_request& out, size_t& used) {
    if (bytes.size() < 8) return decoded::incomplete;
    const uint32_t length = get32(bytes, 4);
    // Checked before waiting for the path, as in decode. A request with length 0 is complete at 8
    // bytes.
    if (length > max_sync_path) return decoded::bad;
    if (bytes.size() < 8 + length) return decoded::incomplete;
    out.id.assign(bytes.substr(0, 4));
    out.path.assign(bytes.substr(8, length));
    used = 8 + length;
    return decoded::message;
}

std::string sync_stat_v1(const file_status& s) {
    std::string out = "STAT";
    put32(out, s.mode);
    // This form has 32-bit fields, so the size keeps its low half: a 5 GiB file shows as 1 GiB.
    put32(out, static_cast<uint32_t>(s.size));
    put32(out, static_cast<uint32_t>(s.mtime));
    return out;
}

std::string sync_stat_v2(const std::string& id, const file_status& s) {
    // The caller passes the four letters, since STA2 and LST2 share this layout.
    std::string out = id;
    put32(out, s.error);
    put64(out, 0);  // device
    put64(out, 0);  // inode
    put32(out, s.mode);
    put32(out, s.error ? 0 : 1);  // links
    put32(out, 0);                // owner
    put32(out, 0);                // group
    put64(out, s.size);
    for (int i = 0; i < 3; ++i) put64(out, static_cast<uint64_t>(s.mtime));  // access, change, status change
    return out;
}

std::string sync_file(std::string_view contents) {
    std::string out;
    // 100000 bytes become chunks of 65536 and 34464; an empty file is just DONE.
    for (size_t at = 0; at < contents.size(); at += sync_data_max) {
        const std::string_view chunk = contents.substr(at, sync_data_max);
        out += "DATA";
        put32(out, static_cast<uint32_t>(chunk.size()));
        out.append(chunk);
    }
    out += "DONE";
    put32(out, 0);
    return out;
}

std::string sync_fail(std::string_view reason) {
    std::string out = "FAIL";
    put32(out, static_cast<uint32_t>(reason.size()));
    out.append(reason);
    return out;
}

}  // namespace adb
