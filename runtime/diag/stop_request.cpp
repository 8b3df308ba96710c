// SIGINT, SIGTERM and SIGHUP (and a lost display, recorded the same way): the
// handler records the signal and wakes the watch thread; the emulation thread
// ends the session at its next safe point (flushing cards, settings and
// reports on its way out). Nothing but the handler runs in signal context,
// and it calls only clock_gettime(2), write(2), unlink(2) and _exit(2).
#include "psx_stop_request.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

#include "platform/temporary_registry.h"
#include "platform/process_end.h"
#include "platform/terminal_text.h"
#include "psx_fatal.h"
#include "psx_host_span.h"

namespace {

std::atomic<int> s_signal{0};
std::atomic<bool> s_taken{false};
std::atomic<PsxStopHandler> s_handler{nullptr};
std::atomic<PsxStopDefer> s_defer{nullptr};
// When the first signal came, and whether the program has said it stops.
std::atomic<uint64_t> s_first_us{0};
std::atomic<bool> s_said{false};
// Signals within this moment of the first are one request: far longer than
// the gap between the two that one time-out sends, far shorter than a
// player's second Ctrl+C.
constexpr uint64_t kTogetherUs = 250000;
// How long a stop waits for what the player asked for just before it (a
// save not yet taken); far below the watch thread's grace period.
constexpr uint64_t kDeferLimitUs = 3000000;
int s_pipe[2] = {-1, -1};
// A session whose emulation thread reaches no safe point for this long after
// the signal (a guest stuck with nothing polling) is ended without it.
constexpr int kGraceMs = 20000;

// On the terminal and in the log, safe in the signal handler.
void say(const char* text) { psx_terminal_say(text); }

void wake_watch_thread() {
    const char b = 1;
    if (s_pipe[1] >= 0) {
        const ssize_t rc = ::write(s_pipe[1], &b, 1);
        (void)rc;
    }
}

// The monotonic clock in microseconds (clock_gettime is safe in a handler).
uint64_t now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// Says once that the program is stopping; from then on (and once the
// moment of the first signal has passed) another signal is the second.
void say_stopping() {
    if (s_said.exchange(true)) return;
    if (psx_stop_pending() != PSX_STOP_DISPLAY_LOST) say("kestrune: stop signal received; ending the session\n");
}

void psx_soft_exit_handler(int sig) {
    const int saved = errno;
    int none = 0;
    if (s_signal.compare_exchange_strong(none, sig)) {
        s_first_us.store(now_us());
        wake_watch_thread();
        errno = saved;
        return;
    }
    // Signals sent together (coreutils' timeout signals the program, then
    // its process group) and any before the program said it is stopping
    // are the first request again.
    if (!s_said.load() || now_us() - s_first_us.load() < kTogetherUs) {
        errno = saved;
        return;
    }
    // The second signal: files are only ever replaced whole, so ending here
    // leaves each one as it was before or after its write; the temporaries
    // of the writes cut short go with the process. No report can be built
    // here, so none of an earlier run stays to be taken for this one's.
    say("kestrune: second stop signal; ending at once\n");
    psx_temporaries_remove_all();
    psx_crash_trace_end_unreported();
    ::_exit(128 + sig);
}

void* watch_thread(void*) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    pthread_setname_np(pthread_self(), "psx-stop-watch");
    char b;
    while (::read(s_pipe[0], &b, 1) < 0 && errno == EINTR) {
    }
    pollfd p{s_pipe[0], POLLIN, 0};
    // Nothing more arrives on the pipe (a second signal ends the process in
    // its handler): this only waits. Past the first signal's moment the
    // stop is said here, should the emulation thread not have said it yet
    // (a guest stuck with nothing polling), so that a second signal ends it.
    const uint64_t start = host_clock_us();
    const auto wait_ms = [&](int ms) {
        const uint64_t until = start + uint64_t(ms) * 1000u;
        for (uint64_t now; (now = host_clock_us()) < until;)
            if (::poll(&p, 1, int((until - now + 999) / 1000)) > 0) {
                const ssize_t rc = ::read(s_pipe[0], &b, 1);
                (void)rc;
            }
    };
    wait_ms(int(kTogetherUs / 1000));
    say_stopping();
    wait_ms(kGraceMs);
    say(psx_stop_pending() == PSX_STOP_DISPLAY_LOST
            ? "kestrune: the emulation did not stop within 20 s of the display's loss; ending without it\n"
            : "kestrune: the emulation did not stop within 20 s of the signal; ending without it\n");
    psx_crash_trace_set_exit_origin(psx_stop_origin());
    psx_crash_trace_dump("signal_stop_timeout", nullptr);
    ::_exit(1);
}

}  // namespace

extern "C" int psx_stop_install(void) {
    static bool installed = false;
    if (installed) return 0;
    if (::pipe2(s_pipe, O_CLOEXEC) != 0) return -1;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    const bool ok = pthread_create(&t, &attr, watch_thread, nullptr) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) return -1;
    struct sigaction sa{};
    sa.sa_handler = psx_soft_exit_handler;
    // Other threads' system calls go on rather than fail with EINTR.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    installed = true;
    return 0;
}

extern "C" int psx_stop_pending(void) { return s_signal.load(std::memory_order_relaxed); }

extern "C" const char* psx_stop_origin(void) {
    switch (psx_stop_pending()) {
        case 0:
            return nullptr;
        case SIGINT:
            return "signal_sigint";
        case SIGTERM:
            return "signal_sigterm";
        case PSX_STOP_DISPLAY_LOST:
            return "display_lost";
        default:
            return "signal_soft";
    }
}

extern "C" void psx_stop_display_lost(void) {
    int none = 0;
    if (s_signal.compare_exchange_strong(none, PSX_STOP_DISPLAY_LOST)) {
        s_first_us.store(now_us());
        // Said where it was noticed.
        s_said.store(true);
        wake_watch_thread();
    }
}

extern "C" void psx_stop_set_handler(PsxStopHandler handler) { s_handler.store(handler); }

extern "C" void psx_stop_set_defer(PsxStopDefer defer) { s_defer.store(defer); }

extern "C" void psx_stop_poll(void) {
    if (!psx_stop_pending() || s_taken.load()) return;
    if (PsxStopDefer d = s_defer.load()) {
        // The first safe point after the signal starts the clock.
        static uint64_t since = 0;
        const uint64_t now = host_clock_us() + 1;
        if (since == 0) since = now;
        if (d()) {
            if (now - since < kDeferLimitUs) return;
            say("kestrune: a save asked for before the signal was not taken in time; ending without it\n");
        }
    }
    if (s_taken.exchange(true)) return;
    const char* origin = psx_stop_take();
    if (PsxStopHandler h = s_handler.load()) h(origin);
    psx_end_process(0);
}

extern "C" const char* psx_stop_take(void) {
    const char* origin = psx_stop_origin();
    if (!origin) return nullptr;
    psx_crash_trace_set_exit_origin(origin);
    // Said once, here or by the watch; a lost display has said so where it
    // was noticed.
    say_stopping();
    return origin;
}
