// What the devices call in subsystems that are not built yet (overlay
// capture, the debug server). Weak, so each owner's own definition
// replaces them when it lands.
#include "dma/peers/capture_peer.h"
#include "dma/peers/debug_peer.h"

extern "C" {
__attribute__((weak)) void overlay_capture_before_dma(uint32_t, uint32_t) {}
__attribute__((weak)) void overlay_capture_on_dma(uint32_t, uint32_t, const void*) {}
__attribute__((weak)) void debug_server_poll(void) {}
}
