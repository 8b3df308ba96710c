// Native-wide full-screen layers: radial masks, repeat and feedback
// rectangles, 2D-background columns and host packets, the 2D coverage
// detector, the census and the debug records.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_bdx.h"
#include "gpu/gpu_ws_internal.h"
#include "psx_bus.h"
#include "psx_frame_count.h"
#include "psx_mod_arena.h"
#include "psx_ws.h"
#include "psx_ws_bg2d.h"
#include "psx_ws_cull.h"
#include "psx_ws_debug.h"
#include "tests/runtime/gpu/gpu_fixture.h"
#include "tests/runtime/gpu/ws_ring_seq.h"

namespace {

uint32_t vxy(int x, int y) { return uint32_t(y & 0xFFFF) << 16 | uint32_t(x & 0xFFFF); }

class WsLayers : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        s_frame_count = 100;
        for (uint32_t w : {0x08000001u, 0x06C60260u, 0x07040010u, 0x05000000u, 0x03000000u}) gpu_write_gp1(w);
        gpu_ws_set_gte_game_mode(0);
        gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
        gpu_ws_set_manual_view_anchor(0, 0);
        gpu_ws_set_view_anchor(0, 0, 0, 0);
        gpu_ws_bg2d_set_host_arena(0, 0);
        gpu_ws_set_full_2d(1);
        g_dbg_mode = 0;
    }
    void TearDown() override {
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        GpuTest::TearDown();
    }
    static void native_wide() { gpu_ws_configure(16, 9, 0, 0, 2); }
    // Stores a packet (header + words) and makes it the current command.
    static void current(uint32_t hdr, const std::vector<uint32_t>& words) {
        psx_write_word(hdr, uint32_t(words.size()) << 24 | 0xFFFFFF);
        for (size_t i = 0; i < words.size(); ++i) psx_write_word(hdr + 4 + 4 * uint32_t(i), words[i]);
        std::memcpy(gpu::r.gp0_cmd_buf, words.data(), words.size() * 4);
        gpu::r.gp0_cmd_source_addr = hdr + 4;
    }
};

std::vector<uint32_t> flat_quad(uint32_t colour, int x0, int y0, int x1, int y1) {
    return {0x28000000 | colour, vxy(x0, y0), vxy(x1, y0), vxy(x0, y1), vxy(x1, y1)};
}

TEST_F(WsLayers, RadialMaskScalesAboutTheScreenCentreWhileFreshAndUnchanged) {
    native_wide();
    const uint32_t hdr = 0x80050000;
    current(hdr, flat_quad(0, 0, 0, 320, 240));
    gpu_ws_tag_radial_screen_mask_quad(hdr, 1.5f);
    int xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
    EXPECT_EQ(ws_nw_radial_mask_transform(xs, ys), 1);
    EXPECT_EQ(xs[0], -80);
    EXPECT_EQ(xs[1], 400);
    EXPECT_EQ(ys[0], -60);
    EXPECT_EQ(ys[2], 300);

    // The game rebuilt the quad in another colour: no longer the mask.
    current(hdr, flat_quad(0x10, 0, 0, 320, 240));
    int x2[4] = {0, 320, 0, 320}, y2[4] = {0, 0, 240, 240};
    EXPECT_EQ(ws_nw_radial_mask_transform(x2, y2), 0);
    EXPECT_EQ(x2[0], 0);

    // Stale three frames later; factors outside 1..64 are refused.
    current(hdr, flat_quad(0, 0, 0, 320, 240));
    s_frame_count = 103;
    EXPECT_EQ(ws_nw_radial_mask_transform(x2, y2), 0);
    for (float f : {0.5f, 65.0f, INFINITY}) {
        gpu_ws_tag_radial_screen_mask_quad(hdr, f);
        EXPECT_EQ(ws_nw_radial_mask_transform(x2, y2), 0) << f;
    }
    // At 4:3 nothing is tagged.
    gpu_ws_configure(4, 3, 0, 0, 2);
    gpu_ws_tag_radial_screen_mask_quad(hdr, 2.0f);
    native_wide();
    EXPECT_EQ(ws_nw_radial_mask_transform(x2, y2), 0);
}

