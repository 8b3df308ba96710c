// The rollback self-check: at intervals it snapshots the machine, records a
// span of frames (pads and per-part digests), then reloads and replays the
// span several times and compares the digests. Opt-in (PSX_RB_SELFCHECK).
//
// A reload restarts the guest from the scheduler's top level and does not
// return. It therefore runs only inside the interrupt check's poll, never in
// the host's frame code: the host's after-present call only asks for it.
#include "psx_selfcheck.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/fntrace.h"
#include "gpu/gpu_renderer.h"
#include "exec/idle_skip.h"
#include "exec/scheduler.h"
#include "psx_boot_state.h"
#include "psx_bus.h"
#include "psx_code_integrity.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_frame_count.h"
#include "psx_gpu.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_netpad.h"
#include "psx_netplay.h"
#include "psx_savestate.h"
#include "psx_savestate_polls.h"
#include "psx_spu.h"
#include "psx_state_digest.h"
#include "savestate/savestate_internal.h"
#include "platform/written_file.h"

// The overlay code loader, when the program carries one.
extern "C" int overlay_loader_set_load_freeze(int on);
extern "C" int overlay_loader_load_frozen(void);
extern "C" int overlay_loader_registered_count(void);
extern "C" void overlay_loader_clear_lazy_miss(void);

namespace {

// Sizes the static row and register arrays below. psx_selfcheck_init clamps the span to it, and
// that clamp is what keeps the replay index inside those arrays.
constexpr uint32_t kMaxSpan = 120;

// One pad slot's input for one frame. A zero present means nothing was noted for the slot in that
// frame, and apply_rows then leaves the slot alone.
struct Pad8 {
    uint16_t buttons;
    uint8_t analog[4];
    uint8_t type, present;
};

// One frame's input together with the state it led to. diff_parts compares the digests but not the
// pads, and it does not look at core.core, which appears just in log lines.
struct Row {
    Pad8 pads[8];
    PsxCoreDigestParts core;
    uint32_t av, aux, cd, spad, dma;
    PsxSioDigestParts sio;
};

struct Settings {
    uint32_t interval = 600, span = 32, prime = 1, mash_rate = 75, mash_seed = 0xC0FFEE;
    bool fault = false, mash = false;
};

Settings g;
// 0 off, 1 idle, 2 waiting for a poll to take the snapshot, 3 recording, 4 waiting for a reload, 5
// replaying. A window runs 1, 2, 3, then alternates 4 and 5 once per pass, and ends in 1. Change
// it through set_phase so the two exported flags stay in step.
int s_phase = 0;
// s_boundary counts finished frames since init. A reload does not rewind it, so deadlines and
// s_next_window can be compared with it even while the guest repeats old frames.
uint32_t s_boundary = 0, s_next_window = 0, s_window_no = 0, s_arm_deadline = 0;
CPUState* s_cpu = nullptr;
uint32_t s_bios = 0, s_entry = 0;
// Pads noted since the last frame boundary. psx_selfcheck_finish_frame copies them into the
// recorded row and clears them, so a slot that falls silent is not carried into the next frame.
Pad8 s_staged[8];
// Owned here: filled by boot_state_save_buffer_raw and freed by drop_blob. It has to outlive every
// pass of a window, because each reload starts from the same bytes.
uint8_t* s_blob = nullptr;
uint64_t s_blob_len = 0;
uint32_t s_snap_boundary = 0, s_snap_csv = 0;
uint64_t s_snap_host_frame = 0;
// s_rec is the live run. s_r1 holds the previous counted pass: pass 1 fills it, pass 2 compares
// against it and then overwrites it, and pass 3 is compared with pass 2.
Row s_rec[kMaxSpan], s_r1[kMaxSpan];
uint32_t s_r1_gpr[kMaxSpan][32], s_r1_csv[kMaxSpan], s_r1_pc[kMaxSpan];
uint64_t s_r1_cyc[kMaxSpan];
// s_pass stays 0 during the warm-up replays and is 1 to 3 for the counted ones. do_load raises it,
// so in replay_frame it names the pass being run.
uint32_t s_pass = 0, s_prime_left = 0, s_replay_idx = 0;
bool s_warming = false, s_load_after_present = false, s_load_now = false;
const char* s_load_route = "poll";
// Three separate comparisons: drift is the live run against pass 1, cold is pass 1 against pass 2,
// and mismatches is pass 2 against pass 3. The last one alone decides whether a window passes.
uint32_t s_drift = 0, s_drift_first_idx = 0, s_cold = 0, s_cold_first_idx = 0, s_mismatches = 0, s_first_bad_idx = 0;
char s_drift_parts[128];
uint32_t s_windows_pass = 0, s_windows_fail = 0;
Row s_post_load_row;
// The 32 registers followed by the pc in slot 32.
uint32_t s_post_load_gpr[33];
uint64_t s_post_load_cyc = 0, s_post_load_host_frame = 0;
bool s_post_load_valid = false;
uint32_t s_mash_rng = 1, s_mash_hold_left = 0, s_mash_latched = 0xFFFFFFFFu, s_mash_edges = 0;
uint16_t s_mash_word = 0xFFFF;

const uint16_t kMashBits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};

