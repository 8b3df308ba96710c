// The render passes' side of the frame pipeline trace: the session reset of
// the trace and the stages a mod times itself inside a traced stereo eye.
#include "platform/host_clock.h"
#include "psx_frame_trace.h"
#include "render_pass/rp_internal.h"

namespace rp {

int g_trace_eye = -1;

namespace {
bool s_stage_open[FRAME_TRACE_STAGES];
uint64_t s_stage_t0[FRAME_TRACE_STAGES];

uint64_t trace_clock_ms() { return uint64_t(psx_host_mono_ms()); }
}  // namespace

void trace_stages_clear() {
    for (bool& o : s_stage_open) o = false;
}

// perf_ticks() counts nanoseconds.
uint64_t trace_ticks_to_us(uint64_t ticks) { return ticks / 1000; }

void trace_session_reset() {
    g_trace_eye = -1;
    trace_stages_clear();
    psx_frame_trace_configure_from_env();
    psx_frame_trace_set_clock(trace_clock_ms);
    psx_frame_trace_reset();
}

}  // namespace rp

using namespace rp;

extern "C" void psx_mod_frame_trace_note(const char* text) {
    psx_frame_trace_note(text);
    psx_frame_trace_flag(FRAME_TRACE_SCENE);
}

extern "C" void psx_mod_frame_trace_stage_begin(int index) {
    if (g_trace_eye < 0 || index < 0 || index >= FRAME_TRACE_STAGES) return;
    s_stage_open[index] = true;
    s_stage_t0[index] = perf_ticks();
}

extern "C" void psx_mod_frame_trace_stage_end(int index) {
    if (g_trace_eye < 0 || index < 0 || index >= FRAME_TRACE_STAGES || !s_stage_open[index]) return;
    s_stage_open[index] = false;
    psx_frame_trace_add(unsigned(index), trace_ticks_to_us(perf_ticks() - s_stage_t0[index]));
}
