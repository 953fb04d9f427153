// The probe's parsing fed any answer: fields stay terminated, the write
// position within a field, and the sizes it yields four digits at most.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bridge/probe.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

// A field is its digits, then zeros up to and including its terminator.
void check_field(const char (&field)[5]) {
    const size_t digits = strnlen(field, sizeof field);
    require(digits <= 4);
    for (size_t i = 0; i < digits; ++i) require(field[i] >= '0' && field[i] <= '9');
    for (size_t i = digits; i < sizeof field; ++i) require(field[i] == 0);
}

void check_size(int width, int height) {
    require(width >= 0 && width <= 9999);
    require(height >= 0 && height <= 9999);
}

void check_pass(const probe_pass& pass) {
    require(pass.write_position >= 0 && pass.write_position <= 4);
    check_field(pass.width_field);
    check_field(pass.height_field);
    check_size(pass.kept_width, pass.kept_height);
}

}  // namespace

// The first byte chooses the pass (size answer or fallback); the rest is
// the answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    probe_pass pass = start_probe_pass((data[0] & 1) != 0);
    for (size_t i = 1; i < size; ++i) {
        const probe_pass before = pass;
        const bool stored = feed_probe_byte(pass, data[i]);
        check_pass(pass);
        if (stored) {  // the digit at the write position of the field being written
            require(data[i] >= '0' && data[i] <= '9');
            const char* field = pass.separator_seen ? pass.height_field : pass.width_field;
            const char* was = pass.separator_seen ? before.height_field : before.width_field;
            require(pass.write_position == before.write_position + 1);
            for (int at = 0; at < 5; ++at)
                require(field[at] == (at == before.write_position ? char(data[i]) : was[at]));
        }
    }
    int width = -1, height = -1;
    finish_probe_pass(pass, width, height);
    check_size(width, height);
    return 0;
}
