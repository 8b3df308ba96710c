// Rotation arithmetic shared by motion tracking and projection replay.
#pragma once
#include <cstdint>

namespace motion_detail {

constexpr double kPi = 3.14159265358979323846;

int64_t round_away(double v);
// A 4.12 rotation whose rows are unit length and orthogonal within 4 %.
bool orthonormal(const int32_t m[9]);
// The unit quaternion angle between two orthonormal rotations (2 pi when
// exactly one is a reflection); NaN never passes a limit.
double rotation_angle(const int32_t a[9], const int32_t b[9]);
// Blends two rotations at t; false (out = b) when they cannot be blended.
bool blend_rotation(const int32_t a[9], const int32_t b[9], double t, double max_angle, int32_t out[9]);

}  // namespace motion_detail