// Sets the phase and the two flags other code reads, which are nonzero in any phase but 0.
void set_phase(int phase) {
    s_phase = phase;
    g_psx_selfcheck_on = phase != 0;
    g_psx_selfcheck_active = phase != 0;
}

// An empty variable counts as unset and gives the fallback. Text that is not a decimal number
// parses as 0, with *set still true, so callers must clamp the result.
uint32_t env_u32(const char* name, uint32_t fallback, bool* set = nullptr) {
    const char* v = std::getenv(name);
    if (set) *set = v && v[0];
    return v && v[0] ? uint32_t(std::strtoul(v, nullptr, 10)) : fallback;
}

// Xorshift generator: the same seed gives the same sequence of presses on every run. Zero would
// map to itself for ever, so it is replaced by a fixed nonzero value.
uint32_t step(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x ? x : 0xA5A5A5A5u;
}

// Turned on when a window opens. report(), cancel() and the netplay exit in
// psx_selfcheck_finish_frame turn it off, so a new way out of a window has to do the same.
void freeze_shards(int on) {
    overlay_loader_set_load_freeze(on);
}

// Clearing the pointer makes a second call harmless and lets do_load detect that there is no
// snapshot.
void drop_blob() {
    std::free(s_blob);
    s_blob = nullptr;
    s_blob_len = 0;
}

void to_idle(uint32_t current) {
    set_phase(1);
    s_next_window = current + g.interval;
}

// Gives up the current window without counting it as a pass or a failure. The next one is due a
// full interval later: cancelled at boundary 911 with interval 600, it opens at 1511 at the
// earliest.
void cancel(const char* reason) {
    std::fprintf(stderr, "kestrune: selfcheck win#%u aborted (%s)\n", s_window_no, reason);
    drop_blob();
    freeze_shards(0);
    s_load_after_present = s_load_now = false;
    s_warming = false;
    to_idle(s_boundary);
}

// Fills the digests from a prepared copy of the CPU state, so taking them does not alter the
// registers the guest runs on. row.pads is left untouched, which lets the recorder store the pads
// first. Without with_av the av field is 0.
void capture_digests(Row& row, bool with_av = true) {
    CPUState copy;
    psx_netplay_rb_cpu_for_present_digest(&copy, s_cpu);
    netplay_core_digest_parts(&copy, &row.core);
    row.av = with_av ? netplay_av_digest() : 0;
    row.aux = netplay_aux_digest();
    row.cd = netplay_cdrom_digest();
    row.spad = netplay_spad_digest();
    row.dma = netplay_dma_digest();
    netplay_sio_digest_parts(&row.sio);
}

// The live run's digests frame by frame, for comparing whole runs made under
// different host settings (renderer, scale, threads): one line per frame
// outside the windows, the pad word the guest was given and every part.
FILE* s_trace = nullptr;

void trace_frame(uint32_t frame) {
    if (!s_trace) return;
    Row row{};
    // The OpenGL back end keeps VRAM on the GPU until the guest reads it:
    // reading it back every frame for "av" would keep the renderer in step
    // with the guest and hide the very races the trace is for. Its av is 0.
    capture_digests(row, gr_backend() == 0);
    std::fprintf(s_trace,
                 "frame=%u pad=%04x cpu=%08x clk=%08x tim=%08x ram=%08x dirty=%08x av=%08x aux=%08x cd=%08x "
                 "spad=%08x dma=%08x sioR=%08x sioP=%08x sioM=%08x sioT=%08x\n",
                 frame, g.mash ? s_mash_word : 0xFFFFu, row.core.cpu, row.core.clk, row.core.tim, row.core.ram,
                 row.core.dirty, row.av, row.aux, row.cd, row.spad, row.dma, row.sio.regs, row.sio.pads,
                 row.sio.cards, row.sio.pacing);
    // Flushed per line so that the trace is complete up to the last frame if the process dies.
    std::fflush(s_trace);
}

