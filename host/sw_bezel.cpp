/*
 * Keeps one artwork in memory and uploads it as a texture at the first draw that needs it, so
 * setting the artwork requires no renderer. Later draws reuse the texture until new artwork is set
 * or another renderer is passed, when the kept bytes are uploaded again.
 */
#include "host/sw_bezel.h"

namespace {

struct Bezel {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
};
Bezel s_bezel;

}  // namespace

void sw_bezel_set(std::vector<uint8_t> rgba, int width, int height) {
    if (s_bezel.texture) host_sdl_destroy_texture(s_bezel.texture);
    s_bezel = Bezel{};
    // Artwork with too few bytes for its size leaves the bezel empty, with width 0, which the draw
    // takes as none: 2 by 2 needs 16 bytes.
    if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) return;
    s_bezel.rgba = std::move(rgba);
    s_bezel.width = width, s_bezel.height = height;
}

void sw_bezel_draw(SDL_Renderer* renderer, const HostRect& dst) {
    Bezel& b = s_bezel;
    if (!renderer || b.width <= 0) return;
    int LW = 0, LH = 0;
    host_sdl_renderer_logical_size(renderer, &LW, &LH);
    if (LW <= 0 || LH <= 0) host_sdl_renderer_output_size(renderer, &LW, &LH);
    if (dst.x <= 0 && dst.y <= 0 && dst.w >= LW && dst.h >= LH) return;  // the picture covers it
    if (b.renderer != renderer) b.texture = nullptr;  // the texture went with its renderer
    if (!b.texture) {
        b.texture = host_sdl_create_picture_texture(renderer, b.width, b.height, true);
        b.renderer = renderer;
        if (!b.texture) return;
        host_sdl_texture_upload(b.texture, HostRect{0, 0, b.width, b.height},
                                reinterpret_cast<const uint32_t*>(b.rgba.data()), b.width * 4);
    }
    const HostRect whole{0, 0, LW, LH};
    host_sdl_render_copy(renderer, b.texture, nullptr, &whole);
}