// The wide picture (426 columns: x -53 .. 372) of a 320x240 frame drawn
// native-wide with the drawing area on the display.
class WsWidePicture : public WsLayers {
protected:
    void SetUp() override {
        WsLayers::SetUp();
        native_wide();
        gp0({0xE3000000, 0xE4000000 | 319 | 239 << 10, 0xE5000000});
        gr_wide_clear(0, 0, 240, 0);
    }
    static uint32_t wide(int x, int y) {
        std::vector<uint32_t> px(426 * 240);
        EXPECT_EQ(gr_render_wide_display(px.data(), 426 * 4, 0, 0, 240), 426 * 240);
        return px[size_t(y) * 426 + size_t(x + 53)] & 0xFFFFFF;
    }
    // Stores the packet at `hdr` and sends it the way DMA does.
    static void send(uint32_t hdr, const std::vector<uint32_t>& words) {
        psx_write_word(hdr, uint32_t(words.size()) << 24 | 0xFFFFFF);
        for (size_t i = 0; i < words.size(); ++i) psx_write_word(hdr + 4 + 4 * uint32_t(i), words[i]);
    }
};

TEST_F(WsWidePicture, ScreenMaskBandsReachTheWideEdges) {
    const uint32_t hdr = 0x80053000;
    const auto band = flat_quad(c24(31, 0, 0), 0, 0, 320, 30);
    send(hdr, band);
    gp0_dma(band, hdr + 4);
    EXPECT_EQ(wide(-40, 10), 0u);  // an untagged band stays 320 wide
    EXPECT_NE(wide(100, 10), 0u);
    gpu_ws_tag_screen_mask_quad(hdr);
    gp0_dma(band, hdr + 4);
    EXPECT_EQ(wide(-40, 10), wide(100, 10));
    EXPECT_EQ(wide(360, 29), wide(100, 10));
    EXPECT_EQ(wide(360, 30), 0u);
}

TEST_F(WsWidePicture, RepeatRectanglesTileTheMarginsAndRevealRectanglesClearThem) {
    // A 16x16 direct-colour texture at (512, 0).
    gp0({0xE1000108});
    upload(512, 0, 16, 16, std::vector<uint16_t>(256, rgb15(0, 31, 0)));
    const uint32_t hdr = 0x80054000;
    const std::vector<uint32_t> tile = {0x65000000, vxy(0, 50), 0, uint32_t(16) << 16 | 16};
    send(hdr, tile);
    gpu_ws_tag_repeat_rect(hdr, 16);
    gp0_dma(tile, hdr + 4);
    EXPECT_NE(wide(5, 55), 0u);
    EXPECT_EQ(wide(-10, 55), wide(5, 55));  // copies at x -16, -32, -48 and -64 (clipped)
    EXPECT_EQ(wide(-53, 65), wide(5, 55));
    EXPECT_EQ(wide(330, 60), wide(5, 55));
    EXPECT_EQ(wide(-10, 70), 0u);
    EXPECT_EQ(wide(100, 55), 0u);  // nothing is laid inside the 4:3 area

    // A black reveal rectangle over those rows clears the margins behind it.
    const uint32_t rev = 0x80055000;
    const std::vector<uint32_t> reveal = {0x64000000, vxy(0, 40), 0, uint32_t(20) << 16 | 16};
    send(rev, reveal);
    gpu_ws_tag_black_reveal_rect(rev);
    gp0_dma(reveal, rev + 4);
    EXPECT_EQ(wide(-10, 55), 0u);
    EXPECT_EQ(wide(330, 59), 0u);
    EXPECT_NE(wide(330, 60), 0u);  // below the reveal rectangle's rows
}

TEST_F(WsWidePicture, FillsOfTheDisplayBufferFillItsWideRows) {
    gr_wide_clear(0, 0, 240, rgb15(0, 0, 31));  // last frame's picture
    gp0({0x02000000 | c24(31, 0, 0), 0, 320 | 100 << 16});
    EXPECT_EQ(wide(-53, 0), wide(100, 50));
    EXPECT_EQ(wide(372, 99), wide(100, 50));
    EXPECT_NE(wide(100, 50), wide(100, 100));  // rows below the fill keep the old picture
    // A fill elsewhere in VRAM is not a display buffer: the wide rows stay.
    gp0({0x02000000 | c24(0, 31, 0), 640 | 0 << 16, 64 | 100 << 16});
    EXPECT_EQ(wide(-53, 0), wide(100, 50));
    EXPECT_EQ(wide(-53, 0), 0xF80000u);
}

