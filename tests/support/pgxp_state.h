// The PGXP shadows the GTE tests seed and read: the screen-XY FIFO's
// shadows (SXY0..SXYP) and the generation that makes a shadow current.
#pragma once
#include <cstdint>

#include "gte/pgxp_internal.h"

inline uint32_t pgxp_test_generation() { return Kestrune::PGXP::s_gen; }

// Writes the shadow of FIFO entry i (0..3); writing SXY2 mirrors it into
// SXYP, as the FIFO does.
inline int pgxp_test_seed_gte_sxy(uint32_t i, const PGXPValue* v) {
    using namespace Kestrune::PGXP;
    if (i > 3 || !v) return 0;
    s_gte_data[12 + i] = *v;
    if (i == 2) s_gte_data[15] = s_gte_data[14];
    return 1;
}

inline int pgxp_test_get_gte_sxy(uint32_t i, PGXPValue* v) {
    if (i > 3 || !v) return 0;
    *v = Kestrune::PGXP::s_gte_data[12 + i];
    return 1;
}