// Feeds recorded input back to the emulated pads. Slots without a recorded pad are skipped, and a
// type above 3 is passed on as 0.
void apply_rows(const Row& row) {
    for (int i = 0; i < 8; ++i) {
        const Pad8& p = row.pads[i];
        if (!p.present) continue;
        PsxNetPad pad{p.buttons, p.analog[0], p.analog[1], p.analog[2], p.analog[3], uint8_t(p.type > 3 ? 0 : p.type), 1};
        psx_pad_apply_to_sio(i, &pad);
    }
}

// Returns how many parts differ and lists their labels, separated by commas, in out. out may be
// null when just the count is wanted. All fourteen labels with commas take 60 characters, so the
// 128-byte buffers of the callers hold the full list; a smaller one would be cut short but still
// terminated.
int diff_parts(const Row& a, const Row& b, char* out, size_t size) {
    const struct {
        uint32_t x, y;
        const char* label;
    } parts[] = {
        {a.core.cpu, b.core.cpu, "cpu"},     {a.core.clk, b.core.clk, "clk"},   {a.core.tim, b.core.tim, "tim"},
        {a.core.ram, b.core.ram, "ram"},     {a.core.dirty, b.core.dirty, "dirty"}, {a.av, b.av, "av"},
        {a.aux, b.aux, "aux"},               {a.cd, b.cd, "cd"},                {a.spad, b.spad, "spad"},
        {a.dma, b.dma, "dma"},               {a.sio.regs, b.sio.regs, "sioR"},  {a.sio.pads, b.sio.pads, "sioP"},
        {a.sio.cards, b.sio.cards, "sioM"},  {a.sio.pacing, b.sio.pacing, "sioT"},
    };
    int n = 0;
    if (out && size) out[0] = '\0';
    for (const auto& p : parts) {
        if (p.x == p.y) continue;
        ++n;
        if (out && size) {
            const size_t have = std::strlen(out);
            std::snprintf(out + have, size - have, "%s%s", have ? "," : "", p.label);
        }
    }
    return n;
}

// Prints reference/current pairs for registers that differ and stops after twelve. An entry takes
// at most 22 characters with its space, so twelve need 264 of the 512 bytes. The trailing dots
// mean the limit was reached, not that more differences are certain.
void dump_gpr_diff(const uint32_t* ref, const CPUState* cpu, const char* label) {
    char text[512] = "";
    int n = 0;
    for (int i = 0; i < 32 && n < 12; ++i) {
        if (ref[i] == cpu->r[i]) continue;
        const size_t have = std::strlen(text);
        std::snprintf(text + have, sizeof text - have, "%sr%d=%08x/%08x", n ? " " : "", i, ref[i], cpu->r[i]);
        ++n;
    }
    std::fprintf(stderr, "kestrune: selfcheck %s gpr_diff n=%d %s%s\n", label, n, n ? text : "(none)", n >= 12 ? " ..." : "");
}

// Asks for a reload without doing it: psx_selfcheck_poll waits until psx_selfcheck_flush_load has
// set s_load_now. If none happens in time the window is dropped; asked at boundary 100, the
// deadline is 110 and boundary 111 cancels.
void request_reload(uint32_t current) {
    set_phase(4);
    s_load_after_present = true;
    s_arm_deadline = current + 10;
}

