// Last-run report and exit handlers. The report is built in a static buffer
// with formatted printing and written with plain system calls, so that it
// can be produced from a signal handler on the alternate stack.
#include <atomic>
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
#include <pthread.h>
#include <unistd.h>

#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_dispatch_recorders.h"
#include "psx_fatal.h"
#include "psx_report_file.h"

#ifndef PSX_VERSION
#define PSX_VERSION "0.0.0"
#endif

// The freeze watchdog's last dump, when the program carries the watchdog.
extern "C" void freeze_heartbeat_fatal_dump(const char* reason) __attribute__((weak));
// The debug server, when the program carries it.
extern "C" void debug_server_get_status(int* listening, unsigned* port, int* last_error) __attribute__((weak));
extern "C" void debug_server_poll(void) __attribute__((weak));

extern "C" {
const char* g_psx_fatal_reason = nullptr;
CPUState* debug_cpu_ptr = nullptr;
}

namespace {

constexpr size_t kReportSize = 8 << 20;
char s_report[kReportSize];
const char* s_exit_origin = "unknown";
bool s_halted = false;
const char* kReportName = "psx_last_run_report.json";
PsxCrashSources s_src{};

template <class T>
T val(const T* p) {
    return p ? *p : T{};
}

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
    // Two lower-case digits per byte while they fit.
    void hex(const uint8_t* p, size_t n) {
        static const char digits[] = "0123456789abcdef";
        for (size_t i = 0; i < n && pos + 2 < kReportSize; ++i) {
            s_report[pos++] = digits[p[i] >> 4];
            s_report[pos++] = digits[p[i] & 15];
        }
        s_report[pos] = 0;
    }
};

// Where guest address addr lives, clipped to at most len bytes; null (and
// *avail 0) when it is neither scratchpad nor main RAM.
const uint8_t* guest_bytes(uint32_t addr, uint32_t len, uint32_t* avail) {
    *avail = 0;
    if ((addr & 0x1FFFFC00u) == 0x1F800000u) {
        const uint8_t* sp = s_src.scratchpad ? s_src.scratchpad() : nullptr;
        if (!sp) return nullptr;
        const uint32_t off = addr & 0x3FFu;
        *avail = len < 1024u - off ? len : 1024u - off;
        return sp + off;
    }
    const uint32_t phys = addr & 0x1FFFFFFFu;
    const uint8_t* ram = s_src.ram ? s_src.ram() : nullptr;
    const uint32_t size = val(s_src.ram_size);
    if (phys >= 0x800000u || !ram || !size) return nullptr;
    const uint32_t off = phys & val(s_src.ram_mask);
    if (off >= size) return nullptr;
    *avail = len < size - off ? len : size - off;
    return ram + off;
}

void append_ram_peek(Report& r, const char* name, uint32_t addr, uint32_t len, bool comma) {
    uint32_t n = 0;
    const uint8_t* p = guest_bytes(addr, len, &n);
    r.append("%s\"%s\":{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", comma ? "," : "", name, addr, int(n));
    if (p) r.hex(p, n);
    r.append("\"}");
}

uint32_t peek_base(uint32_t reg, uint32_t back) {
    const uint32_t a = reg & ~3u;
    return reg < back ? a : a - back;
}

