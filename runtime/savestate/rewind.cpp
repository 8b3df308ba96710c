// Rewind: every few frames an uncompressed snapshot goes into the ring with a
// thumbnail; the browser steps through them and the game continues from the
// one picked. A load does not return (the guest restarts from the scheduler's
// top level), so the poll keeps no object with a destructor alive.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec/scheduler.h"
#include "psx_boot_state.h"
#include "psx_cdrom.h"
#include "psx_cpu_state.h"
#include "psx_gpu.h"
#include "psx_mdec.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "psx_savestate_polls.h"
#include "psx_snapshot_safety.h"
#include "savestate/boot_state_sections.h"
#include "savestate/rewind_state.h"
#include "savestate/savestate_internal.h"
#include "platform/notice_text.h"

namespace {

// Its passing words on screen.
const psx::Notice kRewindStep("rewind_step", psx::passing);

}  // namespace

// The module's single state record; the functions below reach it through the alias s.
RewindState g_rewind;

namespace {

constexpr int kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;

RewindState& s = g_rewind;

// Picks the nearest permitted step. The strict comparison leaves a tie with the smaller one: 10
// lies 2 from both 8 and 12 and becomes 8.
uint32_t snap_interval(long v) {
    static const uint32_t kSteps[] = {1, 4, 8, 12, 15};
    uint32_t best = kSteps[0];
    for (uint32_t step : kSteps)
        if (std::labs(long(step) - v) < std::labs(long(best) - v)) best = step;
    return best;
}

// Same nearest-step rule as snap_interval: 75 is equally far from 50 and 100 and becomes 50, while
// 160 becomes 150.
uint32_t snap_depth(long v) {
    static const uint32_t kSteps[] = {50, 100, 150, 200};
    uint32_t best = kSteps[0];
    for (uint32_t step : kSteps)
        if (std::labs(long(step) - v) < std::labs(long(best) - v)) best = step;
    return best;
}

// A variable that is set but empty counts as unset, so it cannot override a preference.
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] ? v : nullptr;
}

// The ring keeps only a few sizes and intervals: a value the player gave
// that is not one of them is said with the one taken.
void say_rounded(const char* name, const char* given, uint32_t taken, const char* what, const char* steps) {
    if (!given) return;
    char* end = nullptr;
    const long v = std::strtol(given, &end, 10);
    // Silent only when the whole text is a number equal to the one taken. "10" taken as 8 is
    // reported, and so is "15x" although it parses as 15.
    if (end != given && *end == 0 && v == long(taken)) return;
    std::fprintf(stderr, "kestrune: %s=%s taken as %u %s (the ring keeps %s)\n", name, given, unsigned(taken), what, steps);
}

