// Placement of the second frame's vertices at an in-between phase: camera
// vertices follow the partial camera motion, objects their own path,
// neighbours take the motion of the placed edges or triangles around them,
// and shared corners are welded so seams stay closed.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "framegen/fg_camera.h"

namespace {

// Open-addressed sums keyed by a quantised position.
struct QuantTable {
    // n == 0 marks a free slot, so a caller of at() must raise n or the entry can be taken by
    // another key.
    struct Entry {
        int32_t qx, qy;
        double sx, sy;
        uint32_t n;
    };
    std::vector<Entry> e;
    uint32_t mask = 0;
    explicit QuantTable(size_t entries) {
        // A power of two lets mask replace a modulo, and at least half the slots stay free so
        // probing ends. 100 entries give 256 slots and mask 255. No more distinct keys than
        // entries may be inserted.
        size_t size = 64;
        while (size < 2 * entries) size <<= 1;
        e.assign(size, Entry{0, 0, 0, 0, 0});
        mask = uint32_t(size - 1);
    }
    // Linear probing from the hashed slot to the key or the first free slot. The table never
    // grows, so returned references stay valid.
    Entry& at(int32_t qx, int32_t qy) {
        uint32_t slot = (uint32_t(qx) * 0x466F45Du ^ uint32_t(qy) * 0x127409Fu) & mask;
        while (e[slot].n && (e[slot].qx != qx || e[slot].qy != qy)) slot = (slot + 1) & mask;
        Entry& r = e[slot];
        if (!r.n) r.qx = qx, r.qy = qy;
        return r;
    }
};

bool moving(uint8_t kind) { return kind == kFgCamera || kind == kFgObject; }

// Gives neighbour vertices lying along a moving edge the motion interpolated at that point, and
// flags them in filled. Only moving vertices serve as edge ends, so results never feed into other
// results.
void edge_projection(const FgPrimList* L, const FgPlace* place, std::vector<float>& dx, std::vector<float>& dy,
                     std::vector<uint8_t>& filled) {
    const uint32_t nv = 3 * L->count;
    auto vx = [&](uint32_t v) { return L->prims[v / 3].sx[v % 3]; };
    auto vy = [&](uint32_t v) { return L->prims[v / 3].sy[v % 3]; };
    int cx0 = 1 << 30, cy0 = 1 << 30, cx1 = -(1 << 30), cy1 = -(1 << 30);
    for (uint32_t v = 0; v < nv; ++v) {
        const int cx = int(std::floor(vx(v) / 16)), cy = int(std::floor(vy(v) / 16));
        cx0 = std::min(cx0, cx), cy0 = std::min(cy0, cy), cx1 = std::max(cx1, cx), cy1 = std::max(cy1, cy);
    }
    // Limits the grid to 193 by 193 cells of 16 units however far vertices stray; those outside
    // are not binned and stay unfilled here.
    cx0 = std::max(cx0, -64), cy0 = std::max(cy0, -64), cx1 = std::min(cx1, 128), cy1 = std::min(cy1, 128);
    if (cx0 > cx1 || cy0 > cy1) return;
    const int gw = cx1 - cx0 + 1, gh = cy1 - cy0 + 1;
    // Each cell is a linked list: head holds its last vertex, next the one before it, and -1 ends
    // the chain.
    std::vector<int32_t> head(size_t(gw) * gh, -1), next(nv, -1);
    for (uint32_t v = 0; v < nv; ++v) {
        if (place[v].kind != kFgNeighbour) continue;
        const int cx = int(std::floor(vx(v) / 16)), cy = int(std::floor(vy(v) / 16));
        if (cx < cx0 || cx > cx1 || cy < cy0 || cy > cy1) continue;
        const size_t c = size_t(cy - cy0) * gw + (cx - cx0);
        next[v] = head[c];
        head[c] = int32_t(v);
    }
    // Starting at 0.75 makes this the largest accepted distance from an edge; afterwards only a
    // strictly nearer edge replaces the motion.
    std::vector<float> best(nv, 0.75f);
    for (uint32_t i = 0; i < L->count; ++i)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = 3 * i + k, b = 3 * i + (k + 1) % 3;
            if (!moving(place[a].kind) || !moving(place[b].kind)) continue;
            const double ex = double(vx(b)) - vx(a), ey = double(vy(b)) - vy(a);
            const double len2 = ex * ex + ey * ey;
            // Nearly zero-length edges have no usable direction, and len2 is a divisor below.
            if (len2 < 1) continue;
            int bx0 = int(std::floor(std::min(vx(a), vx(b)) / 16)), bx1 = int(std::floor(std::max(vx(a), vx(b)) / 16));
            int by0 = int(std::floor(std::min(vy(a), vy(b)) / 16)), by1 = int(std::floor(std::max(vy(a), vy(b)) / 16));
            bx0 = std::max(bx0, cx0), by0 = std::max(by0, cy0), bx1 = std::min(bx1, cx1), by1 = std::min(by1, cy1);
            if (bx0 > bx1 || by0 > by1) continue;
            // Bounds the work per edge: a box of 64 by 64 cells is still scanned, 65 by 64 is
            // skipped.
            if (int64_t(bx1 - bx0 + 1) * (by1 - by0 + 1) > 4096) continue;
            for (int cy = by0; cy <= by1; ++cy)
                for (int cx = bx0; cx <= bx1; ++cx)
                    for (int32_t p = head[size_t(cy - cy0) * gw + (cx - cx0)]; p >= 0; p = next[p]) {
                        const double px = double(vx(p)) - vx(a), py = double(vy(p)) - vy(a);
                        const double s = (px * ex + py * ey) / len2;
                        // s is the position along the edge, ends excluded. Written as a negation
                        // so that NaN is rejected too, as in the distance test below.
                        if (!(s > 0 && s < 1)) continue;
                        const double d = std::hypot(px - s * ex, py - s * ey);
                        if (!(d < best[p])) continue;
                        best[p] = float(d);
                        // With motions 2 at a and 6 at b, a vertex at s = 0.25 gets 3.
                        dx[p] = float(dx[a] + (dx[b] - dx[a]) * s);
                        dy[p] = float(dy[a] + (dy[b] - dy[a]) * s);
                        filled[p] = 1;
                    }
        }
}

}  // namespace

