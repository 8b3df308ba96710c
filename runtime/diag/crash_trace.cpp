// Last-run report and exit handlers. The report is built in a static buffer
// with formatted printing and written with plain system calls, so that it
// can be produced from a signal handler on the alternate stack.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include "psx_fatal.h"

#ifndef PSX_VERSION
#define PSX_VERSION "0.0.0"
#endif

extern "C" {
const char* g_psx_fatal_reason = nullptr;
}

namespace {

constexpr size_t kReportSize = 8 << 20;
char s_report[kReportSize];
const char* s_exit_origin = "unknown";
bool s_halted = false;
const char* kReportName = "psx_last_run_report.json";

struct Report {
    size_t pos = 0;
    // A piece that does not fit is dropped whole; later, shorter ones may fit.
    void append(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        const size_t room = kReportSize - pos;
        int n = std::vsnprintf(s_report + pos, room, fmt, ap);
        va_end(ap);
        if (n > 0 && size_t(n) < room) pos += size_t(n);
        else s_report[pos] = 0;
    }
};

// Quotes and backslashes escaped, control bytes dropped, at most 383 bytes.
void escape_reason(const char* in, char* out, size_t cap) {
    size_t o = 0;
    for (const char* p = in ? in : ""; *p && o + 2 < cap && o < 382; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20) continue;
        if (c == '"' || c == '\\') out[o++] = '\\';
        out[o++] = char(c);
    }
    out[o] = 0;
    if (o == 0) std::snprintf(out, cap, "(unknown)");
}

void write_report(size_t len) {
    int fd = ::open(kReportName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const char* p = s_report;
    while (len) {
        ssize_t w = ::write(fd, p, len);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        p += w;
        len -= size_t(w);
    }
    ::close(fd);
}

struct FaultInfo {
    int signo;
    void* address;
};

void soft_exit_handler(int sig) {
    psx_crash_trace_set_exit_origin(sig == SIGINT ? "signal_sigint" : sig == SIGTERM ? "signal_sigterm" : "signal_soft");
    std::exit(0);
}

void abort_handler(int sig) {
    static char reason[64];
    std::snprintf(reason, sizeof reason, "signal_%d", sig);
    psx_crash_trace_dump(reason, nullptr);
    if (!g_psx_fatal_reason) g_psx_fatal_reason = reason;
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The POSIX form of an unhandled structured exception: write the report
// with the fault address, then let the signal end the process as usual.
void fault_handler(int sig, siginfo_t* info, void*) {
    FaultInfo fi{sig, info ? info->si_addr : nullptr};
    psx_crash_trace_dump("seh", &fi);
    if (!g_psx_fatal_reason) g_psx_fatal_reason = "seh";
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void atexit_handler() {
    if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit", nullptr);
}

}  // namespace

extern "C" const char* psx_version_string(void) { return PSX_VERSION; }

extern "C" const char* psx_build_string(void) { return PSX_VERSION " (" __DATE__ " " __TIME__ ")"; }

extern "C" void psx_crash_trace_set_exit_origin(const char* origin) {
    if (origin) s_exit_origin = origin;
}

extern "C" int psx_crash_trace_dump(const char* reason, const void* fault_info) {
    Report r;
    char esc[384];
    escape_reason(reason, esc, sizeof esc);
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (gmtime_r(&now, &tm)) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    r.append("{\n  \"reason\": \"%s\",\n  \"exit_origin\": \"%s\",\n  \"autocompile_degraded\": 0,\n"
             "  \"autocompile_degraded_reason\": \"\",\n  \"build\": \"%s\",\n  \"timestamp\": \"%s\",\n",
             esc, s_exit_origin, psx_build_string(), stamp);
    if (fault_info) {
        const FaultInfo* fi = static_cast<const FaultInfo*>(fault_info);
        r.append("  \"seh\": {\n    \"code\": \"0x%08X\",\n    \"fault_addr\": \"0x%016llX\",\n    \"thread_id\": %d\n  },\n",
                 unsigned(fi->signo), static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(fi->address)),
                 int(::gettid()));
    }
    r.append("  \"cpu\": null,\n");
    // A complete report is on disk before the stack walk touches anything.
    const size_t before_stack = r.pos;
    r.append("  \"native_stack\": null\n}\n");
    write_report(r.pos);
    r.pos = before_stack;
    void* frames[64];
    int n = ::backtrace(frames, 64);
    r.append("  \"native_stack\": {\"frames\": [");
    for (int i = 0; i < n; ++i)
        r.append("%s\"0x%llX\"", i ? "," : "", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frames[i])));
    r.append("], \"total_frames\": %d}\n}\n", n);
    write_report(r.pos);
    return 0;
}

extern "C" int psx_crash_trace_install_handlers(void) {
    struct sigaction sa{};
    sa.sa_handler = soft_exit_handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = abort_handler;
    sigaction(SIGABRT, &sa, nullptr);

    // Faults may come from a blown stack: handle them on a stack of their own.
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    struct sigaction fa{};
    fa.sa_sigaction = fault_handler;
    fa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&fa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(sig, &fa, nullptr);
    return std::atexit(atexit_handler);
}

extern "C" void psx_fatal_halt(const char* message) {
    if (!s_halted) {
        s_halted = true;
        g_psx_fatal_reason = message ? message : "(fatal)";
        std::fprintf(stderr, "kestrune: FATAL: %s\n", g_psx_fatal_reason);
        std::fflush(stderr);
        psx_crash_trace_dump(g_psx_fatal_reason, nullptr);
    }
    // The debug server is not built into these programs, so nothing can
    // serve post-mortem queries: end the process.
    std::exit(1);
}

extern "C" void psx_fatal_haltf(const char* fmt, ...) {
    static char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    psx_fatal_halt(buf);
}
