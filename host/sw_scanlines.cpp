#include "host/sw_scanlines.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One column of black whose alpha is the darkening, rows_per_line rows for
// each source line, stretched over the picture.
struct Mask {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int lines = 0, rows_per_line = 0;
    float darkness = -1;
};
Mask s_mask;

}  // namespace

void sw_scanlines_draw(SDL_Renderer* renderer, const HostRect& dst, int lines, float strength) {
    if (!renderer || lines <= 0 || dst.w <= 0 || dst.h <= 0) return;
    int OW = 0, OH = 0, LW = 0, LH = 0;
    host_sdl_renderer_output_size(renderer, &OW, &OH);
    host_sdl_renderer_logical_size(renderer, &LW, &LH);
    if (OW <= 0 || OH <= 0) return;
    const double f = LW > 0 && LH > 0 ? std::min(double(OW) / LW, double(OH) / LH) : 1.0;
    // Window pixels per source line.
    const double band = double(dst.h) * f / lines;
    const float darkness = std::clamp(strength, 0.0f, 1.0f) * float(std::clamp(band - 1.0, 0.0, 1.0));
    if (darkness <= 0) return;
    const int rows = std::clamp(int(band + 0.5), 2, 8);
    Mask& m = s_mask;
    if (m.renderer != renderer) m = Mask{};  // the texture went with its renderer
    if (!m.texture || m.lines != lines || m.rows_per_line != rows || m.darkness != darkness) {
        if (m.texture) host_sdl_destroy_texture(m.texture);
        m.texture = host_sdl_create_streaming_texture(renderer, 1, lines * rows, false);
        m.renderer = renderer;
        if (!m.texture) return;
        host_sdl_texture_set_blend(m.texture, true);
        std::vector<uint32_t> column(size_t(lines) * size_t(rows));
        for (int r = 0; r < rows; ++r) {
            // Two rows a line sample the beam symmetrically, which darkens
            // both alike: a flat, darker picture. The beam's row and the gap
            // below it then.
            const double beam = rows == 2 ? (r == 0 ? 1.0 : 0.0) : std::sin(3.14159265 * (r + 0.5) / rows);
            const uint32_t alpha = uint32_t(std::lround(255.0 * darkness * (1.0 - beam)));
            for (int l = 0; l < lines; ++l) column[size_t(l) * size_t(rows) + size_t(r)] = alpha << 24;
        }
        host_sdl_texture_upload(m.texture, HostRect{0, 0, 1, lines * rows}, column.data(), 4);
        m.lines = lines, m.rows_per_line = rows, m.darkness = darkness;
    }
    const HostRect src{0, 0, 1, lines * rows};
    host_sdl_render_copy(renderer, m.texture, &src, &dst);
}
