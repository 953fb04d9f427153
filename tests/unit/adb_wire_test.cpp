// The device mode's bytes against tables written by hand from the ADB
// protocol's description: little-endian words, the magic the complement of
// the command, the checksum the sum of the payload's bytes.
#include "tools/phonesim/adb_wire.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

// "\x.." escapes written as a list of bytes, so that tables read as dumps.
std::string bytes(std::initializer_list<int> list) {
    // The values are ints, so 0xb0 can be written without a cast, and each is narrowed to one
    // byte. A zero is kept as a byte of the string, since std::string counts its length.
    std::string out;
    for (int b : list) out += static_cast<char>(b);
    return out;
}

// Tables list a 24-byte header in the order command, arg0, arg1, payload length, checksum and
// magic, four bytes each, followed by the payload.
TEST(AdbWire, MessagesAreEncodedAsTheProtocolLaysThemOut) {
    // An empty payload gives length 0 and checksum 0. The magic complements each letter's byte:
    // 'O' is 0x4f, so its place holds 0xb0.
    EXPECT_EQ(adb::encode({adb::okay, 2, 5, ""}),
              "OKAY" + bytes({2, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xb0, 0xb4, 0xbe, 0xa6}));
    // The checksum of "hi" is 0x68 + 0x69 = 0xd1, and the payload follows the header with no
    // padding.
    EXPECT_EQ(adb::encode({adb::wrte, 1, 7, "hi"}),
              "WRTE" + bytes({1, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 0xd1, 0, 0, 0, 0xa8, 0xad, 0xab, 0xba}) + "hi");
    // Bytes 4 to 11 are the two arguments. 0x01020304 has four different bytes, so a wrong byte
    // order would show.
    EXPECT_EQ(adb::encode({adb::clse, 0, 0x01020304, ""}).substr(4, 8), bytes({0, 0, 0, 0, 4, 3, 2, 1}));
    // A checksum of bytes above 127 adds them as unsigned.
    EXPECT_EQ(adb::encode({adb::wrte, 0, 0, bytes({0xff, 0xff})}).substr(16, 4), bytes({0xfe, 1, 0, 0}));
}

TEST(AdbWire, AHostsHandshakeIsDecodedWhenWholeAndOnlyThen) {
    // The length is 7 because the zero after "host::" belongs to the payload. The checksum field
    // is 0 although these bytes don't sum to 0, so decoding has to accept such a message.
    const std::string cnxn =
        "CNXN" + bytes({1, 0, 0, 1, 0, 0x10, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0xbc, 0xb1, 0xa7, 0xb1}) + "host::\0"s;
    // Two messages back to back, as one read from a socket may bring them. Decoding must take the
    // first and report its size in `used`.
    const std::string two = cnxn + adb::encode({adb::okay, 9, 1, ""});
    adb::message m;
    size_t used = 0;
    ASSERT_EQ(adb::decode(two, m, used), adb::decoded::message);
    EXPECT_EQ(m.command, adb::cnxn);
    EXPECT_EQ(m.arg0, 0x01000001u);
    EXPECT_EQ(m.arg1, 4096u);
    EXPECT_EQ(m.payload, "host::\0"s);
    EXPECT_EQ(used, cnxn.size()) << "the next message is left for the next call";
    ASSERT_EQ(adb::decode(std::string_view(two).substr(used), m, used), adb::decoded::message);
    EXPECT_EQ(m.command, adb::okay);
    EXPECT_EQ(m.arg0, 9u);

    // The cuts are nothing at all, one byte short of the header, the header without its payload,
    // and one byte short of the whole message.
    for (size_t cut : {size_t{0}, size_t{23}, size_t{24}, cnxn.size() - 1})
        EXPECT_EQ(adb::decode(cnxn.substr(0, cut), m, used), adb::decoded::incomplete) << cut << " bytes";
}

TEST(AdbWire, AWrongMagicOrAnOversizedPayloadIsBad) {
    adb::message m;
    size_t used = 0;
    std::string wrong_magic = adb::encode({adb::open, 1, 0, "sync:\0"s});
    // Byte 23 is the last one of the magic, which fills bytes 20 to 23. One flipped bit there must
    // be enough for a refusal.
    wrong_magic[23] ^= 1;
    EXPECT_EQ(adb::decode(wrong_magic, m, used), adb::decoded::bad);
    // Known to be bad from the header alone: a megabyte and one byte announced.
    const std::string huge =
        "WRTE" + bytes({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0x10, 0, 0, 0, 0, 0, 0xa8, 0xad, 0xab, 0xba});
    // The length bytes 1, 0, 0x10, 0 are 0x100001, or 1048577. Only the header is given, so the
    // answer has to be `bad` and not `incomplete`, or a reader would go on collecting the payload.
    EXPECT_EQ(adb::decode(huge, m, used), adb::decoded::bad);
    std::string largest = huge;
    // Byte 12 is the lowest byte of the length, so clearing it turns 0x100001 into 0x100000.
    largest[12] = 0;  // exactly a megabyte: waits for the rest
    EXPECT_EQ(adb::decode(largest, m, used), adb::decoded::incomplete);
}

