// Stereo pairs on the OpenGL renderer: a 3D scene projected by the GTE is
// drawn once per eye inside render-pass transactions with a per-eye view
// offset; the two eye pictures differ by a horizontal shift that is larger
// for near geometry, the machine and VRAM are as before, and with stereo
// presentation off the window shows exactly what it showed without a pair.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "gl_observe.h"
#include "gpu_gl/gl_interp.h"
#include "gpu_gl/gl_render_pass.h"
#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_frame_trace.h"
#include "psx_gte.h"
#include "psx_gte_controls.h"
#include "psx_render_pass.h"
#include "runner.h"
#include "tests/runtime/gpu_gl/gl_fixture.h"
#include "tests/support/frame_trace_state.h"
#include "tests/support/png_check.h"
#include "tests/support/state_folder.h"
#include "tests/support/patience.h"

namespace {

constexpr uint32_t kGp0 = 0x1F801810;

struct Vec {
    int16_t x, y, z;
};
// A near triangle (depth 400) low in the picture and a far one (depth 4000)
// high in it; both span screen x 140..180 seen from the centre.
constexpr Vec kNear[3] = {{-40, 0, 400}, {40, 0, 400}, {0, 60, 400}};
constexpr Vec kFar[3] = {{-400, -1600, 4000}, {400, -1600, 4000}, {0, -1000, 4000}};

struct Projected {
    int16_t near_x[3], far_x[3];
};

void gte_camera(CPUState* c) {
    std::memset(c->cop2c, 0, sizeof c->cop2c);
    c->cop2c[0] = 0x1000;  // rotation: identity
    c->cop2c[2] = 0x1000;
    c->cop2c[4] = 0x1000;
    c->cop2c[24] = 160 << 16;  // screen centre
    c->cop2c[25] = 120 << 16;
    c->cop2c[26] = 200;  // projection plane distance
}

// RTPT on three vertices, then a flat triangle through GP0; returns the
// projected x of each vertex.
void triangle(CPUState* c, const Vec v[3], uint32_t colour, int16_t sx[3]) {
    for (int i = 0; i < 3; ++i) {
        c->cop2d[2 * i] = uint32_t(uint16_t(v[i].x)) | uint32_t(uint16_t(v[i].y)) << 16;
        c->cop2d[2 * i + 1] = uint32_t(uint16_t(v[i].z));
    }
    gte_execute(c, 0x0280030);
    psx_write_word(kGp0, 0x20000000 | colour);
    for (int i = 0; i < 3; ++i) {
        psx_write_word(kGp0, c->cop2d[12 + i]);
        sx[i] = int16_t(c->cop2d[12 + i] & 0xFFFF);
    }
}

void scene(CPUState* c, Projected* out) {
    psx_write_word(kGp0, 0xE3000000);
    psx_write_word(kGp0, 0xE4000000 | 319 | 239 << 10);
    psx_write_word(kGp0, 0xE5000000);
    psx_write_word(kGp0, 0x02101010);  // clear the picture
    psx_write_word(kGp0, 0);
    psx_write_word(kGp0, 240u << 16 | 320);
    gte_camera(c);
    triangle(c, kFar, 0x0000FF, out->far_x);
    triangle(c, kNear, 0x00FF00, out->near_x);
}

Projected g_eye[2];

int eye_pass(CPUState* ctx, void*, uint32_t eye) {
    psx_mod_render_view_offset(eye ? -40 : 40, 0, 0);
    scene(ctx, &g_eye[eye]);
    return 1;
}

// First and last column of row y holding the colour (RGBA read as a little-
// endian word: 0xBBGGRR; 5-bit channels widened to 0xF8), rows in VRAM order.
void span(const std::vector<uint32_t>& px, int w, int y, uint32_t rgb, int* lo, int* hi) {
    *lo = w, *hi = -1;
    for (int x = 0; x < w; ++x)
        if ((px[size_t(y) * w + x] & 0xFFFFFF) == rgb) *lo = std::min(*lo, x), *hi = std::max(*hi, x);
}

// Pairs the present path has shown, from the published pair's report.
uint64_t stereo_presents() {
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    return d.presents;
}

// An RGB picture as little-endian words 0xBBGGRR, as span reads them.
std::vector<uint32_t> words_of(const psx_test::Rgb& img) {
    std::vector<uint32_t> out(size_t(img.w) * img.h);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = img.px[i * 3] | uint32_t(img.px[i * 3 + 1]) << 8 | uint32_t(img.px[i * 3 + 2]) << 16;
    return out;
}

std::vector<uint8_t> shot_of_present(const std::string& path) {
    TestShot::request(path);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(1, TestShot::result());
    int w = 0, h = 0, n = 0;
    uint8_t* img = stbi_load(path.c_str(), &w, &h, &n, 3);
    std::vector<uint8_t> v;
    if (img) v.assign(img, img + size_t(w) * h * 3), stbi_image_free(img);
    return v;
}

// A booted machine drawing with the OpenGL back end, render passes fresh.
bool boot_on_gl(CPUState& cpu) {
    if (!psx_runner::boot(cpu)) return false;
    reset_gpu(1);
    render_pass_reset_session();
    return true;
}

TEST(GlStereo, EyesDifferByTheShiftOfNearGeometryAndTheMachineIsUntouched) {
    GL_TEST_UP(1);
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    CPUState cpu{};
    ASSERT_TRUE(boot_on_gl(cpu));
    Projected plain;
    scene(&cpu, &plain);
    gl_finish_gpu();
    const std::string dir = ::testing::TempDir();
    const std::vector<uint8_t> before_shot = shot_of_present(dir + "/stereo_before.png");
    std::vector<uint16_t> vram_before(1024 * 512), vram_after(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, vram_before.data());
    const std::vector<uint8_t> ram_before(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
    const CPUState cpu_before = cpu;

    // Dumps go below the state folder only.
    psx_test::StateFolder state("stereo_dump");
    const std::string dumped = (state.folder / "stereo").string();
    gl_renderer_stereo_dump_arm("stereo", 250);
    ASSERT_EQ(RENDER_PASS_READY, psx_mod_render_stereo_status());
    const PSXModRenderPassRequest req{16, 1, 0, 0, 320, 240};
    ASSERT_EQ(1, psx_mod_render_stereo(&cpu, &req, eye_pass, nullptr));
    RenderStereoStats st;
    render_stereo_get_stats(&st);
    EXPECT_EQ(1u, st.pairs);
    EXPECT_EQ(1u, st.checkpoint_reuses);
    RenderPassStats ps;
    render_pass_get_stats(&ps);
    EXPECT_EQ(2u, ps.verify_checks);
    EXPECT_EQ(0u, ps.verify_mismatch);
    EXPECT_EQ(1, gl_renderer_pass_verify_vram());

    // The dump: both eyes and the pair side by side, named by pair number.
    int dw = 0, dh = 0, dn = 0;
    for (const char* name : {"/p000001_left.png", "/p000001_right.png"}) {
        ASSERT_EQ(1, stbi_info((dumped + name).c_str(), &dw, &dh, &dn)) << name;
        EXPECT_EQ(320, dw);
        EXPECT_EQ(240, dh);
    }
    ASSERT_EQ(1, stbi_info((dumped + "/p000001_sbs.png").c_str(), &dw, &dh, &dn));
    EXPECT_EQ(640, dw);
    StereoCaptureRecord rec[4];
    ASSERT_EQ(1u, gl_renderer_stereo_capture_records(rec, 4));
    EXPECT_EQ(1u, rec[0].pair_number);
    EXPECT_EQ(40, rec[0].view[0]);
    EXPECT_EQ(-40, rec[0].view[3]);
    StereoDiag diag;
    gl_renderer_stereo_diag(&diag);
    EXPECT_EQ(1u, diag.valid);
    EXPECT_EQ(320u, diag.eye_w);
    // The known vertices: near ones move 200 * 40 / 400 = 20 columns per eye,
    // far ones 2; without an offset the eyes' average is the plain picture.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(40, g_eye[0].near_x[i] - g_eye[1].near_x[i]) << i;
        EXPECT_NEAR(4, g_eye[0].far_x[i] - g_eye[1].far_x[i], 1) << i;  // the GTE's divide rounds
        EXPECT_EQ(plain.near_x[i], (g_eye[0].near_x[i] + g_eye[1].near_x[i]) / 2) << i;
    }
    EXPECT_EQ(240u, diag.eye_h);
    // The dumped eye pictures show the same shifts.
    psx_test::Rgb left_png, right_png;
    ASSERT_TRUE(psx_test::load_png(dumped + "/p000001_left.png", left_png));
    ASSERT_TRUE(psx_test::load_png(dumped + "/p000001_right.png", right_png));
    const int ew = left_png.w;
    const std::vector<uint32_t> left = words_of(left_png), right = words_of(right_png);
    int l0, l1, r0, r1;
    span(left, ew, 130, 0x00F800, &l0, &l1);
    span(right, ew, 130, 0x00F800, &r0, &r1);
    ASSERT_LT(l0, ew);
    ASSERT_LT(r0, ew);
    EXPECT_EQ(40, l0 - r0);
    EXPECT_EQ(40, l1 - r1);
    span(left, ew, 45, 0x0000F8, &l0, &l1);
    span(right, ew, 45, 0x0000F8, &r0, &r1);
    ASSERT_LT(l0, ew);
    EXPECT_NEAR(4, l0 - r0, 1);

    // The machine is as before the pair.
    gr_vram_transfer_out(0, 0, 1024, 512, vram_after.data());
    EXPECT_TRUE(vram_before == vram_after);
    EXPECT_TRUE(std::equal(ram_before.begin(), ram_before.end(), memory_get_ram_ptr()));
    EXPECT_EQ(0, std::memcmp(&cpu_before, &cpu, sizeof cpu));

    // Stereo presentation off: the window shows today's picture.
    EXPECT_EQ(before_shot, shot_of_present(dir + "/stereo_off.png"));
    EXPECT_EQ(0u, stereo_presents());
    // On: the pair side by side.
    ASSERT_EQ(1, psx_mod_set_stereo_presentation(1));
    EXPECT_EQ(0, psx_mod_set_stereo_presentation(2));
    const std::vector<uint8_t> on = shot_of_present(dir + "/stereo_on.png");
    EXPECT_EQ(1u, stereo_presents());
    EXPECT_NE(before_shot, on);
    gl_renderer_stereo_reset();
    reset_gpu(0);
}

TEST(GlStereo, WritesOutsideThePassAreJournaledAndUndone) {
    GL_TEST_UP(2);
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    CPUState cpu{};
    ASSERT_TRUE(boot_on_gl(cpu));
    upload(400, 300, 64, 32, noise(64 * 32, 3));
    gl_finish_gpu();
    std::vector<uint16_t> before(1024 * 512), after(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, before.data());
    const uint64_t journaled = gl_renderer_pass_journaled(), leaks = gl_renderer_pass_leaks();
    auto outside = [](CPUState* c, void*, uint32_t) {
        Projected p;
        scene(c, &p);
        // A fill and a CPU-to-VRAM transfer far from the pass rectangle.
        psx_write_word(kGp0, 0x020000FF);
        psx_write_word(kGp0, 300u << 16 | 400);
        psx_write_word(kGp0, 16u << 16 | 32);
        psx_write_word(kGp0, 0xA0000000);
        psx_write_word(kGp0, 310u << 16 | 420);
        psx_write_word(kGp0, 1u << 16 | 2);
        psx_write_word(kGp0, 0x7FFF7FFF);
        return 1;
    };
    const PSXModRenderPassRequest req{16, 1, 0, 0, 320, 240};
    ASSERT_EQ(1, psx_mod_render_stereo(&cpu, &req, outside, nullptr));
    // The fill is journaled once per eye; the transfer lies inside its entry.
    EXPECT_EQ(journaled + 2, gl_renderer_pass_journaled());
    EXPECT_EQ(leaks, gl_renderer_pass_leaks());
    EXPECT_EQ(1, gl_renderer_pass_verify_vram());
    gr_vram_transfer_out(0, 0, 1024, 512, after.data());
    EXPECT_TRUE(before == after);
    gl_renderer_stereo_reset();
    reset_gpu(0);
}

}  // namespace

