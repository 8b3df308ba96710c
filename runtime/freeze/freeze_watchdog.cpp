// The freeze watchdog thread: beats, wedge classification, the dump policy
// and the heartbeat file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <unistd.h>

#include "exec/dirty_ram_exec.h"
#include "freeze/freeze_state.h"
#include "psx_cycles.h"
#include "psx_debug_server.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"
#include "psx_fatal.h"
#include "psx_frame_count.h"
#include "psx_guest_cycle_profile.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_mdec.h"
#include "psx_mmio.h"
#include "psx_report_file.h"
#include "sio/sio_diag.h"
#include "timers/timers.h"

extern "C" {
// A detached thread samples the runtime's counters into a beat, stores it in the ring behind
// freeze_state(), classifies the last FREEZE_WINDOW beats and passes the kind to the dump policy,
// which may ask for a dump. It then writes the heartbeat report, paused or not. The start call
// records its caller as the main thread, so it belongs on the thread being watched. A fatal halt
// takes a separate path that dumps once and bypasses the policy.
extern uint32_t g_debug_current_func_addr;
extern uint32_t g_debug_last_store_pc;
}

namespace {

std::atomic<bool> s_started{false};
std::atomic<bool> s_paused{false};
// Used by the watchdog thread alone, so it needs no lock.
FreezeDumpPolicy s_policy;

struct Diag {
    uint64_t checks = 0, entries = 0, cooldown = 0, reentry = 0;
    int in_exc = 0;
    uint32_t dispatches = 0;
    int sio_irq = 0, sio_countdown = 0, sio_card = 0;
    uint16_t sio_stat = 0, sio_ctrl = 0;
};

Diag read_diag() {
    Diag d;
    psx_get_freeze_diag(&d.checks, &d.entries, &d.in_exc, &d.cooldown, &d.reentry, &d.dispatches);
    sio_get_freeze_diag(&d.sio_irq, &d.sio_countdown, &d.sio_stat, &d.sio_ctrl, &d.sio_card);
    return d;
}

// The reason in quotes, escaped as the heartbeat prints it, or null.
void fatal_text(char* out, size_t cap) {
    const char* r = g_psx_fatal_reason;
    if (!r) {
        std::snprintf(out, cap, "null");
        return;
    }
    size_t o = 0;
    out[o++] = '"';
    // The loop keeps room for an escaped pair, the closing quote and the terminator: four bytes
    // from o. With the caller's 400 bytes the 383 limit ends it first.
    for (; *r && o + 4 < cap && o < 383; ++r) {
        const unsigned char c = static_cast<unsigned char>(*r);
        if (c == '"' || c == '\\') out[o++] = '\\';
        // Control characters become spaces, so the JSON string needs no further escapes.
        out[o++] = c < 0x20 ? ' ' : char(c);
    }
    out[o++] = '"';
    out[o] = 0;
}

void write_heartbeat(const FreezeBeat& b, const Diag& d) {
    // Static to keep 64 KB off the thread's stack; this works because one thread writes
    // heartbeats.
    static char buf[65536];
    uint16_t t1v = 0, t1t = 0;
    uint32_t t1m = 0;
    uint64_t t1irq = 0;
    timers_get_debug(1, &t1v, &t1t, &t1m, &t1irq);
    uint32_t site_ra = 0, wild_pc = 0, site_sp = 0, guest_sp = 0, unique = 0;
    uint64_t bail_count = 0;
    psx_bail_ledger_top(&site_ra, &wild_pc, &site_sp, &guest_sp, &bail_count, &unique);
    char fatal[400];
    fatal_text(fatal, sizeof fatal);
    FreezeState& st = freeze_state();
    // Values taken from b and d belong to this beat's sample, while the globals and getters are
    // read now and may be slightly newer. The arguments must stay in the order of the format.
    // Timer 1's mode is also split into fields: 0x0110 gives clock source 1 and IRQ on target 1.
    int n = std::snprintf(
        buf, sizeof buf,
        "{\n  \"backend\": \"%s\",\n  \"wall_clock_epoch\": %lld,\n  \"frame_count\": %llu,\n"
        "  \"psx_cycle_count\": %llu,\n  \"current_func\": \"0x%08X\",\n  \"last_store_pc\": \"0x%08X\",\n"
        "  \"total_checks\": %llu,\n  \"dispatch_count\": %u,\n  \"in_exception\": %d,\n"
        "  \"post_exception_cooldown\": %d,\n  \"exception_entries\": %llu,\n  \"exception_reentry_blocks\": %llu,\n"
        "  \"sio_irq_pending\": %d,\n  \"sio_irq_countdown\": %d,\n  \"sio_stat\": \"0x%04X\",\n"
        "  \"sio_ctrl\": \"0x%04X\",\n  \"sio_card_active\": %d,\n  \"i_stat\": \"0x%08X\",\n  \"i_mask\": \"0x%08X\",\n"
        "  \"mc_max_state\": %d,\n  \"tx_writes\": %d,\n  \"dirty_ram_blocks\": %llu,\n  \"dirty_ram_insns\": %llu,\n"
        "  \"dirty_pump_max_gap_insns\": %llu,\n  \"dirty_pump_count\": %llu,\n  \"t1_count\": %u,\n"
        "  \"t1_target\": %u,\n  \"t1_mode\": \"0x%04X\",\n  \"t1_clock_src\": %u,\n  \"t1_irq_on_target\": %u,\n"
        "  \"t1_irq_fired\": %llu,\n  \"bail_top_site_ra\": \"0x%08X\",\n  \"bail_top_wild_pc\": \"0x%08X\",\n"
        "  \"bail_top_site_sp\": \"0x%08X\",\n  \"bail_top_guest_sp\": \"0x%08X\",\n  \"bail_top_count\": %llu,\n"
        "  \"bail_unique_keys\": %u,\n  \"bail_first_site_ra\": \"0x%08X\",\n  \"bail_first_wild_pc\": \"0x%08X\",\n"
        "  \"bail_first_frame\": %u,\n  \"bail_first_in_exc\": %u,\n  \"vblank_raise_count\": %llu,\n  \"vblank_ack_count\": %llu,\n"
        "  \"tcp_send_stall_ms\": %llu,\n  \"tcp_clients_dropped\": %u,\n  \"bail_first\": %llu,\n"
        "  \"bail_resolved\": %llu,\n  \"bail_flattened\": %llu,\n  \"automatic_freeze_dumps\": %u,\n"
        "  \"failed_freeze_dumps\": %u,\n  \"suppressed_freeze_events\": %u,\n  \"automatic_freeze_dump_limit\": 2,\n"
        "  \"fatal\": %s,\n  \"ring\":[\n",
        st.backend, static_cast<long long>(b.wall), static_cast<unsigned long long>(b.frame),
        static_cast<unsigned long long>(b.cyc), b.cur_fn, b.store_pc, static_cast<unsigned long long>(d.checks),
        d.dispatches, d.in_exc, int(d.cooldown), static_cast<unsigned long long>(d.entries),
        static_cast<unsigned long long>(d.reentry), d.sio_irq, d.sio_countdown, d.sio_stat, d.sio_ctrl, d.sio_card,
        i_stat, i_mask, int(sio_get_mc_max_state()), int(sio_get_tx_writes()),
        static_cast<unsigned long long>(g_dirty_ram_blocks_run), static_cast<unsigned long long>(g_dirty_ram_insns_run),
        static_cast<unsigned long long>(g_dirty_pump_max_gap_insns),
        static_cast<unsigned long long>(g_dirty_pump_count), unsigned(t1v), unsigned(t1t), t1m & 0xFFFFu,
        (t1m >> 8) & 3u, (t1m >> 4) & 1u, static_cast<unsigned long long>(t1irq), site_ra, wild_pc, site_sp, guest_sp,
        static_cast<unsigned long long>(bail_count), unique, g_bail_first_site_ra, g_bail_first_wild_pc, g_bail_first_frame,
        unsigned(g_bail_first_in_exc), static_cast<unsigned long long>(g_vblank_raise_count),
        static_cast<unsigned long long>(g_vblank_ack_count),
        static_cast<unsigned long long>(debug_server_get_tcp_stall_ms()), debug_server_get_tcp_drops(),
        static_cast<unsigned long long>(g_psx_bail_first), static_cast<unsigned long long>(g_psx_bail_resolved),
        static_cast<unsigned long long>(g_psx_bail_flattened), s_policy.dumps_written, s_policy.dumps_failed,
        s_policy.events_suppressed, fatal);
    // snprintf returns the length it needed, so n at or above the buffer size means the text was
    // cut off; the write is then skipped.
    if (n <= 0 || n >= int(sizeof buf)) return;
    n += freeze_format_ring(buf + n, int(sizeof buf) - n);
    if (n + 8 >= int(sizeof buf)) return;
    n += std::snprintf(buf + n, sizeof buf - size_t(n), "  ],\n");
    // The 4 bytes held back are for the closing "\n}\n" and its terminator.
    const int cpu = hb_format_cpu_scratchpad(buf + n, int(sizeof buf) - n - 4);
    // The ring's closing bracket was written with a comma, so the JSON needs this section after
    // it; without one nothing is written.
    if (cpu <= 0) return;
    n += cpu;
    n += std::snprintf(buf + n, sizeof buf - size_t(n), "\n}\n");
    if (n >= int(sizeof buf)) return;
    if (psx_report_write("psx_freeze_heartbeat.json", buf, size_t(n)) != 0)
        psx_report_unwritten("psx_freeze_heartbeat.json", errno, 0);
}

void beat() {
    FreezeState& st = freeze_state();
    FreezeBeat b{};
    // One diagnostic sample serves the beat, the dump and the heartbeat, so their shared fields
    // agree.
    const Diag d = read_diag();
    b.frame = s_frame_count;
    b.cyc = psx_get_cycle_count();
    b.exc_re = d.reentry;
    b.dirty_insns = g_dirty_ram_insns_run;
    b.cur_fn = g_debug_current_func_addr;
    b.store_pc = g_debug_last_store_pc;
    b.i_stat = i_stat;
    b.sio_stat = d.sio_stat;
    b.sio_ctrl = d.sio_ctrl;
    b.in_exc = uint8_t(d.in_exc ? 1 : 0);
    b.mc_max = uint8_t(sio_get_mc_max_state());
    b.wall = int64_t(std::time(nullptr));
    b.tcp_ms = debug_server_get_tcp_stall_ms();
    uint16_t t1v = 0, t1t = 0;
    uint32_t t1m = 0;
    timers_get_debug(1, &t1v, &t1t, &t1m, &b.t1_irq_fired);
    b.t1_count = t1v;
    b.gcp_total = guest_cycle_profile_total();
    st.ring[st.head] = b;
    // After this, head is one past the newest beat, which the window indexing below relies on.
    st.head = (st.head + 1) % FREEZE_RING;
    if (st.count < FREEZE_RING) ++st.count;

    int kind = WEDGE_NONE;
    if (s_paused) {
        // Beats are still stored during a pause, but the count restarts, so a whole new window
        // must fill before classification resumes. Frames standing still while paused therefore
        // don't count as a hard freeze.
        st.count = 0;
        st.last_wedge_kind = 0;
    } else {
        if (st.count >= FREEZE_WINDOW) {
            FreezeWindowEntry w[FREEZE_WINDOW];
            for (unsigned i = 0; i < FREEZE_WINDOW; ++i) {
                // Adding FREEZE_RING before subtracting keeps the unsigned index from wrapping
                // below zero. With a ring of 600, a window of 20 and head at 5, i = 0 reads slot
                // 585 and i = 19 reads slot 4, the newest.
                const FreezeBeat& e = st.ring[(st.head + FREEZE_RING - FREEZE_WINDOW + i) % FREEZE_RING];
                w[i] = FreezeWindowEntry{e.frame, e.exc_re, e.dirty_insns, e.cur_fn, e.store_pc};
            }
            // The first pass gives the diversity as unknown (-1), so the profile is walked only
            // when a spin is suspected.
            kind = freeze_wedge_classify(w, FREEZE_WINDOW, -1, mdec_recently_active);
            // A spin in few functions: the cycle profile tells how many the
            // guest actually ran in over the window.
            if (kind == WEDGE_SPIN_FREEZE) {
                const FreezeBeat& oldest = st.ring[(st.head + FREEZE_RING - FREEZE_WINDOW) % FREEZE_RING];
                // The profile totals stored in the two beats bound the samples taken between them;
                // samples older than the profile still holds are left out.
                const int diversity = freeze_window_fn_diversity(oldest.gcp_total, b.gcp_total,
                                                                 guest_cycle_profile_oldest(), gcp_sample_fn);
                // A result of 9 turns the spin into WEDGE_NONE; 1 to 8 functions, or -1 for no
                // usable sample, leave it standing.
                kind = freeze_wedge_classify(w, FREEZE_WINDOW, diversity, mdec_recently_active);
            }
        }
        // Called for WEDGE_NONE too, because the policy counts quiet beats to end an episode. With
        // a fatal reason set it asks for nothing.
        if (freeze_dump_policy_observe(&s_policy, kind, g_psx_fatal_reason != nullptr)) {
            // Set before the write, as the dump writer shares this state.
            st.last_wedge_kind = kind;
            const int ok = freeze_dump_write(b.wall, b.frame, b.cyc, b.exc_re, b.cur_fn, b.store_pc, i_stat, i_mask,
                                             d.in_exc, d.checks, d.dispatches, d.entries, d.sio_stat, d.sio_ctrl,
                                             d.sio_card, int32_t(sio_get_mc_max_state()), int32_t(sio_get_tx_writes()));
            freeze_dump_policy_record_result(&s_policy, ok);
        }
    }
    // Comes after the policy step so that the dump counters in the report include this beat's
    // result.
    write_heartbeat(b, d);
}

void watchdog_main() {
    pthread_setname_np(pthread_self(), "psx-freeze");
    for (;;) {
        beat();
        // The sleep follows the work, so the period is 100 ms plus the time the beat took.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

FreezeState& freeze_state() {
    // Built on first use, and C++ makes that initialisation thread-safe for the main and watchdog
    // threads.
    static FreezeState s;
    return s;
}

// Adapts a profile sample to the callback freeze_window_fn_diversity expects: 0 for an index the
// profile can't supply, and bit 0 of the flags as the in-exception mark.
extern "C" int gcp_sample_fn(uint64_t index, uint32_t* out_fn, int* out_in_exception) {
    GcpSample s{};
    if (!guest_cycle_profile_get(index, &s)) return 0;
    if (out_fn) *out_fn = s.fn;
    if (out_in_exception) *out_in_exception = s.flags & 1;
    return 1;
}

// The environment variable, when present, overrides the setting. An empty value, one starting with
// '0' or exactly "off" disables the heartbeat; any other text enables it.
extern "C" int freeze_heartbeat_wanted(int setting_on) {
    const char* v = std::getenv("PSX_FREEZE_HEARTBEAT");
    if (!v) return setting_on ? 1 : 0;
    return v[0] && v[0] != '0' && std::strcmp(v, "off") != 0 ? 1 : 0;
}

extern "C" void freeze_heartbeat_start(const char* backend) {
    if (s_started) return;
    FreezeState& st = freeze_state();
    if (backend && *backend) std::snprintf(st.backend, sizeof st.backend, "%s", backend);
    // The main thread's identity is stored before the watchdog starts, so its first beat already
    // finds it.
    st.main_tid = gettid();
    st.main_thread = pthread_self();
    st.have_main_thread = true;
    // Creating a thread can throw; the runtime then goes on without a watchdog, and s_started
    // stays false so a later call can try again.
    try {
        std::thread(watchdog_main).detach();
        s_started = true;
    } catch (...) {
    }
}

extern "C" void freeze_heartbeat_set_paused(int paused) { s_paused = paused != 0; }

extern "C" void freeze_heartbeat_fatal_dump(const char*) {
    static std::atomic<bool> s_done{false};
    // The exchange lets only the first caller through, so a second fatal halt, even one raised
    // during the dump, returns here.
    if (s_done.exchange(true)) return;
    const Diag d = read_diag();
    freeze_state().last_wedge_kind = WEDGE_FATAL;
    freeze_dump_write(int64_t(std::time(nullptr)), s_frame_count, psx_get_cycle_count(), d.reentry,
                      g_debug_current_func_addr, g_debug_last_store_pc, i_stat, i_mask, d.in_exc, d.checks,
                      d.dispatches, d.entries, d.sio_stat, d.sio_ctrl, d.sio_card, int32_t(sio_get_mc_max_state()),
                      int32_t(sio_get_tx_writes()));
}
