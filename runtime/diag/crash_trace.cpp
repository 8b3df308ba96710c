// Last-run report and exit handlers. The report is built in a static buffer
// with the signal-safe formatter and written with plain system calls, so that
// it can be produced from a signal handler on the alternate stack.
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
#include <fcntl.h>
#include <pthread.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_dispatch_recorders.h"
#include "psx_fatal.h"
#include "psx_report_file.h"
#include "psx_stop_request.h"
#include "diag/native_stack.h"
#include "diag/signal_format.h"
#include "platform/process_end.h"

#ifndef PSX_VERSION
#define PSX_VERSION "0.0.0"
#endif

// The freeze watchdog's last dump, when the program carries the watchdog.
extern "C" void freeze_heartbeat_fatal_dump(const char* reason);
// The debug server, when the program carries it.
extern "C" void debug_server_get_status(int* listening, unsigned* port, int* last_error);
extern "C" void debug_server_poll(void);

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
        int n = psx_sig_vformat(s_report + pos, room, fmt, ap);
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
    PsxOverlayLoaderState o{};
    o.inprogress = val(s_src.overlay_inprogress);
    o.loads_allowed = 1;
    if (s_src.overlay_loader_state) s_src.overlay_loader_state(&o);
    r.append("  \"overlay_loader\": {\n    \"inprogress\": \"0x%08X\",\n    \"load_freeze\": %d,\n"
             "    \"resimulating\": %d,\n    \"loads_allowed\": %d,\n    \"active\": %d,\n    \"valid_count\": %d,\n"
             "    \"registered\": %d,\n    \"regions_checked\": %d,\n    \"last_crc\": \"0x%08X\",\n"
             "    \"last_file_found\": %d,\n    \"loads\": %u,\n    \"invalidations\": %u,\n    \"revalidations\": %u,\n"
             "    \"stale_blocked\": %llu,\n    \"disp_native\": %llu,\n    \"disp_interp\": %llu\n  },\n",
             o.inprogress, o.load_freeze, o.resimulating, o.loads_allowed, o.active, o.valid_count, o.registered,
             o.regions_checked, o.last_crc, o.last_file_found, o.loads, o.invalidations, o.revalidations,
             static_cast<unsigned long long>(o.stale_blocked), static_cast<unsigned long long>(o.disp_native),
             static_cast<unsigned long long>(o.disp_interp));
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
    static char stack[24 * 1024];
    static char xprobe[1024 * 1024];
    static char ce[48 * 1024];
    // Neither the recent-function ring nor a recursion mark is kept in these
    // programs: they read 0.
    r.append("  \"recursion_func\": \"0x%08X\",\n  \"recent_fn\": {\n    \"total\": %u,\n    \"count\": %d,\n"
             "    \"addrs\": [",
             0u, 0u, 0);
    r.append("]\n  },\n");
    if (fragment(s_src.reentry_sites_json, sites, sizeof sites)) r.append("%s", sites);
    if (fragment(s_src.stack_profile_json, stack, sizeof stack)) r.append("  \"stack_profile\": %s,\n", stack);
    if (fragment(s_src.xprobe_json, xprobe, sizeof xprobe)) r.append("  \"xprobe\": %s,\n", xprobe);
    if (fragment(s_src.ce_profile_json, ce, sizeof ce)) r.append("  \"ce_profile\": %s,\n", ce);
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
    r.append("]\n  },\n");
    // The dirty-RAM interpreter keeps no block log here: its count stays 0.
    r.append("  \"dirty_block_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"entries\": [", 0ull, 0);
    r.append("]\n  }\n}\n");
}

// Quotes and backslashes escaped; a line break kept as JSON's \n (the lines
// of a message stay apart); other control bytes dropped (or, with blank set,
// every control byte turned into a blank); at most limit - 1 bytes.
void escape_text(const char* in, char* out, size_t limit, bool blank) {
    size_t o = 0;
    for (const char* p = in ? in : ""; *p && o + 2 < limit; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n' && !blank) {
            out[o++] = '\\';
            out[o++] = 'n';
            continue;
        }
        if (c < 0x20 || (blank && c == 0x20)) {
            if (!blank) continue;
            c = ' ';
        }
        if (c == '"' || c == '\\') out[o++] = '\\';
        out[o++] = char(c);
    }
    out[o] = 0;
}