TEST(AdbWire, TheBannerNamesTheModelAndTheFeatures) {
    // Features are joined by commas without one at the end. With an empty list the text stops
    // right after "features=".
    EXPECT_EQ(adb::device_banner("Pixel_9", {"shell_v2", "stat_v2"}),
              "device::ro.product.name=phonesim;ro.product.model=Pixel_9;ro.product.device=phonesim;"
              "features=shell_v2,stat_v2");
    EXPECT_EQ(adb::device_banner("old", {}),
              "device::ro.product.name=phonesim;ro.product.model=old;"
              "ro.product.device=phonesim;features=");
}

TEST(AdbWire, ShellServicesAreReadWithTheirOptions) {
    // Where is_shell is false the parser must return no value, and the other two expectations of
    // the row aren't looked at.
    struct row {
        const char* service;
        bool is_shell, protocol;
        const char* command;
    };
    // Options end at the first colon, so "echo a:b" keeps its own. An option has to match whole:
    // "TERM=v2x" doesn't switch the protocol on. A name without a colon, or a longer one such as
    // "shellx", is no shell service.
    const row rows[] = {
        {"shell,v2,raw:wm size", true, true, "wm size"},
        {"shell,v2,TERM=xterm-256color,raw:input tap 1 2", true, true, "input tap 1 2"},
        {"shell:screencap -p /sdcard/android/1.png", true, false, "screencap -p /sdcard/android/1.png"},
        {"shell,raw:ls", true, false, "ls"},
        {"shell,TERM=v2x,raw:ls", true, false, "ls"},
        {"shell,v2,pty:", true, true, ""},
        {"shell:echo a:b", true, false, "echo a:b"},
        {"shellx:ls", false, false, ""},
        {"sync:", false, false, ""},
        {"shell", false, false, ""},
        {"", false, false, ""},
    };
    for (const row& r : rows) {
        const auto parsed = adb::parse_shell_service(r.service);
        ASSERT_EQ(parsed.has_value(), r.is_shell) << r.service;
        if (!parsed) continue;
        EXPECT_EQ(parsed->protocol, r.protocol) << r.service;
        EXPECT_EQ(parsed->command, r.command) << r.service;
    }
}

TEST(AdbWire, SimpleCommandsSplitAtBlanksOthersStayWhole) {
    using words = std::vector<std::string>;
    // The two blanks before 130 count as one separator, so no empty word comes between them.
    EXPECT_EQ(adb::shell_words("input swipe 1.000000 2.000000 3.000000 4.000000  130"),
              (words{"input", "swipe", "1.000000", "2.000000", "3.000000", "4.000000", "130"}));
    EXPECT_EQ(adb::shell_words("  wm\tsize "), (words{"wm", "size"}));
    // A pipe or a quote needs a shell to be understood, so such a line comes back as a single word
    // with its quotes still in it.
    EXPECT_EQ(adb::shell_words("dumpsys window | grep mUnrestrictedScreen"),
              (words{"dumpsys window | grep mUnrestrictedScreen"}));
    EXPECT_EQ(adb::shell_words("rm '/sdcard/a b'"), (words{"rm '/sdcard/a b'"}));
    // An empty command gives no words, not one empty word.
    EXPECT_EQ(adb::shell_words(""), words{});
}

TEST(AdbWire, ShellProtocolPackets) {
    // A packet is one byte of kind, four bytes of length with the lowest first, then the data. The
    // exit code travels as one data byte.
    EXPECT_EQ(adb::shell_packet(adb::shell_stdout, "ok"), bytes({1, 2, 0, 0, 0}) + "ok");
    EXPECT_EQ(adb::shell_packet(adb::shell_exit, "\x01"), bytes({3, 1, 0, 0, 0, 1}));
    EXPECT_EQ(adb::shell_packet(adb::shell_stderr, ""), bytes({2, 0, 0, 0, 0}));
}

