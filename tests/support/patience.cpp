// The tests' one way of waiting (patience.h): the progress of the watched
// processes read from /proc, the mark asked for, and the verdict.
#include "tests/support/patience.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace psx_test {

namespace {

using Clock = std::chrono::steady_clock;

// How often the watched processes are read: /proc holds a few hundred of
// them on a busy machine, and a frame counter is a request to the program.
constexpr std::chrono::milliseconds kSampleEvery{250};

std::string read_small(const std::string& path, size_t most = 1 << 16) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    while (out.size() < most) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return out;
}

// One process or thread as its stat file gives it.
struct Stat {
    bool ok = false;
    char state = '?';
    pid_t ppid = 0, pgrp = 0;
    unsigned long long ticks = 0;  // utime + stime: every thread's, live or ended, for a process
    std::string comm;
};

Stat read_stat(const std::string& path) {
    Stat s;
    const std::string text = read_small(path, 4096);
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return s;
    s.comm = text.substr(open + 1, close - open - 1);
    std::istringstream in(text.substr(close + 1));
    std::string f[16];
    // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime
    for (int i = 0; i < 13 && in >> f[i]; ++i) {
    }
    if (f[12].empty()) return s;
    s.state = f[0][0];
    s.ppid = pid_t(std::atol(f[1].c_str()));
    s.pgrp = pid_t(std::atol(f[2].c_str()));
    s.ticks = std::strtoull(f[11].c_str(), nullptr, 10) + std::strtoull(f[12].c_str(), nullptr, 10);
    s.ok = true;
    return s;
}

Stat process_stat(pid_t pid) { return read_stat("/proc/" + std::to_string(pid) + "/stat"); }

Stat thread_stat(pid_t pid, pid_t tid) {
    return read_stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
}

std::vector<pid_t> numbered_entries(const std::string& dir) {
    std::vector<pid_t> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9') out.push_back(pid_t(std::atol(e->d_name)));
        ::closedir(d);
    }
    return out;
}

