// Render passes over native-wide surfaces (the wide rows backed up and
// restored) and the OpenXR bridge's GL copies of the published stereo pair.
#include <epoxy/gl.h>

#include <fstream>
#include <iterator>

#include "gpu_gl/gl_render_pass.h"
#include "openxr/openxr_layer_state.h"
#include "psx_openxr.h"
#include "psx_ws.h"
#include "tests/runtime/gpu_gl/gl_fixture.h"

extern int32_t g_ws_bd_phase_mode;  // the OpenGL renderer's backdrop classification switch

namespace {

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The window picture of a native-wide present, as the PNG bytes written.
std::vector<uint8_t> wide_shot(const char* name) {
    const std::string out = ::testing::TempDir() + "/" + name;
    TestShot::request(out);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(TestShot::result(), 1) << "no shot written";
    return file_bytes(out);
}

void margin_prims(int r, int g, int b) {
    gp0({0x60000000u | c24(r, g, b), xy(-50, 10), uint32_t(200) << 16 | 420});
    gp0({0x30000000u | c24(r, 0, 0), xy(-40, 60), c24(0, g, 0), xy(380, 80), c24(0, 0, b), xy(-10, 230)});
}

TEST(GlPassWide, LocalViewLeavesTheWidePictureAsItWas) {
    GL_TEST_UP(2);
    reset_gpu(1);
    ASSERT_EQ(gl_renderer_set_cpu_auth_dual(1), 1);
    common_scene();
    gr_wide_configure(426, 53);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    gr_wide_clear(0, 0, 240, 0);
    gp0({0x60000000u | c24(255, 0, 0), xy(-40, 20), uint32_t(80) << 16 | 40});
    const std::vector<uint8_t> before = wide_shot("wide_before.png");
    ASSERT_FALSE(before.empty());

    ASSERT_EQ(gl_renderer_local_view_unavailable(), 0);
    ASSERT_EQ(gl_renderer_local_view_begin(0, 0, 320, 240), 1);
    margin_prims(0, 255, 0);
    ASSERT_EQ(gl_renderer_local_view_end(0), 1);
    const std::vector<uint8_t> after = wide_shot("wide_after.png");
    EXPECT_EQ(before, after) << "the pass's drawing in the margins was not restored";

    // The same drawing outside a pass does change the picture.
    margin_prims(0, 255, 0);
    EXPECT_NE(before, wide_shot("wide_drawn.png"));
    gr_wide_disable_target();
    gr_wide_configure(0, 0);
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_backend(0);
}

// The pixels of a texture (RGBA, rows from the bottom).
std::vector<uint32_t> texture_pixels(GLuint tex, int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

GLuint rgba_texture(int w, int h) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// The widescreen gate's debug counters ("ws_dbg_stretch") hold what the
// gate matched in the frame before the last present: each present latches
// them and starts the next frame's count.
TEST(GlPassWide, EachPresentLatchesTheGateMatchesOfItsFrame) {
    GL_TEST_UP(2);
    reset_gpu(1);
    common_scene();
    gr_wide_configure(426, 53);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    gr_wide_clear(0, 0, 240, 0);
    const int32_t mode = g_dbg_mode, phase = g_ws_bd_phase_mode;
    g_dbg_mode = 7;  // the gate matches every primitive
    g_ws_bd_phase_mode = 1;
    gl_renderer_present_wide_fbo(0, 0, 240, 0);
    EXPECT_EQ(g_dbg_match_n, 0u) << "nothing drawn in the first frame";
    margin_prims(0, 255, 0);
    gl_renderer_present_wide_fbo(0, 0, 240, 0);
    const uint32_t matched = g_dbg_match_n;
    EXPECT_GT(matched, 0u);
    gl_renderer_present_wide_fbo(0, 0, 240, 0);
    EXPECT_EQ(g_dbg_match_n, 0u) << "the count of a frame without drawing";
    g_dbg_mode = mode, g_ws_bd_phase_mode = phase;
    gr_wide_disable_target();
    gr_wide_configure(0, 0);
    gr_set_backend(0);
}

TEST(GlOpenXr, EyeCopiesFillSwapchainImages) {
    GL_TEST_UP(1);
    reset_gpu(1);
    common_scene();
    gl_renderer_stereo_reset();
    // Left eye: its top 32 rows red; right eye: blue.
    const uint32_t colours[2] = {c24(255, 0, 0), c24(0, 0, 255)};
    for (unsigned eye = 0; eye < 2; ++eye) {
        ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 64, 64, 0), 1);
        gp0({0x60000000u | colours[eye], xy(0, 0), uint32_t(32) << 16 | 64});
        ASSERT_EQ(gl_renderer_stereo_end(eye, 1), 1);
    }
    const int32_t view[6] = {};
    ASSERT_EQ(gl_renderer_stereo_publish(1, 0, view), 1);
    EXPECT_EQ(openxr_copy_eye(2, 0, 64, 64), 0) << "two eyes only";

