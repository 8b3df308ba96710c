// Precise triangles: a GTE-projected mesh moving by half a pixel renders
// its sub-pixel positions into the upscaled picture when geometry
// correction is on, and exactly as the console's integer positions when it
// is off; VRAM itself is the console's picture either way.
#include <vector>

#include "psx_gte_controls.h"
#include "psx_pgxp.h"
#include "tests/runtime/gpu/gpu_guest_runner.h"

namespace {

struct Frame {
    std::vector<uint32_t> lo, hi;  // VRAM picture, 2x picture
};

Frame run_mesh(int shift, bool correction) {
    gpu_guest_reset();
    gr_set_scale(2);
    gte_geometry_correction_set(correction ? 1 : 0);
    pgxp_set_tolerance(0.5f);
    CPUState cpu;
    guest_load(cpu, PGXP_MESH_EXE);
    psx_write_word(0x80000180, uint32_t(shift));
    EXPECT_EQ(guest_run(cpu, 20000000), 1u);
    Frame f;
    f.lo.resize(320 * 240);
    f.hi.resize(640 * 480);
    gr_render_display(f.lo.data(), 320 * 4, 0, 0, 320, 240);
    EXPECT_EQ(gr_render_display_hires(f.hi.data(), 640 * 4, 0, 0, 320, 240), 640 * 480);
    gte_geometry_correction_set(0);
    gr_set_scale(1);
    return f;
}

// Rows of the 2x picture with a gap inside the covered span: a crack.
int cracked_rows(const Frame& f) {
    const uint32_t bg = f.hi[0];
    int rows = 0;
    for (int y = 0; y < 480; ++y) {
        const uint32_t* row = &f.hi[size_t(y) * 640];
        int lo = -1, hi = -1;
        for (int x = 0; x < 640; ++x)
            if (row[x] != bg) {
                if (lo < 0) lo = x;
                hi = x;
            }
        for (int x = lo; lo >= 0 && x <= hi; ++x)
            if (row[x] == bg) {
                ++rows;
                break;
            }
    }
    return rows;
}

TEST(PreciseTriangles, SubPixelMotionReachesTheUpscaledPictureOnlyWithCorrection) {
    // Shifts of 0 and 2 world units project to the same integer positions
    // (half a pixel apart: a whole pixel of the 2x picture).
    const Frame off0 = run_mesh(0, false), off1 = run_mesh(2, false);
    EXPECT_EQ(off0.lo, off1.lo);
    EXPECT_EQ(off0.hi, off1.hi);
    const Frame on0 = run_mesh(0, true), on1 = run_mesh(2, true);
    EXPECT_EQ(on0.lo, off0.lo);  // VRAM stays the console's picture
    EXPECT_EQ(on1.lo, off1.lo);
    EXPECT_NE(on0.hi, off0.hi);  // precise positions move the 2x edges...
    EXPECT_NE(on0.hi, on1.hi);   // ...and the half-pixel motion shows
    EXPECT_EQ(cracked_rows(on0), 0);
    EXPECT_EQ(cracked_rows(on1), 0);
    EXPECT_EQ(cracked_rows(off0), 0);
}

}  // namespace
