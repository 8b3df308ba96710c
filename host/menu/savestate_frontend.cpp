/*
 * Brings the host back in step after a machine state is restored, and turns savestate results into
 * on-screen messages. A full load resets input, projection, presentation and audio state that
 * belonged to the replaced run, while a snapshot load resyncs only audio and presentation. If the
 * probe is switched on, a full load also records the current counters as baselines and arms a
 * countdown. The scope object's destructor then runs once per frame, takes the change since the
 * previous frame, tracks stretches without GPU command traffic and prints to stderr until the
 * countdown ends. The probe's state is file-wide and has no lock.
 */
#include "host/menu/savestate_frontend.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/host_audio.h"
#include "host/menu/menu_peers.h"
#include "host/menu/osd.h"
#include "mods/mod_runtime.h"
#include "psx_motion.h"
#include "platform/host_clock.h"
#include "psx_cdrom.h"
#include "psx_cdrom_diag.h"
#include "psx_frame_history.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_savestate.h"
#include "savestate/savestate_internal.h"
#include "psx_mmio.h"
#include "exec/dirty_ram_exec.h"
#include "exec/vsync_shortcut.h"
#include "gpu_gl/gl_renderer.h"
#include "psx_bus.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"
#include "psx_interp.h"

namespace {

// Its passing words on screen.
const psx::Notice kSaveStateResult("savestate_result", psx::passing);
const psx::Notice kSaveStateRefused("savestate_refused", psx::passing);

}  // namespace

extern "C" uint32_t psx_sched_current_tcb(CPUState* cpu);

namespace {

// -1 means the environment has not been read yet; afterwards it holds 0 or 1.
int s_post_load_probe_enabled = -1;
// Frames still to be probed; 0 means idle. It counts down while s_post_load_probe_i counts up from
// 1 for the printed frame number.
int s_post_load_probe_left = 0;
int s_post_load_probe_i = 0;
// The s_base values hold the counters at the previous frame, or at the load for the first one; the
// s_tot values add up over the whole probe run.
uint64_t s_base_gp0 = 0, s_base_cycles = 0;
int64_t s_base_ns = 0;
unsigned long long s_tot_gp0 = 0, s_tot_swap = 0, s_tot_skip = 0, s_tot_dirty = 0;
uint64_t s_base_stores = 0, s_base_dirty_blocks = 0, s_base_dirty_insns = 0, s_base_dirty_pumps = 0;
// The interrupt-check path counters and the event-horizon jumps, as the
// probe last read them.
uint64_t s_base_chk[6] = {}, s_base_hz[2] = {};
// s_stall_run counts the frames of the current stall; s_in_stall lets the first frame with traffic
// report its end once.
int s_in_stall = 0, s_stall_run = 0;

// A small tally of program counters. The first eight distinct values get a slot in order of
// arrival; later new ones are dropped, while known ones still count.
struct PcTable {
    uint32_t pc[8];
    uint32_t n[8];
    int used;
    void clear() { used = 0; }
    void note(uint32_t value) {
        // Zero stands for no address known, as when there is no CPU state, and takes no slot.
        if (!value) return;
        for (int i = 0; i < used; ++i)
            if (pc[i] == value) {
                // The count stops at its maximum instead of wrapping to 0.
                if (n[i] != 0xFFFFFFFFu) ++n[i];
                return;
            }
        if (used < 8) pc[used] = value, n[used++] = 1;
    }
    void dump(const char* kind, const char* tag) const {
        if (!used) return;
        std::fprintf(stderr, "post_load_probe %s (%s):", kind, tag);
        // The two escaped bytes are the UTF-8 multiplication sign, so an address seen 12 times
        // prints as the address, the sign and 12.
        for (int i = 0; i < used; ++i) std::fprintf(stderr, " 0x%08X\xC3\x97%u", pc[i], n[i]);
        std::fprintf(stderr, "\n");
    }
};
PcTable s_stall_pc{}, s_live_pc{};

bool probe_switch() {
    // The variable is read once, so a later change has no effect. Only the first character counts:
    // "1" switches the probe on; unset, empty or "0" leaves it off.
    if (s_post_load_probe_enabled < 0) {
        const char* v = std::getenv("PSX_POST_LOAD_PROBE");
        s_post_load_probe_enabled = v && v[0] == '1';
    }
    return s_post_load_probe_enabled == 1;
}

void arm_guard() {
    psx_local_mouse_reset();
    savestate_input_guard_arm(90, 700);
}

}  // namespace

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    // The number shown to the player comes from this conversion; the raw slot index is kept for
    // finding the file.
    const std::string n = std::to_string(savestate_slot_number(slot));
    std::string text;
    int ms = 2000;
    if (ok && !is_load) {
        // A save changes what the slots hold, so the savestate menu is told; a load does not.
        psx_savestate_menu_note_slots_changed();
        text = "Saved slot " + n;
    } else if (ok) {
        // A null or empty cause falls through to the last branch, which names the slot without a
        // reason.
        text = "Loaded slot " + n;
    } else if (const char* why = is_load ? savestate_last_load_failure() : savestate_last_save_failure(); why && why[0]) {
        // The cause in the words the log gives, long enough to be read. The
        // slot's file, whose own number counts from 0, is called the file of
        // the slot by the number the menu shows.
        std::string cause = why, path;
        // A negative slot must be ruled out before the cast, which would turn it into a huge
        // unsigned index.
        if (slot >= 0 && savestate_slot_file(unsigned(slot), "pst", path)) {
            const std::string named = ". File: " + path;
            const size_t at = cause.rfind(named);
            // Only a file note at the very end of the cause is reworded. For shown slot 3, "Disk
            // full. File: a.pst" becomes "Disk full. Slot 3's file: a.pst"; a match with text
            // after it is left alone.
            if (at != std::string::npos && at + named.size() == cause.size())
                cause.replace(at, named.size(), ". Slot " + n + "'s file: " + path);
        }
        text = (is_load ? "Load failed slot " : "Save failed slot ") + n + ": " + cause;
        ms = 6000;
    } else {
        text = (is_load ? "Load failed slot " : "Save failed slot ") + n;
    }
    host_osd_show(psx::notice_text(kSaveStateResult, text, {}), ms);
}

