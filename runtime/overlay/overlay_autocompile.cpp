// The autocompile run: the child, its watch thread, the publish-prepare
// thread that opens each announced shard off the emulation thread, and the
// emulation thread's poll that registers what was prepared.
#include "psx_host_span.h"
#include "psx_overlay_autocompile.h"

#include <atomic>
#include <cctype>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "platform/child_process.h"
#include "platform/private_dir.h"
#include "psx_overlay.h"
#include "platform/regular_file.h"

namespace {

// Compared with the length of the arguments joined by single spaces. A command over it is dropped
// whole, since a shortened one would run something else.
constexpr size_t kMaxCommand = 8191;
constexpr size_t kTail = 8192;
// A line keeps at most 1022 characters. The 1023rd sets line_overflow, and take_line then counts
// the line as unparsable instead of using its cut text.
constexpr size_t kMaxLine = 1023;
constexpr size_t kMaxPath = 767;

// autocompile_request moves idle to running, prepare_main moves running to done when the child has
// ended and its shards are used up, and autocompile_poll_main moves done back to idle. Only an
// idle state lets a new run start.
enum State { kIdle = 0, kRunning = 1, kDone = 2 };

// Figures of a single run, replaced whole when the next one starts. Totals that must outlive a run
// are kept in Autocompile instead.
struct Run {
    unsigned ok = 0, failed = 0, skipped = 0;
    // Stays false until a result line parses. A run that ends without one counts as failed even
    // when its exit code is 0.
    bool result_seen = false;
    int exit_code = -1;
    // load_failed takes both shards that prepare_main gave up on and commits that returned 0 or
    // less. Either one makes the run a failure.
    unsigned unparsable = 0, load_failed = 0, published = 0;
    unsigned prepare_count = 0, prepare_fail = 0, prepare_retry = 0, prepare_giveup = 0;
    // Each shard adds the time of its last attempt only: earlier attempts and the pauses between
    // them are left out.
    uint64_t prepare_total_us = 0, prepare_max_us = 0, prepare_last_us = 0;
};

// The lock covers what the two threads share with the callers: the queues, the flags, the line and
// tail buffers and the run's figures. The command, the paths, the reason and the retry clock are
// used without it and belong to the calling thread.
struct Autocompile {
    bool configured_once = false;
    std::vector<std::string> command;
    std::string working_dir, cache_dir, captures;
    std::string reason;  // the first degraded reason; never replaced
    // Atomic because prepare_main stores kDone from its own thread while autocompile_request and
    // autocompile_busy read it without the lock.
    std::atomic<int> state{kIdle};
    std::mutex lock;
    std::condition_variable cv;
    std::deque<std::string> raw;                  // announced shards not prepared yet
    std::deque<OverlayPublishedShard*> ready;     // prepared, waiting for the poll (at most one)
    unsigned ready_highwater = 0;
    // A record being opened or committed is in neither queue, so these counts are the only sign
    // that it exists. The run can't be finished or its queues discarded while either is nonzero.
    int preparing = 0, committing = 0;
    bool stop = false;
    std::string line, tail;
    // input_done means the child has exited and no further path can arrive. prepare_main still
    // works through what raw holds before it ends the run.
    bool line_overflow = false, input_done = false;
    psx::ChildProcess child;
    std::thread watch, prepare;
    Run run;
    unsigned runs = 0, fails = 0, rescans = 0, consecutive = 0, fail_total = 0;
    // Earliest steady-clock time of the next run; 0 means no wait.
    uint64_t next_run_ms = 0;
    bool warned = false;
};

// Never destroyed: a run still going at exit is the host's to end
// (autocompile_shutdown), not a destructor's.
Autocompile& A() {
    static Autocompile* const a = new Autocompile;
    return *a;
}

// Steady time, so a change of the wall clock can neither shorten nor stretch the wait after a
// failure.
uint64_t now_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void set_reason(const std::string& r) {
    if (A().reason.empty()) A().reason = r.substr(0, 600);
}

bool is_executable(const std::string& p) { return ::access(p.c_str(), X_OK) == 0; }

// Where argv[0] starts from: itself when it names a folder, else the first
// PATH folder holding it.
std::string resolve_program(const std::string& name) {
    // A name with a slash skips the PATH search, as a shell does; a relative one is checked from
    // the process's current folder.
    if (name.find('/') != std::string::npos) return is_executable(name) ? name : "";
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    // For "/usr/bin:/bin" (13 characters) the first pass takes 0 to 8, the second 9 to 13, and a =
    // 14 ends the loop. An unset PATH gives one pass over an empty entry, which is passed over.
    for (size_t a = 0; a <= p.size();) {
        const size_t e = std::min(p.find(':', a), p.size());
        const std::string dir = p.substr(a, e - a);
        if (!dir.empty() && dir.size() < 480 && is_executable(dir + "/" + name)) return dir + "/" + name;
        a = e + 1;
    }
    return "";
}

// Under the lock: one complete line of the child's output.
void take_line(Autocompile& a) {
    static const char kPublished[] = "PSX_SHARD_PUBLISHED ";
    unsigned ok, failed, skipped;
    // Tested first, because a cut line could still begin like an announcement and would queue a
    // path that lacks its end.
    if (a.line_overflow) {
        ++a.run.unparsable;
    } else if (autocompile_parse_result_line(a.line.c_str(), &ok, &failed, &skipped)) {
        a.run.ok = ok;
        a.run.failed = failed;
        a.run.skipped = skipped;
        a.run.result_seen = true;
    } else if (a.line.compare(0, sizeof kPublished - 1, kPublished) == 0 && a.line.size() > sizeof kPublished - 1) {
        // sizeof counts the closing NUL, so the prefix is sizeof - 1 = 20 characters and the path
        // starts at index 20.
        const std::string path = a.line.substr(sizeof kPublished - 1);
        if (path.size() > kMaxPath) {
            ++a.run.unparsable;
        } else {
            a.raw.push_back(path);
            ++a.run.published;
            a.cv.notify_one();
        }
    }
    a.line.clear();
    a.line_overflow = false;
}

// Owns fd and closes it. Reads until end of file or an error, then collects the child's exit code,
// and only then sets input_done, so the run can't be finished before its exit code is stored.
void watch_main(int fd) {
    Autocompile& a = A();
    // The child's whole run, from its start to its exit.
    const uint64_t span = host_span_begin();
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        // Taken per buffer and not across the read, so a child that stays quiet for minutes
        // doesn't hold up the poll. A line split over two reads goes on in a.line.
        std::lock_guard<std::mutex> g(a.lock);
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buf[i];
            if (c == '\r') continue;
            if (c == '\n') {
                take_line(a);
            } else if (a.line.size() < kMaxLine - 1) {
                a.line += c;
            } else {
                a.line_overflow = true;
            }
        }
        a.tail.append(buf, size_t(n));
        // Trimmed from the front: the last 8192 bytes stay, where the final error and the result
        // line are likely to be.
        if (a.tail.size() > kTail) a.tail.erase(0, a.tail.size() - kTail);
    }
    ::close(fd);
    int code = -1;
    if (!psx::wait_process(a.child, -1, &code)) code = -1;
    std::lock_guard<std::mutex> g(a.lock);
    if (!a.line.empty() || a.line_overflow) ++a.run.unparsable;
    a.line.clear();
    a.line_overflow = false;
    a.run.exit_code = code;
    host_span_end(HOST_SPAN_AC_CHILD, span, code);
    a.input_done = true;
    // The process has been collected, so its number may be given to another one.
    // autocompile_shutdown signals only a pid above 0.
    a.child.pid = -1;
    a.cv.notify_all();
}