void append_cpu_and_peeks(Report& r) {
    const CPUState* c = debug_cpu_ptr;
    if (c) {
        const uint32_t sr = c->cop0[PSX_COP0_SR];
        r.append("  \"cpu\": {\n    \"pc\": \"0x%08X\",\n    \"hi\": \"0x%08X\",\n    \"lo\": \"0x%08X\",\n"
                 "    \"sr\": \"0x%08X\",\n    \"cause\": \"0x%08X\",\n    \"epc\": \"0x%08X\",\n"
                 "    \"iec\": %u,\n    \"im2\": %u,\n    \"gpr\": [",
                 c->pc, c->hi, c->lo, sr, c->cop0[PSX_COP0_CAUSE], c->cop0[PSX_COP0_EPC], sr & 1u, (sr >> 10) & 1u);
        for (int i = 0; i < 32; ++i) r.append("%s\"0x%08X\"", i ? "," : "", c->r[i]);
        r.append("]\n  },\n");
    } else {
        r.append("  \"cpu\": null,\n");
    }
    const uint32_t ra = c ? c->r[31] : 0, s0 = c ? c->r[16] : 0;
    r.append("  \"ram_peeks\": {");
    append_ram_peek(r, "ra", c ? peek_base(ra, 32) : 0, 64, false);
    append_ram_peek(r, "s0", c ? peek_base(s0, 16) : 0, 48, true);
    // The call that led here: the J/JAL just before the return address.
    bool jal = false;
    if (c && ra >= 8) {
        const uint32_t call = (ra & ~3u) - 8;
        uint32_t n = 0;
        const uint8_t* p = guest_bytes(call, 4, &n);
        if (p && n == 4) {
            uint32_t w;
            std::memcpy(&w, p, 4);
            const uint32_t op = w >> 26;
            if (op == 2 || op == 3) {
                append_ram_peek(r, "jal_target", (call & 0xF0000000u) | ((w & 0x3FFFFFFu) << 2), 64, true);
                jal = true;
            }
        }
    }
    if (!jal) r.append(",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    append_ram_peek(r, "overlay_80165000", 0x80165000u, 64, true);
    const uint8_t* sp = s_src.scratchpad ? s_src.scratchpad() : nullptr;
    r.append(",\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":%d,\"hex\":\"", sp ? 1024 : 0);
    if (sp) r.hex(sp, 1024);
    r.append("\"}},\n");
}

void append_overlay_loader(Report& r) {
    // Only the call in progress is tracked; the loader's counters stay zero
    // until it keeps them, and neither a load freeze nor resimulation exists.
    r.append("  \"overlay_loader\": {\n    \"inprogress\": \"0x%08X\",\n    \"load_freeze\": %d,\n"
             "    \"resimulating\": %d,\n    \"loads_allowed\": %d,\n    \"active\": %d,\n    \"valid_count\": %d,\n"
             "    \"registered\": %d,\n    \"regions_checked\": %d,\n    \"last_crc\": \"0x%08X\",\n"
             "    \"last_file_found\": %d,\n    \"loads\": %u,\n    \"invalidations\": %u,\n    \"revalidations\": %u,\n"
             "    \"stale_blocked\": %llu,\n    \"disp_native\": %llu,\n    \"disp_interp\": %llu\n  },\n",
             val(s_src.overlay_inprogress), 0, 0, 1, 0, 0, 0, 0, 0u, 0, 0u, 0u, 0u, 0ull, 0ull, 0ull);
}

// A producer's fragment, only when it came out whole (a cut one would break
// the report's syntax).
int fragment(int (*produce)(char*, int), char* buf, int size) {
    if (!produce) return 0;
    buf[0] = 0;
    const int n = produce(buf, size);
    return n > 0 && n < size - 1 ? n : 0;
}

void append_fragments(Report& r) {
    static char sites[8 * 1024];
    static char xprobe[1024 * 1024];
    if (fragment(s_src.reentry_sites_json, sites, sizeof sites)) r.append("%s", sites);
    if (fragment(s_src.xprobe_json, xprobe, sizeof xprobe)) r.append("  \"xprobe\": %s,\n", xprobe);
}

void append_tails(Report& r) {
    // No general dispatch ring is kept in these programs.
    r.append("  \"dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"addrs\": [", 0ull, 0);
    r.append("]\n  },\n");
    const uint64_t unknown = crash_trace_unknown_seq_get();
    const int shown = unknown < 50 ? int(unknown) : 50;
    r.append("  \"unknown_dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"entries\": [",
             static_cast<unsigned long long>(unknown), shown);
    for (int i = 0; i < shown; ++i) {
        UnknownDispatchEntry e{};
        crash_trace_unknown_get(&e, unsigned(unknown - uint64_t(shown) + uint64_t(i)));
        r.append("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                 "\"a1\":\"0x%08X\",\"frame\":%u}",
                 i ? "," : "", static_cast<unsigned long long>(e.seq), e.addr, e.phys, e.ra, e.a0, e.a1, e.frame);
    }
    r.append("]\n  },\n");
    static uint32_t pcs[50], homes[50], kinds[50];
    static uint64_t counts[50];
    const uint32_t n = s_src.segment_miss_summary ? s_src.segment_miss_summary(pcs, homes, counts, kinds, 50) : 0;
    r.append("  \"segment_misses\": {\n    \"total\": %llu,\n    \"unique\": %u,\n    \"top\": [",
             static_cast<unsigned long long>(s_src.segment_miss_total ? s_src.segment_miss_total() : 0),
             s_src.segment_miss_unique ? s_src.segment_miss_unique() : 0u);
    for (uint32_t i = 0; i < n; ++i) {
        const char* kind = s_src.segment_miss_kind_name ? s_src.segment_miss_kind_name(kinds[i]) : "?";
        r.append("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "", pcs[i],
                 homes[i], static_cast<unsigned long long>(counts[i]), kind ? kind : "?");
    }
    r.append("]\n  }\n}\n");
}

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

void write_report(size_t len) { psx_report_write(kReportName, s_report, len); }

struct FaultInfo {
    int signo;
    void* address;
};

// Ctrl+C and SIGTERM end the program normally (exit handlers, the report,
// saved settings), but exit() may not run inside a signal handler: the
// handler only records the origin and wakes a thread that exits for it.
int s_soft_exit_pipe[2] = {-1, -1};

void soft_exit_handler(int sig) {
    const int saved = errno;
    psx_crash_trace_set_exit_origin(sig == SIGINT ? "signal_sigint" : sig == SIGTERM ? "signal_sigterm" : "signal_soft");
    const char b = 1;
    if (::write(s_soft_exit_pipe[1], &b, 1) < 0) ::_exit(0);
    errno = saved;
}

void* soft_exit_thread(void*) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    char b;
    while (::read(s_soft_exit_pipe[0], &b, 1) < 0 && errno == EINTR) {
    }
    std::exit(0);
}

