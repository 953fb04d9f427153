/*
 * Feeds sample phone answers to the size parser one byte at a time and compares the width, the
 * height and the stored digits with a table, then checks the two functions that work out a scale
 * and a shrunk side. Each row of the answer table becomes a test of its own, which goes through
 * run_pass. One more parser test floods the fields with digits and looks at them directly.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "bridge/probe.h"
#include "mirror/frame_size.h"

namespace {

struct pass_result {
    int width;
    int height;
    std::string stored_digits;
};

// A byte joins stored_digits when feed_probe_byte returns true for it, so the string shows what
// was kept, in order of arrival. The sizes start at -1, which no row expects, so a finish that
// left them unset would fail.
pass_result run_pass(const std::string& answer, bool fallback) {
    probe_pass pass = start_probe_pass(fallback);
    pass_result r{-1, -1, ""};
    for (unsigned char byte : answer)
        if (feed_probe_byte(pass, byte)) r.stored_digits += static_cast<char>(byte);
    finish_probe_pass(pass, r.width, r.height);
    return r;
}

struct answer_case {
    const char* name;
    const char* answer;
    bool fallback;
    int width;
    int height;
    const char* stored_digits;
};

// The rows rest on fields of four digits. In "(0,0) 1080x1920" the digits 0, 0, 1, 0 fill the
// width, which reads as 10, and the next 8 and 0 are dropped. In "1080x1920x7" the second x
// returns to the start of the height without clearing it, so 7 replaces the 1 of 1920 and gives
// 7920.
const answer_case answer_cases[] = {
    {"label colon blank size", "Physical size: 1080x1920\n", false, 1080, 1920, "10801920"},
    {"leading zeros", "0720x1280", false, 720, 1280, "07201280"},
    {"empty answer", "", false, 0, 0, ""},
    {"digits without x", "1080\n", false, 1080, 0, "1080"},
    {"second x overwrites the height", "1080x1920x7", false, 1080, 7920, "108019207"},
    {"capital X is no separator", "1080X1920", false, 1080, 0, "1080"},
    {"parenthesis ignored in the first pass", "(0,0) 1080x1920", false, 10, 1920, "00101920"},
    {"windows line ends", "Physical size: 1080x2340\r\n", false, 1080, 2340, "10802340"},
    {"fallback skips up to the first parenthesis", "mUnrestrictedScreen=(0,0) 1080x1920\n", true, 1080, 1920,
     "10801920"},
    {"fallback without parenthesis", "mUnrestrictedScreen 1080x1920\n", true, 0, 0, ""},
    {"fallback x before the parenthesis", "x1 (0) 720x1280", true, 720, 1280, "7201280"},
    // Runs longer than a field: the fifth digit on is dropped, never stored.
    {"five digit width", "12345x678", false, 1234, 678, "1234678"},
    {"long run of digits", "999999999999x1", false, 9999, 1, "99991"},
    // A phone with an override size answers with two lines; its screenshots
    // and input are at the override size.
    {"override size line wins", "Physical size: 1080x2340\nOverride size: 720x1560\n", false, 720, 1560,
     "108023407201560"},
    {"override without final line end", "Physical size: 1440x3200\nOverride size: 1080x2400", false, 1080, 2400,
     "1440320010802400"},
    {"a later line without a size keeps the earlier size", "Physical size: 1080x2340\nfoo 12\n", false, 1080, 2340,
     "1080234012"},
    {"fallback with two screens", "a=(0,0) 1080x1920\nb=(0,0) 720x1280\n", true, 720, 1280, "108019207201280"},
};

void PrintTo(const answer_case& c, std::ostream* out) { *out << c.name; }

class ProbeParsing : public ::testing::TestWithParam<answer_case> {};

TEST_P(ProbeParsing, FindsTheSize) {
    const answer_case& c = GetParam();
    pass_result r = run_pass(c.answer, c.fallback);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.stored_digits, c.stored_digits);
}

INSTANTIATE_TEST_SUITE_P(Answers, ProbeParsing, ::testing::ValuesIn(answer_cases),
                         [](const ::testing::TestParamInfo<answer_case>& info) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // so two rows must differ in more than punctuation.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(ProbeParsing, FieldsKeepTheirTerminatorWhateverTheInput) {
    probe_pass pass = start_probe_pass(false);
    // The index stays within 0 to 3, so the literal's own NUL is never fed; every fourth byte is a
    // separator. The next loop has none, so one field takes the whole run.
    for (int i = 0; i < 100000; ++i) feed_probe_byte(pass, "71x9"[i % 4]);
    for (int i = 0; i < 100000; ++i) feed_probe_byte(pass, '5');
    EXPECT_EQ(pass.width_field[4], '\0');
    EXPECT_EQ(pass.height_field[4], '\0');
    EXPECT_LE(pass.write_position, 4);
}

TEST(ScaleRule, TallPhonesAreFittedToTheDisplay) {
    EXPECT_DOUBLE_EQ(scale_for_height(1920, 1000, 2.0), 1.92);
    // A height that is not above the second argument gives the third argument unchanged, and so
    // does the 0 of an answer without a size.
    EXPECT_DOUBLE_EQ(scale_for_height(1280, 1400, 2.0), 2.0);
    EXPECT_DOUBLE_EQ(scale_for_height(1000, 1000, 2.0), 2.0);
    EXPECT_DOUBLE_EQ(scale_for_height(0, 1000, 2.0), 2.0);
    EXPECT_DOUBLE_EQ(scale_for_height(1920, 1001, 2.0), 1920.0 / 1001.0);
}

struct side_case {
    int phone_side;
    double pi;
    int side;
};

TEST(ShrunkSide, WindowAndFrameSides) {
    // The fraction is dropped, not rounded: 1080 / 1.92 is 562.5 and gives 562. The result is at
    // least 1, even for side 0. With 1920.0 / 1001.0 the row expects 1000 where exact arithmetic
    // gives 1001, so rounding to nearest would break it.
    const side_case cases[] = {
        {1080, 1.92, 562},
        {1920, 1.92, 1000},
        {1080, 2.0, 540},
        {1920, 2.0, 960},
        {2340, 2.0, 1170},
        {1920, 1920.0 / 1001.0, 1000},
        {1080, 1920.0 / 1001.0, 563},
        {1, 2.0, 1},
        {3, 2.0, 1},
        {0, 2.0, 1},
        {0, 1.92, 1},
    };
    for (const side_case& c : cases)
        EXPECT_EQ(shrunk_side(c.phone_side, c.pi), c.side) << c.phone_side << " / " << c.pi;
}

}  // namespace