// A fill of the display buffer leaves the wide rows taking their 4:3
// columns from VRAM; a later write to VRAM alone (a CPU upload, or through
// the array handed out) must not show in the wide picture.
TEST_F(WsWidePicture, WritesToVramAloneStayOutOfRowsAFillSharedWithTheWidePicture) {
    gp0({0x02000000 | c24(31, 0, 0), 0, 320 | 240 << 16});
    upload(100, 50, 16, 2, std::vector<uint16_t>(32, rgb15(0, 31, 0)));
    EXPECT_EQ(wide(100, 50), 0xF80000u);
    EXPECT_EQ(wide(0, 0), 0xF80000u);
    gp0({0x02000000 | c24(0, 0, 31), 0, 320 | 240 << 16});
    gpu_get_vram()[size_t(60) * 1024 + 200] = rgb15(0, 31, 0);
    EXPECT_EQ(wide(200, 60), 0x0000F8u);
    EXPECT_EQ(wide(-53, 60), 0x0000F8u);
}

TEST_F(WsLayers, FeedbackRectanglesSplitIntoTheirMarginSpans) {
    struct {
        int a, w, c, n;
        int spans[2][3];
    } cases[] = {
        {0, 320, 100, 2, {{-53, 47, 53}, {320, 420, 53}}},
        {-10, 100, 0, 1, {{-53, -43, 53}, {}}},
        {100, 100, 0, 0, {}},
        {300, 20, 0, 1, {{320, 20, 53}, {}}},
        {0, 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        int spans[2][3] = {};
        ASSERT_EQ(ws_feedback_rect_spans(c.a, c.w, c.c, 0, 320, 53, spans), c.n) << c.a << "+" << c.w;
        for (int i = 0; i < c.n; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(spans[i][k], c.spans[i][k]) << c.a << " span " << i;
    }
}

TEST_F(WsLayers, RepeatAndFeedbackTagsCheckTheirRectangle) {
    native_wide();
    const uint32_t hdr = 0x80051000, key = hdr + 4;
    auto rect = [](int op, int u, int w, int h) {
        return std::vector<uint32_t>{uint32_t(op) << 24, vxy(10, 10), uint32_t(u), uint32_t(h) << 16 | uint32_t(w)};
    };
    struct {
        std::vector<uint32_t> words;
        int count, repeat;
    } cases[] = {
        {rect(0x64, 0, 16, 16), 3, 3},    {rect(0x64, 0, 300, 16), 3, 0}, {rect(0x64, 250, 16, 16), 3, 0},
        {rect(0x64, 0, 16, 600), 3, 0},   {rect(0x64, 0, 16, 16), 0, 0},  {rect(0x66, 0, 16, 16), 3, 0},
    };
    for (const auto& c : cases) {
        current(hdr, c.words);
        gpu_ws_tag_repeat_rect(hdr, c.count);
        EXPECT_EQ(ws_repeat_rect_tag_lookup(WsRepeatTable::Repeat, psx_gpu_packet_key(key), 4, uint32_t(s_frame_count)),
                  c.repeat)
            << std::hex << c.words[0] << " u " << c.words[2] << " size " << c.words[3] << " count " << c.count;
        s_frame_count += 3;  // the earlier case's tag goes stale
    }
    current(hdr, rect(0x66, 0, 16, 16));
    gpu_ws_tag_feedback_rect(hdr);
    EXPECT_EQ(ws_repeat_rect_tag_lookup(WsRepeatTable::Feedback, psx_gpu_packet_key(key), 4, uint32_t(s_frame_count)), 1);
    current(hdr, rect(0x66, 1, 16, 16));  // changed since it was tagged
    EXPECT_EQ(ws_repeat_rect_tag_lookup(WsRepeatTable::Feedback, psx_gpu_packet_key(key), 4, uint32_t(s_frame_count)), 0);
}

TEST_F(WsLayers, HostPacketsCarrySixteenBitXAndTheirOwnView) {
    native_wide();
    const uint32_t base = 0x80060000;
    gpu_ws_bg2d_set_host_arena(base, 128);
    // A host packet: command at base + 4, magic at header + 28 (bit 31 may
    // be set), view words e, f, g at header + 16, 20, 24.
    psx_write_word(base + 16, 0xFFFF);  // e = -1 as a 16-bit value under the second magic
    psx_write_word(base + 20, 7);
    psx_write_word(base + 24, 9);
    psx_write_word(base + 28, 0x80000000u | 0x58364248);
    gpu::r.gp0_cmd_source_addr = base + 4;
    EXPECT_EQ(ws_bg2d_host_packet(), base & 0x1FFFFFFF);
    int x, y;
    gpu::decode_vertex(0x000007FF, &x, &y);
    EXPECT_EQ(x, 2047);
    int32_t v[5];
    ws_view_packet(v);
    const int32_t want[5] = {-1 + 53 - 7, 106 - 9 - 52, -1, 7, 9};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], want[i]) << i;

    // Off the 32-byte grid it is an ordinary packet with 11-bit x, even
    // when world-tagged, while no host arena is configured.
    gpu::r.gp0_cmd_source_addr = base + 8;
    EXPECT_EQ(ws_bg2d_host_packet(), 0u);
    gpu_ws_bg2d_set_host_arena(0, 0);
    gpu_ws_tag_world_primitive(base + 4, 1);
    gpu::decode_vertex(0x000007FF, &x, &y);
    EXPECT_EQ(x, -1);
    // An arena that is not 32-byte aligned is refused.
    gpu_ws_bg2d_set_host_arena(base + 4, 128);
    EXPECT_EQ(ws_bg2d_host_configured(), 0);
}

