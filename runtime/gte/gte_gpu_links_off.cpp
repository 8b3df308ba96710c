// The GPU's widescreen unit and renderers answer "off" until they exist.
// Weak, so the widescreen unit's definitions win once it links; it then
// removes this file.
#include "psx_gte_controls.h"
#include "psx_gte_links.h"
#include "psx_pgxp.h"

namespace {
int s_texture_correction = 0;
}

extern "C" {

__attribute__((weak)) int gpu_pgxp_rederive_enable(void) {
  return pgxp_set_enabled(s_texture_correction || gte_geometry_correction_enabled());
}

__attribute__((weak)) int gpu_texture_correction_set(int on) {
  s_texture_correction = on != 0;
  return gpu_pgxp_rederive_enable();
}

__attribute__((weak)) int gpu_render_projective_enabled(void) { return 0; }
__attribute__((weak)) int gpu_ws_precise_nclip_enabled(void) { return 0; }
__attribute__((weak)) int gpu_ws_present_native_43(void) { return 0; }
__attribute__((weak)) void gpu_ws_note_gte_sxy(int, int) {}
__attribute__((weak)) void psx_ws_note_gte_project(uint32_t) {}

}  // extern "C"