// Prints the verdict and updates the totals. Drift and cold differences are reported for
// information and do not fail the window. The caller still has to drop the snapshot and go back to
// idle.
void report() {
    char drift[192];
    if (s_drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift, g.span,
                      s_drift_first_idx, s_drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", g.span);
    if (s_mismatches) {
        ++s_windows_fail;
        std::fprintf(stderr,
                     "kestrune: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; cold(#1vs#2) "
                     "mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                     s_window_no, s_mismatches, g.span, s_first_bad_idx, s_cold, g.span, s_cold_first_idx, drift,
                     s_windows_pass, s_windows_fail);
    } else {
        ++s_windows_pass;
        std::fprintf(stderr,
                     "kestrune: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                     "(pass=%u fail=%u)",
                     s_window_no, g.span, g.span, s_cold, g.span, drift, s_windows_pass, s_windows_fail);
    }
    if (g.mash) std::fprintf(stderr, " mash_edges=%u", s_mash_edges);
    std::fprintf(stderr, "\n");
    freeze_shards(0);
}

// Runs at the end of each replayed frame and handles row s_replay_idx. The recorded pads are
// applied before the digests are taken, because the digests cover the SIO state too. After the
// last row it either asks for the next reload or closes the window.
void replay_frame(uint32_t current) {
    const uint32_t i = s_replay_idx;
    apply_rows(s_rec[i]);
    Row row{};
    capture_digests(row);
    std::memcpy(row.pads, s_rec[i].pads, sizeof row.pads);
    ++s_replay_idx;
    const bool done = s_replay_idx >= g.span;
    // Warm-up replays run the whole span but their rows are thrown away. With prime=2,
    // s_prime_left goes 2, 1, 0 and the counted passes follow, so a window makes prime + 3 loads:
    // five here, four with the default.
    if (s_warming) {
        if (!done) return;
        if (s_prime_left > 1) {
            --s_prime_left;
            std::fprintf(stderr, "kestrune: selfcheck win#%u ambient-prime pass done (%u left)\n", s_window_no, s_prime_left);
        } else {
            s_prime_left = 0;
            std::fprintf(stderr, "kestrune: selfcheck win#%u ambient-prime done \xE2\x80\x94 starting counted resims\n",
                         s_window_no);
            s_warming = false;
            // A zero pass makes the next do_load clear the counters of the previous window and
            // begin pass 1.
            s_pass = 0;
        }
        request_reload(current);
        return;
    }
    char parts[128];
    if (s_pass == 1) {
        s_r1[i] = row;
        std::memcpy(s_r1_gpr[i], s_cpu->r, sizeof s_r1_gpr[i]);
        s_r1_cyc[i] = psx_cycle_count;
        s_r1_csv[i] = interrupts_get_cycles_since_vblank();
        s_r1_pc[i] = s_cpu->pc;
        // The counter moves only when something differs, and its old value is zero just for the
        // first difference, so the index and part list kept are those of the earliest frame.
        if (diff_parts(s_rec[i], row, parts, sizeof parts) && s_drift++ == 0) {
            s_drift_first_idx = i;
            std::snprintf(s_drift_parts, sizeof s_drift_parts, "%s", parts);
        }
    } else if (s_pass == 2) {
        // Must run before the row is overwritten below, since the log and the register dump need
        // the values of pass 1.
        if (diff_parts(s_r1[i], row, parts, sizeof parts) && s_cold++ == 0) {
            s_cold_first_idx = i;
            std::fprintf(stderr, "kestrune: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_window_no, i,
                         parts, s_r1_pc[i], s_cpu->pc);
            char label[48];
            std::snprintf(label, sizeof label, "win#%u cold idx=%u", s_window_no, i);
            dump_gpr_diff(s_r1_gpr[i], s_cpu, label);
            interrupts_log_last_vblank_irqctx(label);
        }
        // Pass 2 becomes the reference for pass 3. Whatever differs just on the first counted run
        // therefore shows up as cold and does not fail the window.
        s_r1[i] = row;
        std::memcpy(s_r1_gpr[i], s_cpu->r, sizeof s_r1_gpr[i]);
        s_r1_cyc[i] = psx_cycle_count;
        s_r1_csv[i] = interrupts_get_cycles_since_vblank();
        s_r1_pc[i] = s_cpu->pc;
    } else {
        // Every differing frame is logged, but the register dump is made for the first one alone,
        // as later differences often just follow from it.
        if (diff_parts(s_r1[i], row, parts, sizeof parts) && s_mismatches++ == 0) s_first_bad_idx = i;
        if (diff_parts(s_r1[i], row, parts, sizeof parts)) {
            const Row& r = s_r1[i];
            std::fprintf(stderr,
                         "kestrune: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
                         "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u "
                         "host_f=%llu raw_pc=%08x/%08x\n",
                         s_window_no, i, parts, r.core.core, row.core.core, r.core.ram, row.core.ram, r.core.cpu,
                         row.core.cpu, r.core.clk, row.core.clk, r.av, row.av, r.cd, row.cd, r.sio.pacing,
                         row.sio.pacing, (unsigned long long)s_r1_cyc[i], (unsigned long long)psx_cycle_count,
                         (long long)(psx_cycle_count - s_r1_cyc[i]), s_r1_csv[i], interrupts_get_cycles_since_vblank(),
                         (unsigned long long)s_frame_count, s_r1_pc[i], s_cpu->pc);
            if (s_mismatches == 1) {
                char label[48];
                std::snprintf(label, sizeof label, "win#%u idx=%u", s_window_no, i);
                dump_gpr_diff(s_r1_gpr[i], s_cpu, label);
                interrupts_log_last_vblank_irqctx(label);
            }
        }
    }
    if (!done) return;
    if (s_pass == 1) {
        if (g.fault) {
            s_r1[g.span / 2].core.ram ^= 1u;
            std::fprintf(stderr, "kestrune: selfcheck win#%u fault injected idx=%u\n", s_window_no, g.span / 2);
        }
        request_reload(current);
    } else if (s_pass == 2) {
        request_reload(current);
    } else {
        report();
        drop_blob();
        s_load_after_present = s_load_now = false;
        to_idle(current);
    }
}

// Decides whether the guest can be restarted at pc. It must be nonzero, word-aligned and known to
// the dispatcher, and must not be an exception vector. ROM addresses 0xBFC00000 to 0xBFCFFFFF
// pass; others are reduced to a physical address that must lie in RAM from 0x1000 up. So
// 0x80010000 becomes 0x10000 and passes, while 0x80000500 becomes 0x500 and is refused.
bool candidate_usable(uint32_t pc) {
    if (!pc || (pc & 3) || !psx_is_dispatchable(pc)) return false;
    if (pc == 0xBFC00180u || pc == 0x80000000u || pc == 0x80000080u) return false;
    if ((pc >> 20) == 0xBFC) return true;
    const uint32_t phys = pc & 0x1FFFFFFCu;
    return phys >= 0x1000 && phys < g_psx_ram_size;
}

void take_snapshot(CPUState* cpu, uint32_t pc_check) {
    // In order of preference: the pc of the current check first, the CPU's own pc field last. The
    // first usable one wins, and the log adds "(picked)" when it is not the first.
    const uint32_t candidates[5] = {pc_check, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), cpu->r[31], cpu->pc};
    uint32_t pc = 0;
    for (uint32_t c : candidates)
        if (candidate_usable(c)) {
            pc = c;
            break;
        }
    // The phase stays 2, so the next poll tries again until the deadline in
    // psx_selfcheck_finish_frame passes.
    if (!pc) return;
    // The chosen pc goes into a copy, because the live guest carries on from here and must keep
    // its own state.
    CPUState copy;
    std::memcpy(&copy, cpu, sizeof copy);
    copy.pc = pc;
    drop_blob();
    if (!boot_state_save_buffer_raw(&copy, s_bios, s_entry, &s_blob, &s_blob_len)) {
        cancel("snap save failed");
        return;
    }
    // The frame now in progress becomes row 0. With a snapshot at boundary 905, the next frame end
    // has b = 905 and so index 0.
    s_snap_boundary = s_boundary;
    s_snap_csv = interrupts_get_cycles_since_vblank();
    s_snap_host_frame = s_frame_count;
    set_phase(3);
    std::fprintf(stderr, "kestrune: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
                 s_window_no, s_boundary, pc, size_t(s_blob_len), g.span, s_snap_csv,
                 (unsigned long long)s_snap_host_frame, pc != pc_check ? " (picked)" : "");
}