// Settles the settings once. While enabled is negative they are still open; the first call reads
// the environment and the preferences, and later calls return the cached answer. A variable in the
// environment wins over a preference set before that first call.
bool wanted() {
    if (s.enabled >= 0) return s.enabled > 0;
    const char* on = env("PSX_REWIND");
    // Any value that does not begin with '0' switches rewind on. Without the variable, an unset
    // preference (-1) counts as off.
    s.enabled = on ? on[0] != '0' : s.enabled_pref > 0;
    long iv = s.interval_pref > 0 ? s.interval_pref : 15;
    const char* interval_env = env("PSX_REWIND_INTERVAL");
    if (interval_env) {
        // Clamped first, then snapped: 0 becomes 1, 30 becomes 15, and a negative value becomes 60
        // and then 15.
        iv = std::strtol(interval_env, nullptr, 10);
        if (iv == 0) iv = 1;
        if (iv >= 60 || iv < 0) iv = 60;
    }
    s.interval = snap_interval(iv);
    say_rounded("PSX_REWIND_INTERVAL", interval_env, s.interval, "frames between snapshots", "1, 4, 8, 12 and 15");
    long fmv = 4;
    if (const char* v = env("PSX_REWIND_FMV_INTERVAL")) {
        fmv = std::strtol(v, nullptr, 10);
        if (fmv == 0) fmv = 1;
        if (fmv >= 16 || fmv < 0) fmv = 16;
    }
    // The video interval is clamped to 1 to 16 but not snapped, so 7 stays 7.
    s.fmv_interval = uint32_t(fmv);
    say_rounded("PSX_REWIND_FMV_INTERVAL", env("PSX_REWIND_FMV_INTERVAL"), s.fmv_interval,
                "frames between snapshots during video", "1 to 16");
    long depth = s.depth_pref > 0 ? s.depth_pref : 50;
    if (const char* v = env("PSX_REWIND_DEPTH")) {
        depth = std::strtol(v, nullptr, 10);
        // Small and negative values are pulled into range before snapping: 0 becomes 4 and then
        // 50, -1 becomes 200.
        if (depth >= 0 && depth <= 4) depth = 4;
        if (depth >= 200 || depth < 0) depth = 200;
    }
    s.depth = snap_depth(depth);
    say_rounded("PSX_REWIND_DEPTH", env("PSX_REWIND_DEPTH"), s.depth, "snapshots kept", "50, 100, 150 and 200");
    return s.enabled > 0;
}

bool active() { return wanted() && s.configured && s.ring; }

// Returns the module to its unconfigured state, and may be called with nothing or only part of it
// allocated. The poll hook is cleared only if it is still this module's own.
void free_tables() {
    rbe_snap_ring_destroy(s.ring);
    s.ring = nullptr;
    std::free(s.ticks);
    std::free(s.thumbs);
    s.ticks = nullptr;
    s.thumbs = nullptr;
    s.table_size = 0;
    s.count = 0;
    s.configured = s.open = s.load_pending = s.capture_due = false;
    s.slide = 0;
    s.anim_dir = 0;
    if (g_psx_rewind_poll_fn == psx_rewind_poll) g_psx_rewind_poll_fn = nullptr;
}

// Closing only starts the slide out; the strip remains visible until psx_rewind_present_tick
// brings slide to 0. A zero anim_start lets that tick stamp the start time.
void close_browser() {
    s.open = false;
    s.anim_dir = -1;
    s.anim_start = 0;
}

// Clamps at both ends instead of wrapping; row 0 is the oldest snapshot.
void move_selection(int step) {
    if (s.count <= 0) return;
    int v = s.selection + step;
    if (v < 0) v = 0;
    if (v > s.count - 1) v = s.count - 1;
    s.selection = v;
    s.panel_dirty = true;
}

void osd(const char* text, int ms) {
    host_osd_show(psx::notice_text(kRewindStep, text, {}), ms);
}

