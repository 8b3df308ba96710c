/*
 * Launches real system programs to check output capture, exit codes, failed starts, timeouts and
 * group kills, through both the one-call run_process and separate spawn, wait and kill steps.
 */
#include <gtest/gtest.h>

#include "platform/child_process.h"

TEST(ChildProcess, RunsWithArgvAndCapturesOutput) {
    std::string out;
    // The argument reaches the program as one word: no shell splits it.
    EXPECT_EQ(psx::run_process({"/bin/echo", "a b; rm -rf x"}, &out, 5000), 0);
    EXPECT_EQ(out, "a b; rm -rf x\n");
    // The text goes to stderr yet must land in out, replacing the earlier echo's output rather
    // than following it.
    EXPECT_EQ(psx::run_process({"/bin/sh", "-c", "echo err >&2; exit 3"}, &out, 5000), 3);
    EXPECT_EQ(out, "err\n");
}

TEST(ChildProcess, MissingProgramIsAnError) {
    psx::ChildProcess child;
    std::string err;
    EXPECT_FALSE(psx::spawn_process({"/no/such/program"}, {}, child, &err));
    EXPECT_NE(err.find("cannot start /no/such/program"), std::string::npos);
    EXPECT_EQ(psx::run_process({"/no/such/program"}, nullptr, 1000), -1);
}

TEST(ChildProcess, WaitTimesOutAndKillReachesTheGroup) {
    psx::ChildProcess child;
    psx::SpawnOptions opts;
    opts.capture_stdout = true;
    ASSERT_TRUE(psx::spawn_process({"/bin/sh", "-c", "sleep 30 & echo started; wait"}, opts, child, nullptr));
    char buf[16];
    // Blocks until the shell has printed, which it does only after forking the background sleep,
    // so the kill below has a grandchild to reach.
    ASSERT_GT(read(child.stdout_fd, buf, sizeof buf), 0);
    int code = 0;
    EXPECT_FALSE(psx::wait_process(child, 50, &code));
    psx::kill_process_group(child);
    EXPECT_EQ(child.pid, -1);
    // The grandchild held the pipe open; killing the group closed it.
    EXPECT_EQ(psx::read_all_and_close(child.stdout_fd), "");
    // A timeout gives -1, the same result as a program that could not start.
    EXPECT_EQ(psx::run_process({"/bin/sleep", "5"}, nullptr, 50), -1);
}
