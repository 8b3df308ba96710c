// Neighbours of the GTE outside the GPU: the host's frame counter, weak so
// that programs without the GPU's VBlank work still link.
#include "psx_gte_links.h"

// The host's frame counter, when the GPU's VBlank work is linked.
extern "C" uint64_t g_gpu_frame_counter __attribute__((weak));

extern "C" {

uint32_t gte_host_frame_count(void) { return &g_gpu_frame_counter ? (uint32_t)g_gpu_frame_counter : 0; }

}  // extern "C"
