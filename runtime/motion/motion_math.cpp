/*
 * Blends rotations and whole matrices held in 4.12 fixed point, where 4096 stands for 1.0, and
 * moves matrices between guest memory and PSXMotionMatrix. Two orthonormal rotations are turned
 * into quaternions, interpolated along the shorter arc and turned back; other matrices are blended
 * element by element if they are close enough. When neither works the second input is returned
 * unchanged. The functions keep no state, and guest memory is reached only through the
 * psx_mod_read and psx_mod_write calls.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "motion/motion_internal.h"
#include "psx_motion.h"

namespace motion_detail {

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t round_away(double v) { return int64_t(std::round(v)); }

bool orthonormal(const int32_t m[9]) {
    for (int r = 0; r < 3; ++r) {
        const double len = std::sqrt(double(m[3 * r]) * m[3 * r] + double(m[3 * r + 1]) * m[3 * r + 1] +
                                     double(m[3 * r + 2]) * m[3 * r + 2]);
        // 163.84 is 4 % of 4096. The dot product limit below is 4 % of 4096 * 4096, because a
        // product of two 4.12 values carries both scales.
        if (std::fabs(len - 4096.0) > 163.84) return false;
    }
    for (int r = 0; r < 3; ++r)
        for (int s = r + 1; s < 3; ++s) {
            const double dot = double(m[3 * r]) * m[3 * s] + double(m[3 * r + 1]) * m[3 * s + 1] +
                               double(m[3 * r + 2]) * m[3 * s + 2];
            if (std::fabs(dot) > 671088.64) return false;
        }
    return true;
}

namespace {

int64_t det(const int32_t m[9]) {
    const int64_t a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Copies with the third row of each reflection negated; the number of
// reflections.
int proper_pair(const int32_t a[9], const int32_t b[9], int32_t ca[9], int32_t cb[9]) {
    std::memcpy(ca, a, 9 * sizeof(int32_t));
    std::memcpy(cb, b, 9 * sizeof(int32_t));
    int n = 0;
    // A quaternion cannot hold a reflection, and negating one row flips the sign of the
    // determinant. A result of 1 means that the inputs differ in handedness, so no rotation leads
    // from one to the other.
    if (det(a) < 0) {
        for (int k = 6; k < 9; ++k) ca[k] = -ca[k];
        ++n;
    }
    if (det(b) < 0) {
        for (int k = 6; k < 9; ++k) cb[k] = -cb[k];
        ++n;
    }
    return n;
}

void to_quat(const int32_t e[9], double q[4]) {
    double m[9];
    for (int k = 0; k < 9; ++k) m[k] = e[k] / 4096.0;
    const double m00 = m[0], m01 = m[1], m02 = m[2], m10 = m[3], m11 = m[4], m12 = m[5], m20 = m[6], m21 = m[7],
                 m22 = m[8];
    const double trace = m00 + m11 + m22;
    double w, x, y, z;
    // Each branch takes the root for a component that is not small, which keeps the divisor s away
    // from zero. The identity has trace 3, so s = 4 and w = 1; a half turn about x has trace -1,
    // takes the second branch and gives x = 1.
    if (trace > 0) {
        const double s = 2 * std::sqrt(trace + 1);
        w = s / 4, x = (m21 - m12) / s, y = (m02 - m20) / s, z = (m10 - m01) / s;
    } else if (m00 > m11 && m00 > m22) {
        const double s = 2 * std::sqrt(1 + m00 - m11 - m22);
        w = (m21 - m12) / s, x = s / 4, y = (m01 + m10) / s, z = (m02 + m20) / s;
    } else if (m11 > m22) {
        const double s = 2 * std::sqrt(1 + m11 - m00 - m22);
        w = (m02 - m20) / s, x = (m01 + m10) / s, y = s / 4, z = (m12 + m21) / s;
    } else {
        const double s = 2 * std::sqrt(1 + m22 - m00 - m11);
        w = (m10 - m01) / s, x = (m02 + m20) / s, y = (m12 + m21) / s, z = s / 4;
    }
    // The input may be off by 4 %, so the result is scaled back to unit length.
    const double len = std::sqrt(w * w + x * x + y * y + z * z);
    q[0] = w / len, q[1] = x / len, q[2] = y / len, q[3] = z / len;
}

bool close_elements(const int32_t a[9], const int32_t b[9]) {
    for (int k = 0; k < 9; ++k)
        if (std::llabs(int64_t(a[k]) - b[k]) > 4096) return false;
    return true;
}

}  // namespace

// Both inputs must already have passed orthonormal.
double rotation_angle(const int32_t a[9], const int32_t b[9]) {
    int32_t ca[9], cb[9];
    if (proper_pair(a, b, ca, cb) == 1) return 2 * kPi;
    double qa[4], qb[4];
    to_quat(ca, qa);
    to_quat(cb, qb);
    // q and -q are the same rotation; the absolute value picks the smaller angle, so the result is
    // at most pi.
    const double c = std::fabs(qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3]);
    return 2 * std::acos(std::min(c, 1.0));
}

bool blend_rotation(const int32_t a[9], const int32_t b[9], double t, double max_angle, int32_t out[9]) {
    if (orthonormal(a) && orthonormal(b)) {
        int32_t ca[9], cb[9];
        const int reflections = proper_pair(a, b, ca, cb);
        if (reflections != 1) {
            double qa[4], qb[4];
            to_quat(ca, qa);
            to_quat(cb, qb);
            double c = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
            // Flipping one quaternion keeps its rotation but makes the blend take the shorter way
            // round.
            if (c < 0) {
                for (double& v : qb) v = -v;
                c = -c;
            }
            const double theta = std::acos(std::min(c, 1.0));
            // With c not negative, 2 * theta is at most pi, so the default limit used for a
            // max_angle of 0 or less refuses nothing.
            if (!(2 * theta > (max_angle > 0 ? max_angle : kPi))) {
                double wa = 1 - t, wb = t;
                // Near zero the sine quotients lose their meaning, so the plain weights 1 - t and
                // t stay. For theta of 60 degrees and t = 0.5 both weights are 0.5 / 0.866 =
                // 0.577.
                if (theta > 1e-6) {
                    wa = std::sin((1 - t) * theta) / std::sin(theta);
                    wb = std::sin(t * theta) / std::sin(theta);
                }
                const double w = wa * qa[0] + wb * qb[0], x = wa * qa[1] + wb * qb[1], y = wa * qa[2] + wb * qb[2],
                             z = wa * qa[3] + wb * qb[3];
                const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                                     2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                                     2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
                for (int k = 0; k < 9; ++k) out[k] = int32_t(round_away(std::clamp(m[k] * 4096.0, -32768.0, 32767.0)));
                // Undoes the row flip of proper_pair, so two reflections blend into a reflection.
                if (reflections == 2)
                    for (int k = 6; k < 9; ++k) out[k] = -out[k];
                return true;
            }
        }
    } else if (close_elements(a, b)) {
        // Reached only if at least one input is not orthonormal; an orthonormal pair over the
        // angle limit falls through to the copy of b.
        for (int k = 0; k < 9; ++k) out[k] = int32_t(round_away(a[k] + (double(b[k]) - a[k]) * t));
        return true;
    }
    std::memcpy(out, b, 9 * sizeof(int32_t));
    return false;
}

}  // namespace motion_detail

using namespace motion_detail;

extern "C" {

uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c) {
    // This is the 32-bit FNV-1a hash over the twelve bytes, low byte first, so the result is the
    // same on every host and depends on the order of a, b and c.
    uint32_t h = 0x811C9DC5u;
    for (uint32_t w : {a, b, c})
        for (int k = 0; k < 4; ++k) h = (h ^ ((w >> (8 * k)) & 0xFFu)) * 16777619u;
    return h;
}

void psx_motion_read_matrix(uint32_t address, PSXMotionMatrix* out) {
    if (!out) return;
    *out = PSXMotionMatrix{};
    // The nine half-words fill offsets 0 to 17 and the translation starts at 20; 18 and 19 are
    // skipped. The int16_t cast restores the sign: 0xF000 becomes -4096.
    for (int k = 0; k < 9; ++k) out->m[k] = int16_t(psx_mod_read_half(address + 2 * k));
    for (int k = 0; k < 3; ++k) out->t[k] = int32_t(psx_mod_read_word(address + 20 + 4 * k));
}

void psx_motion_write_matrix(uint32_t address, const PSXMotionMatrix* m, int write_rotation) {
    if (!m) return;
    if (write_rotation)
        for (int k = 0; k < 9; ++k) psx_mod_write_half(address + 2 * k, uint16_t(m->m[k]));
    for (int k = 0; k < 3; ++k) psx_mod_write_word(address + 20 + 4 * k, uint32_t(m->t[k]));
}

int psx_motion_blend_matrix(const PSXMotionMatrix* a, const PSXMotionMatrix* b, double t, double max_angle,
                            PSXMotionMatrix* out) {
    if (!a || !b || !out) return 0;
    int32_t ra[9], rb[9], r[9];
    for (int k = 0; k < 9; ++k) ra[k] = a->m[k], rb[k] = b->m[k];
    const bool ok = blend_rotation(ra, rb, t, max_angle, r);
    // Built in a local, so out may be the same object as a or b. If the rotation cannot be
    // blended, the translation also comes whole from b, so the two still belong together.
    PSXMotionMatrix m{};
    for (int k = 0; k < 9; ++k) m.m[k] = int16_t(r[k]);
    for (int k = 0; k < 3; ++k)
        m.t[k] = ok ? int32_t(round_away(a->t[k] + (double(b->t[k]) - a->t[k]) * t)) : b->t[k];
    *out = m;
    return ok ? 1 : 0;
}

}  // extern "C"