namespace {

// The mod's own capture: two eyes drawn with two user pointers and read back
// as RGBA, left eye first.
TEST(GlStereo, CapturePairReadsBothEyesBack) {
    GL_TEST_UP(1);
    CPUState cpu{};
    ASSERT_TRUE(boot_on_gl(cpu));
    int32_t offsets[2] = {40, -40};
    auto draw = [](CPUState* c, void* user, uint32_t) {
        psx_mod_render_view_offset(*static_cast<int32_t*>(user), 0, 0);
        Projected p;
        scene(c, &p);
        return 1;
    };
    const PSXModRenderPassRequest req{16, 0, 0, 0, 320, 240};
    std::vector<uint32_t> px(320 * 240 * 2);
    EXPECT_EQ(0, psx_mod_render_capture_rgba_pair(&cpu, &req, draw, &offsets[0], &offsets[1], px.data(),
                                                  px.size() * 4 - 1));
    ASSERT_EQ(1, psx_mod_render_capture_rgba_pair(&cpu, &req, draw, &offsets[0], &offsets[1], px.data(),
                                                  px.size() * 4));
    const std::vector<uint32_t> left(px.begin(), px.begin() + 320 * 240), right(px.begin() + 320 * 240, px.end());
    int l0, l1, r0, r1;
    span(left, 320, 130, 0x00F800, &l0, &l1);
    span(right, 320, 130, 0x00F800, &r0, &r1);
    ASSERT_LT(l0, 320);
    EXPECT_EQ(40, l0 - r0);
    RenderStereoStats st;
    render_stereo_get_stats(&st);
    EXPECT_EQ(0u, st.pairs);  // a capture publishes nothing
    EXPECT_EQ(1u, st.checkpoint_reuses);
    reset_gpu(0);
}

// Render-pass generations in interpolation's hold mode: pass pictures are
// ordered by phase, promoted at the next guest frame and presented instead
// of blends.
TEST(GlPassGenerations, PicturesOrderedByPhaseArePresentedAfterTheNextFlip) {
    GL_TEST_UP(1);
    CPUState cpu{};
    ASSERT_TRUE(boot_on_gl(cpu));
    EXPECT_EQ(RENDER_PASS_NOT_SET_UP, gl_renderer_pass_unavailable());  // no interpolation
    gl_renderer_set_interpolation(1, 120, 120, 60, 2);
    gl_renderer_set_interpolation_source(1);
    EXPECT_EQ(RENDER_PASS_BUSY, gl_renderer_pass_unavailable());  // nothing captured yet
    Projected p;
    scene(&cpu, &p);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    ASSERT_EQ(RENDER_PASS_READY, gl_renderer_pass_unavailable());

    // A generation of pass pictures: one at the frame's start, two more by
    // phase.
    auto generation = [] {
        ASSERT_EQ(1, gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0));
        gl_renderer_pass_end(40000, 1);
        for (unsigned phase : {20000u, 40000u}) {
            ASSERT_EQ(1, gl_renderer_pass_begin(0, 0, 320, 240, 0, 1, 1));
            gl_renderer_pass_end(phase, 1);
        }
    };
    ASSERT_NO_FATAL_FAILURE(generation());
    // A pass whose rectangle does not hold the presented 320 x 240 crop
    // cannot show it; a follow-up pass over another rectangle that does has
    // no generation to join.
    RenderPassBeginDiag d;
    EXPECT_EQ(0, gl_renderer_pass_begin(0, 0, 100, 100, 0, 1, 0));
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ("present_crop", d.reason);
    EXPECT_EQ(0, gl_renderer_pass_begin(0, 0, 320, 256, 0, 1, 0));
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ("generation_state", d.reason);
    uint32_t phases[17];
    int count = 0, valid = 0, shown = 0;
    ASSERT_EQ(1, gl_renderer_pass_generation(-1, phases, &count, &valid, &shown));
    ASSERT_EQ(4, count);
    EXPECT_EQ(1, valid);
    EXPECT_EQ(0, shown);
    EXPECT_EQ(0u, phases[0]);
    EXPECT_EQ(20000u, phases[1]);
    EXPECT_EQ(40000u, phases[2]);
    EXPECT_EQ(40000u, phases[3]);

