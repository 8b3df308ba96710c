// Screen-fixed elements and per-view in-between transforms: positions of
// HUD triangles interpolated between two frames, marks of small HUD
// triangles that moved, the transform of each view's camera space to an
// in-between time, and the test whether a triangle moves by itself.
#include <Eigen/Dense>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framegen/fg_camera.h"

namespace {

bool sourced(const FgPrim& p) { return p.source[0] || p.source[1] || p.source[2]; }

// The rotation at fraction t of the view's rotation.
Eigen::Matrix3d partial_rotation(const FgCamView& v, double t) {
    // q[0] is the cosine of half the view's angle, so th is that half angle and s its sine.
    // Scaling th by t scales the whole turn: a 90 degree view at t 0.5 has th 45, uses 22.5 and
    // turns by 45.
    const double w = v.q[0];
    // Clamping guards acos and sqrt against a w that rounding has pushed slightly past 1.
    const double th = std::acos(std::min(std::fabs(w), 1.0)), s = std::sqrt(std::max(1 - w * w, 0.0));
    if (s <= 1e-9) return Eigen::Matrix3d::Identity();
    Eigen::Vector3d a = Eigen::Vector3d(v.q[1], v.q[2], v.q[3]) / s;
    // th comes from |w|, so a negative w needs the axis flipped; q and -q then give the same short
    // turn.
    if (w < 0) a = -a;
    const double sn = std::sin(th * t);
    return Eigen::Quaterniond(std::cos(th * t), a.x() * sn, a.y() * sn, a.z() * sn).toRotationMatrix();
}

// m is written row by row, so a point maps as m * P + tr, the form rp_is_car applies by hand.
void store(const Eigen::Matrix3d& M, const Eigen::Vector3d& T, float m[9], float tr[3]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[3 * r + c] = float(M(r, c));
        tr[r] = float(T[r]);
    }
}

}  // namespace

// Pairs unsourced triangles of A with those of B in list order and writes only pairs that moved.
// The other entries of xs and ys stay as the caller filled them, 3 * A->count floats each.
unsigned fg_hud_lerp(const FgPrimList* A, const FgPrimList* B, double t, float* xs, float* ys, float tol) {
    if (t >= 1 || t <= 0 || !A || !B || !xs || !ys || A->count == 0) return 0;
    uint32_t c = 0;
    for (uint32_t j = 0; j < A->count; ++j) {
        const FgPrim& a = A->prims[j];
        if (sourced(a)) continue;
        int looked = 0;
        // c moves only on a match, so pairs never cross; at most 8 unsourced candidates are tried
        // for each triangle.
        for (uint32_t b = c; b < B->count && looked < 8; ++b) {
            const FgPrim& q = B->prims[b];
            if (sourced(q)) continue;
            ++looked;
            if (q.content_hash != a.content_hash || q.area_hash != a.area_hash) continue;
            bool near = true, moved = false;
            for (int v = 0; v < 3; ++v) {
                const float dx = q.sx[v] - a.sx[v], dy = q.sy[v] - a.sy[v];
                near = near && std::fabs(dx) <= tol && std::fabs(dy) <= tol;
                moved = moved || dx != 0 || dy != 0;
            }
            if (near && moved)
                for (int v = 0; v < 3; ++v) {
                    xs[3 * j + v] = float(a.sx[v] + (q.sx[v] - a.sx[v]) * t);
                    ys[3 * j + v] = float(a.sy[v] + (q.sy[v] - a.sy[v]) * t);
                }
            // Equal hashes end the search even when the pair is too far apart or still, and that
            // candidate is used up.
            c = b + 1;
            break;
        }
    }
    return A->count;
}

