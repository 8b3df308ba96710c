#include "host/sw_scanlines.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One column of black, a texel for each window row of the picture, whose
// alpha is that row's darkening.
struct Mask {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int rows = 0, lines = 0, scale = 0;
    float strength = -1;
};
Mask s_mask;

}  // namespace

double scanline_factor(int row, int rows, int lines, int scale, float strength) {
    if (rows <= 0 || lines <= 0) return 1.0;
    // The OpenGL present samples the picture from half a texel inside its
    // edges (half a texel of the internal scale's) and takes the beam's
    // phase from that coordinate: the same here, row by row.
    const double inset = scale >= 2 ? 0.5 / scale : 0.5;
    const double t = (row + 0.5) / rows;
    const double v = inset + (lines - 2.0 * inset) * t;
    const double phase = v - std::floor(v);
    const double beam = std::sin(3.14159265 * phase);
    const double gate = std::clamp(double(rows) / lines - 1.0, 0.0, 1.0);
    return 1.0 - double(std::clamp(strength, 0.0f, 1.0f)) * gate * (1.0 - beam);
}

void sw_scanlines_draw(SDL_Renderer* renderer, const HostRect& dst, int lines, int scale, float strength) {
    if (!renderer || lines <= 0 || dst.w <= 0 || dst.h <= 0 || strength <= 0) return;
    int OW = 0, OH = 0, LW = 0, LH = 0;
    host_sdl_renderer_output_size(renderer, &OW, &OH);
    host_sdl_renderer_logical_size(renderer, &LW, &LH);
    if (OW <= 0 || OH <= 0) return;
    const double f = LW > 0 && LH > 0 ? std::min(double(OW) / LW, double(OH) / LH) : 1.0;
    // The window rows the picture covers.
    const int rows = std::max(1, int(std::lround(dst.h * f)));
    if (rows <= lines) return;  // a row or less a line: no effect, as under OpenGL
    Mask& m = s_mask;
    if (m.renderer != renderer) m = Mask{};  // the texture went with its renderer
    if (!m.texture || m.rows != rows || m.lines != lines || m.scale != scale || m.strength != strength) {
        if (m.texture) host_sdl_destroy_texture(m.texture);
        m.texture = host_sdl_create_streaming_texture(renderer, 1, rows, false);
        m.renderer = renderer;
        if (!m.texture) return;
        host_sdl_texture_set_blend(m.texture, true);
        std::vector<uint32_t> column(static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            const double dark = 1.0 - scanline_factor(r, rows, lines, scale, strength);
            column[size_t(r)] = uint32_t(std::lround(255.0 * std::clamp(dark, 0.0, 1.0))) << 24;
        }
        host_sdl_texture_upload(m.texture, HostRect{0, 0, 1, rows}, column.data(), 4);
        m.rows = rows, m.lines = lines, m.scale = scale, m.strength = strength;
    }
    const HostRect src{0, 0, 1, rows};
    host_sdl_render_copy(renderer, m.texture, &src, &dst);
}