    // The promoted generation's images are dumped below the state folder.
    psx_test::StateFolder state("pass_dump");
    EXPECT_EQ(0, gl_renderer_pass_dump_arm("", 3));
    EXPECT_EQ(1, gl_renderer_pass_dump_arm("passes", 1));

    // The next guest frame promotes it; its interval shows pass pictures.
    // The interval must start afresh: a frame that comes back within four
    // guest periods continues the old cadence, and when the passes above
    // took longer than its in-between slots, that interval has none left.
    // A pause longer than four periods makes the timing the passes' own
    // speed cannot change.
    // A generation is stale once its interval's presents come more than four
    // guest periods after the flip: on a busy machine the flip is tried
    // again with a fresh generation until one is presented.
    RenderPassGenDiag g;
    gl_renderer_pass_diag(&g);
    uint64_t flips = 0;
    for (;;) {
        const uint64_t expired = g.expired;
        psx_test::pause_for(std::chrono::milliseconds(100));  // past the interval, by the renderer's clock
        psx_write_word(0x1F801810, 0x02FFFFFF);
        psx_write_word(0x1F801810, 0);
        psx_write_word(0x1F801810, 16u << 16 | 16);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        ++flips;
        gl_renderer_pass_diag(&g);
        if (g.presents > 0 || g.expired == expired || flips == 50) break;
        ASSERT_NO_FATAL_FAILURE(generation());
    }
    EXPECT_EQ(flips, g.promotions);
    EXPECT_GE(g.presents, 1u);
    EXPECT_EQ(4u, g.images);
    ASSERT_EQ(1, gl_renderer_pass_generation(-1, phases, &count, &valid, &shown));
    EXPECT_EQ(1, shown);
    const char* names[] = {"g000_00_a00000.png", "g000_01_a20000.png", "g000_02_a40000.png", "g000_03_a40000.png"};
    for (const char* name : names) {
        psx_test::Rgb img;
        ASSERT_TRUE(psx_test::load_png((state.folder / "passes" / name).string(), img)) << name;
        EXPECT_EQ(320, img.w);
        EXPECT_EQ(240, img.h);
    }
    // A new guest frame with no generation for it drops the one shown.
    psx_test::pause_for(std::chrono::milliseconds(100));
    psx_write_word(0x1F801810, 0x02FF0000);
    psx_write_word(0x1F801810, 0);
    psx_write_word(0x1F801810, 16u << 16 | 16);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_pass_diag(&g);
    EXPECT_EQ(1u, g.unmatched);
    EXPECT_EQ(0u, g.images);
    gl_renderer_set_interpolation(0, 60, 0, 60, 0);
    reset_gpu(0);
}

