// The debug tools' runtime hooks: the read watch, the dirty-RAM break, the
// shared request parsers, the wide capture and the capture mark.
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#include "tests/support/png_check.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "gpu/gpu_renderer.h"
#include "gpu/gpu_ws.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "debug_server/override_state.h"
#include "psx_debug_hooks.h"
#include "psx_frame_count.h"
#include "psx_frame_history.h"
#include "psx_gpu.h"
#include "psx_gpu_timeline.h"
#include "psx_present_image_ring.h"
#include "psx_ws.h"
#include "tests/support/state_folder.h"

// Calls the debug hooks and parsers directly and compares the globals they fill, then captures a
// wide picture to PNG and checks it against the renderer's own output. The capture tests share a
// fixture that sets up the display; each still has to configure the wide surface and select a
// target before capturing. Frame number, recording buffer, counters and freeze flags are
// process-wide, so tests compare counters by difference or put values back by hand.
TEST(DebugOverrides, ReadWatchRecordsOnlyTheArmedFrame) {
    s_rwatch_lo = 0x1000, s_rwatch_hi = 0x2000;
    s_rec_count = s_rec_overflow = 0;
    s_frame_count = 5;
    s_rec_frame = -1;
    debug_server_trace_ram_read_watch(0x1000, 1);
    // Neither -1 nor another frame's number records; s_rec_frame has to equal s_frame_count, which
    // is 5.
    s_rec_frame = 4;
    debug_server_trace_ram_read_watch(0x1000, 1);
    EXPECT_EQ(s_rec_count, 0u);
    s_rec_frame = 5;
    debug_server_trace_ram_read_watch(0x2000, 1);  // outside [lo, hi)
    // One read more than the buffer holds. The extra one goes to the overflow count and
    // s_rec_count stays at capacity, so readers can use it as the number of filled slots.
    for (int i = 0; i < DEBUG_REC_CAPACITY + 1; ++i) debug_server_trace_ram_read_watch(0x1FFC, uint32_t(i));
    EXPECT_EQ(s_rec_count, uint32_t(DEBUG_REC_CAPACITY));
    EXPECT_EQ(s_rec_overflow, 1u);
    EXPECT_EQ(s_rec_buf[0].kind, 4);
    EXPECT_EQ(s_rec_buf[0].addr, 0x1FFCu);
    EXPECT_EQ(s_rec_buf[7].val, 7u);
    s_rec_frame = -1;
    s_frame_count = 0;
}

TEST(DebugOverrides, DirtyBreakTripsOnceWithTheRegisters) {
    CPUState cpu{};
    // MIPS numbering: r31 is ra, r7 is a3 and r29 is sp, the names under which the break reports
    // them.
    cpu.r[31] = 0x80011111, cpu.r[4] = 4, cpu.r[7] = 7, cpu.r[29] = 0x801FFF00;
    DebugDirtyBreak& b = debug_dirty_break();
    b.active = true, b.lo = 0x80020000, b.hi = 0x80021000;
    // The counter is not reset here, so only its growth is checked.
    const uint64_t hits = b.hits;
    // hi itself lies outside the range. The next call, inside it, trips; the same address again
    // returns 0 and adds no hit.
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80021000, &cpu), 0);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80020010, &cpu), 1);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80020010, &cpu), 0);
    EXPECT_EQ(b.hits, hits + 1);
    EXPECT_EQ(b.target, 0x80020010u);
    EXPECT_EQ(b.ra, 0x80011111u);
    EXPECT_EQ(b.a3, 7u);
    EXPECT_EQ(b.sp, 0x801FFF00u);
}

TEST(DebugOverrides, FunctionDumpKeys) {
    // Seeded with 9 so that a default the parser failed to write would show.
    uint64_t lo = 9, hi = 9;
    uint32_t alo = 9, ahi = 9;
    int count = 0;
    EXPECT_EQ(fn_dump_parse("{\"cmd\":\"fn_entry_dump\"}", &lo, &hi, &alo, &ahi, &count), 256);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(ahi, 0xFFFFFFFFu);
    // The return value is the count asked for, raised to at least 1 but not capped; the count
    // written out is also held to 2048. So 5000 gives 5000 and 2048, and 0 gives 1 and 1.
    // Addresses are read as hex with or without 0x.
    EXPECT_EQ(fn_dump_parse("{\"count\":5000,\"seq_lo\":\"0x10\",\"addr_lo\":\"80010000\"}", &lo, &hi, &alo, &ahi,
                            &count),
              5000);
    EXPECT_EQ(count, 2048);
    EXPECT_EQ(lo, 16u);
    EXPECT_EQ(alo, 0x80010000u);
    EXPECT_EQ(fn_dump_parse("{\"count\":0}", &lo, &hi, &alo, &ahi, &count), 1);
    EXPECT_EQ(count, 1);
}

// The wide picture of a native-wide 320x240 display at scale 2, composited
// by the software renderer and saved under the state folder.
class WideCapture : public ::testing::Test {
protected:
    psx_test::StateFolder state{"wide_capture"};
    void SetUp() override {
        gr_set_backend(0);
        gr_set_scale(2);
        gpu_set_power_on_video_mode(0);
        gpu_init();
        // GP1 display setup. The horizontal range runs from 0x260 to 0xC60, 2560 clocks or 320
        // pixels at 8 clocks each; the vertical one from 16 to 256, 240 lines. The last word turns
        // the display on.
        for (uint32_t w : {0x08000001u, 0x06C60260u, 0x07040010u, 0x05000000u, 0x03000000u}) gpu_write_gp1(w);
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);
    }
    void TearDown() override {
        // These settings outlive the fixture; 4:3 brings the extra width back to 0.
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gr_set_scale(1);
    }
};

