// Once per emulated frame: frame-level GPU state, interrupt 0 and the host
// frame callback (deferred to a safe point while netplay is active).
#include "gpu/gpu_internal.h"
#include "gpu/gpu_services.h"

namespace gpu {
int32_t g_doff_min_last, g_doff_max_last, g_doff_cnt_last;
}

extern "C" void (*g_psx_mod_vblank)(void) = nullptr;

using namespace gpu;

namespace {
GpuVblankCallback vblank_callback;
// A flag, not a count: several ticks armed before a flush collapse into one callback.
uint8_t s_present_pending;
uint8_t s_flushing_present;
}  // namespace

void gpu_set_vblank_callback(GpuVblankCallback fn) { vblank_callback = fn; }

void gpu_vblank_tick(void) {
    r.lcf ^= 1;
    gpu_timeline_note(1, int(r.lcf), 0);
    if (r.vertical_interlace) r.interlace_field = r.lcf ^ 1;
    // Tested before the decrement, so a hold of 2, if not renewed, skips this tick and the next,
    // and the third clears the flag.
    r.d24_present_skip = r.d24_present_hold > 0;
    if (r.d24_present_hold > 0) --r.d24_present_hold;
    // A frame whose count is zero leaves the last published range in place.
    if (g_doff_cnt_this) {
        g_doff_min_last = g_doff_min_this, g_doff_max_last = g_doff_max_this, g_doff_cnt_last = g_doff_cnt_this;
    }
    g_doff_min_this = 0x7FFFFFFF, g_doff_max_this = int32_t(0x80000001), g_doff_cnt_this = 0;
    // A changed size ages out both sides at once; a 0 by 0 trace counts as no size. This precedes
    // the ageing, so a side flagged this frame still ends at 0.
    if ((split_trace_this.w || split_trace_this.h) &&
        (split_trace_this.w != split_recent_display_w || split_trace_this.h != split_recent_display_h)) {
        split_recent_left_age = split_recent_right_age = 255;
        split_recent_display_w = split_trace_this.w, split_recent_display_h = split_trace_this.h;
    }
    // Ages stop at 255 instead of wrapping to 0, which would read as just seen.
    auto age = [](uint8_t& a, uint8_t flag) {
        if (flag)
            a = 0;
        else if (a != 255)
            ++a;
    };
    age(split_recent_left_age, split_trace_this.left);
    age(split_recent_right_age, split_trace_this.right);
    split_trace_this = {};
    gpustat_poll_count = 0;
    if (g_psx_mod_vblank) g_psx_mod_vblank();
    psx_irq_raise(0, 0);
    if (!vblank_callback) return;
    if (!psx_netplay_active())
        vblank_callback();
    else
        gpu_vblank_arm_deferred_present();
}

void gpu_vblank_arm_deferred_present(void) {
    if (!s_present_pending) s_present_pending = 1;
}

void gpu_vblank_clear_deferred_present(void) { s_present_pending = 0, s_flushing_present = 0; }

// Leaves a pending present armed, so a later flush can still deliver it.
void gpu_vblank_release_present_flush_guard(void) { s_flushing_present = 0; }

void gpu_vblank_flush_present(void) {
    // These early returns keep the pending flag, so the present is retried at the next flush.
    if (s_flushing_present || !s_present_pending || psx_get_in_exception()) return;
    if (psx_netplay_active() && sio_hold_present_for_card()) return;
    // The netplay safe-point exclusions only matter with a netplay library,
    // which this build does not have.
    s_flushing_present = 1;
    while (s_present_pending) {
        // Cleared before the callback, so a present armed during it survives and gets another pass
        // of the loop.
        s_present_pending = 0;
        if (vblank_callback) vblank_callback();
    }
    s_flushing_present = 0;
}