// Returns the pc to resume at, 0 when nothing was loaded.
uint32_t load_step(CPUState* cpu) {
    // The accept closed the strip; one opened again since (the game stands
    // still while it is open) is the player's, and stays.
    s.load_pending = false;
    if (!cpu) return 0;
    uint64_t len = 0;
    // The bytes still belong to the ring, so they must be read before anything stores to or drops
    // from it.
    const uint8_t* snap = static_cast<const uint8_t*>(rbe_snap_ring_peek(s.ring, s.load_tick, &len));
    uint32_t pc = 0;
    // Refused before anything is applied (the section and value named, or a
    // stored pc that cannot resume); the player is told why.
    char why[256] = "";
    // From here a non-empty why means refusal, and each later step runs only while it is empty.
    // The checks therefore go from the cheapest condition to the load itself, and the first reason
    // found is the one shown.
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "kestrune: rewind load needs HLE scheduler\n");
        std::snprintf(why, sizeof why, "%s", "this run uses the legacy thread scheduler");
    } else if (!snap) {
        std::snprintf(why, sizeof why, "%s", "the step is no longer kept");
    } else if (boot_state_check_buffer(snap, len, s.bios, s.entry, why, sizeof why)) {
        boot_state_refusal(snap, len, why, sizeof why);
    }
    if (snap && !why[0] && (!boot_state_peek_pc(snap, len, &pc) || !psx_state_resume_pc_usable(pc)))
        std::snprintf(why, sizeof why, "its resume pc 0x%08X is not code this game can run", pc);
    if (snap && !why[0] && !boot_state_load_buffer_atomic(snap, len, s.bios, s.entry, cpu))
        std::snprintf(why, sizeof why, "%s; the game runs on", boot_state_apply_refusal());
    if (why[0]) {
        char text[320];
        std::snprintf(text, sizeof text, "Rewind step F%u not loaded: %s", s.load_tick, why);
        std::fprintf(stderr, "kestrune: %s\n", text);
        osd(text, 6000);
        // Returning before the history is trimmed keeps all snapshots and the current frame
        // number, so the player can try another step.
        return 0;
    }
    // Snapshots later than the loaded one belong to a future that will now be played again. The
    // ring and the two tables must lose the same ticks: with 30, 45, 60, 75 and a load of 45, the
    // rows 30 and 45 remain and count becomes 2.
    rbe_snap_ring_drop_after(s.ring, s.load_tick);
    int kept = 0;
    for (int i = 0; i < s.count; ++i) {
        if (s.ticks[i] > s.load_tick) continue;
        if (kept != i) {
            s.ticks[kept] = s.ticks[i];
            std::memcpy(s.thumbs + size_t(kept) * kThumbPixels, s.thumbs + size_t(i) * kThumbPixels, kThumbPixels * 4);
        }
        ++kept;
    }
    s.count = kept;
    if (s.selection >= s.count) s.selection = s.count > 0 ? s.count - 1 : 0;
    s.panel_dirty = true;
    // Frame numbering resumes at the loaded tick, which keeps the table in ascending order. After
    // loading 45 at an interval of 15, the next capture falls due at frame 60.
    s.frame = s.load_tick;
    s.last_capture = s.load_tick;
    savestate_after_load(cpu);
    psx_frontend_on_savestate_loaded();
    osd("Rewind loaded", 1200);
    return cpu->pc;
}

// Takes one snapshot at the current frame. On each early return capture_due stays set, so the next
// poll tries again instead of losing the step.
void capture_step(CPUState* cpu, uint32_t hint) {
    const uint32_t tick = s.frame;
    const uint32_t pc = savestate_pick_resume_pc(cpu, hint);
    if (!pc || !psx_irq_resume_context_snapshot_safe_at(pc)) return;
    CPUState copy;
    // The resume pc is put into a copy, so the running guest's registers stay untouched.
    std::memcpy(&copy, cpu, sizeof copy);
    copy.pc = pc;
    if (!rbe_snap_ring_capture(s.ring, tick, &copy, s.bios, s.entry)) return;
    int index = -1;
    // A tick already in the table keeps its row and gets a new thumbnail, just as the ring
    // replaces the snapshot under that tick.
    for (int i = 0; i < s.count; ++i)
        if (s.ticks[i] == tick) index = i;
    if (index < 0) {
        // Rows are in ascending tick order, so shifting both arrays by one discards the oldest,
        // the same tick a full ring gives up. Ticks and thumbnails must move together, since a row
        // index serves both.
        if (uint32_t(s.count) >= s.table_size) {
            std::memmove(s.ticks, s.ticks + 1, (s.table_size - 1) * sizeof(uint32_t));
            std::memmove(s.thumbs, s.thumbs + kThumbPixels, size_t(s.table_size - 1) * kThumbPixels * 4);
            --s.count;
        }
        index = s.count++;
        s.ticks[index] = tick;
        // The selection follows the newest snapshot; captures do not run while the browser is
        // open, so this cannot move the player's choice.
        s.selection = index;
    }
    savestate_sample_display(s.thumbs + size_t(index) * kThumbPixels, 0);
    s.panel_dirty = true;
    s.last_capture = s.frame;
    s.capture_due = false;
}

}  // namespace

