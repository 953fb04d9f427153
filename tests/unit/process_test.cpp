// The POSIX OS layer's runs through the command interpreter: an exit status
// is only a status, and a run whose end was never seen is a failure.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "platform/os/os.h"

namespace {

class InterpreterStatus : public ::testing::TestWithParam<int> {};

// 130 and 131 are what a shell reports for a command killed by SIGINT or
// SIGQUIT; to the program they are statuses, and it goes on.
TEST_P(InterpreterStatus, IsReturnedAsItIs) {
    EXPECT_EQ(os_run_command(("exit " + std::to_string(GetParam())).c_str()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Statuses, InterpreterStatus, ::testing::Values(0, 1, 2, 127, 130, 131, 143, 255));

TEST(Interpreter, ACommandKilledByASignalIsAFailure) { EXPECT_EQ(os_run_command("kill -TERM $$"), 128 + SIGTERM); }

// With SIGCHLD ignored the system reaps the child itself, and its status is
// lost: the run's end was never seen, so it is no success.
TEST(Interpreter, ARunWhoseEndWasNotSeenIsAFailure) {
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &before);
    const int status = os_run_command("exit 0");
    sigaction(SIGCHLD, &before, nullptr);
    EXPECT_NE(status, 0);
}

}  // namespace
