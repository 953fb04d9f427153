// What a close request means for the hidden runs, worked out by hand: runs
// begun before the close end 700 ms after it, runs begun at or after it at
// 950 ms, and none starts from 950 ms on.
#include "platform/os/stop_policy.h"

#include <gtest/gtest.h>

namespace {

struct moment {
    long started, close, now;  // close: no_close when none was requested
    long deadline;             // no_close: none
    long left;                 // -1: no limit; 0: end it now
    bool may_start;
};

const moment moments[] = {
    {1000, no_close, 1000, no_close, -1, true},
    {1000, no_close, 900000, no_close, -1, true},  // no close: no limit however long
    // Begun before the close.
    {1000, 2000, 2000, 2700, 700, true},
    {1999, 2000, 2500, 2700, 200, true},
    {1000, 2000, 2699, 2700, 1, true},
    {1000, 2000, 2700, 2700, 0, true},
    {1000, 2000, 2949, 2700, 0, true},
    {1000, 2000, 5000, 2700, 0, false},
    // Begun at the close or after it.
    {2000, 2000, 2000, 2950, 950, true},
    {2001, 2000, 2001, 2950, 949, true},
    {2400, 2000, 2900, 2950, 50, true},
    {2949, 2000, 2949, 2950, 1, true},
    {2949, 2000, 2950, 2950, 0, false},
    {2949, 2000, 4000, 2950, 0, false},
    // A clock that starts at 0 with the close (Windows counts from its first reading).
    {0, 0, 0, 950, 950, true},
    {0, 0, 949, 950, 1, true},
    {0, 0, 950, 950, 0, false},
};

TEST(StopPolicy, DeadlineTimeLeftAndStartFollowTheCloseRequest) {
    for (const moment& m : moments) {
        SCOPED_TRACE(::testing::Message() << "run started " << m.started << ", close " << m.close << ", now " << m.now);
        EXPECT_EQ(run_deadline(m.started, m.close), m.deadline);
        EXPECT_EQ(run_time_left(m.started, m.close, m.now), m.left);
        EXPECT_EQ(run_may_start(m.close, m.now), m.may_start);
    }
}

}  // namespace