TEST_F(WideCapture, DecodesToTheCompositedPixels) {
    const int extra = ws_nw_extra();
    ASSERT_GT(extra, 0);
    // Width in unscaled pixels: the 320 of the game plus the extra, half of it on either side. At
    // scale 2 the picture is 2 * W by 480.
    const int W = 320 + extra;
    gr_wide_configure(W, extra / 2);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    // The clears overlap, so their order matters: the margins and the band have to come after the
    // full red.
    gr_wide_clear(0, 0, 240, 0x001F);                 // red
    gr_wide_clear_margins(0, 0, 240, 0x7C00, 3);      // blue margins
    gr_wide_clear(0, 100, 20, 0x03E0);                // a green band
    std::vector<uint32_t> expect(size_t(2 * W) * 480);
    // Rendered before the capture with no drawing in between, so both must show the same frame.
    // The pitch is in bytes, four per pixel.
    ASSERT_GT(gr_render_wide_display(expect.data(), 2 * W * 4, 0, 0, 240), 0);

    unsigned w = 0, h = 0;
    ASSERT_EQ(write_wide_png("caps/wide.png", &w, &h), nullptr);
    EXPECT_EQ(w, unsigned(2 * W));
    EXPECT_EQ(h, 480u);
    psx_test::Rgb png;
    ASSERT_TRUE(psx_test::load_png((state.folder / "caps/wide.png").string(), png));
    ASSERT_EQ(png.w, 2 * W);
    ASSERT_EQ(png.h, 480);
    for (int y = 0; y < png.h; ++y)
        for (int x = 0; x < png.w; ++x) {
            const uint32_t e = expect[size_t(y) * size_t(png.w) + size_t(x)];
            const uint8_t* p = png.at(x, y);
            // Packs the PNG's bytes with red on top, as the renderer's words have it, and ignores
            // their highest byte.
            ASSERT_EQ(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], e & 0xFFFFFF) << x << "," << y;
        }
    // Margins, centre and band really differ.
    EXPECT_NE(png.at(0, 10)[2], png.at(W, 10)[2]);
    EXPECT_NE(png.at(W, 10)[1], png.at(W, 220)[1]);
}

TEST_F(WideCapture, RefusesWithoutAWideFrameAndOutsideTheStateFolder) {
    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_STREQ(write_wide_png("x.png", nullptr, nullptr), "native-wide not engaged (extra=0; need a wide game frame)");
    EXPECT_FALSE(std::filesystem::exists(state.folder / "x.png"));
    // Wide output is engaged again so that the refusals below come from the path and not from the
    // missing wide frame.
    gpu_ws_configure(16, 9, 0, 0, 2);
    gr_wide_configure(320 + ws_nw_extra(), ws_nw_extra() / 2);
    gr_wide_set_target(0);
    // An absolute path, a direct climb, and one that enters a folder first but still ends above
    // the state folder.
    for (const char* bad : {"/tmp/wide_capture_escape.png", "../escape.png", "a/../../escape.png"})
        EXPECT_STREQ(write_wide_png(bad, nullptr, nullptr), "cannot open file") << bad;
    EXPECT_FALSE(std::filesystem::exists("/tmp/wide_capture_escape.png"));
    gpu_write_gp1(0x03000001);  // display off
    EXPECT_STREQ(write_wide_png("y.png", nullptr, nullptr), "display disabled");
}

TEST_F(WideCapture, CaptureMarkSavesOnceAndFreezesTheRings) {
    gpu_timeline_record();  // as the debug server starts it
    gr_wide_configure(320 + ws_nw_extra(), ws_nw_extra() / 2);
    gr_wide_set_target(0);
    s_frame_count = 77;
    const uint64_t marks = s_capture_mark_count;
    debug_server_capture_mark();
    EXPECT_EQ(s_capture_mark_count, marks + 1);
    EXPECT_EQ(s_capture_mark_frame, 77u);
    EXPECT_EQ(s_capture_wide_ok, 1);
    EXPECT_STREQ(s_capture_wide_path, "capture_mark_77_wide.png");
    EXPECT_TRUE(std::filesystem::exists(state.folder / "capture_mark_77_wide.png"));
    EXPECT_EQ(present_image_ring_frozen(), 1);
    const uint64_t events = gpu_timeline_total();
    // A note made while frozen must leave the total alone.
    gpu_timeline_note(1, 0, 0);
    EXPECT_EQ(gpu_timeline_total(), events);
    // A second mark while frozen changes nothing and writes nothing.
    s_frame_count = 78;
    debug_server_capture_mark();
    EXPECT_EQ(s_capture_mark_count, marks + 1);
    EXPECT_FALSE(std::filesystem::exists(state.folder / "capture_mark_78_wide.png"));
    // All three freezes are released by hand; left set, they would carry over into later tests,
    // where a mark would be ignored.
    s_capture_frozen = 0;
    present_image_ring_set_frozen(0);
    gpu_timeline_set_frozen(0);
    s_frame_count = 0;
}
