// Neighbours of the GTE outside the GPU that do not exist yet: no netplay,
// no overlay shadow diff. Weak, so the real definitions win once they link.
#include "psx_gte_links.h"

// The host's frame counter, when the GPU's VBlank work is linked.
extern "C" uint64_t g_gpu_frame_counter __attribute__((weak));

extern "C" {

__attribute__((weak)) int psx_overlay_shadow_diff_active(void) { return 0; }
uint32_t gte_host_frame_count(void) { return &g_gpu_frame_counter ? (uint32_t)g_gpu_frame_counter : 0; }

}  // extern "C"
