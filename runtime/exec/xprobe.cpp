// Boundary probe: crossings between interpreted and native code at watched
// targets, per frame, with a trip that stops the program when they run away.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/signal_format.h"
#include "exec/dirty_ram_exec.h"
#include "exec/fntrace.h"
#include "exec_deps.h"
#include "psx_fatal.h"

namespace {

// Records every noted call whose target is on a watch list, keeping the latest record per target,
// a ring of single crossings and a ring of per-frame totals. A note that arrives with a new frame
// number first closes the running totals, then counts itself, stores its record and tests the
// limits; passing one halts the program. Limits and watch list come from the environment on first
// use unless the arm and watch calls set them earlier. The JSON dump reads the same globals, which
// have no locking.
struct Detail {
    uint32_t frame;
    uint64_t cycle;
    const char* op;
    uint32_t site, src, tgt, ds, sp, ra, depth, stk, ist, imk;
};

// Totals of one frame; dmax starts at 0, so a negative depth is not visible here.
struct Summary {
    uint32_t frame, crossings, a954;
    int32_t dmax;
    uint32_t stk;
    uint64_t cycles;
};

constexpr int kMaxWatch = 32;
uint32_t s_watch[kMaxWatch];
int s_watch_n = -1;  // -1: not read from the environment yet
Detail s_last[kMaxWatch];
bool s_last_valid[kMaxWatch];
Detail s_detail[16384];
// Counts all records ever written; the ring slot is this number modulo the ring size, so the
// oldest record is overwritten first.
uint64_t s_detail_seq = 0;
Summary s_summary[512];
uint64_t s_summary_seq = 0;
Summary s_cur = {};
uint64_t s_cur_cycle0 = 0;
// A negative value means the setting is still to be read; 0 switches a trip off.
int s_frame_trip = -1, s_stk_trip = -1, s_warmup = -1;
int s_tripped = 0;
uint32_t s_trip_frame = 0;
uint32_t s_first_depth_frame = 0;
uint64_t s_first_depth_cycle = 0;

bool is_sep(char c) { return c == '\t' || c == ' ' || c == ',' || c == ';'; }

// Base 0 accepts decimal, 0x and octal forms, and a word that is no number is skipped:
// "0x80012340, foo 16" yields 0x00012340 and 0x10. A null text gives an empty list with count 0,
// which also stops further reads of the environment.
void parse_list(const char* v) {
    s_watch_n = 0;
    if (!v) return;
    const char* p = v;
    while (*p && s_watch_n < kMaxWatch) {
        while (*p && is_sep(*p)) ++p;
        if (!*p) break;
        char* end = nullptr;
        const unsigned long x = std::strtoul(p, &end, 0);
        if (end == p) {
            while (*p && !is_sep(*p)) ++p;
            continue;
        }
        s_watch[s_watch_n++] = uint32_t(x) & 0x1FFFFFFFu;
        p = end;
    }
}

void ensure_env() {
    if (s_watch_n < 0) parse_list(std::getenv("PSX_XPROBE_WATCH"));
    auto num = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::atoi(v) : 0;
    };
    if (s_frame_trip < 0) s_frame_trip = num("PSX_XPROBE_FRAME_TRIP");
    if (s_stk_trip < 0) s_stk_trip = num("PSX_XPROBE_STK_KB");
    if (s_warmup < 0) s_warmup = num("PSX_XPROBE_WARMUP");
}

// Masking the top three bits makes the guest's address mirrors equal: 0x80012340 and 0xA0012340
// both match 0x00012340. The result is also the target's index in s_last.
int watched(uint32_t target) {
    const uint32_t phys = target & 0x1FFFFFFFu;
    for (int i = 0; i < s_watch_n; ++i)
        if (s_watch[i] == phys) return i;
    return -1;
}

uint32_t host_stack_kib() {
    static thread_local uintptr_t top = 0;
    const uintptr_t here = uintptr_t(__builtin_frame_address(0));
    // The depth is measured downwards from the highest frame address seen on this thread plus
    // 4096, so the first sample reads 4 KiB and one taken 64 KiB deeper reads 68.
    if (!top || here > top) top = here + 4096;  // first sample stands for the base
    return uint32_t((top - here) / 1024);
}

void close_frame(uint32_t f) {
    if (s_cur.crossings) {
        // Frames are closed only by a later watched crossing, so the span can cover idle frames:
        // with crossings in frames 10 and 14, frame 10's cycles run up to the first crossing in
        // frame 14.
        s_cur.cycles = psx_get_cycle_count() - s_cur_cycle0;
        s_summary[s_summary_seq % 512] = s_cur;
        ++s_summary_seq;
    }
    s_cur = Summary{};
    s_cur.frame = f;
    s_cur_cycle0 = psx_get_cycle_count();
}

int json_detail(char* buf, int size, int n, const Detail& d, bool first, bool irq) {
    n += psx_sig_format(buf + n, size_t(size - n),
                       "%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\","
                       "\"ds\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u",
                       first ? "" : ",", d.frame, (unsigned long long)d.cycle, d.op ? d.op : "", d.site, d.src, d.tgt,
                       d.ds, d.sp, d.ra, d.depth, d.stk);
    // A full buffer ends the record here, because size - n would otherwise wrap to a huge size_t.
    if (n >= size) return n;
    if (irq)
        n += psx_sig_format(buf + n, size_t(size - n), ",\"ist\":\"0x%X\",\"imk\":\"0x%X\"}", d.ist, d.imk);
    else
        n += psx_sig_format(buf + n, size_t(size - n), "}");
    return n;
}

}  // namespace