// A generation of pass pictures over the 320 x 240 picture at (0, y): the
// frame's own picture and one more per phase.
void pass_generation(int y, std::initializer_list<unsigned> phases) {
    ASSERT_EQ(1, gl_renderer_pass_begin(0, y, 320, 240, 1, 1, 0));
    gl_renderer_pass_end(0, 1);
    for (unsigned phase : phases) {
        ASSERT_EQ(1, gl_renderer_pass_begin(0, y, 320, 240, 0, 1, 1));
        gl_renderer_pass_end(phase, 1);
    }
}

// A new guest frame shown from (0, y): a write inside it, then its present.
void flip_to(int y) {
    psx_write_word(kGp0, 0x02FFFFFF);
    psx_write_word(kGp0, uint32_t(y) << 16);
    psx_write_word(kGp0, 16u << 16 | 16);
    gl_renderer_present_vram(0, y, 320, 240, 0, 1);
}

// Hold-mode interpolation on a booted machine with one frame captured.
bool interpolating_from_first_frame(CPUState& cpu) {
    if (!boot_on_gl(cpu)) return false;
    gl_renderer_set_interpolation(1, 120, 120, 60, 2);
    gl_renderer_set_interpolation_source(1);
    Projected p;
    scene(&cpu, &p);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    return gl_renderer_pass_unavailable() == RENDER_PASS_READY;
}