// Works on displacements dx, dy and adds them to the captured positions only at the end. The order
// matters: moving vertices, then neighbours that borrow from them, then the weld. gaps holds 16
// floats, four sides for each of four views.
void fg_cam_place(const FgPrimList* L, FgCamFit* F, const FgPlace* place, double t, float* px, float* py,
                  float* gaps) {
    if (gaps) std::memset(gaps, 0, sizeof(float) * 16);
    if (!L || !px || !py) return;
    const uint32_t nv = 3 * L->count;
    // Captured positions go in first, so every later early return still leaves valid output.
    for (uint32_t v = 0; v < nv; ++v) px[v] = L->prims[v / 3].sx[v % 3], py[v] = L->prims[v / 3].sy[v % 3];
    if (!F || t >= 1 || !F->ok || !place) return;
    t = std::max(t, 0.0);

    // R and T hold the full motion of each view, Rt the rotation at t. They have four slots, so a
    // placed vertex's view must be below 4 and below F->views.
    Eigen::Matrix3d R[4], Rt[4];
    Eigen::Vector3d T[4];
    for (uint32_t g = 0; g < F->views && g < 4; ++g) {
        const FgCamView& v = F->view[g];
        R[g] = Eigen::Quaterniond(v.q[0], v.q[1], v.q[2], v.q[3]).toRotationMatrix();
        T[g] = Eigen::Vector3d(v.t[0], v.t[1], v.t[2]);
        const double aw = std::min(std::fabs(v.q[0]), 1.0);
        // Same half-angle split as partial_rotation in fg_hud.cpp, so camera vertices agree with
        // fg_view_affine.
        const double a = std::acos(aw), s = std::sqrt(std::max(1 - aw * aw, 0.0));
        if (s > 1e-9) {
            Eigen::Vector3d u = Eigen::Vector3d(v.q[1], v.q[2], v.q[3]) / s;
            if (v.q[0] < 0) u = -u;
            const double sn = std::sin(a * t);
            Rt[g] = Eigen::Quaterniond(std::cos(a * t), u.x() * sn, u.y() * sn, u.z() * sn).toRotationMatrix();
        } else {
            Rt[g].setIdentity();
        }
    }

    std::vector<float> dx, dy;
    std::vector<uint8_t> filled;
    try {
        dx.assign(nv, 0.f);
        dy.assign(nv, 0.f);
        filled.assign(nv, 0);
    } catch (const std::bad_alloc&) {
        return;  // positions stay as captured
    }
    uint32_t clamped = 0, guessed = 0;
    bool any_neighbour = false;
    for (uint32_t v = 0; v < nv; ++v) {
        const FgPlace& r = place[v];
        any_neighbour |= r.kind == kFgNeighbour;
        if (!moving(r.kind) || r.view < 0) continue;
        const FgPrim& p = L->prims[v / 3];
        const int k = v % 3;
        const Eigen::Vector3d P(p.cam[3 * k], p.cam[3 * k + 1], p.cam[3 * k + 2]);
        const double H = p.h[k];
        Eigen::Vector3d Pt;
        if (r.kind == kFgCamera) {
            // Back to the first frame's camera space, then forward by the share t. With no
            // rotation, T.z = 10 and P.z = 110, Pa.z is 100 and Pt.z at t = 0.5 is 105.
            const Eigen::Vector3d Pa = R[r.view].transpose() * (P - T[r.view]);
            Pt = Rt[r.view] * Pa + t * T[r.view];
        } else {
            const Eigen::Vector3d O(r.x, r.y, r.z);
            // Straight line from the stored point at t = 0 to the current one at t = 1.
            Pt = O + (P - O) * t;
        }
        // Points this close to or behind the camera cannot be projected sensibly and keep zero
        // displacement.
        if (P.z() < 1) continue;
        // Keeps the division below from blowing up when the in-between point nears the camera: P.z
        // = 200 gives a floor of 50, P.z = 40 gives 16.
        const double zmin = std::max(0.25 * P.z(), 16.0);
        if (Pt.z() < zmin) {
            clamped++;
            Pt.z() = zmin;
        }
        // Taking the difference of two projections cancels the screen centre, so it need not be
        // known.
        dx[v] = float(Pt.x() * H / Pt.z() - P.x() * H / P.z());
        dy[v] = float(Pt.y() * H / Pt.z() - P.y() * H / P.z());
    }

    if (any_neighbour) {
        try {
            // Runs first because a position on an edge is more exact than the triangle average
            // used below for vertices left unfilled.
            edge_projection(L, place, dx, dy, filled);
        } catch (const std::bad_alloc&) {
            std::fill(filled.begin(), filled.end(), 0);
        }
        try {
            size_t n3 = 0;
            for (uint32_t v = 0; v < nv; ++v) n3 += place[v].kind == kFgNeighbour;
            QuantTable table(n3);
            std::vector<uint32_t> waiting;
            for (uint32_t i = 0; i < L->count; ++i) {
                double sx = 0, sy = 0;
                int n = 0;
                for (int k = 0; k < 3; ++k) {
                    const uint32_t v = 3 * i + k;
                    if (moving(place[v].kind) && !std::isnan(dx[v])) sx += dx[v], sy += dy[v], ++n;
                }
                if (!n) continue;
                // Mean motion of the triangle's moving corners, offered to its unfilled neighbour
                // corners.
                const double ax = sx / n, ay = sy / n;
                double spread = 0;
                for (int k = 0; k < 3; ++k) {
                    const uint32_t v = 3 * i + k;
                    if (moving(place[v].kind) && !std::isnan(dx[v]))
                        spread = std::max(spread, (dx[v] - ax) * (dx[v] - ax) + (dy[v] - ay) * (dy[v] - ay));
                }
                for (int k = 0; k < 3; ++k) {
                    const uint32_t v = 3 * i + k;
                    if (place[v].kind != kFgNeighbour || filled[v]) continue;
                    // Keys are positions in sixteenths, so neighbour corners of several triangles
                    // at one spot pool their offers.
                    auto& e = table.at(int32_t(lrintf(16 * px[v])), int32_t(lrintf(16 * py[v])));
                    e.sx += ax, e.sy += ay, e.n++;
                    waiting.push_back(v);
                    // spread is a squared distance: motions 0 and 3 have mean 1.5 and spread 2.25,
                    // so the mean counts as a guess.
                    if (spread > 1) guessed++;
                }
            }
            // A second pass, since a sum is complete only after all triangles were seen. Each
            // waiting vertex added to its entry, so n is at least 1.
            for (uint32_t v : waiting) {
                auto& e = table.at(int32_t(lrintf(16 * px[v])), int32_t(lrintf(16 * py[v])));
                dx[v] = float(e.sx / e.n);
                dy[v] = float(e.sy / e.n);
            }
        } catch (const std::bad_alloc&) {
        }
    }

    // Weld: corners shared by triangles of one view move together.
    try {
        QuantTable table(nv);
        auto key = [&](uint32_t v) {
            // The view goes into the top byte of the x key, so corners of different views at one
            // spot are not welded. px and py must still hold captured positions here.
            return std::pair<int32_t, int32_t>(int32_t(uint32_t(lrintf(16 * px[v])) ^ (uint32_t(place[v].view) << 24)),
                                               int32_t(lrintf(16 * py[v])));
        };
        for (uint32_t v = 0; v < nv; ++v) {
            // Unchanged vertices neither move nor hold back the corners they touch.
            if (place[v].kind == kFgUnchanged) continue;
            const auto k = key(v);
            auto& e = table.at(k.first, k.second);
            e.sx += dx[v], e.sy += dy[v], e.n++;
        }
        for (uint32_t v = 0; v < nv; ++v) {
            if (place[v].kind == kFgUnchanged) continue;
            const auto k = key(v);
            auto& e = table.at(k.first, k.second);
            // Corners with displacements 2.0 and 2.2 both end at 2.1, which closes the seam.
            dx[v] = float(e.sx / e.n);
            dy[v] = float(e.sy / e.n);
        }
    } catch (const std::bad_alloc&) {
    }
    F->clamped = clamped;
    F->guessed = guessed;

    if (F->mode != 0) {
        // Reprojection leaves small views (HUD insets) where they are.
        double largest = 0, area[4] = {};
        for (uint32_t g = 0; g < F->views && g < 4; ++g) {
            // area is left, top, right, bottom. Beside a 640 by 480 view the limit is 46080, so a
            // 200 by 150 view stays still.
            area[g] = double(F->view[g].area[2] - F->view[g].area[0]) * (F->view[g].area[3] - F->view[g].area[1]);
            largest = std::max(largest, area[g]);
        }
        for (uint32_t v = 0; v < nv; ++v)
            if (place[v].view >= 0 && area[place[v].view] < 0.15 * largest) dx[v] = dy[v] = 0;
    }
    for (uint32_t v = 0; v < nv; ++v) {
        const float x = px[v], y = py[v];
        px[v] += dx[v];
        py[v] += dy[v];
        if (!gaps || place[v].view < 0 || place[v].kind == kFgUnchanged || std::isnan(dx[v])) continue;
        const float* a = F->view[place[v].view].area;
        float* gp = gaps + 4 * place[v].view;
        // A vertex within 1 of the view's border that moves inward uncovers a strip; the widest is
        // kept per side. From x = 0 on a border at 0, a move of 3 gives 3, while outward moves
        // leave 0.
        if (x <= a[0] + 1) gp[0] = std::max(gp[0], x + dx[v] - a[0]);
        if (y <= a[1] + 1) gp[1] = std::max(gp[1], y + dy[v] - a[1]);
        if (x >= a[2] - 1) gp[2] = std::max(gp[2], a[2] - (x + dx[v]));
        if (y >= a[3] - 1) gp[3] = std::max(gp[3], a[3] - (y + dy[v]));
    }
}
