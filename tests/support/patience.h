// The one way the tests wait: for what a running program, or another thread
// of the test, brings about. A wait is judged by the program's progress,
// never by how long the machine takes: it lasts while the program moves
// (its threads spend CPU time, its guest frames count on, its output
// grows), and the program is hung once it has stood still for kStill, or
// once it has spent kCpuBound of its own CPU time in the wait without
// reaching the mark. A slow or loaded machine only makes a wait longer;
// CTest's time-out of the test is the last guard against one that never
// ends, and a wait still going just before it ends with the verdict.
//
// A hung wait says what the program was doing: its threads' states as
// /proc shows them and the last of its output (on standard output for the
// forms that answer only true or false, in Waited::why for wait_for).
//
// Nothing else in the tests reads a clock or sleeps to decide: a check of
// the build (tests/cmake/test_ways_check.sh) reads the compiled test
// objects and fails naming any other that does. A pause that decides
// nothing (a key held down, the time a rule of the program counts) is
// pause_for.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace psx_test {

// How long a watched program may stand still before it is hung: its
// threads spent no more than an idle program's CPU time, its frames and
// output did not move. Long past a write that waits on a busy disk, or a
// program the scheduler left waiting.
inline constexpr std::chrono::milliseconds kStill{30000};
// An idle program's CPU time, as a share of the time it stood: a thread
// that only wakes to look (a box's wait for the player, a poll every few
// milliseconds) spends a thousandth of a core or two, and a program that
// moves, however loaded the machine, a hundredth or more.
inline constexpr double kIdleShare = 0.005;
// The CPU time a watched program may spend in one wait without reaching the
// mark (a loop that never gets there): many times what the longest wait of
// the suite spends.
inline constexpr std::chrono::milliseconds kCpuBound{120000};
// How often a wait asks for its mark unless it says otherwise: once a frame
// of a program at full pace (60 a second), as often as what it waits for
// moves; each ask wakes the test and, for most marks, a request to the
// program.
inline constexpr std::chrono::milliseconds kAskEvery{16};
// The name the tests have always used for the bound of a wait: it is the
// time a program may stand still.
inline constexpr std::chrono::milliseconds kPatience = kStill;

// The bounds of one wait.
struct Patience {
    std::chrono::milliseconds still = kStill;
    std::chrono::milliseconds cpu = kCpuBound;
    std::chrono::milliseconds every = kAskEvery;  // how often the mark is asked for
    // A look for what should not come ends (Waited::Looked, not a hang)
    // once the program moved this far without it: its frames counted this
    // many on, or it spent this much CPU time. 0: not a look.
    long long look_frames = 0;
    std::chrono::milliseconds look_cpu{0};
};

// What a wait watches.
class Progress {
public:
    // This test process's own threads but the waiting one, and every
    // process it started, with theirs.
    Progress();
    // The process pid, all its threads, and every process it started.
    explicit Progress(pid_t pid);
    // Where its output goes (a log file), or what it has written so far.
    Progress& output(std::filesystem::path file);
    Progress& output(std::function<std::string()> text);
    // Its guest's frame counter (negative while it cannot be read).
    Progress& frames(std::function<long long()> counter);

    pid_t pid() const { return pid_; }
    // What it is doing: its processes and their threads' states, its frame
    // counter and the last lines of its output.
    std::string doing() const;
    // Whether it ended (never, for this process).
    bool ended() const;
    // The bytes of output it wrote so far, its frame counter (-1: unknown).
    long long output_bytes() const;
    long long frame_count() const { return frames_ ? frames_() : -1; }
    std::string last_output(size_t lines) const;

private:
    pid_t pid_ = 0;  // 0: this process
    std::filesystem::path output_file_;
    std::function<std::string()> output_text_;
    std::function<long long()> frames_;
};

// How a wait ended.
struct Waited {
    enum End {
        Reached,   // the mark
        Ended,     // the watched program ended first
        Still,     // hung: no progress for Patience::still
        SpentCpu,  // hung: Patience::cpu spent without the mark
        Looked,    // a look: the program moved as far as it was to go
        OutOfTime, // hung: the entry's CTest time-out is near (entry_time_left)
    };
    End end = Reached;
    std::string why;  // unless Reached: what happened and what the program was doing
    double cpu_seconds = 0;   // the program's CPU time spent in the wait
    double wall_seconds = 0;  // as the clock measured it (said, never judged)
    explicit operator bool() const { return end == Reached; }
    bool hung() const { return end == Still || end == SpentCpu || end == OutOfTime; }
};

// Asks done() every Patience::every until it holds, the program ends, or the
// rule above calls the program hung.
Waited wait_for(const Progress& program, const std::function<bool()>& done, const Patience& patience = {});

// bool(w), with what the program was doing said on standard output when it
// hung.
bool said(const Waited& w);

// The form most tests use: this test's threads and programs are watched.
// False when the wait ended without done() (it is asked once more then);
// what the programs were doing is said on standard output. `still` is how
// long they may stand still.
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds every = kAskEvery,
                std::chrono::milliseconds still = kStill) {
    Patience p;
    p.every = every;
    p.still = still;
    std::function<bool()> f = [&done]() -> bool { return static_cast<bool>(done()); };
    return said(wait_for(Progress(), f, p)) || f();
}

// The same with the program that is waited for named: a hang is its own.
template <class Done>
bool wait_until(const Progress& program, Done done, std::chrono::milliseconds every = kAskEvery) {
    Patience p;
    p.every = every;
    std::function<bool()> f = [&done]() -> bool { return static_cast<bool>(done()); };
    return said(wait_for(program, f, p)) || f();
}

// Until the process pid (a child of this one) ends: its exit status (128 +
// the signal for one killed), or -2 when it hung first (it is left
// running: the caller ends it). Reaps it.
int wait_exit(pid_t pid, const Progress& program, Waited* how = nullptr);
inline int wait_exit(pid_t pid) { return wait_exit(pid, Progress(pid)); }

// A look for what should stand still (a held game's frame counter):
// whether counter() keeps its first value, and answers (a negative value is
// none), while the program spends `cpu` of its own CPU time. A program that
// stands still itself (for `still`) or ends holds nothing: false, with the
// verdict of a hang said. *seen: the value it kept or moved to.
bool stays(const Progress& program, const std::function<long long()>& counter, std::chrono::milliseconds cpu,
           long long* seen = nullptr, std::chrono::milliseconds still = kStill);

// The time left of the entry CTest runs before its time-out ends it
// (PSX_TEST_TIMEOUT, the entry's TIMEOUT in seconds as the build registers
// it, counted from the start of the entry's first process), less a margin
// for the verdict and the test's own ending (a twentieth, 10 s to 60 s); max()
// outside CTest. A wait still going then ends (Waited::OutOfTime) with the
// verdict of a hang, in place of CTest's bare time-out.
std::chrono::milliseconds entry_time_left();

// Until fd can be read (or is at its end): false when the program hung
// first. *how: the wait (the program's CPU time it took, among others).
bool wait_readable(int fd, const Progress& program = Progress(), Waited* how = nullptr);

// A pause that decides nothing: a key held down, the pace of a player's
// presses, the time a rule of the program counts before it acts.
void pause_for(std::chrono::microseconds how_long);

}  // namespace psx_test