// One layer whose map is a single 256-pixel block of numbered tiles.
class WsBackground : public WsLayers {
protected:
    static constexpr uint32_t kLayer = 0x80070000, kRing = 0x80071000, kMapSize = 0x80072000,
                              kStride = 0x80072004, kMaps = 0x80072100, kTiles = 0x80073000;
    void SetUp() override {
        WsLayers::SetUp();
        gpu_ws_bg2d_configure(kLayer, kRing, kMapSize, kStride, 64, 1, 84, 500);
        for (uint32_t a = kLayer; a < kLayer + 84; a += 4) psx_write_word(a, 0);
        for (uint32_t a = kRing; a < kRing + 64 * 64; a += 4) psx_write_word(a, 0);
        psx_write_byte(kMapSize, 1);
        psx_write_half(kStride, 0);
        psx_write_word(kMaps, 0);  // block 0 everywhere
        for (int i = 0; i < 256; ++i) psx_write_half(kTiles + 2 * uint32_t(i), uint32_t(0x100 + i));
        psx_write_word(0x1F800004, kMaps);
        psx_write_word(0x1F800008, kTiles);
        psx_write_half(kLayer + 14, 16);  // scroll y: rows from 0
        psx_write_byte(kLayer + 82, 0xFF);  // no parent layer
    }
    void TearDown() override {
        gpu_ws_bg2d_configure(0x800971F8, 0x800A21B8, 0x800CD338, 0x8008EC10, 64, 3, 84, 1000);
        WsLayers::TearDown();
    }
    static uint32_t cell(int col, int row) { return psx_read_half(kRing + uint32_t(col + 64 * row) * 2); }
};

TEST_F(WsBackground, ExtraColumnsStreamOnlyWhileThePictureIsWide) {
    gpu_ws_qorv_set_freshfix(0);
    native_wide();  // 53 extra columns a side: 4 tile columns each
    EXPECT_EQ(psx_ws_bg2d_cols(21), 29);
    EXPECT_EQ(psx_ws_bg2d_startcol(10, 0x3F), 6);
    EXPECT_EQ(psx_ws_qorv_bg_startcol(2), 0x3E);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 36);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 164);
    // The packet budget switches to the configured cap with extra columns.
    EXPECT_EQ(psx_ws_bg2d_undercap(600, 2000), 0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 21);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 100);
    EXPECT_EQ(psx_ws_bg2d_undercap(600, 2000), 1);
    gpu_ws_qorv_set_freshfix(1);
}

