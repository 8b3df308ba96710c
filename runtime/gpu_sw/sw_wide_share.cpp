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

// The reference picture and the wide surface: pixels and row lengths.
struct Pair {
    const uint16_t* ref;
    uint16_t* wide;
    int ref_w, wide_w;
};

Pair pair() {
    const int s = st().scale;
    if (st().shadow) return {st().shadow, wd().surf[wd().cur], st().shadow_w, s * wd().W};
    return {st().vram, wd().surf[wd().cur], 1024, wd().W};
}

}  // namespace

WideShare wide_share_begin(int x0, int y0, int x1, int y1, int shift) {
    WideShare w{};
    if (wd().cur < 0) return w;
    const Target ref = st().shadow ? shadow_target() : vram_target(), wt = wide_target();
    if (!ref.px || !wt.px || ref.cy1 != wt.cy1 || ref.cy2 != wt.cy2 || ref.height != wt.height) return w;
    if (x0 < std::max(ref.cx1, 0) || x1 > std::min(ref.cx2, ref.width - 1)) return w;
    if (x0 + shift < std::max(wt.cx1, 0) || x1 + shift > std::min(wt.cx2, wt.width - 1)) return w;
    y0 = std::max({y0, ref.cy1, 0}), y1 = std::min({y1, ref.cy2, ref.height - 1});
    const size_t bytes = size_t(x1 - x0 + 1) * 2;
    for (int y = own_row_from(ref.scale, y0); y <= y1; y = own_row_from(ref.scale, y + 1))
        if (std::memcmp(ref.px + size_t(y) * ref.width + x0, wt.px + size_t(y) * wt.width + x0 + shift, bytes) != 0)
            return w;
    return WideShare{true, x0, y0, x1, y1, shift};
}

void wide_share_finish(const WideShare& w) {
    const Pair p = pair();
    const size_t bytes = size_t(w.x1 - w.x0 + 1) * 2;
    for (int y = own_row_from(st().scale, w.y0); y <= w.y1; y = own_row_from(st().scale, y + 1))
        std::memcpy(p.wide + size_t(y) * p.wide_w + w.x0 + w.shift, p.ref + size_t(y) * p.ref_w + w.x0, bytes);
}

}  // namespace swr
