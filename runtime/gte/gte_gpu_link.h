// The GTE's calls into the GPU's widescreen unit, through the table the
// GPU installs (psx_gte_links.h).
#pragma once
#include <cstdint>

int gte_link_rederive_pgxp();
int gte_link_texture_correction_set(int on);
int gte_link_render_projective();
int gte_link_precise_nclip();
int gte_link_native_43();
void gte_link_note_sxy(int sx, int sy);
void gte_link_note_project(uint32_t count);