// Returns the pc to resume at, 0 when the window was aborted.
uint32_t do_load(CPUState* cpu, const char* via) {
    if (!cpu) {
        cancel("load with null cpu");
        return 0;
    }
    if (!s_blob) {
        cancel("no snap blob");
        return 0;
    }
    s_load_after_present = s_load_now = false;
    // Logged before the load, while the values still show what the previous run left behind.
    PsxKernelBlessStats bless{};
    psx_kernel_bless_stats(&bless);
    std::fprintf(stderr,
                 "kestrune: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
                 "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu "
                 "ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
                 s_window_no, s_warming ? 0 : int(s_pass + 1), via, g_dirty_safe_resume_pc, psx_compiled_irq_resume_pc(),
                 psx_last_irq_check_pc(), (unsigned long long)psx_last_irq_check_cycle(),
                 (unsigned long long)psx_interrupt_total_checks(), psx_interrupt_fast_maintenance(), 0u,
                 (unsigned long long)g_guest_store_count, 0ull, 0, 0, g_idle_skip_enabled,
                 overlay_loader_registered_count(),
                 dirty_ram_text_diverged_pages(), (unsigned long long)bless.verdict_equal, (unsigned long long)bless.verdict_differs);
    if (!boot_state_load_buffer(s_blob, s_blob_len, s_bios, s_entry, cpu)) {
        cancel("snap load failed");
        return 0;
    }
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    // Set after the resync so that the count recorded with the snapshot is the one that stands.
    interrupts_set_cycles_since_vblank(s_snap_csv);
    // The host frame counter is put back as well, so each pass starts from the same number.
    s_frame_count = s_snap_host_frame;
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    psx_frontend_on_rb_snap_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    s_replay_idx = 0;
    // Leaves before s_pass is raised, so warm-up replays do not count as passes.
    if (s_warming) {
        set_phase(5);
        std::fprintf(stderr, "kestrune: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_window_no,
                     cpu->pc, g.span, via);
        return cpu->pc;
    }
    if (s_pass == 0) {
        s_drift = s_drift_first_idx = s_cold = s_cold_first_idx = s_mismatches = s_first_bad_idx = 0;
        s_drift_parts[0] = '\0';
        s_post_load_valid = false;
    }
    ++s_pass;
    set_phase(5);
    // Taken before the guest runs again. A difference between passes at this point comes from the
    // restore and not from the replayed frames.
    Row now{};
    capture_digests(now);
    const int ovl = overlay_loader_registered_count();
    const int freeze = overlay_loader_load_frozen();
    if (s_pass == 1) {
        s_post_load_row = now;
        std::memcpy(s_post_load_gpr, cpu->r, 128);
        s_post_load_gpr[32] = cpu->pc;
        s_post_load_cyc = psx_cycle_count;
        s_post_load_host_frame = s_frame_count;
        s_post_load_valid = true;
        std::fprintf(stderr,
                     "kestrune: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x "
                     "clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                     s_window_no, cpu->pc, g.span, now.core.core, now.core.ram, now.core.cpu, now.core.clk,
                     (unsigned long long)psx_cycle_count, (unsigned long long)s_frame_count, ovl, freeze);
    } else if (s_post_load_valid) {
        char parts[128];
        const int n = diff_parts(s_post_load_row, now, parts, sizeof parts);
        const Row& r = s_post_load_row;
        std::fprintf(stderr,
                     "kestrune: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
                     "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
                     s_window_no, int(s_pass), cpu->pc, g.span, n ? "MISMATCH" : "MATCH", n ? parts : "-", r.core.core,
                     now.core.core, r.core.ram, now.core.ram, r.core.cpu, now.core.cpu, r.core.clk, now.core.clk,
                     (unsigned long long)s_post_load_cyc, (unsigned long long)psx_cycle_count,
                     (unsigned long long)s_post_load_host_frame, (unsigned long long)s_frame_count, ovl, freeze);
        char label[40];
        if (n) {
            std::snprintf(label, sizeof label, "win#%u post_load", s_window_no);
            dump_gpr_diff(s_post_load_gpr, cpu, label);
        } else if (std::memcmp(s_post_load_gpr, cpu->r, 128) != 0) {
            std::snprintf(label, sizeof label, "win#%u post_load_gpr", s_window_no);
            dump_gpr_diff(s_post_load_gpr, cpu, label);
        }
        if (s_post_load_gpr[32] != cpu->pc)
            std::fprintf(stderr, "kestrune: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_window_no,
                         s_post_load_gpr[32], cpu->pc);
    }
    return cpu->pc;
}

}  // namespace

