// Head and eye poses as GTE-style views and transforms. The guest's y and z
// axes point the other way from OpenXR's, hence S = diag(1, -1, -1) around
// every rotation.
#include <cmath>
#include <initializer_list>

#include "psx_openxr.h"

namespace {

using Mat = double[9];

// Quaternion to rotation matrix (row-major); false for a non-finite or badly
// scaled quaternion.
bool matrix(const double q[4], Mat m) {
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(q[i])) return false;
    const double n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // Checked before the division, so an all-zero quaternion is refused here. Moderate drift from
    // unit length is accepted and normalised away.
    if (n < 0.5 || n > 1.5) return false;
    const double s = 1.0 / std::sqrt(n);
    const double x = q[0] * s, y = q[1] * s, z = q[2] * s, w = q[3] * s;
    m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y - z * w), m[2] = 2 * (x * z + y * w);
    m[3] = 2 * (x * y + z * w), m[4] = 1 - 2 * (x * x + z * z), m[5] = 2 * (y * z - x * w);
    m[6] = 2 * (x * z - y * w), m[7] = 2 * (y * z + x * w), m[8] = 1 - 2 * (x * x + y * y);
    return true;
}

// S * (P^T * Q) * S and S * P^T * (qp - pp) * u: the relative rotation and
// translation of pose q seen from pose p.
bool relative(const VrPose* p, const VrPose* q, double u, double r[9], double t[3]) {
    Mat P, Q;
    if (!p || !q || !matrix(p->q, P) || !matrix(q->q, Q)) return false;
    if (!std::isfinite(u) || u < 1 || u > 65536) return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(p->p[i]) || !std::isfinite(q->p[i])) return false;
    const double S[3] = {1, -1, -1};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = 0;
            // Indexing P by k * 3 + i reads it transposed, which for a rotation is its inverse.
            for (int k = 0; k < 3; ++k) v += P[k * 3 + i] * Q[k * 3 + j];
            // The signs cancel unless exactly one of i and j is 0, so only r[1], r[2], r[3] and
            // r[6] change sign.
            r[i * 3 + j] = S[i] * v * S[j];
        }
    const double d[3] = {q->p[0] - p->p[0], q->p[1] - p->p[1], q->p[2] - p->p[2]};
    for (int i = 0; i < 3; ++i) {
        double v = 0;
        for (int k = 0; k < 3; ++k) v += P[k * 3 + i] * d[k];
        // u converts pose distance to guest units: with an unrotated p and u 1000, a q that is 0.1
        // higher gives t[1] = -100.
        t[i] = S[i] * v * u;
        if (std::fabs(t[i]) > 65536) return false;
    }
    return true;
}

// Halves go away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
int32_t round_away(double v) { return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

}  // namespace

extern "C" int vr_pose_to_view(const VrPose* a, const VrPose* b, const double fov[4], double u, uint32_t width,
                               uint32_t height, OpenXrView* out) {
    if (!out || !fov || width < 1 || width > 1024 || height < 1 || height > 512) return 0;
    // 1.56 is just short of a quarter turn (about 1.571 radians), where the tangent grows without
    // bound.
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(fov[i]) || std::fabs(fov[i]) >= 1.56) return 0;
    const double tl = std::tan(fov[0]), tr = std::tan(fov[1]), tu = std::tan(fov[2]), td = std::tan(fov[3]);
    if (tr - tl <= 0.05 || tu - td <= 0.05) return 0;
    double r[9], t[3];
    if (!relative(a, b, u, r, t)) return 0;
    const double fx = width / (tr - tl), fy = height / (tu - td);
    // Offset of the projection centre from the middle of the picture. For width 320, tangents -1
    // and 1 give fx 160 and cx 0; -1.5 and 1 give fx 128 and cx 32.
    const double cx = -tl * fx - width / 2.0, cy = tu * fy - height / 2.0;
    // The limit keeps the 16.16 values below within an int32_t: 32767 * 65536 is 2147418112.
    for (double v : {fx, fy, cx, cy})
        if (!std::isfinite(v) || std::fabs(v) > 32767) return 0;
    OpenXrView v{};
    v.size = sizeof(OpenXrView);
    // In the fixed-point copy 4096 stands for 1.0; the unrounded value is kept beside it.
    for (int i = 0; i < 9; ++i) v.rotation_q12[i] = round_away(4096.0 * r[i]), v.rotation[i] = r[i];
    for (int i = 0; i < 3; ++i) v.translation[i] = round_away(t[i]), v.translation_f[i] = t[i];
    v.filled = 1, v.reserved = 0, v.projection_filled = 1;
    const double proj[4] = {fx, fy, cx, cy};
    for (int i = 0; i < 4; ++i) v.projection_q16[i] = round_away(65536.0 * proj[i]);
    *out = v;
    return 1;
}

extern "C" int vr_pose_to_transform(const VrPose* a, const VrPose* b, double u, double rotation[9],
                                    double translation[3]) {
    if (!rotation || !translation) return 0;
    double r[9], t[3];
    // The poses go in the opposite order from vr_pose_to_view, giving a seen from b. Results go to
    // locals first, so a failed call leaves the caller's arrays untouched.
    if (!relative(b, a, u, r, t)) return 0;
    for (int i = 0; i < 9; ++i) rotation[i] = r[i];
    for (int i = 0; i < 3; ++i) translation[i] = t[i];
    return 1;
}
