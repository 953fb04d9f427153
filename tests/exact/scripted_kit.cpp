// The graphics kit's calls that the input loop makes, played from a script.
// Drawing goes nowhere: the markers are the end-to-end tests' business.
#include <cstddef>

#include "tests/exact/stand_ins.h"

namespace stand_in {

long scripted_clock_ms = 0;

namespace {

std::vector<scripted_message> script;
size_t next_message = 0;
std::vector<position> pointer_reads;
size_t next_read = 0;

}  // namespace

void play(const std::vector<scripted_message>& messages) {
    script = messages;
    next_message = 0;
    pointer_reads.clear();
    next_read = 0;
}

}  // namespace stand_in

using namespace stand_in;

bool is_run() { return next_message < script.size(); }

void flushmouse() {}

mouse_msg getmouse() {
    if (next_message >= script.size()) return mouse_msg{};
    const scripted_message& m = script[next_message++];
    scripted_clock_ms = m.clock_ms;
    pointer_reads = m.pointer;
    next_read = 0;
    return m.message;
}

void mousepos(int* x, int* y) {
    position p{0, 0};
    if (next_read < pointer_reads.size())
        p = pointer_reads[next_read++];
    else if (!pointer_reads.empty())
        p = pointer_reads.back();
    *x = p.x;
    *y = p.y;
}

void setcolor(color_t) {}
void setfillcolor(color_t) {}
void circle(int, int, int) {}
void line(int, int, int, int) {}
void floodfill(int, int, color_t) {}
drawing_unit::drawing_unit() {}
