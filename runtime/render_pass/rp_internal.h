// Shared by the render-pass files: the checkpoint, and the transaction state
// the stereo pairs read and steer. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_render_pass.h"

struct CPUState;

namespace rp {

// Checkpoint (rp_checkpoint.cpp).
extern const char* g_checkpoint_failure;  // "checkpoint_ram", "checkpoint_dma", "checkpoint_gpu" or null
extern bool g_checkpoint_reused;          // the last save kept the previous full save
extern uint32_t g_checkpoint_ram_bytes;   // RAM bytes the last save copied
int checkpoint_save(CPUState* ctx, int reuse_baseline);
void checkpoint_restore(CPUState* ctx);
uint64_t state_hash(const CPUState* ctx);
int nesting_balanced();
// Describes the nesting values that differ from the saved ones; nonzero when any.
int nesting_describe(int saved_deferral, char* out, size_t size);

// Transaction state shared with the stereo pairs (rp_transaction.cpp).
extern RenderStereoStats g_stereo;
extern uint64_t g_plan_serial;
extern bool g_baseline_ready, g_capture_only, g_capture_pair;
extern RenderPassStats g_stats;
// Kind indices of the back end: 0 render pass, 1 stereo eye, 2 local view.
int kind_type(int kind);
double perf_ms(uint64_t ticks);
uint64_t perf_ticks();
void stereo_session_reset();  // rp_stereo.cpp
// Switches second-eye baseline reuse off for the session (after a mismatch).
void stereo_disable_baseline_reuse();

// Frame trace of stereo eyes (rp_trace.cpp): the eye being traced (-1 none)
// and the mod-timed stages open within it.
extern int g_trace_eye;
void trace_stages_clear();
uint64_t trace_ticks_to_us(uint64_t ticks);
// Resets the trace with the session (environment, clock, ring).
void trace_session_reset();

}  // namespace rp
