// The frame tick: frame history, display ring and fingerprint rings.
#include <cstdlib>
#include <cstring>
#include <new>

#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_cycles.h"
#include "psx_debug_hooks.h"
#include "psx_frame_count.h"
#include "psx_frame_history.h"
#include "psx_gpu.h"
#include "psx_gpu_timeline.h"
#include "debug_server/trace_rings.h"
#include "gpu_gl/gl_renderer.h"
#include "psx_irq.h"
#include "sio/sio.h"
#include "sio/sio_pad.h"

uint64_t s_history_count = 0;
uint32_t s_snapshot_addrs[SNAPSHOT_SLOTS];
uint8_t s_snapshot_active[SNAPSHOT_SLOTS];

namespace {

constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ull;
FrameHistoryRecord* s_frame_history = nullptr;
FrameFingerprint s_fp_ring[FINGERPRINT_RING];
FrameFingerprint s_fp{0, kFnvBasis, kFnvBasis, 0, 0, kFnvBasis, 0, kFnvBasis, 0, 0, 0};
uint32_t s_fp_head = 0;
uint64_t s_fp_total = 0;
bool s_fp_reset_on_load = false;

// Display ring: the displayed VRAM of the last 64 frames, carved from one
// 64 MiB block made at the first tick that needs it.
DisplayRingEntry s_disp_ring[DISPLAY_RING];
uint16_t* s_disp_ring_px = nullptr;
int s_disp_ring_on = -1;  // -1 not decided

bool display_ring_on() {
    if (s_disp_ring_on < 0) {
        const char* v = std::getenv("PSX_DISPLAY_RING");
        s_disp_ring_on = !(v && v[0] == '0');
    }
    return s_disp_ring_on != 0;
}

void display_ring_tick() {
    if (!display_ring_on() || s_capture_frozen) return;
    if (!s_disp_ring_px) {
        s_disp_ring_px = new (std::nothrow) uint16_t[size_t(DISPLAY_RING) * DISPLAY_RING_PIXELS];
        if (!s_disp_ring_px) return;  // tried again next tick
        for (int i = 0; i < DISPLAY_RING; ++i) s_disp_ring[i].vram = s_disp_ring_px + size_t(i) * DISPLAY_RING_PIXELS;
    }
    DisplayRingEntry& e = s_disp_ring[s_frame_count % DISPLAY_RING];
    e.frame = uint32_t(s_frame_count);
    e.valid = 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.blanked || d.width == 0 || d.height == 0) return;
    gpu_timeline_note(8, int((uint32_t(d.vram_y) << 16) | uint32_t(d.vram_x & 0xFFFF)), 0);
    e.info = d;
    // A 24-bit display is read from the core's VRAM; otherwise the renderer's
    // surface holds the truth, with the core's copy as the fallback. The
    // read-back waits behind the render thread's drawing rather than taking
    // its context (as reading the core's copy would): looking must not
    // change how the frame is rendered.
    if (d.is_24bit || !gl_renderer_fbo_peek_deferred(0, 0, 1024, 512, e.vram)) {
        const uint16_t* core = gpu_get_vram();
        if (core)
            std::memcpy(e.vram, core, DISPLAY_RING_PIXELS * sizeof(uint16_t));
        else
            std::memset(e.vram, 0, DISPLAY_RING_PIXELS * sizeof(uint16_t));
    }
    e.valid = 1;
}

void reset_accumulators() { s_fp = FrameFingerprint{0, kFnvBasis, kFnvBasis, 0, 0, kFnvBasis, 0, kFnvBasis, 0, 0, 0}; }

}  // namespace

extern "C" void frame_history_start(void) {
    // calloc: a large block comes as pages the system zeroes when first
    // written, so a ring the session fills slowly costs nothing up front.
    if (!s_frame_history)
        s_frame_history = static_cast<FrameHistoryRecord*>(std::calloc(FRAME_HISTORY_RING, sizeof(FrameHistoryRecord)));
    std::memset(s_snapshot_addrs, 0, sizeof s_snapshot_addrs);
    std::memset(s_snapshot_active, 0, sizeof s_snapshot_active);
}