extern "C" {

void dirty_ram_xprobe_arm(int frame_trip, int stack_kib, int warmup) {
    // A negative argument makes the next call of ensure_env read that setting from the environment
    // again.
    s_frame_trip = frame_trip;
    s_stk_trip = stack_kib;
    s_warmup = warmup;
}

void dirty_ram_xprobe_watch_set(const uint32_t* addrs, int n) {
    s_watch_n = 0;
    for (int i = 0; addrs && i < n && s_watch_n < kMaxWatch; ++i) s_watch[s_watch_n++] = addrs[i] & 0x1FFFFFFFu;
    // Latest records are stored by list index, so old ones would otherwise appear under the new
    // addresses.
    std::memset(s_last_valid, 0, sizeof s_last_valid);
}

int dirty_ram_xprobe_watch_count(void) {
    ensure_env();
    return s_watch_n;
}

uint32_t dirty_ram_xprobe_watch_get(int i) {
    ensure_env();
    return (i >= 0 && i < s_watch_n) ? s_watch[i] : 0;
}

void dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t ret, const char* op) {
    ensure_env();
    const int w = watched(target);
    if (w < 0) return;
    const uint32_t f = g_psx_exec_frame;
    if (f != s_cur.frame) close_frame(f);
    const uint32_t stk = host_stack_kib();
    ++s_cur.crossings;
    if ((target & 0x1FFFFFFFu) == 0x1A954u) ++s_cur.a954;
    if (g_mixed_depth > s_cur.dmax) s_cur.dmax = g_mixed_depth;
    if (stk > s_cur.stk) s_cur.stk = stk;
    // Frame 0 in s_first_depth_frame stands for "not seen yet".
    if (g_mixed_depth > 0 && s_first_depth_frame == 0) {
        s_first_depth_frame = f;
        s_first_depth_cycle = psx_get_cycle_count();
    }
    Detail d;
    d.frame = f;
    d.cycle = psx_get_cycle_count();
    d.op = op;
    d.site = g_cosim_dirty_pump_site;
    // On MIPS the return address lies 8 bytes past the call, with the delay slot between: ret =
    // 0x80010008 gives src = 0x80010000 and the slot's word at 0x80010004.
    d.src = ret - 8;
    d.tgt = target;
    d.ds = fetch_word(ret - 4);
    d.sp = ctx->r[29];
    d.ra = ctx->r[31];
    d.depth = g_mixed_depth > 65535 ? 65535 : uint32_t(g_mixed_depth < 0 ? 0 : g_mixed_depth);
    d.stk = stk;
    d.ist = i_stat;
    d.imk = i_mask;
    s_detail[s_detail_seq % 16384] = d;
    ++s_detail_seq;
    s_last[w] = d;
    s_last_valid[w] = true;
    // Both limits must be exceeded, not just reached: a frame trip of 100 fires on crossing 101.
    // The record is stored before this test, so the rings include the crossing that tripped.
    if (!s_tripped && int(f) >= s_warmup &&
        ((s_frame_trip > 0 && s_cur.crossings > uint32_t(s_frame_trip)) || (s_stk_trip > 0 && stk > uint32_t(s_stk_trip)))) {
        s_tripped = 1;
        s_trip_frame = f;
        psx_fatal_halt(
            "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed threshold "
            "\xE2\x80\x94 see xprobe rings)");
    }
}

int dirty_ram_xprobe_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    ensure_env();
    int n = psx_sig_format(buf, size_t(size),
                          "{\n    \"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n    "
                          "\"first_depth_frame\": %u, \"first_depth_cycle\": %llu,\n    \"frame_trip\": %d, "
                          "\"stk_kb_trip\": %d, \"warmup\": %d,\n",
                          s_tripped, s_trip_frame, g_mixed_depth, s_first_depth_frame,
                          (unsigned long long)s_first_depth_cycle, s_frame_trip, s_stk_trip, s_warmup);
    auto add = [&](const char* t) {
        if (n < size) n += psx_sig_format(buf + n, size_t(size - n), "%s", t);
    };
    add("    \"watched\": [");
    bool first = true;
    // The loops stop once no more than 256 bytes remain, leaving room for the closing text.
    for (int i = 0; i < s_watch_n && n < size - 256; ++i)
        if (s_last_valid[i]) {
            n = json_detail(buf, size, n, s_last[i], first, false);
            first = false;
        }
    add("],\n    \"summary\": [");
    const uint64_t sc = s_summary_seq < 512 ? s_summary_seq : 512;
    for (uint64_t i = 0; i < sc && n < size - 256; ++i) {
        // Walks from oldest to newest: after 600 summaries sc is 512 and the first slot read is
        // 88. The frame still being counted is not in the ring.
        const Summary& s = s_summary[(s_summary_seq - sc + i) % 512];
        n += psx_sig_format(buf + n, size_t(size - n), "%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}",
                           i ? "," : "", s.frame, s.crossings, s.a954, s.dmax, s.stk, (unsigned long long)s.cycles);
    }
    add("],\n    \"detail\": [");
    const uint64_t dc = s_detail_seq < 64 ? s_detail_seq : 64;  // the newest records
    for (uint64_t i = 0; i < dc && n < size - 256; ++i)
        n = json_detail(buf, size, n, s_detail[(s_detail_seq - dc + i) % 16384], i == 0, true);
    add("]\n  }");
    return n < size ? n : size - 1;
}

}  // extern "C"
