// The console's triangle edges: which pixels of each row a triangle covers
// and where a row lies along its short edge. Shared by the software
// rasteriser and the OpenGL back end, which draws the same spans at 1x.
#pragma once
#include <algorithm>
#include <cstdint>

struct SwEdge {
    int64_t slope;
    int xa, ya;
};

inline SwEdge sw_make_edge(int xa, int ya, int xe, int ye) {
    const int64_t dy = ye - ya, dx = xe - xa;
    int64_t bias = dx > 0 ? dy - 1 : (dx < 0 ? -(dy - 1) : 0);
    if (dy <= 0) return {0, xa, ya};
    return {(dx * (int64_t(1) << 32) + bias) / dy, xa, ya};
}

inline int sw_edge_x(const SwEdge& e, int y) {
    return e.xa + int((e.slope * int64_t(y - e.ya) + int64_t(0xFFFFF800)) >> 32);
}

// The edges of a triangle whose vertices are sorted by y (top, middle,
// bottom). For row y: xl on the long edge, xs on the short one, ps the
// position along the short edge (0..1) and whether the row is above the
// middle vertex (short edge top-middle) or not (middle-bottom).
struct SwSpanEdges {
    SwEdge el, e1, e2;
    int yt, ym, yb;
    SwSpanEdges(int x0, int y0, int x1, int y1, int x2, int y2)
        : el(sw_make_edge(x0, y0, x2, y2)), e1(sw_make_edge(x0, y0, x1, y1)), e2(sw_make_edge(x1, y1, x2, y2)),
          yt(y0), ym(y1), yb(y2) {}
    struct Row {
        int xl, xs;
        float ps;
        bool upper;
    };
    Row row(int y) const {
        if (y < ym) return {sw_edge_x(el, y), sw_edge_x(e1, y), float(y - yt) / float(std::max(ym - yt, 1)), true};
        return {sw_edge_x(el, y), sw_edge_x(e2, y), float(y - ym) / float(std::max(yb - ym, 1)), false};
    }
};