TEST_F(WsBackground, ColumnsFillFromTheMapAndValidateAgainstTheRing) {
    gpu_ws_configure(4, 3, 0, 0, 0);
    psx_ws_bg2d_cols(2);  // two native columns
    ASSERT_EQ(bg2d_fill_column(0, 32, 0, 0, 1, nullptr, nullptr), 1);
    EXPECT_EQ(cell(2, 0), 0x102u);
    EXPECT_EQ(cell(2, 15), 0x1F2u);
    EXPECT_EQ(cell(2, 17), 0x112u);  // the next block row starts over
    int bad = -1;
    EXPECT_EQ(gpu_ws_qorv_validate(&bad), 36);
    EXPECT_EQ(bad, 36);  // columns 0 and 1 were never filled
    bg2d_fill_column(0, 0, 0, 0, 1, nullptr, nullptr);
    bg2d_fill_column(0, 16, 0, 0, 1, nullptr, nullptr);
    EXPECT_EQ(gpu_ws_qorv_validate(&bad), 36);
    EXPECT_EQ(bad, 0);
    // Left of the layer's first block, or past its last while the camera
    // is there too: outside.
    psx_write_byte(kLayer + 77, 1);
    psx_write_byte(kLayer + 78, 1);
    EXPECT_EQ(bg2d_fill_column(0, 100, 0, 0, 1, nullptr, nullptr), 2);
    EXPECT_EQ(bg2d_fill_column(0, 600, 0, 600, 1, nullptr, nullptr), 2);
    EXPECT_EQ(bg2d_fill_column(0, -1, 0, 0, 1, nullptr, nullptr), 0);
}

TEST_F(WsBackground, NativeWideFramesRefillTheRevealedColumnsOncePerFrame) {
    native_wide();
    s_frame_count = 7000;  // a frame not refilled yet
    psx_write_half(kLayer + 10, 8);  // scroll x 8: the leftmost revealed columns lie before the map
    for (int row = 0; row < 32; ++row) psx_write_half(kRing + uint32_t(63 + 64 * row) * 2, 0xBEEF);
    EXPECT_EQ(psx_ws_bg2d_cols(2), 10);
    // Columns x = 8 .. 8 + 16 * 5 are in the map: 6 filled; those left of
    // x = 0 are cleared (ring column (0 - 1) & 63 = 63).
    EXPECT_EQ(gpu_ws_qorv_refill_cols(), 6);
    EXPECT_EQ(cell(63, 0), 0u);
    EXPECT_EQ(cell(0, 0), 0x100u);
    int bad = -1;
    EXPECT_EQ(gpu_ws_qorv_validate(&bad), 36);
    EXPECT_EQ(bad, 0);
}

TEST_F(WsBackground, LayersNarrowerThanTheWideViewArePaddedEvenly) {
    native_wide();
    gpu_ws_set_manual_view_anchor(1, 0);
    gpu_ws_bg2d_set_host_arena(0x80074000, 256);
    psx_write_byte(kLayer + 82, 0x80);  // follows the view anchor, no parent
    gpu_ws_bg2d_begin_view_layer(0, 0x80075000, 1);
    gpu_ws_bg2d_end_view_layer(0, 0x80075100);
    int32_t v[5];
    ASSERT_EQ(gpu_ws_bg2d_get_view(0, v), 320);
    // 426 wide over a 256-wide layer: 170 columns of padding, 85 a side.
    const int32_t want[5] = {0, 0, 32, 85, 85};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], want[i]) << i;
    // A packet inside the layer's range gets the layer's view.
    gpu::r.gp0_cmd_source_addr = 0x80075010;
    int32_t p[5];
    ws_view_packet(p);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p[i], want[i]) << i;
    // Not independent: the anchor's own view.
    gpu_ws_bg2d_begin_view_layer(0, 0x80075000, 0);
    gpu_ws_bg2d_end_view_layer(0, 0x80075100);
    gpu_ws_bg2d_get_view(0, v);
    EXPECT_EQ(v[0], 53);
    EXPECT_EQ(v[2], 0);
    gpu_ws_set_manual_view_anchor(0, 0);
}