// Opens each announced shard (the slow part of a load) and hands it to the
// poll, one at a time: a prepared library waits only while none is ready
// and no commit runs.
void prepare_main() {
    Autocompile& a = A();
    std::unique_lock<std::mutex> lk(a.lock);
    for (;;) {
        // Wakes for a stop, for a path, or for the end of the child's output. The second wait then
        // leaves the path in raw until the poll has taken and committed the previous library.
        a.cv.wait(lk, [&] { return a.stop || a.input_done || !a.raw.empty(); });
        if (!a.stop && !a.raw.empty()) a.cv.wait(lk, [&] { return a.stop || (a.committing == 0 && a.ready.empty()); });
        // A stop returns without setting kDone, since the caller that asked for it sets the state
        // itself. Otherwise the run is done only when raw is empty and no more input can come.
        if (a.stop || (a.raw.empty() && a.input_done)) {
            if (!a.stop) a.state = kDone;
            return;
        }
        const std::string path = a.raw.front();
        a.raw.pop_front();
        // Raised before the lock is released, so the poll doesn't take the run for finished while
        // this shard is in neither queue.
        ++a.preparing;
        lk.unlock();
        OverlayPublishedShard* rec = nullptr;
        uint64_t us = 0;
        // Up to three attempts with 100 ms between them, so a shard that never opens costs at
        // least 200 ms. The lock is free during the open and the pause, and a stop is noticed
        // before each retry.
        for (int attempt = 0; attempt < 3 && !rec; ++attempt) {
            if (attempt > 0) {
                lk.lock();
                ++a.run.prepare_retry;
                const bool stopping = a.stop;
                lk.unlock();
                if (stopping) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            const auto t0 = std::chrono::steady_clock::now();
            const uint64_t span = host_span_begin();
            rec = overlay_loader_prepare_published(path.c_str());
            host_span_end(HOST_SPAN_AC_PREPARE_IMAGE, span, attempt);
            us = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
        }
        lk.lock();
        --a.preparing;
        ++a.run.prepare_count;
        a.run.prepare_total_us += us;
        a.run.prepare_last_us = us;
        a.run.prepare_max_us = std::max(a.run.prepare_max_us, us);
        // The shard is dropped and the thread goes on with the next one. load_failed makes the
        // poll treat the whole run as failed, which leads to a later retry.
        if (!rec) {
            ++a.run.prepare_fail;
            ++a.run.prepare_giveup;
            ++a.run.load_failed;
            a.cv.notify_all();
            continue;
        }
        a.cv.wait(lk, [&] { return a.stop || a.ready.empty(); });
        // This record was never put in ready, so the clean-up in autocompile_shutdown would not
        // find it. It has to be released here.
        if (a.stop) {
            overlay_loader_discard_prepared(rec);
            a.cv.notify_all();
            return;
        }
        a.ready.push_back(rec);
        a.ready_highwater = std::max(a.ready_highwater, unsigned(a.ready.size()));
        a.cv.notify_all();
    }
}

// Under the lock: empties both queues (false while a record is being
// prepared or committed).
bool publish_discard_all(Autocompile& a) {
    // Emptying the queues now would miss the record that is in work. autocompile_request gives up
    // on false and can be called again.
    if (a.preparing || a.committing) return false;
    a.raw.clear();
    for (OverlayPublishedShard* r : a.ready) overlay_loader_discard_prepared(r);
    a.ready.clear();
    a.cv.notify_all();
    return true;
}

// Call without the lock: both threads take it on their way out, and a join under it would never
// return. A thread already joined is passed over, so repeated calls do no harm.
void join_threads(Autocompile& a) {
    if (a.watch.joinable()) a.watch.join();
    if (a.prepare.joinable()) a.prepare.join();
}

// Sets the wait before the next run: 1 s after the first failure in a row, 2 s after the second,
// 256 s after the ninth, then 300 s. The callers run it while neither thread is going, so it reads
// the tail and the run's figures without the lock.
void note_failure() {
    Autocompile& a = A();
    ++a.fails;
    if (a.consecutive < 31) ++a.consecutive;
    // consecutive is at least 1 here, so the subtraction can't wrap. The limit of 18 keeps the
    // shifted value far from overflow before the 300 s cap applies.
    const unsigned shift = std::min(a.consecutive - 1, 18u);
    a.next_run_ms = now_ms() + std::min<uint64_t>(1000ull << shift, 300000ull);
    // Shown from the third failure in a row and then held back: a good run resets consecutive but
    // not warned, which only autocompile_shutdown clears.
    if (a.consecutive >= 3 && !a.warned) {
        a.warned = true;
        char r[600];
        std::snprintf(r, sizeof r,
                      "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native "
                      "code, so overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in "
                      "game.toml: every path in it must resolve from the process working directory.",
                      a.consecutive, a.run.exit_code);
        set_reason(r);
        std::string out = a.tail.size() > 8191 ? a.tail.substr(a.tail.size() - 8191) : a.tail;
        if (out.empty()) out = "    (no output captured)\n";
        std::printf("kestrune: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
                    "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
                    "  frame times will be far worse than this build is capable of.\n"
                    "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
                    "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
                    "  Last compiler output:\n%s%s",
                    a.consecutive, a.run.exit_code, out.c_str(), out.back() == '\n' ? "" : "\n");
        std::fflush(stdout);
    }
}

// The last result line in the output tail (a child whose result line had
// no line feed).
void result_from_tail(Autocompile& a) {
    const size_t at = a.tail.rfind("PSX_SHARD_RESULT");
    if (at == std::string::npos) return;
    // With no line feed after the match, find gives npos and the difference is huge, so min picks
    // 255. With the match at 100 and the line feed at 140, the line is 40 characters.
    std::string l = a.tail.substr(at, std::min<size_t>(a.tail.find('\n', at) - at, 255));
    while (!l.empty() && l.back() == '\r') l.pop_back();
    unsigned ok, failed, skipped;
    if (autocompile_parse_result_line(l.c_str(), &ok, &failed, &skipped)) {
        a.run.ok = ok;
        a.run.failed = failed;
        a.run.skipped = skipped;
        a.run.result_seen = true;
    }
}

}  // namespace