// Two generations wait for the next frames: the older one, made for the
// very next frame, is shown first, the newer one at the frame after.
TEST(GlPassGenerations, TheOldestWaitingGenerationIsShownFirst) {
    GL_TEST_UP(1);
    CPUState cpu{};
    ASSERT_TRUE(interpolating_from_first_frame(cpu));
    // The slots of the two, told apart by their image counts.
    int older = -1, newer = -1, count = 0, valid = 0, shown = 0;
    ASSERT_NO_FATAL_FAILURE(pass_generation(0, {30000u}));
    ASSERT_NO_FATAL_FAILURE(pass_generation(0, {20000u, 40000u}));
    for (int slot = 0; slot < 3; ++slot) {
        ASSERT_EQ(1, gl_renderer_pass_generation(slot, nullptr, &count, &valid, &shown));
        if (valid && count == 2) older = slot;
        if (valid && count == 3) newer = slot;
    }
    ASSERT_GE(older, 0);
    ASSERT_GE(newer, 0);

    RenderPassGenDiag g0, g1;
    gl_renderer_pass_diag(&g0);
    flip_to(0);
    gl_renderer_pass_diag(&g1);
    EXPECT_EQ(g0.promotions + 1, g1.promotions);
    gl_renderer_pass_generation(older, nullptr, &count, &valid, &shown);
    EXPECT_EQ(1, shown) << "the older generation is shown at the first flip";
    gl_renderer_pass_generation(newer, nullptr, &count, &valid, &shown);
    EXPECT_EQ(1, valid);
    EXPECT_EQ(0, shown) << "the newer one waits for its frame";

    flip_to(0);
    gl_renderer_pass_generation(newer, nullptr, &count, &valid, &shown);
    EXPECT_EQ(1, shown);
    EXPECT_EQ(3, count);
    gl_renderer_pass_generation(older, nullptr, &count, &valid, &shown);
    EXPECT_EQ(0, valid) << "the one shown before is dropped";
    gl_renderer_set_interpolation(0, 60, 0, 60, 0);
    reset_gpu(0);
}

