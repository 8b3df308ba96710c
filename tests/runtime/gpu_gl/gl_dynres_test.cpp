// Dynamic resolution on the renderer side, driven by a small controller fed
// with injected frame times: every step keeps the window picture's size and
// the VRAM words, and a step down to 1x shows exactly what a 1x renderer
// shows for those words.
#include <cstdio>
#include <string>
#include <vector>

#include "gpu_gl/gl_dynres.h"
#include "tests/runtime/gpu_gl/gl_fixture.h"
#include "tests/support/png_check.h"

namespace {

psx_test::Rgb shot(const char* name) {
    psx_test::Rgb out;
    const std::string file = ::testing::TempDir() + "/" + name;
    TestShot::request(file);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(TestShot::result(), 1);
    EXPECT_TRUE(psx_test::load_png(file, out));
    return out;
}

std::vector<uint16_t> vram_words() {
    std::vector<uint16_t> v(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, v.data());
    return v;
}

void scene() {
    common_scene();
    scene_prims();
    gp0({0xE3000000u | 5 | 5 << 10, 0xE4000000u | 700 | 300 << 10});  // a drawing area beyond the display
    gp0({0x20000000u | c24(250, 250, 0), xy(400, 100), xy(690, 120), xy(450, 290)});
    // The display: 320 x 240 at the origin.
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x06000000u | 0x260 | (0x260 + 320 * 8) << 12);
    gpu_write_gp1(0x07000000u | 16 | (16 + 240) << 10);
    gpu_write_gp1(0x03000000);
}

// A frame-time controller as the host would run one: over budget steps one
// level down, well under budget one level up.
int decide(int level, double frame_ms, int ceiling) {
    const double budget = 1000.0 / 60.0;
    if (frame_ms > budget * 1.1 && level > 1) return level - 1;
    if (frame_ms < budget * 0.6 && level < ceiling) return level + 1;
    return level;
}

TEST(GlDynres, StepsKeepThePictureSizeAndTheVram) {
    GL_TEST_UP(4);
    reset_gpu(1);
    gl_renderer_set_dynamic_resolution(1);
    ASSERT_EQ(gl_renderer_dynamic_resolution_ceiling(), 4);
    scene();
    const std::vector<uint16_t> words = vram_words();
    const psx_test::Rgb at4 = shot("dyn_4x.png");
    // The step count is the renderer's for the whole process: an earlier case
    // in a whole run may have stepped.
    GlDynresStats start{};
    gl_renderer_dynres_stats(&start);
    const double frame_ms[] = {30, 30, 25, 12, 5, 5, 5, 40, 40, 40, 40};
    int level = 4, steps = 0;
    for (double t : frame_ms) {
        const int next = decide(level, t, 4);
        if (next == level) continue;
        ASSERT_EQ(gl_renderer_step_internal_scale_now(next), 1);
        level = next, ++steps;
        EXPECT_EQ(gl_scale_in_force(), level);
        const psx_test::Rgb pic = shot("dyn_step.png");
        EXPECT_EQ(pic.w, at4.w);
        EXPECT_EQ(pic.h, at4.h);
        EXPECT_TRUE(words == vram_words()) << "VRAM changed by the step to " << level << "x";
    }
    EXPECT_EQ(level, 1);
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.scale, 1);
    EXPECT_EQ(st.ceiling, 4);
    EXPECT_EQ(st.steps, start.steps + uint64_t(steps));
    EXPECT_EQ(st.last_old, 2);
    EXPECT_EQ(st.last_new, 1);
    EXPECT_EQ(st.rects, 2);  // the display and the drawing area beyond it
    // At 1x the surface holds exactly the VRAM words: the same picture as a
    // 1x renderer given those words.
    const psx_test::Rgb stepped = shot("dyn_1x.png");
    gl_renderer_set_dynamic_resolution(0);
    GL_TEST_UP(1);
    reset_gpu(1);
    upload(0, 0, 1024, 512, words);
    gpu_write_gp1(0x06000000u | 0x260 | (0x260 + 320 * 8) << 12);
    const psx_test::Rgb native = shot("native_1x.png");
    EXPECT_TRUE(stepped.px == native.px);
    gr_set_backend(0);
}

TEST(GlDynres, StepRequestsAreClampedAndRefusedWithoutSetUp) {
    GL_TEST_UP(2);
    reset_gpu(1);
    gl_renderer_set_dynamic_resolution(1);
    ASSERT_EQ(gl_renderer_dynamic_resolution_ceiling(), 2);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(9), 1);  // lands on the ceiling
    EXPECT_EQ(gl_scale_in_force(), 2);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(0), 1);  // lands on 1
    EXPECT_EQ(gl_scale_in_force(), 1);
    GlDynresStats before{};
    gl_renderer_dynres_stats(&before);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(1), 1);  // already there: nothing counted
    GlDynresStats after{};
    gl_renderer_dynres_stats(&after);
    EXPECT_EQ(after.steps, before.steps);
    // Switching off steps back to the ceiling at the next present.
    gl_renderer_set_dynamic_resolution(0);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0);
    scene();
    shot("dyn_off.png");
    EXPECT_EQ(gl_scale_in_force(), 2);
    // At 1x there is nothing to step between.
    GL_TEST_UP(1);
    gl_renderer_set_dynamic_resolution(1);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(1), 0);
    gl_renderer_set_dynamic_resolution(0);
    gr_set_backend(0);
}

// On the render thread a step is a ring command; the game thread answers
// with the scale it sent.
TEST(GlDynres, ThreadedStepsAreRecorded) {
    GL_TEST_UP(2);
    reset_gpu(1);
    gl_renderer_set_dynamic_resolution(1);
    scene();
    const std::vector<uint16_t> words = vram_words();
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(gl_renderer_step_internal_scale_now(1), 1);
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.scale, 1);  // the game thread's mirror
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(gl_scale_in_force(), 1);
    EXPECT_TRUE(words == vram_words());
    gl_renderer_render_thread_stop();
    gl_renderer_set_dynamic_resolution(0);
    gr_set_backend(0);
    // The step back to the ceiling waits for a present: the next test gets a
    // fresh context instead.
    gl_renderer_shutdown();
}

}  // namespace
