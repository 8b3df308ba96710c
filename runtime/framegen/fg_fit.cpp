// The camera fit. Vector and matrix work goes through Eigen; the 4 x 4
// eigenvector of the orientation fit is found by our own cyclic Jacobi
// sweep, whose visiting order and stopping rule fix which eigenvector wins
// when eigenvalues tie (a degenerate point set), so fits repeat exactly.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "framegen/fg_camera.h"

namespace {

// Estimates, for up to four views, the rigid motion that carries the older frame's camera-space
// points onto the newer frame's, then labels each newer vertex by how it moves. Each view collects
// and sorts its sourced points, pairs them by source identity, searches random triples for the
// motion with most inliers and refits it on those. Only a view that passes the limits on inliers,
// turn and shift gets its vertices labelled. A last pass over the triangles passes labels to
// undecided corners and counts the kinds. The sort order matters throughout, as pairing and
// labelling both search by it.
bool src_less(const FgSourcePoint& a, const FgSourcePoint& b) {
    if (a.id != b.id) return a.id < b.id;
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

// Like the sort order, this ignores h, so points that differ only in h collapse into one.
bool same_point(const FgSourcePoint& a, const FgSourcePoint& b) {
    return a.id == b.id && a.x == b.x && a.y == b.y && a.z == b.z;
}

// The unique source points of one view, in (identity, X, Y, Z) order.
void gather(const FgPrimList* list, uint32_t area_hash, std::vector<FgSourcePoint>& out) {
    out.clear();
    for (uint32_t i = 0; list && i < list->count; ++i) {
        const FgPrim& p = list->prims[i];
        if (p.area_hash != area_hash) continue;
        for (int v = 0; v < 3; ++v)
            if (p.source[v]) out.push_back({p.source[v], p.cam[3 * v], p.cam[3 * v + 1], p.cam[3 * v + 2], p.h[v]});
    }
    // std::unique removes adjacent duplicates only, so the sort has to come first; the binary
    // searches in fit_view and classify_view rely on the same order.
    std::sort(out.begin(), out.end(), src_less);
    out.erase(std::unique(out.begin(), out.end(), same_point), out.end());
}

// Cyclic Jacobi on a symmetric 4 x 4 matrix; V collects the eigenvectors.
void jacobi4(Eigen::Matrix4d& N, Eigen::Matrix4d& V) {
    V.setIdentity();
    for (int sweep = 0; sweep < 50; ++sweep) {
        double off = 0;
        for (int p = 0; p < 3; ++p)
            for (int q = p + 1; q < 4; ++q) off += N(p, q) * N(p, q);
        // Stops when the squared off-diagonal entries sum to almost nothing; a matrix that is
        // already diagonal leaves V as the identity.
        if (off < 1e-30) break;
        for (int p = 0; p < 3; ++p)
            for (int q = p + 1; q < 4; ++q) {
                const double apq = N(p, q);
                // An entry this small needs no rotation, and dividing by it could overflow theta.
                if (std::fabs(apq) < 1e-300) continue;
                const double theta = (N(q, q) - N(p, p)) / (2 * apq);
                const double sign = theta < 0 ? -1.0 : 1.0;
                // This is the smaller of the two possible tangents, at most 1 in size, so a
                // rotation turns by 45 degrees at most. For diagonal entries 2 and 2 with apq = 1,
                // theta is 0, t is 1, and the diagonal becomes 1 and 3.
                const double t = sign / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                Eigen::Matrix4d P = Eigen::Matrix4d::Identity();
                P(p, p) = c;
                P(q, q) = c;
                P(p, q) = s;
                P(q, p) = -s;
                N = P.transpose() * N * P;
                // The rotation makes this entry zero up to rounding; writing the exact zero keeps
                // the residue out of later rotations.
                N(p, q) = N(q, p) = 0;
                // Applying the same rotations to V keeps column i the eigenvector that belongs to
                // N(i, i).
                V = V * P;
            }
    }
}

// a is the older point and b the newer one; w is the newer point's projection distance, and
// b_index its place in ViewWork::b.
struct Pair {
    Eigen::Vector3d a, b;
    double w;
    uint32_t b_index;
};

struct Model {
    Eigen::Quaterniond q{1, 0, 0, 0};
    Eigen::Vector3d t = Eigen::Vector3d::Zero();
};

Model model_of(const double out[7]) {
    Model m;
    m.q = Eigen::Quaterniond(out[0], out[1], out[2], out[3]);
    m.t = Eigen::Vector3d(out[4], out[5], out[6]);
    return m;
}

bool inlier(const Model& m, const Eigen::Matrix3d& R, const Pair& p, double tol) {
    // Turns the pixel tolerance into a camera-space distance at the point's depth: z = 2000, a
    // projection distance of 400 and 2 pixels allow 10 units. The floors of 1 prevent a zero limit
    // at zero depth and a division by zero.
    const double lim = std::max(std::fabs(p.b.z()), 1.0) * tol / std::max(p.w, 1.0);
    return (R * p.a + m.t - p.b).squaredNorm() < lim * lim;
}

bool fit_pairs(const std::vector<Pair>& pairs, const std::vector<uint32_t>& idx, Model& m) {
    // The chosen pairs are copied into flat arrays, read as rows of three, so the index list
    // passed on is simply 0, 1, 2 and so on. On failure m keeps its old value.
    std::vector<double> a(idx.size() * 3), b(idx.size() * 3);
    std::vector<uint32_t> seq(idx.size());
    for (size_t i = 0; i < idx.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            a[3 * i + k] = pairs[idx[i]].a[k];
            b[3 * i + k] = pairs[idx[i]].b[k];
        }
        seq[i] = uint32_t(i);
    }
    double out[7];
    if (!fg_fit_rigid(reinterpret_cast<const double(*)[3]>(a.data()), reinterpret_cast<const double(*)[3]>(b.data()),
                      seq.data(), uint32_t(seq.size()), out))
        return false;
    m = model_of(out);
    return true;
}

double median_depth(const std::vector<FgSourcePoint>& b) {
    if (b.empty()) return 0;
    double zmin = b[0].z, zmax = b[0].z;
    for (const auto& p : b) zmin = std::min(zmin, double(p.z)), zmax = std::max(zmax, double(p.z));
    // Equal depths would make the bin width zero, so the common depth is returned directly.
    if (zmin >= zmax) return zmin;
    uint32_t bins[64] = {};
    // The factor stays just under 64 so that the deepest point falls into bin 63 and not past the
    // array. The result is a bin's centre: for depths from 0 to 640, a median in bin 3 gives 35.
    for (const auto& p : b) bins[int((double(p.z) - zmin) / (zmax - zmin) * 63.999)]++;
    uint32_t c = 0;
    for (int k = 0; k < 64; ++k) {
        c += bins[k];
        if (2ull * c >= b.size()) return zmin + (zmax - zmin) * (k + 0.5) / 64;
    }
    return zmax;
}

// Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence on every host.
uint32_t lcg(uint32_t x) { return 1664525u * x + 1013904223u; }

// in runs parallel to pairs and tells which ones the final motion explains; pairs are in ascending
// order of b_index.
struct ViewWork {
    std::vector<FgSourcePoint> a, b;
    std::vector<Pair> pairs;
    std::vector<uint8_t> in;
};

// Fits one view; fills its record and, on success, `work` for the vertex
// classification.
bool fit_view(const FgPrimList* A, const FgPrimList* B, const FgCamParams& P, FgCamView& v, ViewWork& w) {
    gather(A, v.area_hash, w.a);
    gather(B, v.area_hash, w.b);
    v.sources = uint32_t(w.b.size());
    // Pair each newer point with the unambiguous nearest older point of the
    // same source.
    w.pairs.clear();
    for (uint32_t i = 0; i < w.b.size(); ++i) {
        const FgSourcePoint& q = w.b[i];
        // Finds the start of the older points with this identity; the loop then walks that run for
        // the nearest and second nearest.
        auto it = std::lower_bound(w.a.begin(), w.a.end(), q.id,
                                   [](const FgSourcePoint& p, uint32_t id) { return p.id < id; });
        const FgSourcePoint* nearest = nullptr;
        float best = 0, second = 0;
        bool have_second = false;
        for (; it != w.a.end() && it->id == q.id; ++it) {
            const float dx = it->x - q.x, dy = it->y - q.y, dz = it->z - q.z;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (!nearest || d < best) {
                if (nearest) second = best, have_second = true;
                nearest = &*it;
                best = d;
            } else if (!have_second || d < second) {
                second = d;
                have_second = true;
            }
        }
        // A sole candidate is accepted at any distance. Otherwise the nearest must be at most half
        // as far as the runner-up: distances 3 and 10 pair up, 3 and 5 do not.
        if (nearest && (!have_second || best <= 0.5f * second))
            w.pairs.push_back({Eigen::Vector3d(nearest->x, nearest->y, nearest->z), Eigen::Vector3d(q.x, q.y, q.z),
                               double(q.h), i});
    }
    const uint32_t n = uint32_t(w.pairs.size());
    v.pairs = n;
    if (n < P.min_count) {
        v.reason = "few pairs";
        return false;
    }
    if (P.iterations <= 0) {
        v.reason = "no consistent camera";
        return false;
    }
    const double tol = P.tolerance;
    Model best_model;
    uint32_t best_in = 0;
    // Seeding from the pair count makes the draws repeatable for the same input.
    uint32_t seed = n ^ 0x9E3779B9u;
    std::vector<uint32_t> tri(3);
    for (int it = 0; it < P.iterations; ++it) {
        const uint32_t s1 = lcg(seed), s2 = lcg(s1), s3 = lcg(s2);
        seed = s3;
        // The low bits of a generator with a power-of-two modulus repeat in short cycles, so they
        // are shifted out before the modulo.
        const uint32_t i1 = (s1 >> 8) % n, i2 = (s2 >> 8) % n, i3 = (s3 >> 8) % n;
        // A repeated index would leave fewer than three points to fix the rotation; such a draw
        // still uses up an iteration.
        if (i1 == i2 || i1 == i3 || i2 == i3) continue;
        tri = {i1, i2, i3};
        Model m;
        if (!fit_pairs(w.pairs, tri, m)) continue;
        const Eigen::Matrix3d R = m.q.toRotationMatrix();
        uint32_t count = 0;
        for (const Pair& p : w.pairs) count += inlier(m, R, p, tol);
        // The strict comparison keeps the earliest of equally good motions.
        if (count > best_in) best_in = count, best_model = m;
    }
    if (best_in < 3) {
        v.reason = "no consistent camera";
        return false;
    }
    Model cur = best_model;
    std::vector<uint32_t> idx;
    // Two rounds refit the motion on all its current inliers, which averages out the noise of the
    // original three points. A round with fewer than three inliers or a failed fit keeps the
    // previous motion.
    for (int round = 0; round < 2; ++round) {
        const Eigen::Matrix3d R = cur.q.toRotationMatrix();
        idx.clear();
        for (uint32_t j = 0; j < n; ++j)
            if (inlier(cur, R, w.pairs[j], tol)) idx.push_back(j);
        Model m;
        if (idx.size() >= 3 && fit_pairs(w.pairs, idx, m)) cur = m;
    }
    const Eigen::Matrix3d R = cur.q.toRotationMatrix();
    // The flags are computed afresh because the refit has changed the motion since the search
    // counted its inliers.
    w.in.assign(n, 0);
    uint32_t inliers = 0;
    for (uint32_t j = 0; j < n; ++j) inliers += (w.in[j] = inlier(cur, R, w.pairs[j], tol));
    v.inliers = inliers;
    v.q[0] = cur.q.w(), v.q[1] = cur.q.x(), v.q[2] = cur.q.y(), v.q[3] = cur.q.z();
    for (int k = 0; k < 3; ++k) v.t[k] = cur.t[k];

    // The rotation angle follows from the quaternion's w: 0.9962 means about 10 degrees. The cap
    // at 1 keeps rounding from pushing acos outside its domain.
    const double turn = 2 * std::acos(std::min(std::fabs(v.q[0]), 1.0));
    const double median = median_depth(w.b);
    // With 200 pairs and a share of 0.5, 90 inliers are rejected because 100 are needed. The
    // view's motion and inlier count are already filled in at this point, so they remain readable
    // after a rejection.
    if (float(n) * P.min_inlier_share > float(inliers) || inliers < P.min_count) {
        v.reason = "few inliers";
        return false;
    }
    if (turn > P.max_turn) {
        v.reason = "camera turned too far";
        return false;
    }
    // The allowed shift scales with the scene: a median depth of 3000 and a share of 0.5 allow
    // 1500 units. A median of 0 or less skips this test.
    if (median > 0 && cur.t.norm() > median * P.max_shift) {
        v.reason = "camera moved too far";
        return false;
    }
    v.ok = 1;
    return true;
}

// Marks the second list's vertices of a fitted view as camera or object
// vertices.
void classify_view(const FgPrimList* B, const FgCamParams& P, int g, const FgCamView& v, const ViewWork& w,
                   FgPlace* place) {
    // The pairs follow the newer points' order, so they can be searched.
    for (uint32_t i = 0; i < B->count; ++i) {
        const FgPrim& p = B->prims[i];
        if (p.area_hash != v.area_hash) continue;
        for (int k = 0; k < 3; ++k) {
            if (!p.source[k]) continue;
            FgPlace& r = place[3 * i + k];
            // A sourced vertex counts as moving with the camera until its pair shows otherwise,
            // including one for which no pair was found.
            r.kind = kFgCamera;
            r.view = int8_t(g);
            // The h of 0 is harmless, as neither the order nor the equality test looks at it.
            const FgSourcePoint key{p.source[k], p.cam[3 * k], p.cam[3 * k + 1], p.cam[3 * k + 2], 0};
            auto it = std::lower_bound(w.pairs.begin(), w.pairs.end(), key, [&](const Pair& a, const FgSourcePoint& b) {
                return src_less(w.b[a.b_index], b);
            });
            if (it == w.pairs.end() || !same_point(w.b[it->b_index], key)) {
                r.matched = 0;
                continue;
            }
            r.matched = 1;
            const size_t j = size_t(it - w.pairs.begin());
            if (w.in[j]) continue;
            const Eigen::Vector3f d = (it->a - it->b).cast<float>();
            // An outlier becomes an object vertex only if its move is plausible for its depth: z =
            // 2000 and a tolerance of 0.1 allow just under 201 units. A larger move is left as
            // camera, with matched still 1.
            if (d.norm() < std::fabs(key.z) * P.object_tolerance + 1) {
                r.kind = kFgObject;
                r.x = float(it->a.x());
                r.y = float(it->a.y());
                r.z = float(it->a.z());
            }
        }
    }
}

}  // namespace