extern "C" int rbe_snap_ring_capture(RewindSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios, uint32_t entry) {
    if (!ring || !cpu) return 0;
    // A full ring gives up its oldest snapshot anyway: its memory is reused,
    // already mapped, instead of faulting in fresh pages every capture.
    uint8_t* reuse = nullptr;
    uint64_t reuse_len = 0;
    // A tick already held is left out of this: storing it again replaces its own entry, and taking
    // the oldest as well would lose a snapshot for nothing.
    if (rbe_snap_ring_count(ring) >= rbe_snap_ring_depth(ring) && !rbe_snap_ring_has(ring, tick))
        reuse = static_cast<uint8_t*>(rbe_snap_ring_take(ring, rbe_snap_ring_oldest_tick(ring), &reuse_len));
    uint8_t* snap = nullptr;
    uint64_t len = 0;
    const int ok = reuse ? boot_state_save_buffer_raw_into(cpu, bios, entry, reuse, reuse_len, &snap, &len)
                         : boot_state_save_buffer_raw(cpu, bios, entry, &snap, &len);
    if (!ok) return 0;
    // The raw writer starts with a 12 MiB buffer; the ring keeps only what
    // the snapshot uses (at depth 200 the capacities alone would be 2.4 GiB).
    if (len)
        if (void* shrunk = std::realloc(snap, size_t(len))) snap = static_cast<uint8_t*>(shrunk);
    // A buffer that is stored belongs to the ring, which releases it with std::free.
    return rbe_snap_ring_store(ring, tick, snap, len);
}

extern "C" void psx_rewind_set_enabled(int on) {
    s.enabled_pref = on != 0;
    // Before the settings are settled only the preference is recorded, and wanted() picks it up
    // later. Afterwards the switch acts at once, unless PSX_REWIND is set.
    if (!env("PSX_REWIND") && s.enabled >= 0) s.enabled = on != 0;
}

// The cap at 10000 keeps the conversion to long in range; larger requests end at 200 anyway. A new
// depth does not resize existing tables, which keep table_size rows until the next
// psx_rewind_configure.
extern "C" void psx_rewind_set_depth(uint32_t depth) {
    s.depth_pref = int(snap_depth(long(depth > 10000 ? 10000 : depth)));
    if (s.enabled >= 0) s.depth = uint32_t(s.depth_pref);
}

extern "C" void psx_rewind_set_interval(uint32_t interval) {
    s.interval_pref = int(snap_interval(long(interval > 10000 ? 10000 : interval)));
    if (s.enabled >= 0) s.interval = uint32_t(s.interval_pref);
}

extern "C" void psx_rewind_configure(uint32_t bios, uint32_t entry) {
    if (!wanted()) return;
    // A repeated configure starts over: the old ring, tables and hook go before new ones are sized
    // from the settled depth.
    free_tables();
    s.bios = bios;
    s.entry = entry;
    s.ring = rbe_snap_ring_create(s.depth);
    s.ticks = static_cast<uint32_t*>(std::calloc(s.depth, sizeof(uint32_t)));
    s.thumbs = static_cast<uint32_t*>(std::calloc(size_t(s.depth) * kThumbPixels, 4));
    // All three allocations are needed, so one failure releases the others and switches rewind
    // off.
    if (!s.ring || !s.ticks || !s.thumbs) {
        free_tables();
        std::fprintf(stderr, "kestrune: rewind alloc failed \xE2\x80\x94 disabled\n");
        s.enabled = 0;
        return;
    }
    s.table_size = s.depth;
    s.configured = true;
    s.frame = 0;
    s.last_capture = -1;
    s.count = 0;
    s.selection = 0;
    g_psx_rewind_poll_fn = psx_rewind_poll;
    // The time shown assumes the ordinary interval: 50 snapshots x 15 frames / 60 = 12.5 seconds.
    // Stretches of video captured more often cover less.
    std::fprintf(stderr, "kestrune: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) \xE2\x80\x94 F8 / View / L3\n", s.interval,
                 s.fmv_interval, s.depth, s.depth * s.interval / 60.0);
}

