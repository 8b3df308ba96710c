// The waiting rule against programs that move in one way only, stand still
// or spin: a program that is slow but moving is waited for, whichever way
// it moves (CPU time on any of its threads or in a child, output, frames);
// one that stands still or spins without reaching the mark is hung, and
// the verdict says what it was doing. The bounds are a few seconds here,
// so that each slow program outlasts them on the clock many times over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>

#include "host/program_runner.h"
#include "platform/child_process.h"
#include "support/patience.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using std::chrono::milliseconds;
using psx_test::Waited;

// Still bounds far below what the slow programs take on the clock.
constexpr milliseconds kTestStill{1500};

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long long number_in(const fs::path& p) {
    const std::string t = text_of(p);
    return t.empty() ? -1 : std::atoll(t.c_str());
}

double own_cpu() {
    struct rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Fake {
    psx_test::TempDir dir{"patience"};
    fs::path log = dir.path / "log.txt", mark = dir.path / "mark", frames = dir.path / "frames";
    psx::ChildProcess child;

    explicit Fake(std::vector<std::string> args) {
        for (std::string& a : args) {
            if (a == "{mark}") a = mark.string();
            if (a == "{frames}") a = frames.string();
        }
        args.insert(args.begin(), PATIENCE_FAKE);
        psx::SpawnOptions o;
        o.stdin_null = true;
        std::string error;
        EXPECT_TRUE(host_test::spawn_logged(args, o, log, child, &error)) << error;
    }
    ~Fake() {
        if (child.pid > 0) psx::kill_process_group(child);
    }
};

// How the wait watches the fake.
enum Watch { CpuOnly, WithOutput, WithFrames };

struct Case {
    const char* name;
    std::vector<std::string> args;
    Watch watch;
    Waited::End end;  // how the wait must end
    milliseconds cpu = psx_test::kCpuBound;
    long long look_frames = 0;
    milliseconds still = kTestStill;
    // The states the verdict may find it in; by default S when it stands
    // still and R when it spins.
    const char* states = nullptr;
};

const Case kCases[] = {
    // Slow but moving, each in one way only: waited for.
    {"SlowOnItsMainThread", {"spin-main", "3", "{mark}"}, CpuOnly, Waited::Reached},
    {"SlowOnASecondThread", {"spin-thread", "3", "{mark}"}, CpuOnly, Waited::Reached},
    {"SlowInAChild", {"spin-child", "3", "{mark}"}, CpuOnly, Waited::Reached},
    // A child left in its group by a parent that ended, after the program
    // itself ended: the group runs on, and is waited for.
    {"SlowInAStrayOfItsGroup", {"spin-stray", "3", "{mark}"}, CpuOnly, Waited::Reached},
    {"OnlyItsOutputMoves", {"drip", "14", "300"}, WithOutput, Waited::Reached},
    {"OnlyItsFramesMove", {"frames", "{frames}", "14", "300"}, WithFrames, Waited::Reached},
    // Hung: standing still, or spinning without the mark.
    {"StandsStill", {"still"}, WithOutput, Waited::Still},
    // Awake only to look, as a box waiting for the player is: its CPU time
    // (a tick of the scheduler's every few seconds) is no progress. Taken for
    // progress, it would spin its 0.05 CPU-s bound away before it stood
    // still for long enough (on a loaded core, where each wake costs more).
    // The verdict may catch it asleep or in a look, or waiting for a loaded
    // core after one.
    {"OnlyLooksWhileItWaits", {"tick"}, WithOutput, Waited::Still, milliseconds(50), 0, milliseconds(8000), "SR"},
    {"SpinsWithoutTheMark", {"spin"}, WithOutput, Waited::SpentCpu, milliseconds(2500)},
    // Neither: it ended first, or a look went as far as it was to go.
    {"EndsFirst", {"drip", "1", "10"}, WithOutput, Waited::Ended},
    {"ALookEndsOnItsFrames", {"frames", "{frames}", "1000", "100"}, WithFrames, Waited::Looked, psx_test::kCpuBound, 4},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Rule : public ::testing::TestWithParam<Case> {};

TEST_P(Rule, JudgesAHangByTheProgramsProgress) {
    const Case& c = GetParam();
    Fake f(c.args);
    ASSERT_GT(f.child.pid, 0);
    psx_test::Progress p(f.child.pid);
    if (c.watch == WithOutput) p.output(f.log);
    if (c.watch == WithFrames) p.frames([&] { return number_in(f.frames); });
    psx_test::Patience patience;
    patience.still = c.still;
    patience.cpu = c.cpu;
    patience.look_frames = c.look_frames;
    const Waited w = psx_test::wait_for(
        p,
        [&] {
            if (fs::exists(f.mark)) return true;
            if (c.watch == WithOutput) return text_of(f.log).find("line 14\n") != std::string::npos;
            if (c.watch == WithFrames) return number_in(f.frames) >= 14 && c.look_frames == 0;
            return false;
        },
        patience);
    EXPECT_EQ(w.end, c.end) << w.why << "after " << w.wall_seconds << " s, " << w.cpu_seconds << " CPU-s";
    if (c.end == Waited::Reached) {
        // It outlasted the still bound on the clock: a bound of the clock
        // alone would have called it hung.
        EXPECT_GT(w.wall_seconds, 2.0 * double(kTestStill.count()) / 1000);
    }
    if (w.hung()) {
        // What it was doing: its thread's state and its last output.
        EXPECT_NE(w.why.find("hung: "), std::string::npos) << w.why;
        const std::string states = c.states ? c.states : c.end == Waited::Still ? "S" : "R";
        const std::string named = "(patience_fake) ";
        const size_t at = w.why.find(named);
        ASSERT_NE(at, std::string::npos) << w.why;
        const size_t state = at + named.size();
        ASSERT_LT(state, w.why.size()) << w.why;
        EXPECT_NE(states.find(w.why[state]), std::string::npos)
            << "its state is not one of " << states << ":\n" << w.why;
        EXPECT_NE(w.why.find(c.end == Waited::Still ? "fake: standing still now" : "fake: spinning now"), std::string::npos)
            << w.why;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Rule, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A look for what must not come (a held game's frames): it holds only while
// the program is alive and answers (it spends its CPU time, the counter is
// read), never for a program that stands still, whose hang is said.
TEST(Stays, HoldsOnlyWhileTheProgramWorksAndAnswers) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* counter;  // "kept": a value that stays; "frames": the fake's own; "none": no answer
        bool stays;
        const char* said;  // on standard output
    } cases[] = {
        {"a program that works, its counter kept", {"spin"}, "kept", true, ""},
        {"a program that stands still, its counter kept", {"still"}, "kept", false, "hung: for "},
        {"a program whose counter moves", {"frames", "{frames}", "1000", "100"}, "frames", false, ""},
        {"a program that does not answer", {"spin"}, "none", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fake f(c.args);
        ASSERT_GT(f.child.pid, 0);
        const std::string counter = c.counter;
        if (counter == "frames")
            ASSERT_TRUE(psx_test::wait_until([&] { return number_in(f.frames) > 0; }));
        long long seen = 0;
        testing::internal::CaptureStdout();
        const bool stayed = psx_test::stays(
            psx_test::Progress(f.child.pid).output(f.log),
            [&]() -> long long { return counter == "kept" ? 7 : counter == "none" ? -1 : number_in(f.frames); },
            milliseconds(500), &seen, kTestStill);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(stayed, c.stays) << out;
        if (*c.said) {
            EXPECT_NE(out.find(c.said), std::string::npos) << out;
            EXPECT_NE(out.find("(patience_fake) S"), std::string::npos) << out;
        }
        if (counter == "kept") EXPECT_EQ(seen, 7);
    }
}

// CTest's time-out of the entry is the last guard: a wait still going just
// before it ends with the verdict of a hang and what the program was doing,
// however long the program may stand still otherwise.
TEST(EntryTimeOut, AWaitEndsWithTheVerdictBeforeIt) {
    const char* was = std::getenv("PSX_TEST_TIMEOUT");
    const std::string before = was ? was : "";
    // A time-out that leaves the entry a few seconds, found from what the
    // rule says is left of a few.
    double timeout = 100, left = 0;
    for (int i = 0; i < 4; ++i) {
        ::setenv("PSX_TEST_TIMEOUT", std::to_string(timeout).c_str(), 1);
        left = double(psx_test::entry_time_left().count()) / 1000;
        timeout += (3 - left) / 0.95;
    }
    ::setenv("PSX_TEST_TIMEOUT", std::to_string(timeout).c_str(), 1);
    left = double(psx_test::entry_time_left().count()) / 1000;
    EXPECT_GT(left, 1.0);
    EXPECT_LT(left, 5.0);
    Fake f({"still"});
    psx_test::Patience patience;
    patience.still = milliseconds(60000);
    const Waited w = psx_test::wait_for(psx_test::Progress(f.child.pid).output(f.log), [] { return false; }, patience);
    if (was)
        ::setenv("PSX_TEST_TIMEOUT", before.c_str(), 1);
    else
        ::unsetenv("PSX_TEST_TIMEOUT");
    EXPECT_EQ(w.end, Waited::OutOfTime) << w.why;
    EXPECT_TRUE(w.hung());
    EXPECT_LT(w.wall_seconds, 30.0) << w.why;
    EXPECT_NE(w.why.find("hung: the entry's time-out"), std::string::npos) << w.why;
    EXPECT_NE(w.why.find("(patience_fake) S"), std::string::npos) << w.why;
    EXPECT_NE(w.why.find("fake: standing still now"), std::string::npos) << w.why;
}

// The test's own threads and programs, when no program is named: the
// waiting thread's own work (a mark that is costly to ask for) is no
// progress of theirs.
TEST(RuleOfThisTest, TheWaitingThreadsOwnWorkIsNoProgress) {
    Fake f({"still"});
    psx_test::Patience patience;
    patience.still = kTestStill;
    patience.cpu = milliseconds(4000);
    const Waited w = psx_test::wait_for(
        psx_test::Progress(),
        [] {
            const double until = own_cpu() + 0.02;
            while (own_cpu() < until) {
            }
            return false;
        },
        patience);
    EXPECT_EQ(w.end, Waited::Still) << w.why;
    EXPECT_NE(w.why.find("(patience_fake) S"), std::string::npos) << w.why;
}

TEST(RuleOfThisTest, AnotherThreadOfTheTestThatWorksIsWaitedFor) {
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        const double until = own_cpu() + 3;
        while (own_cpu() < until) {
        }
        finished = true;
    });
    psx_test::Patience patience;
    patience.still = kTestStill;
    const Waited w = psx_test::wait_for(psx_test::Progress(), [&] { return finished.load(); }, patience);
    worker.join();
    EXPECT_EQ(w.end, Waited::Reached) << w.why;
}

// The program runner's helpers keep their names and follow the rule.
TEST(Runner, RunProgramWaitsForOutputAndEndsAHungProgram) {
    psx_test::TempDir dir{"patience"};
    psx_test::Patience patience;
    patience.still = kTestStill;
    const host_test::RunResult slow =
        host_test::run_program({PATIENCE_FAKE, "drip", "10", "300"}, dir.path, {}, false, patience);
    EXPECT_EQ(slow.code, 0) << slow.output;
    EXPECT_NE(slow.output.find("line 10\n"), std::string::npos) << slow.output;

    const host_test::RunResult hung = host_test::run_program({PATIENCE_FAKE, "still"}, dir.path, {}, false, patience);
    EXPECT_EQ(hung.code, -2) << hung.output;
    EXPECT_NE(hung.output.find("fake: standing still now"), std::string::npos) << hung.output;
    EXPECT_NE(hung.output.find("hung: "), std::string::npos) << hung.output;
}

// A program that leaves a process of another session holding its output
// has not given all its output: what holds it is waited for, as it moves.
TEST(Runner, RunProgramReadsTheOutputToItsEndWhateverHoldsIt) {
    psx_test::TempDir dir{"patience"};
    psx_test::Patience patience;
    patience.still = kTestStill;
    const host_test::RunResult r = host_test::run_program({PATIENCE_FAKE, "leave-writer", "2"}, dir.path, {}, false, patience);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("parent done\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("writer done\n"), std::string::npos) << r.output;
}

// A program whose main thread ended while another still runs has not
// ended: it is waited for to its own end and status.
TEST(Runner, AProgramWhoseMainThreadEndedFirstIsWaitedForToItsEnd) {
    Fake f({"leader-first", "1.5", "7"});
    EXPECT_EQ(host_test::wait_program(f.child, int(kTestStill.count())), 7);
}

TEST(Runner, StopProgramWaitsForTheEndAndKillsOneThatStandsStill) {
    {
        Fake f({"still"});
        EXPECT_EQ(host_test::stop_program(f.child, int(kTestStill.count())), 128 + SIGTERM);
    }
    {
        Fake f({"still"});
        EXPECT_EQ(host_test::stop_program(f.child, int(kTestStill.count()), SIGCONT), -2);
        EXPECT_EQ(f.child.pid, -1);
    }
}

}  // namespace