// A frame of 16x16 textured tiles over `x0`..`x1`, then four polygons
// reaching far off screen (world geometry) that close the collection.
void tile_frame(int x0, int x1) {
    for (int y = 0; y < 240; y += 16)
        for (int x = x0; x < x1; x += 16) {
            gpu_set_gp0_source(PSX_GPU_GP0_ADDR);
            for (uint32_t w : {0x7C808080u, vxy(x, y), 0u}) gpu_write_gp0(w);
        }
    for (int i = 0; i < 4; ++i) {
        gpu_set_gp0_source(PSX_GPU_GP0_ADDR);
        for (uint32_t w : {0x20000000u, vxy(-100, 0), vxy(1, 0), vxy(0, 1)}) gpu_write_gp0(w);
    }
}

TEST_F(WsLayers, TileDrawnScreensThatLeaveTheMarginsEmptyLatchToFourThree) {
    gpu_ws_set_full_2d(0);
    const uint32_t values[] = {1};
    psx_write_word(0x80001000, 1);
    gpu_ws_set_gameplay_state_gate(0x80001000, values, 1);
    native_wide();
    GpuWsDebug d;
    // Tiles that cover the margins too, under sustained off-screen
    // geometry: a wide frame.
    for (uint64_t f : {300, 301}) {
        s_frame_count = f;
        tile_frame(-64, 384);
    }
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.backdrop_full, 1);
    EXPECT_EQ(d.backdrop_short, 0);
    EXPECT_EQ(d.backdrop_short_frames, 0u);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);

    // The same screen drawn for 320 columns only: the first detection...
    s_frame_count = 302;
    tile_frame(0, 320);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.backdrop_short, 1);
    EXPECT_EQ(d.backdrop_rects, 300u);
    EXPECT_EQ(d.backdrop_left_pct, 0u);
    EXPECT_EQ(d.backdrop_canon_pct, 100u);
    EXPECT_EQ(d.backdrop_veto, 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    // ...and a second within six frames latch the 4:3 picture.
    s_frame_count = 305;
    tile_frame(0, 320);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.backdrop_short_frames, 2u);
    EXPECT_EQ(d.backdrop_veto, 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // Seven frames on the latch has run out.
    s_frame_count = 312;
    EXPECT_EQ(ws_bdx_latched_now(312), 0);
}

TEST_F(WsLayers, CensusRecordsDrawingCommandsAndDumpsAFrameRange) {
    gpu_ws_census_set(1);
    const uint64_t before = gpu_ws_census_seq();
    s_frame_count = 5000;
    gp0_dma({0x20000000, vxy(-30, 0), vxy(10, 0), vxy(0, 10)}, 0x80100000);
    gp0({0xE1000000});  // not a drawing command
    s_frame_count = 5001;
    gp0({0x60000000, vxy(5, 6), vxy(4, 4)});
    gpu_ws_census_set(0);
    EXPECT_EQ(gpu_ws_census_seq(), before + 2);
    const std::string path = ::testing::TempDir() + "ws_census.csv";
    EXPECT_EQ(gpu_ws_census_write(5000, 5000, std::fopen(path.c_str(), "w")), 1);
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[256];
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    EXPECT_STREQ(line, "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n");
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    EXPECT_EQ(std::string(line).substr(0, 16), "5000,0x80100000,");
    EXPECT_NE(std::string(line).find(",-30,0,-30,10,0,0x20,0"), std::string::npos) << line;
    std::fclose(f);
    EXPECT_EQ(gpu_ws_census_write(9000, 9001, std::fopen(path.c_str(), "w")), 0);
    EXPECT_EQ(gpu_ws_census_write(0, 9000, std::fopen("/nonexistent-dir/census.csv", "w")), -1);
}