// The text arrives complete, so the load flag and the slot are not used.
void psx_frontend_on_savestate_refused(int, int, const char* text) {
    host_osd_show(psx::notice_text(kSaveStateRefused, text, {}), 3000);
}

void psx_frontend_on_savestate_loaded() {
    // Every load (the F7 menu, the rewind strip, the debug server,
    // PSX_LOAD_SLOT) comes here once the state is in. Presses made before
    // it belong to the run it replaced: the loaded game is shown only what
    // is still held, and the key that asked for the load is kept from it.
    arm_guard();
    pad_after_state_load();
    // Recorded projections belong to the frames before the load.
    psx_projection_reset_session();
    // The loaded RAM may predate the mod plan's writes.
    mod_runtime_on_savestate_loaded();
    dynres_set_pending_hold(2.0);
    present_after_state_load(1);
    g_audio_cycle_resync = 1;
    debug_server_note_savestate_loaded();
    if (!probe_switch()) {
        // A load with the probe off sets the countdown to zero, and the per-frame step then
        // returns at once.
        s_post_load_probe_left = 0;
        return;
    }
    // Without fresh baselines the first probed frame would report everything counted since the
    // last reading, not since this load.
    s_base_gp0 = gpu_get_gp0_count();
    s_base_cycles = psx_cycle_count;
    s_base_ns = psx_host_mono_ns();
    s_base_stores = g_guest_store_count;
    s_base_dirty_blocks = g_dirty_ram_blocks_run, s_base_dirty_insns = g_dirty_ram_insns_run;
    s_base_dirty_pumps = g_dirty_pump_count;
    psx_interrupt_check_path_diag(&s_base_chk[0], &s_base_chk[1], &s_base_chk[2], &s_base_chk[3], &s_base_chk[4],
                                  &s_base_chk[5]);
    psx_vsync_query_hle_horizon_totals(&s_base_hz[0], &s_base_hz[1]);
    // Another load during a run starts the 300 frames afresh, with totals and stall tables cleared
    // below.
    s_post_load_probe_left = 300;
    s_post_load_probe_i = 0;
    s_tot_gp0 = s_tot_swap = s_tot_skip = s_tot_dirty = 0;
    gl_renderer_present_probe_reset();
    s_in_stall = s_stall_run = 0;
    s_stall_pc.clear();
    s_live_pc.clear();
    std::fprintf(stderr, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

void psx_frontend_on_rb_snap_loaded() {
    g_audio_cycle_resync = 1;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // Any one sign of a playing movie is enough: a 24-bit display, a pending movie stream or
    // active XA audio.
    const bool movie = info.is_24bit || cdrom_fmv_stream_pending() || cdrom_xa_stream_active();
    present_after_state_load(movie ? 1 : 0);
}

// Prints nothing when the table is empty; the tag tells which moment the dump belongs to.
void post_load_probe_stall_pc_dump(const char* tag) { s_stall_pc.dump("stall_pcs", tag); }
void post_load_probe_live_pc_dump(const char* tag) { s_live_pc.dump("live_pcs", tag); }

// The overlay call-in, cycle-advance, idle-skip and event-horizon counters
// and the freeze diagnostics' exception state have no readers here; they
// print as 0.
PostLoadProbeScope::~PostLoadProbeScope() {
    // Being a destructor, this step runs on whichever path leaves the scope, and it prints the
    // values turbo and presented hold at that moment.
    if (s_post_load_probe_left < 1) return;
    ++s_post_load_probe_i;
    --s_post_load_probe_left;
    const uint64_t gp0_now = gpu_get_gp0_count();
    const unsigned long long gp0 = gp0_now - s_base_gp0;
    s_base_gp0 = gp0_now;
    s_tot_gp0 += gp0;
    const unsigned long long cyc = psx_cycle_count - s_base_cycles;
    s_base_cycles = psx_cycle_count;
    const int64_t now = psx_host_mono_ns();
    // Nanoseconds to milliseconds: a difference of 16,700,000 prints as 16.70.
    const double host_ms = double(now - s_base_ns) / 1e6;
    s_base_ns = now;
    CPUState* cpu = g_psx_debug_cpu;
    // Without a CPU state the registers read as 0, which the tables ignore. r[31] is the MIPS
    // return address; cop0 registers 12 and 13 are Status and Cause.
    const uint32_t live = cpu ? cpu->pc : 0, ra = cpu ? cpu->r[31] : 0;
    const uint32_t sr = cpu ? cpu->cop0[12] : 0, cause = cpu ? cpu->cop0[13] : 0;
    const uint32_t irq_pc = psx_last_irq_check_pc(), resume = psx_compiled_irq_resume_pc();
    const uint32_t func = g_debug_current_func_addr, store = g_debug_last_store_pc;
    const uint32_t tcb = cpu ? psx_sched_current_tcb(cpu) : 0;
    const uint32_t gp = cpu ? cpu->r[28] : 0;
    const int gp9f8 = cpu && cpu->read_word ? int(cpu->read_word(gp + 0x9F8)) : 0;
    const int gpA48 = cpu && cpu->read_word ? int(cpu->read_word(gp + 0xA48)) : 0;
    uint64_t swap = 0, skip = 0, marks = 0;
    int forced = 0;
    // The call fills skip before swap, while the printed line names swap first; keep the variables
    // apart when editing either.
    gl_renderer_present_probe_take(&skip, &swap, &marks, &forced);
    s_tot_swap += swap, s_tot_skip += skip, s_tot_dirty += marks;
    // Returns the growth since the last call and moves the baseline along: base 1000 and now 1250
    // give 250, and the base becomes 1250.
    auto delta = [](uint64_t now, uint64_t& base) {
        const unsigned long long d = now - base;
        base = now;
        return d;
    };
    const unsigned long long stores = delta(g_guest_store_count, s_base_stores);
    const unsigned long long blocks = delta(g_dirty_ram_blocks_run, s_base_dirty_blocks);
    const unsigned long long dins = delta(g_dirty_ram_insns_run, s_base_dirty_insns);
    const unsigned long long dpump = delta(g_dirty_pump_count, s_base_dirty_pumps);
    // These calls report running totals, so they are read into local arrays first and then reduced
    // to this frame's share.
    uint64_t chk_now[6], hz_now[2];
    psx_interrupt_check_path_diag(&chk_now[0], &chk_now[1], &chk_now[2], &chk_now[3], &chk_now[4], &chk_now[5]);
    psx_vsync_query_hle_horizon_totals(&hz_now[0], &hz_now[1]);
    unsigned long long chk[6], hz[2];
    for (int i = 0; i < 6; ++i) chk[i] = delta(chk_now[i], s_base_chk[i]);
    for (int i = 0; i < 2; ++i) hz[i] = delta(hz_now[i], s_base_hz[i]);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    // Asks about the area of video memory now on display, hence the display info is fetched first.
    const int rect_dirty = gl_renderer_present_rect_dirty(info.vram_x, info.vram_y, info.width, info.height);
    // A frame counts as stalled when the GP0 count has not moved since the previous frame.
    const bool stall = gp0 == 0;
    if (stall) {
        ++s_stall_run;
        s_in_stall = 1;
        // The resume address is used only if no interrupt check address is known. The current
        // function goes into the same table, so one stalled frame can add two entries.
        s_stall_pc.note(irq_pc ? irq_pc : resume);
        s_stall_pc.note(func);
        s_live_pc.note(live);
    } else if (s_in_stall) {
        // Printed on the first frame with traffic: after five stalled frames, progress in frame 12
        // gives "at #12 after 5 vblanks". The tables are dumped before they are cleared for the
        // next stall.
        std::fprintf(stderr,
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                     "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     s_post_load_probe_i, s_stall_run, irq_pc, resume, func, live, ra, 0, g_psx_dispatch_depth);
        post_load_probe_stall_pc_dump("end");
        post_load_probe_live_pc_dump("end");
        s_in_stall = s_stall_run = 0;
        s_stall_pc.clear();
        s_live_pc.clear();
    }
    const bool last = s_post_load_probe_left == 0;
    // Limits the output: each stalled frame, the first 32 frames, then those divisible by 15 (45,
    // 60 and so on) and the last one.
    if (stall || s_post_load_probe_i <= 32 || s_post_load_probe_i % 15 == 0 || last) {
        // The arguments must follow the format in number, order and width. iec and im2 are bits 0
        // and 10 of the Status register: sr=0x401 prints 1 for both.
        std::fprintf(
            stderr,
            "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
            "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
            "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d "
            "xa=%d wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X "
            "gp9f8=%d gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d "
            "cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) "
            "ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u "
            "svc=%llu) idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
            s_post_load_probe_i, live, ra, irq_pc, resume, func, store, 0u, 0, g_psx_dispatch_depth, turbo, presented,
            static_cast<unsigned long long>(swap), static_cast<unsigned long long>(skip),
            static_cast<unsigned long long>(marks), forced, rect_dirty,
            unsigned(info.width), unsigned(info.height), unsigned(info.vram_x), unsigned(info.vram_y), info.blanked,
            info.is_24bit, gp0, cd.pending_active, cd.pending_cmd, cd.pending_due_in, cd.reading, cd.read_delay,
            cdrom_xa_stream_active(), cdrom_savestate_cd_wait_active(), int(cdrom_savestate_boost_vblanks_remaining()),
            0, 0, i_stat, i_mask, 0ull, 0ull, 0ull, tcb, gp9f8, gpA48, blocks, dins, dpump, stores, sr, int(sr & 1),
            int((sr >> 10) & 1), cause, cyc, host_ms, chk[0], chk[1], chk[2], chk[3], chk[4], chk[5], 0ull, 0ull,
            0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0u, 0ull, 0ull, 0ull, hz[0], hz[1]);
    }
    if (last) {
        // A stall that outlasts the probe never reaches STALL_END, so its addresses are printed
        // here or they would be lost.
        if (s_in_stall) {
            post_load_probe_stall_pc_dump("done-still-stalled");
            post_load_probe_live_pc_dump("done-still-stalled");
        }
        std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                     s_post_load_probe_i, s_tot_swap, s_tot_skip, s_tot_dirty, s_tot_gp0);
    }
}
