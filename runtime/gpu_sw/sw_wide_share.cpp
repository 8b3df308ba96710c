// The wide surface's copy of a primitive that lies inside the 4:3 columns.
// Drawn into the wide surface it covers the same pixels as in the reference
// picture (VRAM at scale 1, the shadow above), moved by a whole number of
// columns, with the same texels and the same arithmetic; where the two
// pictures agree under the primitive beforehand they agree after it, so its
// new pixels are copied instead of drawn a second time.
#include <algorithm>
#include <cstring>

#include "gpu_sw/sw_internal.h"

namespace swr {

namespace {

Target reference_target() { return st().shadow ? shadow_target() : vram_target(); }

const uint16_t* ref_row(const Target& t, int y) { return t.px + size_t(y) * t.width; }

}  // namespace

WideShare wide_share_begin(int x0, int y0, int x1, int y1, int shift) {
    WideShare w{};
    if (wd().cur < 0) return w;
    const Target ref = reference_target(), wt = wide_target();
    if (!ref.px || !wt.px || ref.cy1 != wt.cy1 || ref.cy2 != wt.cy2 || ref.height != wt.height) return w;
    if (x0 < std::max(ref.cx1, 0) || x1 > std::min(ref.cx2, ref.width - 1)) return w;
    if (x0 + shift < std::max(wt.cx1, 0) || x1 + shift > std::min(wt.cx2, wt.width - 1)) return w;
    y0 = std::max({y0, ref.cy1, 0}), y1 = std::min({y1, ref.cy2, ref.height - 1});
    const size_t bytes = size_t(x1 - x0 + 1) * 2;
    for (int y = own_row_from(ref.scale, y0); y <= y1; y = own_row_from(ref.scale, y + 1))
        if (std::memcmp(ref_row(ref, y) + x0, ref_row(wt, y) + x0 + shift, bytes) != 0) return w;
    return WideShare{true, x0, y0, x1, y1, shift};
}

void wide_share_finish(const WideShare& w) {
    const Target ref = reference_target(), wt = wide_target();
    const size_t bytes = size_t(w.x1 - w.x0 + 1) * 2;
    for (int y = own_row_from(ref.scale, w.y0); y <= w.y1; y = own_row_from(ref.scale, y + 1))
        std::memcpy(wt.px + size_t(y) * wt.width + w.x0 + w.shift, ref_row(ref, y) + w.x0, bytes);
}

}  // namespace swr