// marks needs newer->count bytes. They are cleared first, so a null older list or a failed
// allocation leaves no triangle marked.
void fg_hud_match(const FgPrimList* newer, const FgPrimList* older, float tol, uint8_t* marks) {
    if (!newer || !marks) return;
    std::memset(marks, 0, newer->count);
    if (!older || newer->count == 0) return;
    const size_t n = 3 * size_t(newer->count);
    auto* xs = static_cast<float*>(std::malloc(n * sizeof(float)));
    auto* ys = static_cast<float*>(std::malloc(n * sizeof(float)));
    if (xs && ys) {
        // Prefilled with the triangles' own positions, so after the call below a difference can
        // only mean a matched move: 10 against 12 gives 11 and is marked.
        for (size_t v = 0; v < n; ++v) xs[v] = newer->prims[v / 3].sx[v % 3], ys[v] = newer->prims[v / 3].sy[v % 3];
        fg_hud_lerp(newer, older, 0.5, xs, ys, tol);
        for (uint32_t j = 0; j < newer->count; ++j) {
            const FgPrim& p = newer->prims[j];
            const float w = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
            const float h = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
            if (w > 48 || h > 48) continue;
            for (int v = 0; v < 3; ++v)
                if (xs[3 * j + v] != p.sx[v] || ys[3 * j + v] != p.sy[v]) marks[j] = 1;
        }
    }
    std::free(xs);
    std::free(ys);
}

int fg_view_affine(const FgCamFit* fit, int k, double t, float m[9], float tr[3]) {
    if (!fit || k < 0 || uint32_t(k) >= fit->views || k >= 4) return 0;
    const FgCamView& v = fit->view[k];
    const Eigen::Matrix3d R = Eigen::Quaterniond(v.q[0], v.q[1], v.q[2], v.q[3]).toRotationMatrix();
    const Eigen::Vector3d T(v.t[0], v.t[1], v.t[2]);
    const Eigen::Matrix3d M = partial_rotation(v, t) * R.transpose();
    // Together this computes Rt * R^T * (P - T) + t * T: undo the full motion, then apply its
    // share t. At t = 1 it is the identity, at t = 0 the full inverse.
    store(M, t * T - M * T, m, tr);
    return 1;
}

// Counterpart for points given before the view's motion: the identity at t = 0, the full motion at
// t = 1.
int fg_view_affine_older(const FgCamFit* fit, int k, double t, float m[9], float tr[3]) {
    if (!fit || k < 0 || uint32_t(k) >= fit->views || k >= 4) return 0;
    const FgCamView& v = fit->view[k];
    store(partial_rotation(v, t), t * Eigen::Vector3d(v.t[0], v.t[1], v.t[2]), m, tr);
    return 1;
}

// Returns 1 when all three vertices are objects with a usable view and at least one is off the
// place that camera motion alone would explain.
int rp_is_car(const FgPrim* prims, const FgPlace* verts, const FgCamFit* fit, uint32_t i) {
    if (!prims || !verts) return 0;
    bool moves = false;
    for (int v = 0; v < 3; ++v) {
        const FgPlace& r = verts[3 * i + v];
        float m[9], tr[3];
        // Fraction 0 removes the whole camera motion, so o is comparable with the stored point r.
        // One unusable vertex rejects the triangle, which is why the loop goes on once moves is
        // set.
        if (r.kind != kFgObject || r.view < 0 || !fg_view_affine(fit, r.view, 0, m, tr)) return 0;
        const float* P = prims[i].cam + 3 * v;
        const float o[3] = {m[0] * P[0] + m[1] * P[1] + m[2] * P[2] + tr[0],
                            m[3] * P[0] + m[4] * P[1] + m[5] * P[2] + tr[1],
                            m[6] * P[0] + m[7] * P[1] + m[8] * P[2] + tr[2]};
        const float dx = o[0] - r.x, dy = o[1] - r.y, dz = o[2] - r.z;
        // Tolerance grows with depth: at P[2] = 99 a vertex must be off by more than 4 units.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) > 0.04f * (std::fabs(P[2]) + 1)) moves = true;
    }
    return moves ? 1 : 0;
}
