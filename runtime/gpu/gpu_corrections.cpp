// The switches through which the host and mods turn on projective
// rendering, native-wide projection correction and texture (perspective)
// correction, and the rule that derives from them whether precise geometry
// (PGXP) runs.
#include <cstdint>

#include "gpu/gpu_corrections.h"
#include "gpu/gpu_renderer.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_ws_internal.h"
#include "psx_cycles.h"
#include "gpu/gpu_ws.h"
#include "gpu_sw/sw_renderer.h"
#include "psx_gte_controls.h"
#include "psx_gte_links.h"
#include "psx_mod_texture_banks.h"
#include "psx_pgxp.h"

namespace {

// Stores the correction switches as 0 or 1 and pushes their combined effect to the PGXP side as
// soon as one changes. Projective rendering takes more than its switch: a PGXP scope has to be
// opened by begin and closed by end, and it counts as enabled only inside an active render pass.
// The GTE reaches these functions through the link table installed at the end.
int render_projective = 0;
int render_scope = 0;
// Holds a live scope only while bit 0 of render_scope is set.
PgxpProjectiveScope render_pgxp_scope;
int nw_projection_correction = 0;
uint64_t nw_projection_vertices = 0;
int texture_correction = 0;

}  // namespace

uint64_t g_texcorr[5];

void gpu_note_native_wide_projection_vertex() { ++nw_projection_vertices; }
int gpu_native_wide_projection_correction_on() { return nw_projection_correction; }

extern "C" {

// Has to run again whenever one of its inputs changes, since PGXP keeps the last value given.
int gpu_pgxp_rederive_enable(void) {
    const bool on = texture_correction || gte_geometry_correction_enabled() || gpu::ws::precise_nclip_cfg;
    return pgxp_set_enabled(on ? 1 : nw_projection_correction);
}

int gpu_texture_correction_set(int on) {
    texture_correction = on != 0;
    return gpu_pgxp_rederive_enable();
}

int gpu_texture_correction_enabled(void) { return texture_correction; }

int gpu_texture_correction_hits(void) { return sw_perspective_triangle_count(); }

void gpu_texture_correction_stats(uint64_t* calls, uint64_t* corrected, uint64_t* off, uint64_t* no_source,
                                  uint64_t* no_depth) {
    uint64_t* outs[5] = {calls, corrected, off, no_source, no_depth};
    for (int i = 0; i < 5; ++i)
        if (outs[i]) *outs[i] = g_texcorr[i];
}

int gpu_render_projective_enabled(void) {
    return g_psx_render_pass_active && render_projective && (render_scope & 1);
}

int gpu_render_projective_begin(void) {
    // With the switch off or the scope already open there is nothing to do, which counts as
    // success; 0 means PGXP refused the scope.
    if (!render_projective || (render_scope & 1)) return 1;
    if (!pgxp_projective_scope_begin(&render_pgxp_scope)) return 0;
    render_scope |= 1;
    return 1;
}

void gpu_render_projective_end(void) {
    // Tests the scope bit and not the switch, so a scope is still closed if the switch went off
    // meanwhile.
    if (!(render_scope & 1)) return;
    pgxp_projective_scope_end(&render_pgxp_scope);
    render_scope &= ~1;
}

void psx_mod_set_render_projective(int on) {
    render_projective = on != 0;
    // Both projection switches need tracking, so the two are combined; passing one alone could
    // stop it for the other.
    pgxp_set_projection_tracking(render_projective || nw_projection_correction);
}

void psx_mod_set_native_wide_projection_correction(int on) {
    nw_projection_correction = on != 0;
    nw_projection_vertices = 0;
    pgxp_set_projection_tracking(render_projective || nw_projection_correction);
    gpu_pgxp_rederive_enable();
}

int gpu_ws_native_wide_projection_correction(uint64_t* count) {
    if (count) *count = nw_projection_vertices;
    return nw_projection_correction;
}

void psx_mod_set_native_wide_near_clip(void) {}

int psx_mod_texture_banks_supported(void) { return gr_backend() == 1 && gl_renderer_texture_banks_supported() ? 1 : 0; }

}  // extern "C"

void gpu_ws_install_gte_links() {
    static const PsxGteGpuLinks links = {gpu_pgxp_rederive_enable, gpu_texture_correction_set,
                                         gpu_render_projective_enabled, gpu_ws_precise_nclip_enabled,
                                         gpu_ws_present_native_43, gpu_ws_note_gte_sxy, psx_ws_note_gte_project};
    gte_set_gpu_links(&links);
}
