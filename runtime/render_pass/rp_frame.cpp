// The frame driver and the rate activation of the mod interface: a mod
// renders the in-between frames of a guest frame as render passes, and
// switches frame interpolation to present them. Both call the host's
// interpolation setters, so they stand apart from the transaction, which
// the renderer's own tests link without a host.
#include <cctype>
#include <cstring>

#include "psx_mod_plugin.h"
#include "psx_render_pass.h"

namespace {

// Whether the last frame fell back to blending real frames (the back end
// refused or disabled passes); an activation forgets it.
int s_fallback = 0;

// The option text as a rate: "display" and anything that is not a whole
// unsigned decimal number (blanks and a sign before it allowed) give 0.
uint32_t rate_from_text(const char* text) {
    if (std::strcmp(text, "display") == 0) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint32_t value = 0;
    const char* digits = p;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) value = value * 10u + uint32_t(*p - '0');
    if (p == digits || *p) return 0;
    return negative ? 0u - value : value;
}

}  // namespace

extern "C" uint32_t psx_mod_render_pass_frame(CPUState* ctx, const PSXModRenderPassFrame* frame,
                                              PsxRenderPassCallback callback, void* user) {
    const int status = psx_mod_render_pass_status();
    const int fallback = status == 2 || status == 3 ? 1 : 0;
    if (fallback != s_fallback) {
        s_fallback = fallback;
        // Refused passes leave the in-between frames to the blender.
        psx_mod_set_frame_interpolation_blend(fallback ? 1u : 2u);
    }
    if (!ctx || !frame || !callback || frame->struct_size < 20 || frame->frames == 0 || frame->w == 0 ||
        frame->h == 0)
        return 0;
    uint32_t phases[16];
    const uint32_t n = psx_mod_render_pass_plan(frame->frames, frame->offset, phases, 16);
    uint32_t done = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const PSXModRenderPassRequest req{16, phases[i], frame->x, frame->y, frame->w, frame->h};
        done += psx_mod_render_pass(ctx, &req, callback, user) ? 1 : 0;
    }
    return done;
}

extern "C" int psx_mod_activate_render_pass_rate(const char* package, const char* feature, const char* option,
                                                 uint32_t flip) {
    uint32_t rate = 0;
    char text[16];
    if (package && feature && option && psx_mod_option_value(package, feature, option, text, sizeof text))
        rate = rate_from_text(text);
    s_fallback = 0;
    if (!psx_mod_set_frame_interpolation_source(1)) return 0;
    if (!psx_mod_set_render_pass_flip(flip)) return 0;
    if (!psx_mod_set_frame_interpolation_blend(2)) return 0;
    return psx_mod_set_frame_interpolation(rate);
}