bool dead(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// A process whose leader is a zombie still runs while another of its
// threads does (it cannot be reaped until the last one has ended).
bool gone(pid_t pid, const Stat& s) {
    if (!s.ok) return true;
    if (!dead(s.state)) return false;
    for (pid_t tid : numbered_entries("/proc/" + std::to_string(pid) + "/task"))
        if (tid != pid && !dead(thread_stat(pid, tid).state)) return false;
    return true;
}

// The children of process p: each of its threads' children file (a child
// belongs to the thread that started it).
std::vector<pid_t> children_of(pid_t p) {
    std::vector<pid_t> out;
    const std::string task = "/proc/" + std::to_string(p) + "/task/";
    for (pid_t tid : numbered_entries(task)) {
        const std::string text = read_small(task + std::to_string(tid) + "/children");
        for (const char* at = text.c_str(); *at;) {
            char* end = nullptr;
            const long c = std::strtol(at, &end, 10);
            if (end == at) break;
            if (c > 0) out.push_back(pid_t(c));
            at = end;
        }
    }
    return out;
}

// The processes of root's group but root: the strays a program started in
// its group and left behind (their parents no longer lead to it). Every
// process of /proc is read for them.
std::vector<pid_t> group_of(pid_t root) {
    std::vector<pid_t> out;
    for (pid_t p : numbered_entries("/proc"))
        if (p != root) {
            const Stat s = process_stat(p);
            if (s.ok && s.pgrp == root) out.push_back(p);
        }
    return out;
}

// The processes of the tree below root (root included): those whose
// parents lead to it, found from it down, and those below the strays of
// its group (group_of). Live ones only.
std::map<pid_t, Stat> tree_of(pid_t root, const std::vector<pid_t>& strays) {
    std::map<pid_t, Stat> out;
    std::set<pid_t> seen;
    std::vector<pid_t> todo(strays.rbegin(), strays.rend());
    todo.push_back(root);
    while (!todo.empty()) {
        const pid_t p = todo.back();
        todo.pop_back();
        if (!seen.insert(p).second) continue;
        Stat s = process_stat(p);
        if (!s.ok) continue;
        // A stray's number taken since by a process outside the group.
        if (p != root && s.pgrp != root && std::find(strays.begin(), strays.end(), p) != strays.end()) continue;
        if (!gone(p, s)) out[p] = std::move(s);
        for (pid_t c : children_of(p)) todo.push_back(c);
    }
    return out;
}

std::map<pid_t, Stat> tree_of(pid_t root) { return tree_of(root, group_of(root)); }

// The watched tree as one wait reads it, sample after sample: the walk
// from root down at each, the look through all of /proc for the group's
// strays only every kScanEvery samples, and again after the walk when a
// process left it (one that lost its parent may still run in the group) or
// it found none (the program ended only when its strays did too).
class TreeWatch {
public:
    std::map<pid_t, Stat> read(pid_t root) {
        bool scan = samples_++ % kScanEvery == 0;
        std::map<pid_t, Stat> tree;
        for (int pass = 0; pass < 2; ++pass) {
            if (scan) strays_ = group_of(root);
            tree = tree_of(root, strays_);
            // A walk that found none or lost a process looks at the group
            // again, after it: a look made before the walk misses a stray
            // started meanwhile by a process the walk then found gone.
            bool again = tree.empty();
            for (pid_t pid : last_)
                if (!tree.count(pid)) again = true;
            if (!again) break;
            scan = true;
        }
        last_.clear();
        for (const auto& [pid, st] : tree) last_.insert(pid);
        return tree;
    }

private:
    static constexpr unsigned kScanEvery = 8;
    unsigned samples_ = 0;
    std::vector<pid_t> strays_;
    std::set<pid_t> last_;
};

double seconds_of(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// What one look at the watched processes saw.
struct Sample {
    std::map<pid_t, unsigned long long> ns;  // each process's CPU time (this one's without the waiting thread)
    size_t own_threads = 0;                  // this process's threads but the waiting one
    long long output = -1;
    long long frames = -1;
    bool ended = false;
};

pid_t own_pid() { return ::getpid(); }

// This process's threads but the waiting one: their time on a CPU, in
// nanoseconds (the scheduler's own count, exact where the ticks of a
// process and of one of its threads are rounded each their own way).
unsigned long long others_ns(pid_t caller, size_t* threads) {
    unsigned long long ns = 0;
    *threads = 0;
    for (pid_t tid : numbered_entries("/proc/self/task")) {
        if (tid == caller) continue;
        ++*threads;
        ns += std::strtoull(read_small("/proc/self/task/" + std::to_string(tid) + "/schedstat", 128).c_str(), nullptr, 10);
    }
    return ns;
}

Sample sample_of(const Progress& p, pid_t caller, TreeWatch& watch) {
    Sample s;
    const pid_t root = p.pid() > 0 ? p.pid() : own_pid();
    const std::map<pid_t, Stat> tree = p.pid() < 0 ? std::map<pid_t, Stat>() : watch.read(root);
    const unsigned long long tick_ns = 1000000000ull / (unsigned long long)::sysconf(_SC_CLK_TCK);
    for (const auto& [pid, st] : tree) {
        if (pid == own_pid()) {
            // The waiting thread's own time is the wait's, not progress.
            s.ns[pid] = others_ns(caller, &s.own_threads);
        } else {
            s.ns[pid] = st.ticks * tick_ns;
        }
    }
    s.output = p.output_bytes();
    s.frames = p.frame_count();
    s.ended = p.pid() != 0 && tree.empty();
    return s;
}

// What this test process took while it waited (said at exit when
// PSX_TEST_WAIT_LOG names a file): the most processes it had running below
// it at once, and their names then; and the most cores it and they kept
// busy at once, over two seconds or more.
struct Takes {
    std::mutex m;
    size_t most = 0;
    std::string names;
    std::vector<std::pair<Clock::time_point, unsigned long long>> busy;  // (when, CPU ticks of all)
    double cores = 0;
};
Takes& takes() {
    static Takes* t = new Takes;
    return *t;
}

void note_takes() {
    if (!std::getenv("PSX_TEST_WAIT_LOG")) return;
    const std::map<pid_t, Stat> tree = tree_of(own_pid());
    unsigned long long ticks = 0;
    for (const auto& [pid, st] : tree) ticks += st.ticks;
    const Clock::time_point now = Clock::now();
    Takes& t = takes();
    std::lock_guard<std::mutex> lock(t.m);
    t.busy.emplace_back(now, ticks);
    while (t.busy.size() > 2 && now - t.busy[1].first >= std::chrono::seconds(2)) t.busy.erase(t.busy.begin());
    const double span = seconds_of(now - t.busy.front().first);
    if (span >= 2 && ticks >= t.busy.front().second)
        t.cores = std::max(t.cores, double(ticks - t.busy.front().second) / double(::sysconf(_SC_CLK_TCK)) / span);
    if (tree.size() - 1 <= t.most) return;
    t.most = tree.size() - 1;
    t.names.clear();
    for (const auto& [pid, st] : tree)
        if (pid != own_pid()) t.names += (t.names.empty() ? "" : " ") + st.comm;
}

// The test this process runs, for the wait log: its program and filter.
std::string test_name() {
    const std::string cmd = read_small("/proc/self/cmdline");
    std::string exe, filter;
    for (size_t at = 0; at < cmd.size();) {
        const std::string arg = cmd.c_str() + at;
        if (exe.empty()) exe = arg.substr(arg.rfind('/') + 1);
        if (arg.rfind("--gtest_filter=", 0) == 0) filter = arg.substr(15);
        at += arg.size() + 1;
    }
    return exe + (filter.empty() ? "" : " " + filter);
}

void log_line(const std::string& line) {
    const char* path = std::getenv("PSX_TEST_WAIT_LOG");
    if (!path || !*path) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = test_name() + "\t" + line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

struct LogTakesAtExit {
    ~LogTakesAtExit() {
        Takes& t = takes();
        char cores[32];
        std::snprintf(cores, sizeof cores, "%.2f", t.cores);
        if (t.most > 0 || t.cores > 0)
            log_line("programs at once " + std::to_string(t.most) + ", cores at once " + cores + ": " + t.names);
    }
} log_takes_at_exit;

const char* end_name(Waited::End e) {
    switch (e) {
        case Waited::Reached: return "reached";
        case Waited::Ended: return "ended";
        case Waited::Still: return "still";
        case Waited::SpentCpu: return "cpu";
        case Waited::Looked: return "looked";
        case Waited::OutOfTime: return "time-out";
    }
    return "?";
}

std::string last_lines(const std::string& text, size_t lines) {
    size_t at = text.size();
    if (at && text[at - 1] == '\n') --at;
    for (size_t n = 0; n < lines && at > 0; ++n) {
        const size_t nl = text.rfind('\n', at - 1);
        at = nl == std::string::npos ? 0 : nl;
    }
    return text.substr(at < text.size() && text[at] == '\n' ? at + 1 : at);
}

// The clock time the entry started at, as the kernel counts it for its
// first process: the one below CTest (this one, or the runner that started
// it, xvfb_session.sh), or this one outside CTest.
double entry_started_at(double* uptime) {
    *uptime = std::strtod(read_small("/proc/uptime", 64).c_str(), nullptr);
    const double tick = double(::sysconf(_SC_CLK_TCK));
    auto started = [&](pid_t pid, pid_t* ppid, std::string* comm) {
        const std::string text = read_small("/proc/" + std::to_string(pid) + "/stat", 4096);
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) return -1.0;
        *comm = text.substr(open + 1, close - open - 1);
        std::istringstream in(text.substr(close + 1));
        std::string f;
        double at = -1;
        // state ppid ... starttime (the 20th field after the name)
        for (int i = 0; i < 20 && in >> f; ++i) {
            if (i == 1) *ppid = pid_t(std::atol(f.c_str()));
            if (i == 19) at = std::strtod(f.c_str(), nullptr) / tick;
        }
        return at;
    };
    pid_t ppid = 0;
    std::string comm;
    double first = started(own_pid(), &ppid, &comm);
    std::vector<double> above;
    for (pid_t p = ppid; p > 1 && above.size() < 16;) {
        pid_t next = 0;
        const double at = started(p, &next, &comm);
        if (comm == "ctest") {
            for (double a : above) first = std::min(first, a);
            break;
        }
        if (at >= 0) above.push_back(at);
        p = next;
    }
    return first;
}

}  // namespace

std::chrono::milliseconds entry_time_left() {
    constexpr auto kUnknown = std::chrono::milliseconds::max();
    const char* timeout = std::getenv("PSX_TEST_TIMEOUT");
    const double seconds = timeout ? std::strtod(timeout, nullptr) : 0;
    if (seconds <= 0) return kUnknown;
    double uptime = 0;
    const double started = entry_started_at(&uptime);
    if (started < 0 || uptime <= 0) return kUnknown;
    const double margin = std::clamp(seconds / 20, 10.0, 60.0);
    return std::chrono::milliseconds((long long)((seconds - margin - (uptime - started)) * 1000));
}

Progress::Progress() = default;

Progress::Progress(pid_t pid) : pid_(pid > 0 ? pid : -1) {}

Progress& Progress::output(std::filesystem::path file) {
    output_file_ = std::move(file);
    return *this;
}

Progress& Progress::output(std::function<std::string()> text) {
    output_text_ = std::move(text);
    return *this;
}

Progress& Progress::frames(std::function<long long()> counter) {
    frames_ = std::move(counter);
    return *this;
}

// Ended once it and every process of its group are gone (a program that
// left a child running beside it has not ended for its waiter).
bool Progress::ended() const {
    if (pid_ == 0) return false;
    if (pid_ < 0) return true;
    // The walk from it down is enough to see it runs; only none there asks
    // for its group's strays.
    return tree_of(pid_, {}).empty() && tree_of(pid_).empty();
}

long long Progress::output_bytes() const {
    if (output_text_) return (long long)output_text_().size();
    if (output_file_.empty()) return -1;
    struct stat st{};
    return ::stat(output_file_.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

std::string Progress::last_output(size_t lines) const {
    std::string text;
    if (output_text_) {
        text = output_text_();
    } else if (!output_file_.empty()) {
        const int fd = ::open(output_file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st{};
            constexpr off_t kTail = 32768;
            if (::fstat(fd, &st) == 0 && st.st_size > kTail) ::lseek(fd, st.st_size - kTail, SEEK_SET);
            char buf[4096];
            for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
            ::close(fd);
        }
    }
    return last_lines(text, lines);
}

std::string Progress::doing() const {
    std::ostringstream out;
    const pid_t root = pid_ > 0 ? pid_ : own_pid();
    if (pid_ < 0) return "no program was started\n";
    const std::map<pid_t, Stat> tree = tree_of(root);
    if (tree.empty()) {
        const Stat s = process_stat(root);
        out << "process " << root << (s.ok ? " has ended (" + std::string(1, s.state) + ")" : " is gone") << "\n";
    }
    size_t shown = 0;
    for (const auto& [pid, st] : tree) {
        if (++shown > 8) {
            out << "(and " << tree.size() - 8 << " processes more)\n";
            break;
        }
        const std::vector<pid_t> tids = numbered_entries("/proc/" + std::to_string(pid) + "/task");
        out << (pid == own_pid() ? "this test, process " : "process ") << pid << " (" << st.comm << ") " << st.state
            << ", " << tids.size() << " thread" << (tids.size() == 1 ? "" : "s") << ", "
            << double(st.ticks) / double(::sysconf(_SC_CLK_TCK)) << " CPU-s:";
        size_t n = 0;
        for (pid_t tid : tids) {
            if (++n > 16) {
                out << " ...";
                break;
            }
            const Stat t = thread_stat(pid, tid);
            std::string wchan = read_small("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/wchan", 128);
            if (wchan == "0") wchan.clear();
            out << (n == 1 ? " " : "; ") << t.comm << " " << t.state << (wchan.empty() ? "" : " in " + wchan);
        }
        out << "\n";
    }
    if (frames_) out << "its frame counter: " << frames_() << "\n";
    const std::string tail = last_output(15);
    if (!output_file_.empty() || output_text_)
        out << "its last output:\n" << (tail.empty() ? "(none)\n" : tail + (tail.back() == '\n' ? "" : "\n"));
    return out.str();
}

Waited wait_for(const Progress& program, const std::function<bool()>& done, const Patience& patience) {
    const pid_t caller = ::gettid();
    const Clock::time_point start = Clock::now();
    Waited w;
    auto finish = [&](Waited::End end, const std::string& what) {
        w.end = end;
        w.wall_seconds = seconds_of(Clock::now() - start);
        if (end != Waited::Reached) {
            std::ostringstream why;
            why << what << " (the wait: " << w.cpu_seconds << " CPU-s of the program's, " << w.wall_seconds
                << " s on the clock)\n"
                << program.doing();
            w.why = why.str();
        }
        if (w.wall_seconds >= 1 || end != Waited::Reached) {
            char line[160];
            std::snprintf(line, sizeof line, "wait %s wall %.1f cpu %.1f", end_name(end), w.wall_seconds, w.cpu_seconds);
            log_line(line);
        }
        return w;
    };
    if (done()) return finish(Waited::Reached, "");

    // CTest's guard of the entry is the last bound: the verdict comes before it.
    const std::chrono::milliseconds left = entry_time_left();
    const Clock::time_point guard =
        left == std::chrono::milliseconds::max() ? Clock::time_point::max() : start + left;
    const auto every = std::max(patience.every, std::chrono::milliseconds(1));
    TreeWatch watch;
    Sample last = sample_of(program, caller, watch);
    note_takes();
    long long first_frames = last.frames;  // the count when the wait began (or first could be read)
    unsigned long long spent_ns = 0, idle_ns = 0;  // idle_ns: CPU time since it last moved
    Clock::time_point moved_at = Clock::now(), sampled_at = moved_at;
    for (;;) {
        if (last.ended) {
            if (done()) return finish(Waited::Reached, "");
            return finish(Waited::Ended, "the program ended before the mark");
        }
        std::this_thread::sleep_for(every);
        if (done()) return finish(Waited::Reached, "");
        const Clock::time_point now = Clock::now();
        if (now - sampled_at < kSampleEvery) continue;
        sampled_at = now;
        Sample s = sample_of(program, caller, watch);
        note_takes();
        // Progress: more CPU time spent by the watched processes since they
        // last moved than an idle program's, output, frames, or a process
        // started or ended.
        bool moved = s.output != last.output || s.frames != last.frames || s.ns.size() != last.ns.size() ||
                     s.own_threads != last.own_threads;
        for (const auto& [pid, t] : s.ns) {
            const auto before = last.ns.find(pid);
            if (before == last.ns.end()) {
                moved = true;
                continue;  // its time before it was seen is not known to be the wait's
            }
            if (t > before->second) {
                spent_ns += t - before->second;
                idle_ns += t - before->second;
            }
        }
        const double stood_ns = std::chrono::duration<double, std::nano>(now - moved_at).count();
        if (idle_ns > 0 && double(idle_ns) >= kIdleShare * stood_ns) moved = true;
        last = std::move(s);
        if (first_frames < 0) first_frames = last.frames;
        w.cpu_seconds = double(spent_ns) / 1e9;
        if (moved) {
            moved_at = now;
            idle_ns = 0;
        }
        if (last.ended) continue;  // the mark is asked once more above
        char what[200];
        if (patience.look_frames > 0 && first_frames >= 0 && last.frames >= first_frames + patience.look_frames) {
            std::snprintf(what, sizeof what, "looked: the program counted %lld frames on without it", patience.look_frames);
            return finish(Waited::Looked, what);
        }
        if (patience.look_cpu.count() > 0 && w.cpu_seconds * 1000 >= double(patience.look_cpu.count())) {
            std::snprintf(what, sizeof what, "looked: the program spent %.1f CPU-s without it", w.cpu_seconds);
            return finish(Waited::Looked, what);
        }
        if (now - moved_at >= patience.still) {
            char idle[96];
            std::snprintf(idle, sizeof idle, "its threads spent %.3f CPU-s, an idle program's", double(idle_ns) / 1e9);
            std::string stood = idle_ns ? idle : "no thread spent CPU time";
            if (last.frames >= 0) stood += ", its frames stood at " + std::to_string(last.frames);
            if (last.output >= 0) stood += ", its output at " + std::to_string(last.output) + " bytes";
            std::snprintf(what, sizeof what, "hung: for %.1f s nothing moved (%s)", seconds_of(now - moved_at),
                          stood.c_str());
            if (done()) return finish(Waited::Reached, "");
            return finish(Waited::Still, what);
        }
        if (w.cpu_seconds * 1000 >= double(patience.cpu.count())) {
            std::snprintf(what, sizeof what, "hung: the program spent %.1f CPU-s without reaching the mark", w.cpu_seconds);
            if (done()) return finish(Waited::Reached, "");
            return finish(Waited::SpentCpu, what);
        }
        if (now >= guard) {
            std::snprintf(what, sizeof what,
                          "hung: the entry's time-out (PSX_TEST_TIMEOUT=%s s) is near, and the program has not "
                          "reached the mark (it last moved %.1f s ago)",
                          std::getenv("PSX_TEST_TIMEOUT"), seconds_of(now - moved_at));
            if (done()) return finish(Waited::Reached, "");
            return finish(Waited::OutOfTime, what);
        }
    }
}

int wait_exit(pid_t pid, const Progress& program, Waited* how) {
    if (pid <= 0) return -1;
    int code = -1;
    bool reaped = false;
    const Waited w = wait_for(program, [&] {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
            reaped = true;
        } else if (r < 0 && errno == ECHILD) {
            reaped = true;  // not ours to reap, or reaped already
        }
        return reaped;
    });
    if (how) *how = w;
    if (reaped) return code;
    if (w.hung()) std::printf("the wait for process %d to end: %s", int(pid), w.why.c_str());
    return -2;
}

bool stays(const Progress& program, const std::function<long long()>& counter, std::chrono::milliseconds cpu,
           long long* seen, std::chrono::milliseconds still) {
    const long long first = counter();
    long long now = first;
    if (first < 0) {
        if (seen) *seen = first;
        return false;
    }
    Patience look;
    look.every = std::chrono::milliseconds(50);
    look.look_cpu = cpu;
    look.still = still;
    const Waited w = wait_for(program, [&] { return (now = counter()) != first; }, look);
    if (seen) *seen = now;
    // Only a program that moved as far as the look was to go held it: one
    // that stood still or spent its bound is hung, and says so.
    said(w);
    return w.end == Waited::Looked;
}

bool wait_readable(int fd, const Progress& program, Waited* how) {
    pollfd first{fd, POLLIN, 0};
    if (::poll(&first, 1, int(kSampleEvery.count())) != 0) {
        if (how) *how = Waited{};
        return true;
    }
    const Waited w = wait_for(program, [&] {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    });
    if (how) *how = w;
    if (!w && w.hung()) std::printf("the wait for a reply: %s", w.why.c_str());
    return bool(w);
}

bool said(const Waited& w) {
    if (w.hung()) std::printf("a wait of the test: %s", w.why.c_str());
    return bool(w);
}

void pause_for(std::chrono::microseconds how_long) { std::this_thread::sleep_for(how_long); }

}  // namespace psx_test
