// The on-screen display and the host menu image on the SDL 2D present path.
#include <algorithm>
#include <vector>

#include "host/menu/disc_tray.h"
#include "host/menu/osd.h"
#include "host/menu/osd_state.h"
#include "host/sdl/sdl_host.h"
#include "psx_rewind.h"
#include "psx_savestate.h"

namespace {

struct Slot {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
};
enum { TEXT, GAUGE, MENU, REWIND, SLOT_COUNT };
Slot s_slots[SLOT_COUNT];
SDL_Renderer* s_renderer = nullptr;
std::vector<uint32_t> s_text(hosd::kTextMaxW * hosd::kTextMaxH), s_gauge(hosd::kGaugeW * hosd::kGaugeH);

}  // namespace

// Uploads one ARGB image into its texture slot and draws it at (x, y) with
// the given size (the image's size when a size is not positive).
void sdl_blit_argb(SDL_Renderer* renderer, int slot, const uint32_t* pixels, int w, int h, int x, int y, int dw, int dh) {
    if (slot < 0 || slot >= SLOT_COUNT || !pixels || w <= 0 || h <= 0) return;
    Slot& s = s_slots[slot];
    if (!s.texture || s.w != w || s.h != h || renderer != s_renderer) {
        if (s.texture && renderer == s_renderer) host_sdl_destroy_texture(s.texture);
        s.texture = host_sdl_create_streaming_texture(renderer, w, h, false);
        s.w = w, s.h = h;
        if (!s.texture) return;  // undrawn this frame
    }
    host_sdl_texture_upload(s.texture, HostRect{0, 0, w, h}, pixels, w * 4);
    const HostRect src{0, 0, w, h}, dst{x, y, dw > 0 ? dw : w, dh > 0 ? dh : h};
    host_sdl_render_copy(renderer, s.texture, &src, &dst);
}

namespace {

void output_size(SDL_Renderer* renderer, int* W, int* H) {
    host_sdl_renderer_output_size(renderer, W, H);
    if (*W <= 0 || *H <= 0) *W = 640, *H = 480;
}

// The picture's area in drawing units: with a logical size the renderer
// scales it into the letterboxed viewport, so covering the picture means
// covering the logical size, not the window's pixels.
void picture_size(SDL_Renderer* renderer, int* W, int* H) {
    host_sdl_renderer_logical_size(renderer, W, H);
    if (*W <= 0 || *H <= 0) output_size(renderer, W, H);
}

}  // namespace

void host_osd_draw_sdl_messages(SDL_Renderer* renderer) {
    if (!renderer) return;
    if (renderer != s_renderer) {
        for (Slot& s : s_slots) s = Slot{};  // textures of another renderer are gone with it
        s_renderer = renderer;
    }
    // Laid out in the window's pixels, as the OpenGL present lays them out
    // (scale e, margin 8e), whatever logical size the picture is drawn at:
    // the same size on screen under either renderer and at every picture
    // scale. Drawing units are the logical ones, so sizes go through the
    // renderer's scale factor f.
    int OW = 0, OH = 0, W = 0, H = 0;
    output_size(renderer, &OW, &OH);
    picture_size(renderer, &W, &H);
    const double f = std::min(double(OW) / W, double(OH) / H);
    const int e = std::clamp(OH / 480, 1, 8);
    auto units = [f](double px) { return int(px / f + 0.5); };
    const int m = units(8 * e);
    host_osd_fit_window(int(W * f), e);
    int w = 0, h = 0;
    if (host_osd_copy_image(s_text.data(), int(s_text.size()), &w, &h))
        sdl_blit_argb(renderer, TEXT, s_text.data(), w, h, m, m, units(w * e), units(h * e));
    if (host_osd_copy_volume_image(s_gauge.data(), int(s_gauge.size()), &w, &h)) {
        const int gw = units(w * e), gh = units(h * e);
        int x = W - m - gw;
        if (x < 0) x = m;
        int y = (H - gh) / 2;
        if (gh > H) y = m;
        sdl_blit_argb(renderer, GAUGE, s_gauge.data(), w, h, x, y, gw, gh);
    }
    host_osd_present_done();
}

bool host_osd_sdl_menus_shown() {
    uint32_t* picture = nullptr;
    const uint32_t* menu = nullptr;
    int w = 0, h = 0;
    return psx_rewind_overlay_image(&picture, &w, &h) || psx_host_menu_overlay_image(&menu, &w, &h);
}

void host_osd_draw_sdl(SDL_Renderer* renderer) {
    host_osd_draw_sdl_messages(renderer);
    if (!renderer) return;
    int W = 0, H = 0, w = 0, h = 0;
    picture_size(renderer, &W, &H);
    // The rewind strip slides up from the bottom edge; the host menu (the
    // in-game menu or the savestate menu) covers the picture.
    uint32_t* picture = nullptr;
    if (psx_rewind_overlay_image(&picture, &w, &h)) {
        const int dh = h * W / w;
        sdl_blit_argb(renderer, REWIND, picture, w, h, 0, H - int(float(dh) * psx_rewind_slide()), W, dh);
    }
    const uint32_t* menu = nullptr;
    if (psx_host_menu_overlay_image(&menu, &w, &h)) sdl_blit_argb(renderer, MENU, menu, w, h, 0, 0, W, H);
}