// Does nothing when the variable is unset, empty or starts with 0. Otherwise it reads the
// settings, resets the counters and hooks the poll. cpu is kept for the digests and must stay
// valid while the check is on.
extern "C" void psx_selfcheck_init(CPUState* cpu, uint32_t bios, uint32_t entry) {
    const char* on = std::getenv("PSX_RB_SELFCHECK");
    if (!on || !on[0] || on[0] == '0') return;
    g = Settings{};
    bool set = false;
    g.interval = env_u32("PSX_RB_SELFCHECK_INTERVAL", 600, &set);
    // A given value of 120 or less becomes 120; an absent one stays at 600. Text that parses as 0
    // thus gives 120. The span below works the same way with a minimum of 4.
    if (g.interval < 121) g.interval = set ? 120 : 600;
    if (g.interval > 1000000) g.interval = 1000000;
    g.span = env_u32("PSX_RB_SELFCHECK_SPAN", 32, &set);
    if (g.span < 5) g.span = set ? 4 : 32;
    if (g.span > kMaxSpan) g.span = kMaxSpan;
    g.fault = env_u32("PSX_RB_SELFCHECK_FAULT", 0) != 0;
    g.prime = env_u32("PSX_RB_SELFCHECK_PRIME", 1);
    if (g.prime > 4) g.prime = 4;
    g.mash = env_u32("PSX_RB_SELFCHECK_MASH", 0) != 0;
    g.mash_rate = env_u32("PSX_RB_SELFCHECK_MASH_RATE", 75);
    if (g.mash_rate < 1) g.mash_rate = 1;
    if (g.mash_rate > 100) g.mash_rate = 100;
    g.mash_seed = env_u32("PSX_RB_SELFCHECK_MASH_SEED", 0xC0FFEE);
    // Keeps the generator away from zero, as step() expects.
    if (!g.mash_seed) g.mash_seed = 1;
    // Resuming after a reload goes through this scheduler. Returning here leaves the phase at 0,
    // so the hooks stay inactive although the settings have been read.
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "kestrune: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    s_cpu = cpu;
    s_bios = bios;
    s_entry = entry;
    s_mash_rng = g.mash_seed;
    s_mash_word = 0xFFFF;
    s_mash_hold_left = 0;
    s_mash_latched = 0xFFFFFFFFu;
    s_mash_edges = 0;
    s_boundary = 0;
    s_window_no = 0;
    s_windows_pass = s_windows_fail = 0;
    // The first window opens at boundary 900 at the earliest, whatever the interval.
    s_next_window = 900;
    set_phase(1);
    g_psx_selfcheck_poll_fn = psx_selfcheck_poll;
    if (g_idle_skip_enabled) {
        g_idle_skip_enabled = 0;
        std::fprintf(stderr, "kestrune: selfcheck \xE2\x80\x94 idle_skip forced off\n");
    }
    std::fprintf(stderr, "kestrune: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
                 g.interval, g.span, int(g.fault), g.prime, int(g.mash), g.mash_rate, g.mash_seed);
    const char* trace = std::getenv("PSX_RB_SELFCHECK_TRACE");
    // A stream that is already open is kept, so a second init does not truncate the trace.
    if (trace && trace[0] && !s_trace) {
        std::string why;
        s_trace = psx::open_stream_for_writing(trace, psx::WriteMode::Replace, &why);
        if (s_trace)
            std::fprintf(stderr, "kestrune: selfcheck digest trace -> %s\n", trace);
        else
            std::fprintf(stderr, "kestrune: selfcheck digest trace %s could not be opened (%s)\n", trace, why.c_str());
    }
}