// A generation belongs to the frame shown from where its passes drew; one
// drawn over the picture being shown (the flip-shown setting) belongs to the
// frame that moves the display away from it.
TEST(GlPassGenerations, AGenerationIsShownOnlyAtTheFlipItWasMadeFor) {
    GL_TEST_UP(1);
    const struct {
        int flip_shown, next_y;
        bool promoted;
    } cases[] = {{0, 0, true}, {0, 256, false}, {1, 0, false}, {1, 256, true}};
    for (const auto& c : cases) {
        CPUState cpu{};
        ASSERT_TRUE(interpolating_from_first_frame(cpu));
        gl_renderer_pass_set_flip_shown(c.flip_shown);
        ASSERT_NO_FATAL_FAILURE(pass_generation(0, {32768u}));
        RenderPassGenDiag g0, g1;
        gl_renderer_pass_diag(&g0);
        flip_to(c.next_y);
        gl_renderer_pass_diag(&g1);
        int count = 0, valid = 0, shown = 0;
        gl_renderer_pass_generation(-1, nullptr, &count, &valid, &shown);  // the slot last written
        EXPECT_EQ(c.promoted ? 1u : 0u, g1.promotions - g0.promotions)
            << "flip shown " << c.flip_shown << ", next frame at y " << c.next_y;
        EXPECT_EQ(c.promoted ? 1 : 0, shown) << "flip shown " << c.flip_shown << ", next frame at y " << c.next_y;
        gl_renderer_pass_set_flip_shown(0);
        gl_renderer_set_interpolation(0, 60, 0, 60, 0);
        reset_gpu(0);
    }
}

// The CPU-upload counters advance only while runtime performance
// diagnostics are on (the GlRendererPerfDiag run sets the switch); each
// traced eye then reports twice its uploaded pixels as texture bytes.
int upload_eye(CPUState* ctx, void*, uint32_t eye) {
    psx_mod_render_view_offset(eye ? -40 : 40, 0, 0);
    psx_write_word(kGp0, 0xA0000000);
    psx_write_word(kGp0, 100u << 16 | 100);
    psx_write_word(kGp0, 8u << 16 | 16);
    for (int i = 0; i < 64; ++i) psx_write_word(kGp0, 0x7C1F03E0u + uint32_t(i));
    Projected p;
    scene(ctx, &p);  // drawing sends the upload first
    return 1;
}

TEST(GlUploadDiag, TraceCountsEachEyesUploadedTextureBytes) {
    GL_TEST_UP(1);
    // Verification is read once per process, at the first pass: this case's
    // pair runs with it on as the other stereo cases' do, whichever runs first.
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    const char* v = std::getenv("PSX_RUNTIME_PERF_DIAG");
    const bool on = v && v[0] && v[0] != '0';
    CPUState cpu{};
    ASSERT_TRUE(boot_on_gl(cpu));
    gl_renderer_flush_cpu_uploads();

    uint64_t d0[6], d1[6];
    gl_renderer_runtime_diag(d0);
    upload(0, 300, 32, 16, noise(32 * 16, 5));
    upload(1020, 310, 8, 2, noise(16, 6));  // wraps: two rectangles
    gl_renderer_flush_cpu_uploads();
    gl_renderer_runtime_diag(d1);
    EXPECT_EQ(d1[0] - d0[0], on ? 1u : 0u) << "flushes";
    EXPECT_EQ(d1[1] - d0[1], on ? 3u : 0u) << "rectangles";
    EXPECT_EQ(d1[2] - d0[2], on ? 32u * 16 + 16 : 0u) << "pixels";

    frame_trace_switch(1);
    psx_frame_trace_reset();
    const PSXModRenderPassRequest req{16, 1, 0, 0, 320, 240};
    ASSERT_EQ(1, psx_mod_render_stereo(&cpu, &req, upload_eye, nullptr));
    FrameTraceRecord r[2];
    ASSERT_EQ(1u, frame_trace_records(r, 2));
    EXPECT_EQ(r[0].tex_bytes, on ? 2u * 2 * 16 * 8 : 0u) << "two eyes, 16 x 8 pixels each";
    frame_trace_switch(0);
    gl_renderer_stereo_reset();
    reset_gpu(0);
}

}  // namespace