TEST(AdbWire, SyncRequests) {
    adb::sync_request r;
    size_t used = 0;
    // A request is a four-letter id, a four-byte length and the path. "/sdcard/android" has 15
    // characters.
    const std::string stat = "STA2" + bytes({15, 0, 0, 0}) + "/sdcard/android";
    // With a second request behind it, the first alone is decoded and `used` is 8 + 15 = 23.
    ASSERT_EQ(adb::decode_sync_request(stat + "QUIT" + bytes({0, 0, 0, 0}), r, used), adb::decoded::message);
    EXPECT_EQ(r.id, "STA2");
    EXPECT_EQ(r.path, "/sdcard/android");
    EXPECT_EQ(used, stat.size());
    ASSERT_EQ(adb::decode_sync_request("QUIT" + bytes({0, 0, 0, 0}), r, used), adb::decoded::message);
    EXPECT_EQ(r.id, "QUIT");
    EXPECT_EQ(r.path, "");
    EXPECT_EQ(adb::decode_sync_request(stat.substr(0, stat.size() - 1), r, used), adb::decoded::incomplete);
    EXPECT_EQ(adb::decode_sync_request("RECV" + bytes({0, 4, 0, 0}), r, used), adb::decoded::incomplete)
        << "1024 bytes of path are allowed";
    // The bytes 1, 4 are 1 + 4 * 256 = 1025, one above the limit, so the length alone condemns the
    // request before its path arrives.
    EXPECT_EQ(adb::decode_sync_request("RECV" + bytes({1, 4, 0, 0}), r, used), adb::decoded::bad);
}

TEST(AdbWire, SyncAnswers) {
    adb::file_status file;
    // Octal 0100660 is a regular file that owner and group may read and write. It equals 0x81b0,
    // hence the bytes 0xb0, 0x81 below.
    file.mode = 0100660;
    file.size = 30315;
    file.mtime = 0x5f5e1000;
    // Mode, size and time take four bytes each. The size 30315 is 0x766b, stored as 0x6b, 0x76, 0,
    // 0.
    EXPECT_EQ(adb::sync_stat_v1(file), "STAT" + bytes({0xb0, 0x81, 0, 0, 0x6b, 0x76, 0, 0, 0, 0x10, 0x5e, 0x5f}));
    EXPECT_EQ(adb::sync_stat_v1({}), "STAT" + std::string(12, '\0')) << "a missing file";

    const std::string v2 = adb::sync_stat_v2("STA2", file);
    // Longer than the first version because the size and the time take eight bytes each here, and
    // an error word follows the id.
    ASSERT_EQ(v2.size(), 72u);
    EXPECT_EQ(v2.substr(0, 8), "STA2" + bytes({0, 0, 0, 0}));
    EXPECT_EQ(v2.substr(24, 8), bytes({0xb0, 0x81, 0, 0, 1, 0, 0, 0})) << "mode and links";
    EXPECT_EQ(v2.substr(40, 8), bytes({0x6b, 0x76, 0, 0, 0, 0, 0, 0})) << "size";
    EXPECT_EQ(v2.substr(56, 8), bytes({0, 0x10, 0x5e, 0x5f, 0, 0, 0, 0})) << "time of change";
    adb::file_status missing;
    missing.error = 2;  // ENOENT
    // The error stands right after the id and the remaining 64 bytes are zero, so the answer keeps
    // its 72 bytes.
    EXPECT_EQ(adb::sync_stat_v2("LST2", missing), "LST2" + bytes({2, 0, 0, 0}) + std::string(64, '\0'));

    EXPECT_EQ(adb::sync_file("png"), "DATA" + bytes({3, 0, 0, 0}) + "png" + "DONE" + bytes({0, 0, 0, 0}));
    // An empty file has no DATA part at all, just the end mark.
    EXPECT_EQ(adb::sync_file(""), "DONE" + bytes({0, 0, 0, 0}));
    // One byte more than 65536, the most a DATA part holds here, so a second part carries a single
    // byte. big.substr(1) stands for the first 65536 bytes, as all are the same letter.
    const std::string big(65537, 'x');
    EXPECT_EQ(adb::sync_file(big), "DATA" + bytes({0, 0, 1, 0}) + big.substr(1) + "DATA" + bytes({1, 0, 0, 0}) + "x" +
                                       "DONE" + bytes({0, 0, 0, 0}));
    EXPECT_EQ(adb::sync_fail("no"), "FAIL" + bytes({2, 0, 0, 0}) + "no");
}

}  // namespace
