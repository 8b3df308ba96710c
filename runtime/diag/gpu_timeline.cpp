// The GPU timeline (see psx_gpu_timeline.h). The guest clock and the frame
// counter are read through the sources the core registers.
#include "psx_gpu_timeline.h"

#include <atomic>

#include "psx_crash_sources.h"


namespace {

GpuTimelineEvent s_events[GPU_TIMELINE_RING];
std::atomic<uint64_t> s_total{0};
std::atomic<bool> s_frozen{false};
// The debug server is the ring's only reader: until it starts the ring,
// events are not kept, so a player's run never pages in its 768 KiB.
std::atomic<bool> s_recording{false};

}  // namespace

extern "C" void gpu_timeline_note(int kind, int a, int b) {
    if (s_frozen.load(std::memory_order_relaxed) || !s_recording.load(std::memory_order_relaxed)) return;
    const PsxCrashSources* s = psx_crash_trace_sources();
    const uint64_t n = s_total.load(std::memory_order_relaxed);
    GpuTimelineEvent& e = s_events[n % GPU_TIMELINE_RING];
    e.cycle = s->cycle_count ? *s->cycle_count : 0;
    e.frame = s->frame_count ? uint32_t(*s->frame_count) : 0;
    e.a = uint32_t(a);
    e.b = uint32_t(b);
    e.kind = uint8_t(kind);
    // The slot is written before the total counts it.
    s_total.store(n + 1, std::memory_order_release);
}

extern "C" void gpu_timeline_record(void) { s_recording.store(true); }
extern "C" void gpu_timeline_set_frozen(int on) { s_frozen = on != 0; }
extern "C" uint64_t gpu_timeline_total(void) { return s_total.load(std::memory_order_acquire); }

extern "C" int gpu_timeline_get(uint64_t n, GpuTimelineEvent* out) {
    const uint64_t total = gpu_timeline_total();
    if (!out || n >= total || total - n > GPU_TIMELINE_RING) return 0;
    *out = s_events[n % GPU_TIMELINE_RING];
    return 1;
}

extern "C" const char* gpu_timeline_kind_name(int kind) {
    static const char* const names[] = {"?",       "vblank",       "disp_start",   "draw_area", "ll_start",
                                        "ll_end",  "present",      "present_skip", "disp_capture", "fill"};
    return kind >= 1 && kind <= 9 ? names[kind] : "?";
}
