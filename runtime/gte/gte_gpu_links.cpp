// The table of GPU answers the GTE asks for. Without a GPU the picture is
// 4:3, nothing is projective, and precise geometry follows geometry
// correction alone.
#include "gte/gte_gpu_link.h"

#include "psx_gte_controls.h"
#include "psx_gte_links.h"
#include "psx_pgxp.h"

namespace {
PsxGteGpuLinks s_links{};
}

extern "C" void gte_set_gpu_links(const PsxGteGpuLinks* links) { s_links = links ? *links : PsxGteGpuLinks{}; }

int gte_link_rederive_pgxp() {
  if (s_links.pgxp_rederive_enable) return s_links.pgxp_rederive_enable();
  return pgxp_set_enabled(gte_geometry_correction_enabled());
}

int gte_link_texture_correction_set(int on) {
  if (s_links.texture_correction_set) return s_links.texture_correction_set(on);
  return gte_link_rederive_pgxp();
}

int gte_link_render_projective() { return s_links.render_projective_enabled ? s_links.render_projective_enabled() : 0; }
int gte_link_precise_nclip() { return s_links.precise_nclip_enabled ? s_links.precise_nclip_enabled() : 0; }
int gte_link_native_43() { return s_links.present_native_43 ? s_links.present_native_43() : 0; }

void gte_link_note_sxy(int sx, int sy) {
  if (s_links.note_gte_sxy) s_links.note_gte_sxy(sx, sy);
}

void gte_link_note_project(uint32_t count) {
  if (s_links.note_gte_project) s_links.note_gte_project(count);
}