// Centres both point sets, builds a symmetric 4 x 4 matrix from their covariance and takes the
// eigenvector of its largest eigenvalue as the rotation quaternion. A single pair gives a zero
// matrix, hence the identity rotation and the translation b - a.
bool fg_fit_rigid(const double (*a)[3], const double (*b)[3], const uint32_t* idx, uint32_t n, double out[7]) {
    if (n == 0) return false;
    Eigen::Vector3d ca = Eigen::Vector3d::Zero(), cb = Eigen::Vector3d::Zero();
    for (uint32_t i = 0; i < n; ++i) {
        ca += Eigen::Vector3d(a[idx[i]][0], a[idx[i]][1], a[idx[i]][2]);
        cb += Eigen::Vector3d(b[idx[i]][0], b[idx[i]][1], b[idx[i]][2]);
    }
    ca /= double(n);
    cb /= double(n);
    Eigen::Matrix3d S = Eigen::Matrix3d::Zero();
    for (uint32_t i = 0; i < n; ++i) {
        const Eigen::Vector3d pa = Eigen::Vector3d(a[idx[i]][0], a[idx[i]][1], a[idx[i]][2]) - ca;
        const Eigen::Vector3d pb = Eigen::Vector3d(b[idx[i]][0], b[idx[i]][1], b[idx[i]][2]) - cb;
        S += pa * pb.transpose();
    }
    const double tr = S.trace();
    Eigen::Matrix4d N;
    N(0, 0) = tr;
    N(0, 1) = N(1, 0) = S(1, 2) - S(2, 1);
    N(0, 2) = N(2, 0) = S(2, 0) - S(0, 2);
    N(0, 3) = N(3, 0) = S(0, 1) - S(1, 0);
    N.bottomRightCorner<3, 3>() = S + S.transpose() - tr * Eigen::Matrix3d::Identity();
    Eigen::Matrix4d V;
    jacobi4(N, V);
    int k = 0;
    // Equal eigenvalues resolve to the lowest column, which keeps degenerate fits repeatable.
    for (int i = 1; i < 4; ++i)
        if (N(i, i) > N(k, k)) k = i;
    Eigen::Vector4d q = V.col(k);
    const double len = q.norm();
    // Written as a negation so that a NaN length is rejected as well.
    if (!(len > 0)) return false;
    q /= len;
    // q and -q are the same rotation; choosing w >= 0 gives each one a single form.
    if (q[0] < 0) q = -q;
    const Eigen::Quaterniond quat(q[0], q[1], q[2], q[3]);
    // The translation has to take the rotated older centroid onto the newer one, so it can be
    // computed only once the rotation is known.
    const Eigen::Vector3d t = cb - quat.toRotationMatrix() * ca;
    for (int i = 0; i < 4; ++i) out[i] = q[i];
    for (int i = 0; i < 3; ++i) out[4 + i] = t[i];
    return true;
}

