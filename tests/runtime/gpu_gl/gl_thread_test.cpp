// The OpenGL back end on its render thread: the same guest scene drawn
// directly, on the render thread, and with the present thread gives the same
// VRAM and the same present shots (overlays included); the game thread's
// reads borrow the context and see everything recorded before them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <atomic>
#include <chrono>

#include "gpu_gl/gl_swap.h"
#include "render_thread/rt_ring.h"
#include "tests/runtime/gpu_gl/gl_fixture.h"
#include "tests/support/png_check.h"
#include "tests/support/patience.h"

// The host's on-screen display image, as the overlay step asks for it: a
// 24 x 8 picture with a red left half and a blue right half (the other way
// round while swapped).
static uint32_t s_osd_pixels[24 * 8];
static bool s_osd_on = false, s_osd_swapped = false;
int host_osd_image(const uint32_t** pixels, int* width, int* height) {
    if (!s_osd_on) return 0;
    for (int i = 0; i < 24 * 8; ++i)
        s_osd_pixels[i] = ((i % 24) < 12) != s_osd_swapped ? 0xFFFF0000u : 0xFF0000FFu;
    *pixels = s_osd_pixels, *width = 24, *height = 8;
    return 1;
}

namespace {

void draws() {
    scene_prims();
    gp0({0x02000000u | c24(10, 200, 30), xy(400, 300), xy(64, 32)});                 // fill
    gp0({0x80000000u, xy(0, 0), xy(420, 320), xy(100, 80)});                          // copy
    gp0({0xE3000000u | 330, 0xE4000000u | 700 | 400 << 10});                          // narrower drawing area
    gp0({0x60000000u | c24(90, 90, 250), xy(320, 200), xy(200, 150)});                // clipped rectangle
}

enum Mode { DIRECT, THREADED, PRESENT_THREAD };

struct RunResult {
    std::vector<uint16_t> vram;
    psx_test::Rgb shot;
    long long records = 0, presents = 0;
};

// Uploads (which borrow), a frame boundary, drawing and a present with a
// shot, more drawing, then the VRAM as the game thread reads it back.
void render(Mode mode, const char* name, RunResult* out) {
    reset_gpu(1);
    const long long presents0 = report_value("presents");
    if (mode != DIRECT) {
        gl_renderer_set_present_thread(mode == PRESENT_THREAD, 3);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        ASSERT_EQ(gl_renderer_present_thread_active(), mode == PRESENT_THREAD ? 1 : 0);
    }
    common_scene();
    gl_renderer_render_thread_frame_boundary();
    draws();
    const std::string file = ::testing::TempDir() + "/" + name;
    TestShot::request(file);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_render_thread_frame_boundary();
    gp0({0x20000000u | c24(0, 255, 255), xy(500, 100), xy(600, 120), xy(520, 200)});
    gl_renderer_render_thread_frame_boundary();
    if (mode != DIRECT) {
        out->records = report_value("records");
        out->presents = report_value("presents") - presents0;
    }
    out->vram.assign(1024 * 512, 0);
    gr_vram_transfer_out(0, 0, 1024, 512, out->vram.data());  // borrows when threaded
    ASSERT_EQ(TestShot::result(), 1) << "no shot";
    ASSERT_TRUE(psx_test::load_png(file, out->shot));
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
}

size_t differing_words(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

TEST(GlRenderThread, ThreadedAndDirectRenderingAgree) {
    for (int scale : {1, 2}) {
        GL_TEST_UP(scale);
        s_osd_on = true;
        RunResult direct, threaded, presented;
        render(DIRECT, "direct.png", &direct);
        render(THREADED, "threaded.png", &threaded);
        render(PRESENT_THREAD, "present_thread.png", &presented);
        s_osd_on = false;
        // The drawing really went through the ring, and so did the present.
        EXPECT_GT(threaded.records, 10);
        EXPECT_EQ(threaded.presents, 1);
        EXPECT_EQ(differing_words(direct.vram, threaded.vram), 0u) << "scale " << scale;
        EXPECT_EQ(differing_words(direct.vram, presented.vram), 0u) << "scale " << scale;
        ASSERT_EQ(direct.shot.w, 640);
        EXPECT_TRUE(direct.shot.px == threaded.shot.px) << "scale " << scale;
        EXPECT_TRUE(direct.shot.px == presented.shot.px) << "scale " << scale;
        // The overlay is in the picture: red at the margin, blue further right.
        const uint8_t* red = direct.shot.at(9, 9);
        const uint8_t* blue = direct.shot.at(8 + 20, 9);
        EXPECT_EQ(red[0], 255);
        EXPECT_EQ(red[2], 0);
        EXPECT_EQ(blue[2], 255);
    }
    gr_set_backend(0);
}

// The game thread reads VRAM while the render thread owns the context: the
// read borrows (drain, park, take the context) and sees every recorded
// command. The next drawing command hands the context back and is recorded,
// twice a frame; after that a borrow lasts to the frame boundary, drawing
// running directly on the game thread, so that a frame reading between draws
// does not move the context back and forth.
TEST(GlRenderThread, ReadsBorrowTheContextUntilTheNextDrawingTwiceAFrame) {
    GL_TEST_UP(1);
    reset_gpu(1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_render_thread_frame_boundary();
    const long long acquires0 = report_value("acquires");
    const long long records0 = report_value("records");
    const long long early0 = report_value("early_releases");
    for (int i = 0; i < 50; ++i) gp0({0x02000000u | c24(5 * i, 0, 255), xy(16 * i, 8), xy(16, 16)});
    EXPECT_EQ(report_value("records"), records0 + 50);
    // Still recorded, not yet known to the game thread's copy...
    EXPECT_EQ(report_value("held"), 0);
    const uint16_t last = gr_vram_read(16 * 49 + 3, 10);
    // ...but the read sees the last fill: 5-bit red 245 >> 3, blue 31.
    EXPECT_EQ(last, uint16_t((245 >> 3) | 31 << 10));
    EXPECT_EQ(report_value("held"), 1);
    EXPECT_EQ(report_value("acquires"), acquires0 + 1);
    char buf[8192];
    gl_renderer_render_thread_json(buf, sizeof buf);
    EXPECT_NE(std::strstr(buf, "\"reason\":\"vram_read\""), nullptr) << buf;
    // The fill after each of the frame's first two reads is recorded: the
    // borrow ends there, and the next read borrows again and sees the fill.
    struct Step {
        uint32_t colour;
        int x;
        uint16_t word;
    };
    const Step recorded[] = {{c24(255, 255, 255), 0, 0x7FFF}, {c24(0, 255, 0), 32, uint16_t(31 << 5)}};
    for (const Step& st : recorded) {
        const long long records = report_value("records");
        gp0({0x02000000u | st.colour, xy(st.x, 100), xy(16, 16)});
        EXPECT_EQ(report_value("records"), records + 1);
        EXPECT_EQ(report_value("held"), 0);
        EXPECT_EQ(gr_vram_read(st.x + 5, 105), st.word);
        EXPECT_EQ(report_value("held"), 1);
    }
    EXPECT_EQ(report_value("acquires"), acquires0 + 3);
    EXPECT_EQ(report_value("early_releases"), early0 + 2);
    // The third borrow of the frame lasts: drawing runs directly on the game
    // thread and nothing is recorded.
    const long long records1 = report_value("records");
    gp0({0x02000000u | c24(0, 0, 255), xy(64, 100), xy(16, 16)});
    EXPECT_EQ(gr_vram_read(69, 105), uint16_t(31 << 10));
    EXPECT_EQ(report_value("records"), records1);
    EXPECT_EQ(report_value("held"), 1);
    EXPECT_EQ(report_value("acquires"), acquires0 + 3);
    // The boundary releases; recording resumes and a later read borrows again.
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(report_value("held"), 0);
    EXPECT_EQ(report_value("releases"), report_value("acquires"));
    gp0({0x02000000u | c24(255, 0, 0), xy(96, 100), xy(16, 16)});
    EXPECT_EQ(report_value("records"), records1 + 1);
    EXPECT_EQ(gr_vram_read(100, 108), uint16_t(31));
    EXPECT_EQ(gr_vram_read(5, 105), 0x7FFF);     // drawn by the render thread between borrows
    EXPECT_EQ(gr_vram_read(69, 105), uint16_t(31 << 10));  // drawn while borrowed, still there
    gl_renderer_render_thread_stop();
    gr_set_backend(0);
}

TEST(GlOverlay, ScaleAndMarginFollowTheWindowHeight) {
    struct Case {
        int h, scale, margin;
    } cases[] = {{479, 1, 8}, {480, 1, 8}, {960, 2, 16}, {4320, 8, 64}, {9000, 8, 64}};
    for (const Case& c : cases) {
        const glr::OverlayLayout l = glr::overlay_layout(640, c.h);
        EXPECT_EQ(l.scale, c.scale) << c.h;
        EXPECT_EQ(l.margin, c.margin) << c.h;
    }
}

// An overlay image that changes but keeps its size reaches the window; the
// same image again is the same picture.
TEST(GlOverlay, ChangedImageOfTheSameSizeIsShown) {
    GL_TEST_UP(1);
    reset_gpu(1);
    common_scene();
    s_osd_on = true;
    psx_test::Rgb shots[3];
    for (int i = 0; i < 3; ++i) {
        s_osd_swapped = i == 1;
        const std::string file = ::testing::TempDir() + "/overlay_" + std::to_string(i) + ".png";
        TestShot::request(file);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        ASSERT_EQ(TestShot::result(), 1) << "no shot " << i;
        ASSERT_TRUE(psx_test::load_png(file, shots[i]));
    }
    s_osd_on = false, s_osd_swapped = false;
    EXPECT_EQ(shots[0].at(9, 9)[0], 255);
    EXPECT_EQ(shots[0].at(9, 9)[2], 0);
    EXPECT_EQ(shots[1].at(9, 9)[0], 0);
    EXPECT_EQ(shots[1].at(9, 9)[2], 255);
    EXPECT_EQ(shots[1].at(8 + 20, 9)[0], 255);
    EXPECT_TRUE(shots[2].px == shots[0].px);
    gr_set_backend(0);
}

}  // namespace

namespace {

std::atomic<bool> s_release{false}, s_entered{false};
// Holds the render thread inside the first present until the game thread
// has run ahead.
int take_and_wait(char*, int) {
    s_entered = true;
    psx_test::wait_until([] { return s_release.load(); }, std::chrono::milliseconds(1));
    return 0;
}

// Starts the render thread `frames` ahead, settled, with a present shot
// source that holds it inside the next present until s_release; returns the
// stale-present count to measure from, or -1 when the thread did not start.
long long start_render_thread_held_in_its_next_present(int frames) {
    reset_gpu(1);
    if (gl_renderer_render_thread_start(frames) != 1) return -1;
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test");
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_present_probe_take(nullptr, nullptr, nullptr, nullptr);
    const long long stale0 = report_value("presents_stale");
    s_release = false, s_entered = false;
    gl_renderer_set_present_shot_source(take_and_wait, TestShot::done);
    return stale0;
}

// A rasteriser that is behind drops pictures rather than holding the game
// thread back; every fourth one is still shown.
TEST(GlRenderThread, PresentsFallingBehindAreSkippedAtMostThreeInARow) {
    GL_TEST_UP(1);
    const long long stale0 = start_render_thread_held_in_its_next_present(4);
    ASSERT_GE(stale0, 0);
    auto present = [](int colour) {
        gp0({0x02000000u | c24(colour, 0, 0), xy(0, 0), xy(320, 240)});
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    };
    present(40);  // the render thread stops in here
    gl_renderer_render_thread_frame_boundary();
    psx_test::wait_until([] { return s_entered.load(); }, std::chrono::milliseconds(1));
    present(80);   // executed three frames late: skipped
    present(120);  // just as late: skipped
    present(160);  // the third in a row: skipped
    present(200);  // just as late, but after three skips: shown
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_frame_boundary();
    s_release = true;
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test");
    uint64_t swaps = 0;
    gl_renderer_present_probe_take(nullptr, &swaps, nullptr, nullptr);
    EXPECT_EQ(report_value("presents_stale") - stale0, 3);
    EXPECT_EQ(swaps, 2u);
    gl_renderer_render_thread_stop();
    gr_set_backend(0);
}

}  // namespace

namespace {

// Frame costs on the render thread: each measured frame counts once; a
// frame during which the game thread borrowed the context is dropped.
TEST(GlRenderThread, FrameCostsDropFramesWithABorrow) {
    GL_TEST_UP(1);
    setenv("PSX_DYNRES_GPU_TIMER", "0", 1);  // CPU times only: counted at once
    reset_gpu(1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_render_thread_measure(1);
    gl_renderer_render_thread_frame_boundary();
    uint64_t c0[6];
    gl_renderer_render_thread_sync("test");
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_costs(c0);
    for (int i = 0; i < 3; ++i) {
        gp0({0x02000000u | c24(0, 0, 200), xy(0, 0), xy(64, 64)});
        gl_renderer_render_thread_frame_boundary();
    }
    gp0({0x02000000u | c24(0, 200, 0), xy(0, 0), xy(64, 64)});
    gr_vram_read(0, 0);  // a borrow in the middle of a measured frame
    gl_renderer_render_thread_frame_boundary();
    gp0({0x02000000u | c24(200, 0, 0), xy(0, 0), xy(64, 64)});
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test");
    uint64_t c1[6];
    gl_renderer_render_thread_costs(c1);
    EXPECT_EQ(c1[0] - c0[0], 4u);  // three frames before the borrow, one after
    EXPECT_EQ(c1[5] - c0[5], 1u);  // the borrowed one
    EXPECT_GE(c1[2], c0[2]);
    gl_renderer_render_thread_measure(0);
    gl_renderer_render_thread_stop();
    unsetenv("PSX_DYNRES_GPU_TIMER");
    gr_set_backend(0);
}

// One frame behind is enough to drop a picture once the game thread had to
// wait for the render thread: the newer frame is shown in its place.
TEST(GlRenderThread, APresentThatHeldTheGameThreadGivesWayToTheNewerFrame) {
    GL_TEST_UP(1);
    const long long stale0 = start_render_thread_held_in_its_next_present(2);
    ASSERT_GE(stale0, 0);
    auto present = [](int colour) {
        gp0({0x02000000u | c24(colour, 0, 0), xy(0, 0), xy(320, 240)});
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        gl_renderer_render_thread_frame_boundary();
    };
    RtStats st0{};
    rt_get_stats(&st0);
    // Let the render thread go on well after the game thread began to wait
    // for it at the frames-ahead limit.
    std::thread releaser([&] {
        psx_test::wait_until([&] {
            RtStats st{};
            rt_get_stats(&st);
            return st.frames_ahead_waits != st0.frames_ahead_waits;
        }, std::chrono::milliseconds(1));
        psx_test::pause_for(std::chrono::milliseconds(20));  // well after it began to wait
        s_release = true;
    });
    present(40);  // the render thread stops in here
    psx_test::wait_until([] { return s_entered.load(); }, std::chrono::milliseconds(1));
    present(80);   // executed with the frame after it already submitted: dropped
    present(120);  // the game thread waits here; the newest frame is shown
    releaser.join();
    gl_renderer_render_thread_sync("test");
    uint64_t swaps = 0;
    gl_renderer_present_probe_take(nullptr, &swaps, nullptr, nullptr);
    EXPECT_EQ(report_value("presents_stale") - stale0, 1);
    EXPECT_EQ(swaps, 2u);
    gl_renderer_render_thread_stop();
    gr_set_backend(0);
}

// The guest reading VRAM while a present waits in the ring: the game thread
// needs the render thread's words, not that picture, so the present is
// dropped and the read waits only for the drawing before it.
TEST(GlRenderThread, APresentQueuedBeforeAGuestReadIsDropped) {
    GL_TEST_UP(1);
    const long long stale0 = start_render_thread_held_in_its_next_present(2);
    ASSERT_GE(stale0, 0);
    gp0({0x02000000u | c24(40, 0, 0), xy(0, 0), xy(320, 240)});
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_render_thread_frame_boundary();  // the render thread stops in that present
    psx_test::wait_until([] { return s_entered.load(); }, std::chrono::milliseconds(1));
    gp0({0x02000000u | c24(80, 0, 0), xy(0, 0), xy(320, 240)});
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    // Released once the read below waits for the ring to drain.
    std::thread releaser([] {
        psx_test::pause_for(std::chrono::milliseconds(50));  // the read is waiting by then
        s_release = true;
    });
    EXPECT_EQ(gr_vram_read(5, 5), uint16_t(80 >> 3));
    releaser.join();
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test");
    uint64_t swaps = 0;
    gl_renderer_present_probe_take(nullptr, &swaps, nullptr, nullptr);
    EXPECT_EQ(report_value("presents_stale") - stale0, 1);
    EXPECT_EQ(swaps, 1u);  // the first picture alone
    gl_renderer_render_thread_stop();
    gr_set_backend(0);
}

}  // namespace