void escape_reason(const char* in, char* out, size_t cap) {
    escape_text(in, out, cap, false);
    if (!out[0]) psx_sig_format(out, cap, "(unknown)");
}

// Set by the signal handlers before their report: what the report's
// writer may call then is a system call alone.
volatile sig_atomic_t s_from_signal = 0;
// Where the report goes, found once outside any handler, and whether this
// run has put its own there.
char s_report_path[4096];
std::atomic<bool> s_report_written{false};

void write_report(size_t len) {
    if (psx_report_write(kReportName, s_report, len) != 0) psx_report_unwritten(kReportName, errno, s_from_signal);
    else s_report_written.store(true);
}

struct FaultInfo {
    int signo;
    const siginfo_t* info;
    const ucontext_t* context;
};

// The signal a fatal handler is ending the process with.
volatile sig_atomic_t s_fatal_signal = 0;

void end_with_fatal_signal(int) {
    std::signal(s_fatal_signal, SIG_DFL);
    std::raise(s_fatal_signal);
}

// The freeze watchdog's fatal dump formats through stdio, which a fault may
// have left locked: it runs only once the report is on disk, and an alarm
// ends the process with its own signal should the dump block.
void fatal_dump_guarded(const char* reason, int sig) {
    s_fatal_signal = sig;
    struct sigaction sa{};
    sa.sa_handler = end_with_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    alarm(3);
    freeze_heartbeat_fatal_dump(reason);
    alarm(0);
}

void psx_signal_handler(int sig) {
    static char reason[64];
    psx_sig_format(reason, sizeof reason, "signal_%d", sig);
    s_from_signal = 1;
    psx_crash_trace_dump(reason, nullptr);
    if (!g_psx_fatal_reason) g_psx_fatal_reason = reason;
    fatal_dump_guarded(reason, sig);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The POSIX form of an unhandled structured exception: write the report
// with the fault address (signal-safe calls only), then let the signal end
// the process as usual.
void psx_seh_handler(int sig, siginfo_t* info, void* context) {
    FaultInfo fi{sig, info, static_cast<const ucontext_t*>(context)};
    s_from_signal = 1;
    psx_crash_trace_dump("seh", &fi);
    if (!g_psx_fatal_reason) g_psx_fatal_reason = "seh";
    fatal_dump_guarded("seh", sig);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void psx_atexit_handler() {
    // After a guest halt the report keeps the halt's reason and now also
    // tells how the program ended (a stop signal in the post-mortem wait).
    if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit", nullptr);
    else if (s_halted) psx_crash_trace_dump(g_psx_fatal_reason, nullptr);
}

int build_and_write(const char* reason, const void* fault_info);

}  // namespace

extern "C" const char* psx_build_string(void) { return PSX_VERSION " (" __DATE__ " " __TIME__ ")"; }

extern "C" void psx_crash_trace_set_exit_origin(const char* origin) {
    if (origin) s_exit_origin = origin;
}

extern "C" const char* psx_crash_trace_exit_origin(void) { return s_exit_origin; }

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

// The module holding addr, as a member set: its path, base and offset.
void append_module_of(Report& r, uintptr_t addr) {
    const NativeModule* m = native_module_of(addr);
    char path[520];
    escape_text(m ? m->path : "?", path, sizeof path, false);
    r.append("    \"module\": \"%s\",\n    \"module_base\": \"%p\",\n    \"module_offset\": \"0x%llX\",\n", path,
             reinterpret_cast<void*>(m ? m->base : 0), static_cast<unsigned long long>(m ? addr - m->base : 0));
}

// Code pointers on the faulting stack, into any module noted at start-up.
void append_stack_scan(Report& r, uintptr_t sp) {
    r.append("    \"stack_scan\": [");
    uint64_t slots[512];
    int found = 0;
    iovec local{slots, sizeof slots}, remote{reinterpret_cast<void*>(sp & ~uintptr_t(7)), sizeof slots};
    const ssize_t got = sp ? ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) : -1;
    for (ssize_t i = 0; got > 0 && i < got / 8 && found < 24; ++i) {
        const uintptr_t v = uintptr_t(slots[i]);
        const NativeModule* m = v >= 0x10000 ? native_module_of(v) : nullptr;
        if (!m) continue;
        const char* name = std::strrchr(m->path, '/');
        char file[520];
        escape_text(name ? name + 1 : m->path, file, sizeof file, false);
        r.append("%s\n      {\"module\": \"%s\", \"offset\": \"0x%llX\"}", found++ ? "," : "", file,
                 static_cast<unsigned long long>(v - m->base));
    }
    r.append("\n    ]\n  },\n");
}