extern "C" void psx_rewind_shutdown(void) { free_tables(); }

// Empties the history but keeps the allocation and the frame counter. With last_capture at -1 the
// next counted frame is due for a capture. Returns how many snapshots were held.
extern "C" int psx_rewind_discard_history(void) {
    if (!s.ring || !s.configured) return 0;
    const int had = s.count;
    rbe_snap_ring_clear(s.ring);
    s.count = 0;
    s.selection = 0;
    s.load_pending = false;
    s.last_capture = -1;
    s.panel_dirty = true;
    return had;
}

// Blocking also withdraws a capture already due and closes an open browser; a load already
// accepted still goes through at the next poll.
extern "C" int psx_rewind_set_title_blocked(int blocked) {
    s.title_blocked = blocked != 0;
    if (!blocked) return 0;
    s.capture_due = false;
    if (s.open) close_browser();
    return 1;
}

extern "C" int psx_rewind_title_blocked(void) { return s.title_blocked ? 1 : 0; }
extern "C" int psx_rewind_enabled(void) { return active() ? 1 : 0; }
extern "C" int psx_rewind_snap_count(void) { return s.count; }
extern "C" int psx_rewind_is_open(void) { return s.open ? 1 : 0; }

// Only marks a capture as due; psx_rewind_poll takes it later, where the CPU state is at hand. The
// counter stands still while the browser is open, in netplay or when blocked, so ticks count
// recorded frames and not elapsed time.
extern "C" void psx_rewind_note_frame(void) {
    if (!active() || s.open || psx_netplay_active() || s.title_blocked) return;
    ++s.frame;
    const bool video = gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active();
    // Video can only shorten the spacing: 15 and 4 give 4, while 1 and 4 stay at 1.
    const uint32_t every = video && s.fmv_interval < s.interval ? s.fmv_interval : s.interval;
    if (s.last_capture < 0 || s.frame - uint32_t(s.last_capture) >= every) s.capture_due = true;
}

extern "C" void psx_rewind_poll(CPUState* cpu, uint32_t hint) {
    if (!active()) return;
    // A pending load goes before a capture, so no snapshot is taken of the state about to be
    // replaced. The tables and messages are finished inside load_step, because nothing after
    // psx_scheduler_resume_at runs.
    if (s.load_pending) {
        const uint32_t resume = load_step(cpu);
        if (resume) psx_scheduler_resume_at(resume);
        return;
    }
    if (s.capture_due && !s.open && !psx_netplay_active() && !s.title_blocked && cpu) capture_step(cpu, hint);
}

extern "C" int psx_rewind_toggle(void) {
    if (!active()) {
        // The OSD font is plain ASCII, and the message must fit a 640-pixel
        // window at 16 pixels a character; the switch is the Rewind feature
        // on the launcher's Mods page.
        osd("Rewind is off - switch it on in Mods", 1800);
        return 0;
    }
    if (psx_netplay_active()) {
        osd("Rewind off during netplay", 1500);
        return 0;
    }
    if (s.title_blocked && !s.open) {
        osd("Rewind is off in this mode", 1500);
        return 0;
    }
    if (s.open) {
        close_browser();
        return 1;
    }
    s.open = true;
    s.anim_dir = 1;
    s.anim_start = 0;
    // All buttons start as held, so one still down from opening the browser must be released
    // before it counts as a press.
    s.prev_left = s.prev_right = s.prev_accept = s.prev_cancel = 1;
    s.repeat_dir = 0;
    if (s.count > 0) s.selection = s.count - 1;
    s.panel_dirty = true;
    osd(s.count > 0 ? "Rewind" : "Rewind (no snaps yet)", 1200);
    return 1;
}