    const GLuint target = rgba_texture(64, 64);
    for (unsigned eye = 0; eye < 2; ++eye) {
        ASSERT_EQ(openxr_copy_eye(eye, target, 64, 64), 1);
        const std::vector<uint32_t> px = texture_pixels(target, 64, 64);
        // The headset image has the eye's top row first, i.e. at the
        // bottom of the GL texture; linear colour (0xF8 in sRGB is 0xEF).
        for (int y : {32, 50, 63}) {
            const uint32_t p = px[size_t(y) * 64 + 10];
            const int r = int(p & 255), b = int(p >> 16 & 255), g = int(p >> 8 & 255);
            EXPECT_EQ(g, 0) << "eye " << eye << " row " << y;
            EXPECT_NEAR(eye ? b : r, 0xEF, 1) << "eye " << eye << " row " << y;
            EXPECT_EQ(eye ? r : b, 0) << "eye " << eye << " row " << y;
        }
    }

    // Without conversion, flip or gamma the colour draw copies exactly.
    unsigned fbo = 0, tex = 0;
    int ew = 0, eh = 0;
    ASSERT_TRUE(glr::stereo_published_eye(0, &fbo, &tex, &ew, &eh));
    GLuint tmp = 0;
    glGenFramebuffers(1, &tmp);
    glBindFramebuffer(GL_FRAMEBUFFER, tmp);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    ASSERT_EQ(openxr_color_draw(tex, 64, 64, 0, 1.0f, 0), 1);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &tmp);
    EXPECT_EQ(texture_pixels(target, 64, 64), texture_pixels(tex, ew, eh));

    // The last presented picture for the virtual screen.
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(openxr_copy_native(nullptr, target, 64, 64), 1);
    glDeleteTextures(1, &target);
    gl_renderer_stereo_reset();
    gr_set_backend(0);
}

// What the stand-in runtime received at the end of each native-surface frame.
struct XrSink {
    static inline int frames = 0, metadata = -1, copied = -1;
    static inline OpenXrCopyFn copy = nullptr;
    static inline GLuint target = 0;
    static int end(int meta, OpenXrCopyFn fn) {
        ++frames;
        metadata = meta;
        copy = fn;
        copied = fn ? fn(nullptr, target, 64, 48) : -1;
        return 1;
    }
};

// Lets the layer take frames, as a runtime would, handing them to sink.
void set_frame_sink(OpenXrFrameSink sink) {
    openxr_frame_sink = sink;
    openxr_layer_status.compiled = sink ? 1 : 0;
}

TEST(GlOpenXr, EachPictureHandsTheNativeSurfaceToTheLayer) {
    GL_TEST_UP(1);
    reset_gpu(1);
    gp0({0x60000000u | c24(0, 255, 0), xy(0, 0), uint32_t(240) << 16 | 320});
    EXPECT_EQ(psx_mod_openxr_native_surface(2.0, 1.5, 100), 0) << "the layer of these programs has no runtime";

    XrSink::frames = 0;
    XrSink::target = rgba_texture(64, 48);
    set_frame_sink(XrSink::end);
    ASSERT_EQ(psx_mod_openxr_native_surface(2.0, 1.5, 100), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    ASSERT_EQ(XrSink::frames, 1);
    EXPECT_EQ(XrSink::metadata, 1);
    EXPECT_EQ(XrSink::copy, &openxr_copy_native);
    EXPECT_EQ(XrSink::copied, 1);
    EXPECT_EQ(psx_mod_openxr_native_state().pending, 0) << "the hand-over clears the pending mark";
    // The swapchain image holds the picture, in linear colour.
    const std::vector<uint32_t> px = texture_pixels(XrSink::target, 64, 48);
    for (size_t i : {size_t(0), px.size() / 2, px.size() - 1}) {
        EXPECT_EQ(px[i] & 0xFF, 0u) << i;
        EXPECT_NEAR(int(px[i] >> 8 & 0xFF), 0xEF, 1) << i;
        EXPECT_EQ(px[i] >> 16 & 0xFF, 0u) << i;
    }

    // Switched off, pictures reach the layer no more.
    ASSERT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 1);
    gp0({0x60000000u | c24(255, 0, 0), xy(0, 0), uint32_t(16) << 16 | 16});
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(XrSink::frames, 1);
    // A mod's own frame ends with the eye copy.
    psx_mod_openxr_end(0);
    EXPECT_EQ(XrSink::frames, 2);
    EXPECT_EQ(XrSink::copy, &openxr_copy_eye_cb);
    set_frame_sink(nullptr);
    glDeleteTextures(1, &XrSink::target);
    gr_set_backend(0);
}

}  // namespace