void append_fault(Report& r, const FaultInfo& fi) {
    uintptr_t pc = 0, sp = 0;
    unsigned long long rax = 0, rcx = 0, rdx = 0, r8 = 0, r9 = 0;
    const char* access = "?";
    // A fault the kernel raised has a positive si_code; one another process
    // sent (kill, sigqueue: si_code 0 or below) has no fault address: si_addr
    // then holds the sender's pid, and the context no page-fault error code.
    const bool raised = fi.info && fi.info->si_code > 0;
    if (fi.info && !raised && (fi.signo == SIGSEGV || fi.signo == SIGBUS)) access = "sent";
#if defined(__x86_64__)
    if (fi.context) {
        const greg_t* g = fi.context->uc_mcontext.gregs;
        pc = uintptr_t(g[REG_RIP]);
        sp = uintptr_t(g[REG_RSP]);
        rax = g[REG_RAX], rcx = g[REG_RCX], rdx = g[REG_RDX], r8 = g[REG_R8], r9 = g[REG_R9];
        // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
        if (raised && (fi.signo == SIGSEGV || fi.signo == SIGBUS)) {
            const unsigned long err = (unsigned long)g[REG_ERR];
            access = (err & 16) ? "execute" : (err & 2) ? "write" : "read";
        }
    }
#endif
    const void* fault = raised && (fi.signo == SIGSEGV || fi.signo == SIGBUS) ? fi.info->si_addr : nullptr;
    r.append("  \"seh\": {\n    \"code\": \"0x%08X\",\n    \"address\": \"%p\",\n    \"access\": \"%s\",\n"
             "    \"fault_addr\": \"0x%p\",\n    \"rip\": \"0x%llX\",\n    \"rsp\": \"0x%llX\",\n",
             unsigned(fi.signo), reinterpret_cast<void*>(pc), access, fault, static_cast<unsigned long long>(pc),
             static_cast<unsigned long long>(sp));
    r.append("    \"thread_id\": %d,\n    \"registers\": {\"rax\":\"0x%llX\",\"rcx\":\"0x%llX\",\"rdx\":\"0x%llX\","
             "\"r8\":\"0x%llX\",\"r9\":\"0x%llX\"},\n",
             int(::gettid()), rax, rcx, rdx, r8, r9);
    append_module_of(r, pc);
    append_stack_scan(r, sp);
}

void append_native_stack(Report& r, uintptr_t start) {
    static NativeStackWalk walk;
    // Up to 8 MiB above the start: the largest stack these programs run on.
    native_stack_walk(start, size_t(8) << 20, &walk);
    const NativeModule* m = native_program_module();
    char path[520];
    escape_text(m ? m->path : "?", path, sizeof path, false);
    r.append("  \"native_stack\": {\n    \"module\": \"%s\",\n    \"module_base\": \"0x%llX\",\n"
             "    \"text_lo_rva\": \"0x%llX\",\n    \"text_hi_rva\": \"0x%llX\",\n    \"frames\": [",
             path, static_cast<unsigned long long>(m ? m->base : 0),
             static_cast<unsigned long long>(m ? m->text_lo - m->base : 0),
             static_cast<unsigned long long>(m ? m->text_hi - m->base : 0));
    for (int i = 0; i < walk.run_count; ++i)
        r.append("%s{\"rva\":\"0x%X\",\"n\":%d}", i ? "," : "", walk.runs[i].rva, int(walk.runs[i].n));
    r.append("],\n    \"total_frames\": %d,\n    \"runs_emitted\": %d,\n    \"histogram\": [", walk.total,
             walk.run_count);
    for (int i = 0; i < walk.hist_count; ++i)
        r.append("%s{\"rva\":\"0x%X\",\"n\":%u}", i ? "," : "", walk.hist[i].rva, walk.hist[i].n);
    r.append("]\n  },\n");
}