void autocompile_configure(const std::vector<std::string>& command, const std::string& working_dir) {
    Autocompile& a = A();
    size_t length = 0;
    // Adds one space before each argument but the first: "a" and "bc" give 1 + 1 + 2 = 4, the
    // length of "a bc".
    for (const std::string& s : command) length += s.size() + (length ? 1 : 0);
    a.working_dir = working_dir.substr(0, 511);
    a.configured_once = true;
    if (length > kMaxCommand) {
        std::fprintf(stderr,
                     "kestrune: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile DISABLED. "
                     "Shorten the command (an @file for long --force-interior lists) instead of relying on truncation.\n",
                     length, kMaxCommand);
        a.command.clear();
        return;
    }
    a.command = command;
    if (command.empty()) return;
    // A failed lookup is reported and kept as the degraded reason, but the command stays set and
    // requests still try to start it.
    const std::string found = resolve_program(command[0]);
    if (!found.empty()) {
        std::printf("kestrune: overlay autocompile interpreter: %s\n", found.c_str());
    } else {
        char r[600];
        std::snprintf(r, sizeof r,
                      "overlay autocompile interpreter \"%.259s\" does not resolve on PATH; every compile run will fail and "
                      "overlay execution will stay in the interpreter.",
                      command[0].c_str());
        set_reason(r);
        std::printf("kestrune: overlay autocompile interpreter '%.259s' does not resolve on PATH \xE2\x80\x94 every compile run will fail.\n",
                    command[0].c_str());
    }
}

