// Textured triangles: their rasteriser's instantiations, a unit of their own
// (see sw_draw_common.h).
#include "gpu_sw/sw_draw_common.h"

// Runs on whichever thread draws, so settings are read through st(), which on a drawing thread is
// the copy queued with this triangle.
static void draw_textured_triangle_now(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, int clut_x, int clut_y, int texpage) {
    // Both exits clear the one-shot state, so a skipped triangle leaves none of it to the next
    // one.
    if (degenerate(x0, y0, x1, y1, x2, y2)) return clear_one_shot();
    if (st().filter_eff) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        set_tri_uv_limits(xs, ys, us, vs);
    }
    TV v[3] = {tv(x0, y0), tv(x1, y1), tv(x2, y2)};
    const int uu[3] = {u0, u1, u2}, vv[3] = {v0, v1, v2};
    for (int i = 0; i < 3; ++i) {
        v[i].u = float(uu[i]), v[i].v = float(vv[i]);
        // Without valid perspective, q stays as tv left it.
        if (st().persp_valid) v[i].q = st().q[i];
    }
    draw_triangle_all<2>(v, tex_ctx(clut_x, clut_y, texpage, st().raw));
    clear_one_shot();
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, int clut_x, int clut_y, int texpage) {
    // The order must match the lambda below, which captures nothing and unpacks by index: clut_x
    // is a[12], texpage a[14].
    const int32_t a[] = {x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage};
    const TextureSource tex{texpage, clut_x, clut_y};
    if (queue([](const int32_t* a) {
            draw_textured_triangle_now(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
                                       a[13], a[14]);
        }, a, bbox3(x0, y0, x1, y1, x2, y2), &tex))
        return;
    // Reached only when queue returned false; drawing a queued triangle here too would blend a
    // semi-transparent one twice.
    draw_textured_triangle_now(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
}