// Unhooks the poll only if it is still this one, so that a function installed by other code stays
// in place.
extern "C" void psx_selfcheck_shutdown(void) {
    drop_blob();
    set_phase(0);
    if (g_psx_selfcheck_poll_fn == psx_selfcheck_poll) g_psx_selfcheck_poll_fn = nullptr;
}

// True from the snapshot until the last replayed frame, including the waits for a reload.
extern "C" int psx_selfcheck_resim_active(void) { return s_phase >= 3 && s_phase <= 5; }
extern "C" int psx_selfcheck_input_locked(void) { return s_phase >= 3 && s_phase <= 5; }
// Narrower than the two above: while recording, live input is still wanted, because it is what
// gets recorded.
extern "C" int psx_selfcheck_replay_input(void) { return s_phase == 4 || s_phase == 5; }

extern "C" void psx_selfcheck_note_pad(unsigned index, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry,
                                       int type) {
    // Phase 2 is accepted because the snapshot is taken in mid-frame: pads noted earlier in that
    // same frame belong to row 0. A second note for a slot replaces the first.
    if ((s_phase != 2 && s_phase != 3) || index > 7) return;
    s_staged[index] = Pad8{buttons, {lx, ly, rx, ry}, uint8_t(type), 1};
}

// Supplies random pad words while idle, armed or recording. It stays out of phases 4 and 5, where
// input comes from the recorded rows and the generator must not move on.
extern "C" int psx_selfcheck_mash_override(uint16_t* word) {
    if (!g.mash || s_phase < 1 || s_phase > 3) return 0;
    // Draws at most once per frame boundary, so repeated calls within a frame return the same
    // word.
    if (s_boundary != s_mash_latched) {
        s_mash_latched = s_boundary;
        const uint16_t before = s_mash_word;
        if (s_mash_hold_left) {
            --s_mash_hold_left;
        } else {
            const uint32_t a = step(s_mash_rng);
            // With rate 75, remainders 0 to 74 press something and 75 to 99 release everything. A
            // release lasts 1 to 3 frames in all, a press 2 to 4.
            if (a % 100 >= g.mash_rate) {
                const uint32_t b = step(a);
                s_mash_word = 0xFFFF;
                s_mash_rng = b;
                s_mash_hold_left = b % 3;
            } else {
                const uint32_t b = step(a);
                const uint32_t n = b % 3;
                uint32_t c = step(b);
                uint16_t buttons = kMashBits[c % 12];
                // Adds up to two more buttons; a repeated draw merges with one already set.
                for (uint32_t k = 0; k < n; ++k) {
                    c = step(c);
                    buttons |= kMashBits[c % 12];
                }
                const uint32_t d = step(c);
                if (d % 100 < 8) buttons |= 0x0008;
                // Pad words are active low, so the mask is inverted: 0x0010 with 0x4000 gives
                // 0x4010 and is sent as 0xBFEF.
                s_mash_word = uint16_t(~buttons);
                const uint32_t e = step(d);
                s_mash_rng = e;
                s_mash_hold_left = e % 3 + 1;
            }
        }
        if (s_mash_word != before) ++s_mash_edges;
    }
    if (word) *word = s_mash_word;
    return 1;
}