// The backdrop answer is kept while one command is drawn and asked afresh
// for the next; the frame's first gouraud-shaded polygon ends the backdrop
// phase, after which textured edges still answer.
TEST_F(WsLayers, BackdropAnswerLastsOneCommand) {
    native_wide();
    gpu_ws_set_nw_textured_edges(1, 0);
    const std::vector<uint32_t> textured = {0x24808080, vxy(0, 0), 0, vxy(10, 0), 0, vxy(0, 10), 0};
    const std::vector<uint32_t> gouraud = {0x30102030, vxy(0, 0), 0x203040, vxy(10, 0), 0x304050, vxy(0, 10)};
    struct {
        const char* what;
        std::vector<uint32_t> words;
        int backdrop;
    } cases[] = {
        {"textured", textured, 2},
        {"flat", flat_quad(0, 0, 0, 10, 10), 0},
        {"textured again", textured, 2},
        {"gouraud", gouraud, 0},
        {"textured past the phase", textured, 2},
        {"flat past the phase", flat_quad(0, 0, 0, 10, 10), 0},
    };
    uint32_t hdr = 0x80053000;
    for (const auto& c : cases) {
        gpu::ws::command_begin();
        gpu_ws_command_prologue(c.words[0]);
        current(hdr, c.words);
        EXPECT_EQ(psx_ws_prim_in_backdrop(), c.backdrop) << c.what;
        EXPECT_EQ(psx_ws_prim_in_backdrop(), c.backdrop) << c.what << ", asked again";
        gpu::ws::command_end();
        hdr += 0x40;
    }
    gpu_ws_set_nw_textured_edges(0, 0);
}

// Without textured edges nothing past the phase is backdrop until the next
// frame opens it again, and every command asked about still widens the
// frame's source range.
TEST_F(WsLayers, BackdropPhaseReopensEachFrameAndTheSourceRangeFollowsEveryCommand) {
    native_wide();
    gpu_ws_set_nw_phase_backdrop(1);
    const std::vector<uint32_t> gouraud = {0x30102030, vxy(0, 0), 0x203040, vxy(10, 0), 0x304050, vxy(0, 10)};
    struct {
        const char* what;
        uint32_t frame, hdr;
        std::vector<uint32_t> words;
        bool with_prologue;
        int backdrop;
        uint32_t src_lo, src_hi;
    } cases[] = {
        {"flat in the phase", 7100, 0x80054040, flat_quad(0, 0, 0, 10, 10), true, 1, 0x80054044, 0x80054044},
        {"gouraud ends it", 7100, 0x80054000, gouraud, true, 0, 0x80054004, 0x80054044},
        {"flat past it", 7100, 0x80054100, flat_quad(0, 0, 0, 10, 10), true, 0, 0x80054004, 0x80054104},
        {"asked by the renderer alone", 7100, 0x80054200, flat_quad(0, 0, 0, 10, 10), false, 0, 0x80054004,
         0x80054204},
        {"the next frame without a prologue", 7101, 0x80054300, flat_quad(0, 0, 0, 10, 10), false, 1, 0x80054304,
         0x80054304},
        {"the frame after with one", 7102, 0x80054400, flat_quad(0, 0, 0, 10, 10), true, 1, 0x80054404, 0x80054404},
    };
    for (const auto& c : cases) {
        s_frame_count = c.frame;
        gpu::ws::command_begin();
        if (c.with_prologue) gpu_ws_command_prologue(c.words[0]);
        current(c.hdr, c.words);
        EXPECT_EQ(psx_ws_prim_in_backdrop(), c.backdrop) << c.what;
        EXPECT_EQ(psx_ws_prim_in_backdrop(), c.backdrop) << c.what << ", asked again";
        EXPECT_EQ(g_bdg_src_lo, c.src_lo) << c.what;
        EXPECT_EQ(g_bdg_src_hi, c.src_hi) << c.what;
        gpu::ws::command_end();
    }
    gpu_ws_set_nw_phase_backdrop(0);
}