bool start_soft_exit_thread() {
    static bool started = false;
    if (started) return true;
    if (::pipe2(s_soft_exit_pipe, O_CLOEXEC) != 0) return false;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    const bool ok = pthread_create(&t, &attr, soft_exit_thread, nullptr) == 0;
    pthread_attr_destroy(&attr);
    started = ok;
    return ok;
}

void abort_handler(int sig) {
    static char reason[64];
    std::snprintf(reason, sizeof reason, "signal_%d", sig);
    psx_crash_trace_dump(reason, nullptr);
    if (!g_psx_fatal_reason) g_psx_fatal_reason = reason;
    if (freeze_heartbeat_fatal_dump) freeze_heartbeat_fatal_dump(reason);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The POSIX form of an unhandled structured exception: write the report
// with the fault address, then let the signal end the process as usual.
void fault_handler(int sig, siginfo_t* info, void*) {
    FaultInfo fi{sig, info ? info->si_addr : nullptr};
    psx_crash_trace_dump("seh", &fi);
    if (!g_psx_fatal_reason) g_psx_fatal_reason = "seh";
    if (freeze_heartbeat_fatal_dump) freeze_heartbeat_fatal_dump("seh");
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void atexit_handler() {
    if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit", nullptr);
}

int build_and_write(const char* reason, const void* fault_info);

}  // namespace

extern "C" const char* psx_version_string(void) { return PSX_VERSION; }

extern "C" const char* psx_build_string(void) { return PSX_VERSION " (" __DATE__ " " __TIME__ ")"; }

extern "C" void psx_crash_trace_set_exit_origin(const char* origin) {
    if (origin) s_exit_origin = origin;
}

extern "C" int psx_crash_trace_dump(const char* reason, const void* fault_info) {
    // One report at a time: the buffer is a single instance, and a second
    // writer (another thread, or a signal during a report) would mix into it.
    static std::atomic<bool> s_writing{false};
    if (s_writing.exchange(true)) return -1;
    const int rc = build_and_write(reason, fault_info);
    s_writing.store(false);
    return rc;
}

namespace {

int build_and_write(const char* reason, const void* fault_info) {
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
    char why[384];
    const char* const* ur = s_src.unsupported_reason;
    if (ur && *ur) escape_reason(*ur, why, sizeof why);
    else std::snprintf(why, sizeof why, "(none)");
    r.append("  \"frame\": %llu,\n  \"dispatch_depth\": %d,\n  \"last_func_addr\": \"0x%08X\",\n"
             "  \"last_store_pc\": \"0x%08X\",\n  \"interp_unsupported\": {\n    \"midblock_count\": %llu,\n"
             "    \"pc\": \"0x%08X\",\n    \"insn\": \"0x%08X\",\n    \"reason\": \"%s\",\n"
             "    \"block_entry\": \"0x%08X\",\n    \"entry_ra\": \"0x%08X\",\n    \"entry_sp\": \"0x%08X\",\n"
             "    \"insns_into_block\": %u\n  },\n",
             static_cast<unsigned long long>(val(s_src.frame_count)), val(s_src.dispatch_depth),
             val(s_src.last_func_addr), val(s_src.last_store_pc),
             static_cast<unsigned long long>(val(s_src.unsupported_midblock)), val(s_src.unsupported_pc),
             val(s_src.unsupported_insn), why, val(s_src.unsupported_entry), val(s_src.unsupported_entry_ra),
             val(s_src.unsupported_entry_sp), unsigned(val(s_src.unsupported_insns)));
    if (fault_info) {
        const FaultInfo* fi = static_cast<const FaultInfo*>(fault_info);
        r.append("  \"seh\": {\n    \"code\": \"0x%08X\",\n    \"fault_addr\": \"0x%016llX\",\n    \"thread_id\": %d\n  },\n",
                 unsigned(fi->signo), static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(fi->address)),
                 int(::gettid()));
    }
    append_cpu_and_peeks(r);
    append_overlay_loader(r);
    append_fragments(r);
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
    r.append("], \"total_frames\": %d},\n", n);
    append_tails(r);
    write_report(r.pos);
    return 0;
}

}  // namespace

const PsxCrashSources* psx_crash_trace_sources() { return &s_src; }

extern "C" void psx_crash_trace_set_sources(const PsxCrashSources* sources) {
    s_src = sources ? *sources : PsxCrashSources{};
}

extern "C" int psx_crash_trace_install_handlers(void) {
    // backtrace() loads its unwinder on first use (which allocates): do that
    // now, not inside a fault handler.
    void* warm[2];
    ::backtrace(warm, 2);
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    if (start_soft_exit_thread()) {
        sa.sa_handler = soft_exit_handler;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }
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
        if (freeze_heartbeat_fatal_dump) freeze_heartbeat_fatal_dump(g_psx_fatal_reason);
    }
    // While the debug server listens the process stays for post-mortem
    // queries, the guest stopped; otherwise it ends here.
    int listening = 0;
    if (debug_server_get_status) debug_server_get_status(&listening, nullptr, nullptr);
    if (listening && debug_server_poll) {
        std::fprintf(stderr, "kestrune: guest stopped; the debug server stays up\n");
        std::fflush(stderr);
        for (;;) {
            debug_server_poll();
            ::usleep(1000);
        }
    }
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