extern "C" int debug_server_record_frame(void) {
    const CPUState* cpu = debug_cpu_ptr;
    if (!s_frame_history || !cpu) return 0;
    debug_watchpoints_tick();
    FrameHistoryRecord& r = s_frame_history[s_frame_count % FRAME_HISTORY_RING];
    std::memset(&r, 0, sizeof r);
    r.frame = uint32_t(s_frame_count);
    r.verify_pass = -1;
    std::memcpy(r.gpr, cpu->r, sizeof r.gpr);
    r.hi = cpu->hi;
    r.lo = cpu->lo;
    r.cop0_sr = cpu->cop0[PSX_COP0_SR];
    r.cop0_cause = cpu->cop0[PSX_COP0_CAUSE];
    r.cop0_epc = cpu->cop0[PSX_COP0_EPC];
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    r.disp_x = uint16_t(d.vram_x), r.disp_y = uint16_t(d.vram_y);
    r.disp_w = uint16_t(d.width), r.disp_h = uint16_t(d.height);
    r.disp_disabled = uint8_t(d.blanked ? 1 : 0);
    r.pad_buttons = sio_get_pad_buttons();
    r.sio_stat = sio_peek_stat();
    r.sio_ctrl = sio_peek_ctrl();
    r.total_dispatches = s_frame_count;
    std::strncpy(r.last_func, "(no tracking)", sizeof r.last_func - 1);
    for (int i = 0; i < SNAPSHOT_SLOTS; ++i) {
        r.snapshot_addrs[i] = s_snapshot_addrs[i];
        if (!s_snapshot_active[i] || !s_snapshot_addrs[i]) continue;
        for (int b = 0; b < SNAPSHOT_BYTES; ++b) r.snapshot_bytes[i][b] = uint8_t(psx_read_byte(s_snapshot_addrs[i] + uint32_t(b)));
    }
    display_ring_tick();
    // This tick is the frame's one raise of the counter.
    ++s_frame_count;
    s_history_count = s_frame_count;
    FrameFingerprint& f = s_fp_ring[s_fp_head];
    f = s_fp;
    f.frame = uint32_t(s_frame_count);
    f.cyc = psx_get_cycle_count();
    s_fp_head = (s_fp_head + 1) % FINGERPRINT_RING;
    ++s_fp_total;
    return 1;
}

extern "C" const FrameHistoryRecord* frame_history_get(uint64_t n) {
    if (!s_frame_history || n >= s_history_count || s_history_count - n > FRAME_HISTORY_RING) return nullptr;
    const FrameHistoryRecord& r = s_frame_history[n % FRAME_HISTORY_RING];
    return r.frame == uint32_t(n) ? &r : nullptr;
}

extern "C" const FrameHistoryRecord* frame_history_slot(uint64_t n) {
    return s_frame_history ? &s_frame_history[n % FRAME_HISTORY_RING] : nullptr;
}

extern "C" const DisplayRingEntry* display_ring_get(uint64_t frame) {
    const DisplayRingEntry& e = s_disp_ring[frame % DISPLAY_RING];
    return e.valid && e.frame == uint32_t(frame) && frame < s_frame_count && s_frame_count - frame <= DISPLAY_RING ? &e
                                                                                                               : nullptr;
}

extern "C" int display_ring_allocated(void) { return s_disp_ring_px != nullptr; }

extern "C" int display_ring_span(uint32_t* oldest, uint32_t* newest) {
    int held = 0;
    uint32_t lo = 0, hi = 0;
    for (const DisplayRingEntry& e : s_disp_ring) {
        if (!e.valid) continue;
        if (!held++ || e.frame < lo) lo = e.frame;
        if (e.frame > hi) hi = e.frame;
    }
    if (oldest) *oldest = lo;
    if (newest) *newest = hi;
    return held;
}

extern "C" uint64_t frame_fingerprint_total(void) { return s_fp_total; }

extern "C" const FrameFingerprint* frame_fingerprint_get(uint64_t n) {
    if (n >= s_fp_total || s_fp_total - n > FINGERPRINT_RING) return nullptr;
    return &s_fp_ring[n % FINGERPRINT_RING];
}

extern "C" void frame_fingerprint_reset_on_load(int on) { s_fp_reset_on_load = on != 0; }

extern "C" void debug_server_note_savestate_loaded(void) {
    if (!s_fp_reset_on_load) return;
    s_fp_reset_on_load = false;
    reset_accumulators();
    s_fp_head = 0;
    s_fp_total = 0;
}