int build_and_write(const char* reason, const void* fault_info) {
    Report r;
    char esc[2048];
    escape_reason(reason, esc, sizeof esc);
    char stamp[21];
    psx_sig_utc_stamp(stamp);
    const char* degraded = s_src.autocompile_degraded_reason ? s_src.autocompile_degraded_reason() : nullptr;
    char degraded_esc[640];
    escape_text(degraded, degraded_esc, sizeof degraded_esc, true);
    r.append("{\n  \"reason\": \"%s\",\n  \"exit_origin\": \"%s\",\n  \"autocompile_degraded\": %d,\n"
             "  \"autocompile_degraded_reason\": \"%s\",\n  \"build\": \"%s\",\n  \"timestamp\": \"%s\",\n",
             esc, s_exit_origin, degraded ? 1 : 0, degraded_esc, psx_build_string(), stamp);
    char why[384];
    const char* const* ur = s_src.unsupported_reason;
    if (ur && *ur) escape_reason(*ur, why, sizeof why);
    else psx_sig_format(why, sizeof why, "(none)");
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
    const FaultInfo* fi = static_cast<const FaultInfo*>(fault_info);
    if (fi) append_fault(r, *fi);
    append_cpu_and_peeks(r);
    append_overlay_loader(r);
    append_fragments(r);
    // A complete report is on disk before the stack walk touches anything.
    const size_t before_stack = r.pos;
    r.append("  \"native_stack\": null\n}\n");
    write_report(r.pos);
    r.pos = before_stack;
    uintptr_t start = reinterpret_cast<uintptr_t>(&r);
#if defined(__x86_64__)
    if (fi && fi->context) start = uintptr_t(fi->context->uc_mcontext.gregs[REG_RSP]);
#endif
    append_native_stack(r, start);
    append_tails(r);
    write_report(r.pos);
    return 0;
}

}  // namespace

extern "C" const PsxCrashSources* psx_crash_trace_sources(void) { return &s_src; }

extern "C" void psx_crash_trace_set_sources(const PsxCrashSources* sources) {
    s_src = sources ? *sources : PsxCrashSources{};
}

extern "C" int psx_crash_trace_install_handlers(void) {
    // The module table the fault report reads is noted now, outside any
    // handler.
    native_modules_note();
    if (psx_report_path(kReportName, s_report_path, sizeof s_report_path) != 0) s_report_path[0] = 0;
    psx_stop_install();
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = psx_signal_handler;
    sigaction(SIGABRT, &sa, nullptr);

    // Faults may come from a blown stack: handle them on a stack of their own.
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    struct sigaction fa{};
    fa.sa_sigaction = psx_seh_handler;
    fa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&fa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(sig, &fa, nullptr);
    psx_at_end(psx_atexit_handler);
    return 0;
}

extern "C" void psx_crash_trace_end_unreported(void) {
    if (!s_report_written.load() && s_report_path[0]) psx_report_remove_at(s_report_path);
}

extern "C" void psx_fatal_halt(const char* message) {
    if (!s_halted) {
        s_halted = true;
        g_psx_fatal_reason = message ? message : "(fatal)";
        std::fprintf(stderr, "kestrune: FATAL: %s\n", g_psx_fatal_reason);
        std::fflush(stderr);
        psx_crash_trace_dump(g_psx_fatal_reason, nullptr);
        freeze_heartbeat_fatal_dump(g_psx_fatal_reason);
    }
    // While the debug server listens the process stays for post-mortem
    // queries, the guest stopped; otherwise it ends here.
    int listening = 0;
    unsigned port = 0;
    debug_server_get_status(&listening, &port, nullptr);
    if (listening) {
        std::fprintf(stderr,
                     "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %u for post-mortem "
                     "ring queries.\n",
                     g_psx_fatal_reason, port);
        std::fflush(stderr);
        // A stop signal ends the post-mortem wait as it ends a session at
        // any other time: the session's own shut-down (threads joined,
        // cards and settings flushed), then status 0.
        while (!psx_stop_pending()) {
            debug_server_poll();
            ::usleep(1000);
        }
        psx_stop_poll();
    }
    psx_end_process(1);
}

extern "C" void psx_fatal_haltf(const char* fmt, ...) {
    static char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    psx_fatal_halt(buf);
}