// A polygon with any vertex more than 24 pixels past either screen edge is
// counted as overhanging, whichever of its vertices it is and however many
// words each vertex takes (the count shows in the next frame's record).
TEST_F(WsLayers, PolygonsOverhangingTheScreenAreCountedByAnyVertex) {
    native_wide();
    const int W = gpu_ws_display_width();
    const std::vector<uint32_t> far_left = {0x20000000, vxy(-100, 0), vxy(10, 0), vxy(0, 10)};
    uint32_t frame = 9000;
    for (int op : {0x20, 0x24, 0x28, 0x2C, 0x30, 0x34, 0x38, 0x3C}) {
        const int n = op & 8 ? 4 : 3, stride = 1 + (op & 4 ? 1 : 0) + (op & 0x10 ? 1 : 0);
        for (int v = 0; v < n; ++v)
            for (const auto& [x, over] : {std::pair{-25, true}, {-24, false}, {W + 24, false}, {W + 25, true}}) {
                std::vector<uint32_t> words(size_t(1 + n * stride), 0x00404040);
                words[0] = uint32_t(op) << 24 | 0x808080;
                for (int i = 0; i < n; ++i) words[size_t(1 + i * stride)] = vxy(i == v ? x : 10 * i, 5 * i);
                s_frame_count = frame;
                std::memcpy(gpu::r.gp0_cmd_buf, words.data(), words.size() * 4);
                gpu_ws_draw_prologue(op);
                s_frame_count = frame + 1;
                std::memcpy(gpu::r.gp0_cmd_buf, far_left.data(), far_left.size() * 4);
                gpu_ws_draw_prologue(0x20);
                GpuWsDebug d{};
                gpu_ws_get_debug(&d);
                EXPECT_EQ(d.ovh_prims, over ? 1u : 0u)
                    << "op 0x" << std::hex << op << " vertex " << v << " x " << std::dec << x;
                frame += 2;
            }
    }
}

TEST_F(WsLayers, DebugGateClassifiesMatchesAsBackdropAndCountsThem) {
    native_wide();
    g_dbg_mode = 7;
    current(0x80052000, flat_quad(0, 0, 0, 10, 10));
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    EXPECT_EQ(psx_ws_dbg_gate_frame_snapshot(), 0u);
    EXPECT_EQ(g_dbg_match_n, 2u);
    g_dbg_mode = 6;  // textured only
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    g_dbg_mode = 1;
    g_dbg_lo = 0x52000, g_dbg_hi = 0x52010;
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    EXPECT_EQ(g_bdg_src_lo, 0x80052004u);
}

TEST_F(WsLayers, BackdropRingJsonKeepsTheNewest512AndStopsAtTheBuffer) {
    const uint32_t base = backdrop_ring_seq();
    for (int i = 0; i < 700; ++i) psx_ws_backdrop_ring_note(uint32_t(i), 1, 160, -2, 40, 0, 0, 0, 0, 0);
    std::string buf(200000, '\0');
    const int n = psx_ws_backdrop_ring_json(buf.data(), int(buf.size()));
    const std::string s(buf.c_str());
    EXPECT_EQ(n, int(s.size()));
    EXPECT_EQ(s.find("\"seq\":" + std::to_string(base + 700) + ",\"n\":512,\"ents\":[{\"f\":"), 0u) << s.substr(0, 80);
    EXPECT_NE(s.find("\"pc\":\"000000bc\",\"k\":1,\"wc\":160,\"o\":-2,\"fin\":40"), std::string::npos);
    EXPECT_EQ(s.find("\"pc\":\"000000bb\""), std::string::npos);
    // A small buffer takes the entries that fit with room to spare; one too
    // small for even the head is cut, and the length says so.
    char small[300];
    std::memset(small, 'x', sizeof small);
    const int len = psx_ws_backdrop_ring_json(small, 256);
    EXPECT_EQ(len, int(std::strlen(small)));
    EXPECT_EQ(std::string(small).back(), ']');
    std::memset(small, 'x', sizeof small);
    EXPECT_GT(psx_ws_backdrop_ring_json(small, 20), 20);
    EXPECT_EQ(std::strlen(small), 19u);
    EXPECT_EQ(small[20], 'x');

    char ui[4096];
    psx_ws_ui_groups_json(ui, int(sizeof ui));
    EXPECT_NE(std::string(ui).find("\"rank\":-1,"), std::string::npos) << ui;
}

}  // namespace