// Drives the phases and is to be called once per finished frame. It never loads the snapshot
// itself; it moves to phase 4 and leaves the rest to the poll.
extern "C" void psx_selfcheck_finish_frame(int hold) {
    if (s_phase == 0) return;
    if (psx_netplay_active()) {
        std::fprintf(stderr, "kestrune: selfcheck off (netplay active)\n");
        drop_blob();
        freeze_shards(0);
        psx_selfcheck_shutdown();
        return;
    }
    if (s_phase == 5) psx_scheduler_top_level_resume_clear();
    // b is the index of the frame that just ended, c the number of frames ended so far, this one
    // included.
    const uint32_t b = s_boundary++, c = s_boundary;
    switch (s_phase) {
        case 1:
            trace_frame(b);
            // s_next_window is not moved here, so a window that cannot open now is tried again at
            // the next frame.
            if (hold || c < s_next_window || !fntrace_is_game_started() || gpu_display_is_depth24() || savestate_pending())
                return;
            ++s_window_no;
            std::memset(s_staged, 0, sizeof s_staged);
            freeze_shards(1);
            set_phase(2);
            s_arm_deadline = c + 10;
            return;
        case 2:
            // Pads of a frame in which no snapshot was taken are discarded, so row 0 holds just
            // those of the snapshot's own frame.
            std::memset(s_staged, 0, sizeof s_staged);
            if (s_arm_deadline < c) cancel("no BB-edge save opportunity");
            return;
        case 3: {
            if (savestate_pending()) {
                cancel("user savestate during record");
                return;
            }
            const uint32_t idx = b - s_snap_boundary;
            if (idx < g.span) {
                std::memcpy(s_rec[idx].pads, s_staged, sizeof s_staged);
                capture_digests(s_rec[idx]);
            }
            std::memset(s_staged, 0, sizeof s_staged);
            // With a snapshot at 905 and span 32, the last row is written at b = 936; c is then
            // 937, the difference is 32, and the first reload is requested.
            if (c - s_snap_boundary >= g.span) {
                s_pass = 0;
                s_prime_left = g.prime;
                // With prime set to 0 the first reload is already counted pass 1.
                s_warming = g.prime != 0;
                request_reload(c);
            }
            return;
        }
        case 4:
            if (s_arm_deadline < c) cancel("no BB-edge load opportunity");
            return;
        case 5:
            if (savestate_pending()) {
                cancel("user savestate during replay");
                return;
            }
            if (s_replay_idx >= g.span) {
                to_idle(c);
                return;
            }
            replay_frame(c);
            return;
        default: return;
    }
}

extern "C" void psx_selfcheck_flush_load(void) {
    if (s_phase != 4 || !s_load_after_present || psx_netplay_active()) return;
    // Performed at the next interrupt check: the host's frame code is no place
    // to restart the guest from.
    s_load_now = true;
    s_load_route = "present";
}

// Does one of two jobs: it takes the snapshot in phase 2 or performs a requested reload in phase
// 4. Otherwise it returns at once.
extern "C" void psx_selfcheck_poll(CPUState* cpu, uint32_t pc) {
    if (s_phase == 2 && cpu && !psx_netplay_active()) {
        take_snapshot(cpu, pc);
        return;
    }
    if (s_phase != 4 || (s_load_after_present && !s_load_now)) return;
    // Read before do_load, which clears s_load_now.
    const char* via = s_load_now ? s_load_route : "poll";
    const uint32_t resume = do_load(cpu, via);
    // Zero means do_load cancelled the window, and the guest simply continues. Code placed after
    // the resume would not be reached on a successful load.
    if (resume) psx_scheduler_resume_at(resume);
}
