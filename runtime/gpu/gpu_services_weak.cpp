// Stand-ins for services of subsystems that are not part of this build yet.
// Each is weak, so the real definition wins as soon as its library links.
#include "gpu/gpu_services.h"

#define WEAK __attribute__((weak))

extern "C" {
WEAK void event_ring_record_aux(int, int, int) {}
WEAK int sio_hold_present_for_card(void) { return 0; }
WEAK void text_xlate_vram_upload(int, int, int, int) {}
WEAK int32_t g_exec_phase = 0;
WEAK uint32_t g_debug_current_func_addr = 0;
WEAK uint64_t g_gpu_frame_counter = 0;
}