extern "C" {

// A null pointer clears the path. An empty cache folder also means the child gets no temporary
// folder of ours, and an empty path is left out of its environment.
void autocompile_set_cache_paths(const char* cache_dir, const char* captures) {
    A().cache_dir = cache_dir ? std::string(cache_dir).substr(0, 511) : "";
    A().captures = captures ? std::string(captures).substr(0, 511) : "";
}

int autocompile_request_body(Autocompile& a);

int autocompile_request(void) {
    Autocompile& a = A();
    // A finished run is not idle yet: the poll must first count its result. Returning 0 is the
    // normal answer while a run is going or the wait after a failure lasts.
    if (a.command.empty() || a.state != kIdle || (a.next_run_ms && now_ms() < a.next_run_ms)) return 0;
    const uint64_t span = host_span_begin();
    const int r = autocompile_request_body(a);
    host_span_end(HOST_SPAN_AC_REQUEST, span, r);
    return r;
}

int autocompile_request_body(Autocompile& a) {
    {
        std::lock_guard<std::mutex> g(a.lock);
        if (!publish_discard_all(a)) return 0;
    }
    // Assigning to a std::thread that is still joinable ends the program, so the old threads must
    // be joined before new ones are stored below.
    join_threads(a);
    {
        std::lock_guard<std::mutex> g(a.lock);
        a.run = Run();
        a.stop = false;
        a.tail.clear();
        a.line.clear();
        a.line_overflow = false;
        a.input_done = false;
    }
    // The child's environment is given to it; ours never changes.
    psx::SpawnOptions o;
    o.capture_stdout = true;
    // Error text shares the pipe with the result lines, so the tail shown in a warning holds both.
    o.merge_stderr = true;
    o.working_dir = a.working_dir;
    if (!a.cache_dir.empty()) o.extra_env.push_back("PSX_OVERLAY_CACHE_DIR=" + a.cache_dir);
    if (!a.captures.empty()) o.extra_env.push_back("PSX_OVERLAY_CAPTURES=" + a.captures);
    o.extra_env.push_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
    o.extra_env.push_back("PSX_OVERLAY_FLAVOR=0");
    o.extra_env.push_back(std::string("PSX_OVERLAY_ARCH_ABI=") + overlay_loader_arch_abi());
    if (!a.cache_dir.empty()) {
        // Temporary files beside the cache, not in a shared folder.
        const std::string tmp = a.cache_dir + "/tmp";
        if (tmp.size() > 516 || !psx::make_private_folders(a.cache_dir, tmp, nullptr)) {
            {
                std::lock_guard<std::mutex> g(a.lock);
                // No child ran, so the tail takes the cause itself; note_failure and the status
                // text then show it where output would be.
                a.tail = "cannot create the compile's temporary folder " + tmp + "\n";
            }
            note_failure();
            return 0;
        }
        // Programs differ in which name they read; Python's tempfile, for one, tries TMPDIR, then
        // TEMP, then TMP.
        o.extra_env.insert(o.extra_env.end(), {"TMPDIR=" + tmp, "TEMP=" + tmp, "TMP=" + tmp});
    }
    std::string err;
    psx::ChildProcess c;
    if (!psx::spawn_process(a.command, o, c, &err)) {
        {
            std::lock_guard<std::mutex> g(a.lock);
            a.tail = err + "\n";
        }
        note_failure();
        return 0;
    }
    // Taken out of the record so that watch_main alone closes the descriptor.
    const int fd = c.stdout_fd;
    c.stdout_fd = -1;
    // Both stores come before the threads start. watch_main uses a.child, and prepare_main may set
    // kDone quickly, which a later kRunning would overwrite.
    a.child = c;
    a.state = kRunning;
    ++a.runs;
    try {
        a.prepare = std::thread(prepare_main);
        a.watch = std::thread(watch_main, fd);
    } catch (...) {
        ::kill(-c.pid, SIGKILL);
        // std::thread throws when the system can't start one. The prepare thread may be running by
        // now, so after the child is collected, stop is set to let it return before the join.
        int code = 0;
        psx::wait_process(c, -1, &code);
        ::close(fd);
        {
            std::lock_guard<std::mutex> g(a.lock);
            a.child.pid = -1;
            a.stop = true;
            a.cv.notify_all();
        }
        join_threads(a);
        a.state = kIdle;
        note_failure();
        return 0;
    }
    return 1;
}

// Does one piece of work per call on the emulation thread: it commits one prepared shard, or, when
// none is left and the run is done, closes the run and decides whether it failed.
void autocompile_poll_main(void) {
    Autocompile& a = A();
    if (!a.configured_once) return;
    OverlayPublishedShard* rec = nullptr;
    {
        std::lock_guard<std::mutex> g(a.lock);
        if (!a.ready.empty()) {
            rec = a.ready.front();
            a.ready.pop_front();
            // Raised under the same lock as the pop, so prepare_main doesn't open the next library
            // while this commit is running.
            ++a.committing;
        }
    }
    if (rec) {
        // One shard per call; the commit takes the record.
        const int r = overlay_loader_commit_published(rec);
        std::lock_guard<std::mutex> g(a.lock);
        if (r <= 0) ++a.run.load_failed;
        --a.committing;
        ++a.rescans;
        a.cv.notify_all();
        return;
    }
    {
        std::lock_guard<std::mutex> g(a.lock);
        if (a.state != kDone || !a.raw.empty() || !a.ready.empty() || a.preparing || a.committing) return;
    }
    const uint64_t span = host_span_begin();
    // Short, since kDone is the last thing prepare_main stores, and it comes after watch_main has
    // set input_done.
    join_threads(a);
    host_span_end(HOST_SPAN_AC_DONE_JOIN, span, 0);
    if (!a.run.result_seen) result_from_tail(a);
    if (a.run.result_seen) a.fail_total += a.run.failed;
    a.state = kIdle;
    // Looks through the cache folders again, so shards the child wrote without announcing them can
    // be indexed too.
    overlay_loader_rescan();
    ++a.rescans;
    const bool failed =
        a.run.exit_code != 0 || !a.run.result_seen || a.run.failed || a.run.unparsable || a.run.load_failed;
    if (failed) {
        note_failure();
    } else {
        a.consecutive = 0;
        a.next_run_ms = 0;
    }
}

// Also true for a run that is done but not yet closed by the poll.
int autocompile_busy(void) { return A().state != kIdle; }
int autocompile_configured(void) { return !A().command.empty(); }
// The pointer stays good for the life of the process: a reason, once set, is not changed, and its
// owner is never destroyed.
const char* autocompile_degraded_reason(void) { return A().reason.empty() ? nullptr : A().reason.c_str(); }

void autocompile_shutdown(void) {
    Autocompile& a = A();
    if (!a.configured_once) return;
    {
        std::lock_guard<std::mutex> g(a.lock);
        // Stop and signal go first, the join after. Killing the group closes the child's end of
        // the pipe and lets watch_main leave its read; otherwise the join would wait for the whole
        // compile.
        a.stop = true;
        a.cv.notify_all();
        if (a.child.pid > 0) ::kill(-a.child.pid, SIGKILL);  // its whole process group
    }
    join_threads(a);
    std::lock_guard<std::mutex> g(a.lock);
    a.raw.clear();
    for (OverlayPublishedShard* r : a.ready) overlay_loader_discard_prepared(r);
    a.ready.clear();
    a.stop = false;
    a.state = kIdle;
    // A later configuration starts afresh (the reason stays).
    a.consecutive = 0;
    a.next_run_ms = 0;
    a.warned = false;
}

int autocompile_parse_result_line(const char* line, unsigned* ok, unsigned* failed, unsigned* skipped) {
    unsigned o = 0, f = 0, s = 0;
    int n = -1;
    // %n isn't counted in the return value and is reached only when the text before it matched, so
    // n still at -1 shows a short match. "ok=3 failed=0 skipped=12 ms=40" after the name gives 3,
    // 0 and 12; a trailing word such as "done" refuses the line.
    if (std::sscanf(line, "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u%n", &o, &f, &s, &n) != 3 || n < 0) return 0;
    // What follows: blanks and name=digits fields only.
    for (const char* p = line + n; *p;) {
        if (*p == ' ' || *p == '\t' || *p == '\r') {
            ++p;
            continue;
        }
        const char* q = p;
        while (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_') ++q;
        if (q == p || *q != '=') return 0;
        ++q;
        const char* d = q;
        while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
        if (q == d || (*q && *q != ' ' && *q != '\t' && *q != '\r')) return 0;
        p = q;
    }
    // Written on success only, so a caller's values survive a refused line. Each pointer may be
    // null.
    if (ok) *ok = o;
    if (failed) *failed = f;
    if (skipped) *skipped = s;
    return 1;
}

// Returns 0 only when the header names a different hash. A missing folder, header, name or number,
// or a hash of 0, leaves nothing to compare and returns 1.
int autocompile_check_toolchain_hash(const char* include_dir, unsigned hash) {
    if (!include_dir || !*include_dir || hash == 0) return 1;
    char path[1024];
    std::snprintf(path, sizeof path, "%s/overlay_codegen_hash.h", include_dir);
    // The hash is named in the header's first KiB.
    std::string head;
    if (!psx::read_file_head(path, head, 1023)) return 1;
    const std::string text = head.c_str();  // up to a NUL, as the header's text
    const char* at = std::strstr(text.c_str(), "PSX_OVERLAY_CODEGEN_HASH");
    if (!at) return 1;
    at += std::strlen("PSX_OVERLAY_CODEGEN_HASH");
    while (*at == ' ' || *at == '\t') ++at;
    char* end = nullptr;
    // Base 0 takes both forms: "0x1f" and "31" read as the same number.
    const unsigned long named = std::strtoul(at, &end, 0);
    if (end == at || named == hash) return 1;
    char r[600];
    std::snprintf(r, sizeof r,
                  "stale overlay toolchain: %s names codegen hash 0x%08lx but this runtime was built with 0x%08x, so "
                  "compiled shards would land in a cache directory the runtime never reads and every overlay would stay "
                  "interpreted.",
                  path, named, hash);
    set_reason(r);
    return 0;
}

size_t json_escape_into(char* out, size_t size, const char* in, size_t len) {
    if (!out || size == 0) return 0;
    size_t o = 0;
    const size_t limit = size > 8 ? size - 8 : 0;
    for (size_t i = 0; i < len && o < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        // Carriage returns are dropped. Bytes from 0x80 up are escaped one by one, so a tail cut
        // in the middle of a multi-byte character still gives valid JSON.
        if (c == '\r') continue;
        if (c == '\t') o += size_t(std::snprintf(out + o, size - o, "\\t"));
        else if (c == '\n') o += size_t(std::snprintf(out + o, size - o, "\\n"));
        else if (c == '"' || c == '\\') o += size_t(std::snprintf(out + o, size - o, "\\%c", c));
        else if (c < 0x20 || c >= 0x80) o += size_t(std::snprintf(out + o, size - o, "\\u%04x", c));
        else out[o++] = char(c);
    }
    out[o] = 0;
    return o;
}

int autocompile_status_json(char* buf, size_t size) {
    Autocompile& a = A();
    char reason[720], tail[2048];
    std::string t;
    Run r;
    unsigned ready = 0, highwater = 0, preparing = 0;
    {
        std::lock_guard<std::mutex> g(a.lock);
        // Copied under the lock and formatted after it, so escaping and printing don't hold up the
        // two threads.
        t = a.tail.size() > 900 ? a.tail.substr(a.tail.size() - 900) : a.tail;
        r = a.run;
        ready = unsigned(a.ready.size());
        highwater = a.ready_highwater;
        preparing = unsigned(a.preparing);
    }
    json_escape_into(reason, sizeof reason, a.reason.c_str(), a.reason.size());
    json_escape_into(tail, sizeof tail, t.c_str(), t.size());
    static const char* const kState[] = {"idle", "running", "done"};
    const uint64_t now = now_ms();
    // Returns snprintf's count, the length the whole text needs. A result of size or more means
    // the text was cut.
    return std::snprintf(buf, size,
                         "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,"
                         "\"fails\":%u,\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,"
                         "\"shard_ok\":%u,\"shard_fail\":%u,\"shard_skipped\":%u,\"shard_fail_total\":%u,"
                         "\"shard_result_seen\":%d,\"publish_ready\":%u,\"publish_ready_highwater\":%u,"
                         "\"publish_preparing\":%u,\"publish_prepare_count\":%u,\"publish_prepare_fail\":%u,"
                         "\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,\"publish_prepare_total_us\":%llu,"
                         "\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,\"output_tail\":\"%s\"}",
                         a.reason.empty() ? 0 : 1, reason, a.command.empty() ? 0 : 1, kState[a.state.load() % 3], a.runs,
                         a.fails, a.rescans, r.exit_code, a.consecutive,
                         static_cast<unsigned long long>(a.next_run_ms > now ? a.next_run_ms - now : 0), r.ok, r.failed,
                         r.skipped, a.fail_total, r.result_seen ? 1 : 0, ready, highwater, preparing, r.prepare_count,
                         r.prepare_fail, r.prepare_retry, r.prepare_giveup,
                         static_cast<unsigned long long>(r.prepare_total_us),
                         static_cast<unsigned long long>(r.prepare_max_us),
                         static_cast<unsigned long long>(r.prepare_last_us), tail);
}

}  // extern "C"