extern "C" int psx_rewind_cancel(void) {
    if (!s.open) return 0;
    close_browser();
    return 1;
}

// Only notes the tick; the load itself waits for psx_rewind_poll. The tick is kept instead of the
// row, since the ring is searched by tick.
extern "C" int psx_rewind_accept(void) {
    if (!s.open || s.count <= 0) return 0;
    s.load_tick = s.ticks[s.selection];
    s.load_pending = true;
    close_browser();
    return 1;
}

extern "C" void psx_rewind_move(int step) {
    if (step != 0 && s.open) move_selection(step);
}

// Turns held buttons into presses and repeats. Cancel beats accept, accept beats movement, and
// left wins if both directions go down together.
extern "C" void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now) {
    if (!s.open) return;
    const bool left_p = left && !s.prev_left, right_p = right && !s.prev_right;
    const bool accept_p = accept && !s.prev_accept, cancel_p = cancel && !s.prev_cancel;
    s.prev_left = left, s.prev_right = right, s.prev_accept = accept, s.prev_cancel = cancel;
    if (cancel_p) {
        close_browser();
    } else if (accept_p) {
        psx_rewind_accept();
    } else if (left_p || right_p) {
        const int dir = left_p ? -1 : 1;
        move_selection(dir);
        s.repeat_dir = dir;
        // The first repeat comes 280 counts of now after the press, the following ones 70 apart.
        s.next_repeat = now + 280;
    } else if (!left && !right) {
        s.repeat_dir = 0;
    } else {
        const int dir = left ? -1 : 1;
        // The signed difference survives a wrap of the clock: with next_repeat 0x10 and now
        // 0xFFFFFFF0 it is -32, so the repeat still waits. The direction must also match the last
        // press.
        if (dir == s.repeat_dir && int32_t(now - s.next_repeat) >= 0) {
            move_selection(dir);
            s.next_repeat = now + 70;
        }
    }
}

extern "C" void psx_rewind_present_tick(uint32_t now) {
    if (s.anim_dir == 0) return;
    // Zero means not yet started, so a clock reading of 0 is stored as 1.
    if (s.anim_start == 0) s.anim_start = now ? now : 1;
    float p = float(uint32_t(now - s.anim_start)) / 180.0f;
    if (p > 1) p = 1;
    // Eases out, fast and then slow: halfway through the 180 counts e is 0.75, so slide is 0.75
    // when opening and 0.25 when closing.
    const float e = 1 - (1 - p) * (1 - p);
    s.slide = s.anim_dir > 0 ? e : 1 - e;
    if ((s.anim_dir > 0 && s.slide >= 0.999f) || (s.anim_dir < 0 && s.slide <= 0.001f)) {
        s.slide = s.anim_dir > 0 ? 1.0f : 0.0f;
        s.anim_dir = 0;
        s.anim_start = 0;
    }
}

extern "C" int psx_rewind_needs_present(void) { return s.anim_dir != 0 || s.slide > 0.01f || s.open; }
extern "C" float psx_rewind_slide(void) { return s.slide; }

extern "C" void psx_rewind_cadence(uint32_t* interval, uint32_t* fmv_interval, uint32_t* depth) {
    // Called for its effect: it settles the settings, so the values are right even before
    // psx_rewind_configure.
    wanted();
    if (interval) *interval = s.interval;
    if (fmv_interval) *fmv_interval = s.fmv_interval;
    if (depth) *depth = s.depth;
}

// The view carries pointers to the live tables, not copies, so it must not be kept across a
// configure or shutdown.
extern "C" void psx_rewind_view(PsxRewindView* out) {
    if (!out) return;
    *out = PsxRewindView{s.open, s.count, s.selection, s.panel_dirty, s.slide, s.ticks, s.thumbs};
}

extern "C" void psx_rewind_panel_clean(void) { s.panel_dirty = false; }