bool fg_cam_fit(const FgPrimList* A, const FgPrimList* B, const FgCamParams* params, FgCamFit* F, FgPlace* place) {
    if (!F) return false;
    FgCamParams P;
    if (params) P = *params;
    else fg_cam_defaults(&P);
    *F = FgCamFit{};
    F->mode = P.mode;
    F->prims = B ? B->count : 0;
    if (!B || B->count == 0) {
        F->reason = "no projections";
        return false;
    }
    // place must hold three entries per triangle of B. They are reset before any view is examined,
    // so the early returns below leave every vertex unchanged; an empty B returns above without
    // touching place.
    for (uint32_t i = 0; i < 3 * B->count; ++i) place[i] = FgPlace{kFgUnchanged, -1, 0, 0, 0, 0};

    uint32_t view_tris[4] = {};
    uint32_t nviews = 0;
    for (uint32_t i = 0; i < B->count; ++i) {
        const FgPrim& p = B->prims[i];
        if (!(p.source[0] || p.source[1] || p.source[2])) continue;
        uint32_t g = 0;
        while (g < nviews && F->view[g].area_hash != p.area_hash) ++g;
        if (g == nviews) {
            // A fifth distinct drawing area among sourced triangles abandons the whole fit, not
            // just that view.
            if (nviews == 4) {
                F->reason = "too many views";
                return false;
            }
            F->view[nviews++].area_hash = p.area_hash;
        }
        view_tris[g]++;
    }
    if (nviews == 0) {
        F->reason = "no projections";
        return false;
    }
    F->views = nviews;
    bool overall = true;
    for (uint32_t g = 0; g < nviews; ++g) {
        FgCamView& v = F->view[g];
        for (uint32_t i = 0; i < B->count; ++i)
            if (B->prims[i].area_hash == v.area_hash) {
                for (int k = 0; k < 4; ++k) v.area[k] = B->prims[i].area[k];
                break;
            }
        ViewWork w;
        bool ok = false;
        try {
            ok = fit_view(A, B, P, v, w);
            if (ok) classify_view(B, P, int(g), v, w, place);
        } catch (const std::bad_alloc&) {
            v.reason = "out of memory";
            ok = false;
        }
        if (!ok) {
            v.ok = 0;
            // A small view that fails is ignored; its vertices stay put.
            if (view_tris[g] >= P.min_count) {
                overall = false;
                // Keeps the reason of the first view that counted as a failure.
                if (!F->reason) F->reason = v.reason;
            }
        }
    }
    F->ok = overall;
    if (!overall) {
        bool any_ok = false;
        for (uint32_t g = 0; g < nviews; ++g) any_ok |= F->view[g].ok != 0;
        if (P.partial && any_ok) {
            for (uint32_t i = 0; i < 3 * B->count; ++i)
                if (place[i].view >= 0 && !F->view[place[i].view].ok) place[i].kind = kFgUnchanged, place[i].view = -1;
            F->ok = 1;
        } else {
            // Views that did fit have already labelled their vertices, so those labels are
            // withdrawn before reporting failure.
            for (uint32_t i = 0; i < 3 * B->count; ++i) place[i].kind = kFgUnchanged;
            return false;
        }
    }
    for (uint32_t i = 0; i < B->count; ++i) {
        FgPlace* r = place + 3 * i;
        const FgPrim& p = B->prims[i];
        // Beside an object vertex, a corner without a pair is more likely part of that object than
        // of the scenery, so it stops following the camera by itself.
        if (r[0].kind == kFgObject || r[1].kind == kFgObject || r[2].kind == kFgObject)
            for (int k = 0; k < 3; ++k)
                if (r[k].kind == kFgCamera && !r[k].matched) r[k].kind = kFgNeighbour;
        const int placed = (r[0].kind != 0) + (r[1].kind != 0) + (r[2].kind != 0);
        if (placed == 1 || placed == 2) {
            // Unsourced corners of a partly placed triangle borrow the view of its last corner
            // that has one: if only corner 0 is placed, in view 1, corners 1 and 2 become
            // neighbours in view 1. A sourced corner that stayed unchanged is left alone.
            const int8_t fallback = r[2].view >= 0 ? r[2].view : (r[1].view >= 0 ? r[1].view : r[0].view);
            for (int k = 0; k < 3; ++k)
                if (r[k].kind == kFgUnchanged && !p.source[k]) r[k].kind = kFgNeighbour, r[k].view = fallback;
        }
    }
    // Counted after the relabelling above, so the four totals describe the final kinds and sum to
    // three per triangle.
    for (uint32_t i = 0; i < 3 * B->count; ++i) {
        switch (place[i].kind) {
        case kFgCamera: F->place_camera++; break;
        case kFgObject: F->place_object++; break;
        case kFgNeighbour: F->place_neighbour++; break;
        default: F->place_unchanged++; break;
        }
    }
    return true;
}
