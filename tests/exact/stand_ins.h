// Stand-ins for the graphics kit's mouse and drawing calls and for the OS
// layer, linked in place of the real ones: the kit plays a script of mouse
// messages, the OS layer records every program start as it is handed over.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/kit/graphics.h"

namespace stand_in {

struct position {
    int x, y;
};

// One mouse message and what the kit tells while the loop handles it: the
// clock, and the pointer at each read (the last one stays). A message that
// arrived while the one before it was being handled is already queued when
// the loop flushes the queue next.
struct scripted_message {
    mouse_msg message;
    long clock_ms = 0;
    std::vector<position> pointer;
    bool queued_early = false;
};

// The messages getmouse hands out; is_run turns false once they are used up,
// or after `runs` more calls when that is given (for the capture loop).
void play(const std::vector<scripted_message>& script);
void run_for(int runs);
// The pauses asked of the kit's api_sleep, in milliseconds, in order.
const std::vector<long>& sleeps();
// The clock of the message being handled, which the OS layer's clock gives.
extern long scripted_clock_ms;

struct hidden_run {
    std::string file, parameters;
    bool operator==(const hidden_run& other) const { return file == other.file && parameters == other.parameters; }
};
inline void PrintTo(const hidden_run& run, std::ostream* out) {
    *out << '"' << run.file << "\" with \"" << run.parameters << '"';
}

// What a run through the command interpreter does: the status it ends with
// and what it writes where its command line redirects its output.
struct interpreter_answer {
    int status = 0;
    std::string output;
};
void answer_commands(const std::vector<interpreter_answer>& answers);

// Everything recorded since the last call of clear().
void clear();
const std::vector<std::string>& detached_starts();
const std::vector<hidden_run>& hidden_runs();
const std::vector<std::string>& interpreter_commands();

}  // namespace stand_in
