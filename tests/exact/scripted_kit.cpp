// The graphics kit's calls that the input loop and the capture loop make,
// played from a script. Drawing goes nowhere and no image loads: markers and
// frames are the end-to-end tests' business.
#include <cstddef>

#include "tests/exact/stand_ins.h"

namespace stand_in {

long scripted_clock_ms = 0;

namespace {

std::vector<scripted_message> script;
size_t next_message = 0;
std::vector<position> pointer_reads;
size_t next_read = 0;
int runs_left = -1;  // -1: while the script lasts
std::vector<long> paused;

}  // namespace

void play(const std::vector<scripted_message>& messages) {
    script = messages;
    next_message = 0;
    pointer_reads.clear();
    next_read = 0;
    runs_left = -1;
    paused.clear();
}

void run_for(int runs) {
    play({});
    runs_left = runs;
}

const std::vector<long>& sleeps() { return paused; }

}  // namespace stand_in

using namespace stand_in;

bool is_run() {
    if (runs_left >= 0) return runs_left-- > 0;
    return next_message < script.size();
}

// Drops what arrived while the last message was being handled.
void flushmouse() {
    while (next_message < script.size() && script[next_message].queued_early) ++next_message;
}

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

PIMAGE newimage() { return nullptr; }
PIMAGE newimage(int, int) { return nullptr; }
void delimage(PIMAGE) {}
int getimage(PIMAGE, const char*, int, int) { return 1; }
int getwidth(PIMAGE) { return 1; }
int getheight(PIMAGE) { return 1; }
void putimage(PIMAGE, int, int, int, int, PIMAGE, int, int, int, int, unsigned long) {}
void putimage(int, int, PIMAGE, unsigned long) {}
void api_sleep(long milliseconds) { paused.push_back(milliseconds); }
