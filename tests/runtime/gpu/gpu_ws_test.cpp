// The widescreen unit: configuration, margins, the 4:3 decision, packet
// tags seen by the GP0 processor, HUD and backdrop transforms, and the
// widened angle and cone tests.
#include <cmath>
#include <vector>

#include "dma/peers/gpu_peer.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"
#include "psx_bus.h"
#include "psx_frame_count.h"
#include "psx_interp.h"
#include "psx_ws.h"
#include "psx_ws_bg2d.h"
#include "psx_ws_cull.h"
#include "tests/runtime/gpu/gpu_fixture.h"
#include "tests/runtime/gpu/ws_ring_seq.h"

namespace {

class Widescreen : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        s_frame_count = 100;
        gp1_display(0x01);  // 320 wide
        gpu_ws_set_gte_game_mode(0);
        gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
        gpu_ws_set_margin_override(-1);
        gpu_ws_set_cull_guard_pixels(0);
        gpu_ws_set_nw_backdrop(0);
        gpu_ws_set_full_2d(0);
    }
    static void gp1_display(uint32_t mode) {
        for (uint32_t w : {0x08000000u | mode, 0x06C60260u, 0x07040010u, 0x05000000u, 0x03000000u}) gpu_write_gp1(w);
    }
    // Squeeze or native-wide at num:den, with every frame counted as
    // gameplay (a full-2D game).
    static void wide(int num, int den, int mode) {
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(num, den, 0, 0, mode);
    }
};

TEST_F(Widescreen, ConfigureDerivesTheSqueezeRatio) {
    struct {
        int num, den, mode, xnum, xden;
    } cases[] = {{16, 9, 1, 3, 4}, {21, 9, 1, 4, 7}, {0, 0, 1, 1, 1}, {16, 9, 2, 1, 1}, {16, 9, 0, 1, 1}};
    for (const auto& c : cases) {
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        int n, d;
        ws_squeeze_ratio(&n, &d);
        EXPECT_EQ(n, c.xnum) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(d, c.xden) << c.num << ":" << c.den << " mode " << c.mode;
    }
}

TEST_F(Widescreen, MarginsFollowModeAspectGuardAndOverride) {
    struct {
        int num, den, mode, guard, override_px, margin, reveal;
    } cases[] = {
        {16, 9, 1, 0, -1, 53, 0},  {16, 9, 2, 8, -1, 61, 53}, {21, 9, 2, 0, -1, 120, 120},
        {4, 3, 1, 0, -1, 0, 0},    {16, 9, 0, 0, -1, 0, 0},   {16, 9, 0, 0, 7, 7, 0},
    };
    for (const auto& c : cases) {
        wide(c.num, c.den, c.mode);
        gpu_ws_set_cull_guard_pixels(uint32_t(c.guard));
        gpu_ws_set_margin_override(c.override_px);
        EXPECT_EQ(psx_ws_x_margin(), c.margin) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(gpu_ws_configured_x_reveal(), c.reveal) << c.num << ":" << c.den << " mode " << c.mode;
    }
    gpu_ws_set_cull_guard_pixels(1000);  // clamped to 256
    gpu_ws_set_margin_override(-1);
    wide(16, 9, 1);
    EXPECT_EQ(psx_ws_x_margin(), 53 + 256);
}

TEST_F(Widescreen, MarginIsNormalisedToA320WideDisplay) {
    gp1_display(0x03);  // 640 wide
    wide(16, 9, 1);
    EXPECT_EQ(psx_ws_x_margin(), 107);
    EXPECT_EQ(psx_ws_x_margin_320(), 54);
    EXPECT_EQ(psx_ws_activation_margin(), 107);
    gpu_ws_set_activation_guard_pixels(4);
    EXPECT_EQ(psx_ws_activation_margin(), 111);
    gpu_ws_set_activation_guard_pixels(0);
}

// The widescreen steps keep the display they work from, and native-wide its
// columns per side, until the display registers change (by GP1, a snapshot
// restore or a checkpoint restore) or the aspect does.
TEST_F(Widescreen, KeptAnswersFollowEveryChangeOfTheDisplayAndTheAspect) {
    struct Mode {
        int mode;
        int (*read)();
    } modes[] = {{1, [] { return int(psx_ws_x_margin()); }}, {2, [] { return int(ws_nw_configured_offset()); }}};
    for (const auto& m : modes) {
        const int mode = m.mode;
        gp1_display(0x01);  // each mode starts from the 320-wide display
        wide(16, 9, mode);
        std::vector<uint8_t> at320(static_cast<size_t>(gpu_snapshot_bytes()));
        ASSERT_EQ(gpu_snapshot_write(at320.data()), 1);
        ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
        struct {
            const char* step;
            void (*apply)(const std::vector<uint8_t>&, int mode);
            int columns;
        } steps[] = {
            {"GP1 640 wide", [](const std::vector<uint8_t>&, int) { gpu_write_gp1(0x08000003); }, 107},
            {"snapshot restore", [](const std::vector<uint8_t>& b, int) { gpu_snapshot_read(b.data(), int(b.size())); }, 53},
            {"GP1 640 wide again", [](const std::vector<uint8_t>&, int) { gpu_write_gp1(0x08000003); }, 107},
            {"checkpoint restore", [](const std::vector<uint8_t>&, int) { gpu_pass_checkpoint_restore(); }, 53},
            {"GP1 horizontal range", [](const std::vector<uint8_t>&, int) { gpu_write_gp1(0x06A60260); }, 43},  // 256 wide
            {"21:9", [](const std::vector<uint8_t>&, int md) { wide(21, 9, md); }, 96},
            {"4:3", [](const std::vector<uint8_t>&, int md) { wide(4, 3, md); }, 0},
            {"16:9 again", [](const std::vector<uint8_t>&, int md) { wide(16, 9, md); }, 43},
        };
        EXPECT_EQ(m.read(), 53) << "mode " << mode;
        for (const auto& k : steps) {
            k.apply(at320, mode);
            EXPECT_EQ(m.read(), k.columns) << "mode " << mode << ": " << k.step;
        }
    }
}

// A drawing area over the displayed picture may draw into the native-wide
// margins; the answer is kept until the drawing area or the display moves.
TEST_F(Widescreen, WideMarginsFollowTheDrawingAreaAndTheDisplay) {
    wide(16, 9, 2);
    auto area = [](int l, int t, int r, int b) {
        gpu_write_gp0(0xE3000000u | uint32_t(t) << 10 | uint32_t(l));
        gpu_write_gp0(0xE4000000u | uint32_t(b) << 10 | uint32_t(r));
    };
    struct {
        const char* step;
        int l, t, r, b;
        uint32_t display;  // GP1 display-area word, 0 to keep it
        int margin;
    } steps[] = {
        {"over the display", 16, 0, 300, 239, 0, 53},
        {"display moved away", 16, 0, 300, 239, 0x05000000u | 256u << 10 | 512u, 0},
        {"area moved under it", 520, 256, 800, 495, 0, 53},
        {"area moved off it", 16, 300, 300, 400, 0, 0},
        {"display back", 16, 300, 300, 400, 0x05000000u, 0},
        {"area back over it", 16, 0, 300, 239, 0, 53},
    };
    for (const auto& k : steps) {
        if (k.display) gpu_write_gp1(k.display);
        area(k.l, k.t, k.r, k.b);
        EXPECT_EQ(draw_area_wide_x_margin(), k.margin) << k.step;
    }
}

TEST_F(Widescreen, TwoDimensionalScreensAreShownAtFourThree) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    // No sign of gameplay: a 2D screen, no widening.
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    // GTE projection activity marks 3D gameplay when asked to.
    gpu_ws_set_gte_game_mode(1);
    psx_ws_note_gte_project(3);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    // A gameplay-state word, when configured, decides alone: a value not in
    // its list means a menu or another 2D screen.
    psx_write_word(0x80001000, 7);
    const uint32_t values[] = {3, 7};
    gpu_ws_set_gameplay_state_gate(0x80001000, values, 2);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    psx_write_word(0x80001000, 5);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
    // Widescreen off never shows a frame "at 4:3" by decision.
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

int scene_says_native() { return 1; }
const uint32_t* values_of_gate() {
    static const uint32_t v[] = {3};
    return v;
}

// A configuration that counts every frame as gameplay (full 2D) is decided
// by the movie test alone only while nothing else takes part: a gameplay
// gate, a scene callback or a 24-bit movie display still show it at 4:3.
TEST_F(Widescreen, AWidenEveryFrameConfigurationStillYieldsToGatesCallbacksAndMovies) {
    const uint32_t values[] = {3};
    struct {
        const char* name;
        bool gate_refuses, callback, movie;
        int native_43;
    } cases[] = {
        {"nothing else", false, false, false, 0},
        {"gate refuses", true, false, false, 1},
        {"scene callback", false, true, false, 1},
        {"24-bit display", false, false, true, 1},
    };
    for (int mode : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << mode);
            wide(16, 9, mode);
            psx_write_word(0x80001000, 5);
            if (c.gate_refuses) gpu_ws_set_gameplay_state_gate(0x80001000, values, 1);
            if (c.callback) gpu_ws_set_native_scene_predicate(scene_says_native);
            gp1_display(c.movie ? 0x11 : 0x01);
            ++s_frame_count;  // the movie test is asked once a frame
            EXPECT_EQ(gpu_ws_present_native_43(), c.native_43);
            gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
            gpu_ws_set_native_scene_predicate(nullptr);
        }
    }
    gp1_display(0x01);
}

// The movie test's answer is kept for the rest of the frame, so a change of
// what the decision reads in the middle of a frame must end it at once.
TEST_F(Widescreen, AChangeInTheMiddleOfAFrameIsSeenByTheNextCommand) {
    struct {
        const char* name;
        void (*change)();
    } cases[] = {
        {"gate refuses", [] { gpu_ws_set_gameplay_state_gate(0x80001000, values_of_gate(), 1); }},
        {"scene callback", [] { gpu_ws_set_native_scene_predicate(scene_says_native); }},
        {"full 2D off", [] { gpu_ws_set_full_2d(0); }},
    };
    for (int mode : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << mode);
            wide(16, 9, mode);
            psx_write_word(0x80001000, 5);
            ++s_frame_count;
            ASSERT_EQ(gpu_ws_present_native_43(), 0);
            c.change();
            EXPECT_EQ(gpu_ws_present_native_43(), 1);
            gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
            gpu_ws_set_native_scene_predicate(nullptr);
        }
    }
}

// The per-command view step runs while a view anchor or a host arena is
// configured, and stops when the last of them is taken away.
TEST_F(Widescreen, ViewStepSwitchesFollowTheAnchorAndHostArenaSettings) {
    struct {
        const char* name;
        uint32_t camera;
        int manual;
        uint32_t arena_addr, arena_size;
        bool anchor, host;
    } cases[] = {
        {"none", 0, 0, 0, 0, false, false},
        {"camera address", 0x80002000, 0, 0, 0, true, false},
        {"manual anchor", 0, 1, 0, 0, true, false},
        {"manual over a camera, then off", 0x80002000, -1, 0, 0, true, false},
        {"host arena", 0, 0, 0x80030000, 64, false, true},
        {"misaligned host arena", 0, 0, 0x80030004, 64, false, false},
        {"host arena too small", 0, 0, 0x80030000, 16, false, false},
    };
    wide(16, 9, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gpu_ws_set_view_anchor(c.camera, c.camera ? c.camera + 4 : 0, c.camera ? c.camera + 8 : 0,
                               c.camera ? c.camera + 12 : 0);
        if (c.manual != 0) gpu_ws_set_manual_view_anchor(1, 0);
        if (c.manual < 0) gpu_ws_set_manual_view_anchor(0, 0);
        gpu_ws_bg2d_set_host_arena(c.arena_addr, c.arena_size);
        EXPECT_EQ(ws_view_anchor_in_use(), c.anchor);
        EXPECT_EQ(ws_bg2d_host_configured() != 0, c.host);
        gpu_ws_set_manual_view_anchor(0, 0);
        gpu_ws_set_view_anchor(0, 0, 0, 0);
        gpu_ws_bg2d_set_host_arena(0, 0);
        EXPECT_FALSE(ws_view_anchor_in_use());
        EXPECT_EQ(ws_bg2d_host_configured(), 0);
    }
}

uint32_t vxy(int x, int y) { return uint32_t(y & 0xFFFF) << 16 | uint32_t(x & 0xFFFF); }

// A 5-word flat quad packet in guest RAM: header at `hdr`, command after it.
void store_packet(uint32_t hdr, uint32_t colour, int x0, int x1, int y0, int y1) {
    const uint32_t w[5] = {0x28000000 | colour, vxy(x0, y0), vxy(x1, y0), vxy(x0, y1),
                           vxy(x1, y1)};
    psx_write_word(hdr, 0x05FFFFFF);
    for (int i = 0; i < 5; ++i) psx_write_word(hdr + 4 + 4 * uint32_t(i), w[i]);
}

std::vector<uint32_t> packet_words(uint32_t hdr) {
    std::vector<uint32_t> w;
    for (int i = 0; i < 5; ++i) w.push_back(psx_read_word(hdr + 4 + 4 * uint32_t(i)));
    return w;
}

TEST_F(Widescreen, HudAnchorTagsSqueezeThePacketAboutItsEdgeWhileFreshAndUnchanged) {
    // The counts run for the whole process: this case reads what it adds.
    PsxWsTagStats base{};
    gpu_ws_get_tag_stats(&base, nullptr);
    PsxWsTagStats hud{};
    const auto read_hud = [&] {
        gpu_ws_get_tag_stats(&hud, nullptr);
        hud.tag_calls -= base.tag_calls, hud.tag_rejected -= base.tag_rejected, hud.hit -= base.hit;
        hud.stale -= base.stale, hud.guard_mismatch -= base.guard_mismatch;
    };
    wide(16, 9, 1);
    const uint32_t hdr = 0x80020000;
    store_packet(hdr, 0x0000F8, 280, 320, 10, 20);  // a red box against the right edge
    gpu_ws_tag_hud_prim(hdr, +1);
    read_hud();
    EXPECT_EQ(hud.tag_calls, 1u);
    EXPECT_EQ(hud.tag_rejected, 0u);

    struct {
        uint32_t frame_step;
        bool squeezed;
    } frames[] = {{0, true}, {2, true}, {3, false}};
    for (const auto& f : frames) {
        gp0({0x02000000, 0, xy(1024, 511)});  // clear
        s_frame_count = 100 + f.frame_step;
        gp0_dma(packet_words(hdr), hdr + 4);
        // Squeezed about x = 320 by 3/4: 280 becomes 290.
        EXPECT_EQ(px(285, 15) != 0, !f.squeezed) << "frame +" << f.frame_step;
        EXPECT_NE(px(295, 15), 0) << "frame +" << f.frame_step;
    }
    read_hud();
    EXPECT_EQ(hud.hit, 2u);
    EXPECT_EQ(hud.stale, 1u);

    // The game rebuilds the packet with another colour: the tag no longer
    // applies.
    s_frame_count = 200;
    gpu_ws_tag_hud_prim(hdr, +1);
    store_packet(hdr, 0x00F800, 280, 320, 10, 20);
    gp0({0x02000000, 0, xy(1024, 511)});
    gp0_dma(packet_words(hdr), hdr + 4);
    EXPECT_NE(px(285, 15), 0);
    read_hud();
    EXPECT_EQ(hud.guard_mismatch, 1u);

    // Native-wide at 4:3 refuses HUD tags.
    gpu_ws_configure(4, 3, 0, 0, 2);
    gpu_ws_tag_hud_prim(hdr, +1);
    read_hud();
    EXPECT_EQ(hud.tag_rejected, 1u);
}

// A render pass re-tags the packet for its own drawing; the GPU's pass
// checkpoint puts the frame's own tag back.
TEST_F(Widescreen, PassCheckpointRestoresTheFramesTags) {
    wide(16, 9, 1);
    const uint32_t hdr = 0x80020000;
    store_packet(hdr, 0x0000F8, 280, 320, 10, 20);
    gpu_ws_tag_hud_prim(hdr, +1);
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    gpu_ws_tag_hud_prim(hdr, -1);  // the pass anchors it to the left edge
    gpu_ws_reset_frame_state();
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 1);
    gp0({0x02000000, 0, xy(1024, 511)});
    gp0_dma(packet_words(hdr), hdr + 4);
    // Squeezed about x = 320 as the frame tagged it: 280 becomes 290.
    EXPECT_EQ(px(285, 15), 0);
    EXPECT_NE(px(295, 15), 0);
}

TEST_F(Widescreen, HudSpritesSqueezeAboutTheirThirdsAnchor) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 1, 1);
    struct {
        int x, size, new_x, new_w;
    } cases[] = {{304, 16, 308, 12}, {10, 16, 8, 12}, {152, 16, 154, 12}, {100, 1, 0, 0}};
    for (const auto& c : cases) {
        int x = c.x, y = 0, h = c.size;
        const int w = ws_sprt_fixed_transform(&x, &y, c.size, &h);
        if (c.new_w == 0) {
            // 1-pixel sprites keep width 1.
            EXPECT_EQ(w, 1);
            continue;
        }
        EXPECT_EQ(x, c.new_x) << "x " << c.x;
        EXPECT_EQ(w, c.new_w) << "x " << c.x;
    }
}

TEST_F(Widescreen, NativeWideBackdropQuadsStretchToTheWideFrame) {
    wide(16, 9, 2);
    gpu_ws_set_nw_backdrop(1);
    int xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
    ws_nw_backdrop_stretch_quad(xs, ys);
    EXPECT_EQ(xs[0], -53);
    EXPECT_EQ(xs[1], 373);
    // A small panel is not a backdrop.
    int px4[4] = {100, 200, 100, 200}, py4[4] = {0, 0, 240, 240};
    ws_nw_backdrop_stretch_quad(px4, py4);
    EXPECT_EQ(px4[0], 100);
    // Full-screen rectangles gain the margin on both sides.
    int x = 0, w = 320;
    ws_expand_fullscreen_rect(&x, 0, &w, 240);
    EXPECT_EQ(x, -53);
    EXPECT_EQ(w, 426);
}

TEST_F(Widescreen, AnglesWidenByTheMargin) {
    wide(16, 9, 1);
    struct {
        int in, out;
    } cases[] = {{512, 604}, {0, 0}, {1024, 1023}, {-5, 1023}, {1, 1}};
    for (const auto& c : cases) EXPECT_EQ(psx_ws_angle_widen(c.in), c.out) << c.in;
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_angle_widen(512), 512);
    const uint32_t addr = 0x80030000, word = 0x24040200;  // addiu a0, zero, 512
    gpu_ws_set_angle_sites(&addr, &word, 1);
    wide(16, 9, 1);
    int out = 0;
    EXPECT_EQ(psx_ws_angle_site(0xA0030000, word, &out), 1);  // any mirror
    EXPECT_EQ(out, 604);
    EXPECT_EQ(psx_ws_angle_site(addr, word + 1, &out), 0);
}

TEST_F(Widescreen, ConeWidensHorizontallyOnly) {
    // Forward along +z; threshold 724 is about 45 degrees.
    const int side_x = 1190, depth = 1000;
    EXPECT_EQ(psx_ws_aspect_cone_contains(side_x, depth, 0, 0, 4096, 0, 724, 0), 0);
    EXPECT_EQ(psx_ws_aspect_cone_contains(side_x, depth, 0, 0, 4096, 0, 724, 53), 1);
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, depth, side_x, 0, 4096, 0, 724, 53), 0);
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, -depth, 0, 0, 4096, 0, 724, 53), 0);  // behind
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, depth, 0, 0, 4096, 0, 0, 53), 0);      // bad threshold
}

TEST_F(Widescreen, ConeSitesKeepWidenedObjectsWithHysteresisAndQueueBudget) {
    const uint32_t fwd = 0x80040000, queue = 0x80040010, object = 0x80040100;
    psx_write_half(fwd, 0);         // x
    psx_write_half(fwd + 2, 4096);  // z
    psx_write_half(fwd + 4, 0);     // y
    psx_write_byte(object + 8, 2);  // object type 2
    psx_write_half(queue, 0);
    const uint32_t site = 0x80050000, word = 0x0085102A;
    const int32_t thr = 724, zero = 0;
    const uint32_t guard = 1, offs[3] = {0, 2, 4}, counts[3] = {queue, 0, 0}, caps[3] = {10, 0, 0},
                   masks[3] = {1u << 2, 0, 0};
    gpu_ws_set_aspect_cone(&site, &word, &thr, &zero, &zero, &zero, &zero, &guard, 1, fwd, offs, 8, 64, 2, counts,
                           caps, masks);
    wide(16, 9, 1);
    gpu_ws_set_cull_guard_pixels(20);  // margin 73: inner cone 53, guard band 53..73
    const int z = 1000;
    // Kept by the game: always kept.
    EXPECT_EQ(psx_ws_aspect_cone_result(site, 0, object, 1300, z, 0), 0);
    // Inside the inner widened cone: kept.
    EXPECT_EQ(psx_ws_aspect_cone_result(site, 1, object, 1190, z, 0), 0);
    // In the guard band (tan 1.40 needs margin 64): kept while the queue has room.
    EXPECT_EQ(psx_ws_aspect_cone_result(site, 1, object, 1400, z, 0), 0);
    psx_write_half(queue, 8);  // 10 - reserve 2 = 8: full
    EXPECT_EQ(psx_ws_aspect_cone_result(site, 1, object, 1400, z, 0), 1);
    psx_write_half(queue, 0);
    // Beyond the guard band: visible objects stay inside the hysteresis
    // band, objects not visible are rejected.
    EXPECT_EQ(psx_ws_aspect_cone_result(site, 1, object, 1190, z, 0), 0);
    EXPECT_EQ(psx_ws_aspect_cone_result(site, 1, object, 1600, z, 0), 0);
    EXPECT_EQ(psx_ws_aspect_cone_result(site, 1, object + 4, 1600, z, 0), 1);
    // At 4:3 the game's answer stands.
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_aspect_cone_result(site, 1, object, 0, z, 0), 1);
    uint32_t rec[17];
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(site, rec), 1);
    EXPECT_EQ(rec[0], site | 0x80000000u);
    EXPECT_EQ(rec[1], 8u);  // calls
}

}  // namespace

namespace {

// An ordering table in guest RAM: slots are empty nodes, each followed by
// the packets linked behind it; the walk visits them in order.
class OrderingTable {
public:
    explicit OrderingTable(uint32_t base) : next_(base) {}
    void slot() { add({}); }
    // A packet of command words; returns the address of its first word.
    uint32_t packet(std::vector<uint32_t> words) { return add(std::move(words)) + 4; }
    uint32_t start() const { return first_; }
    void finish() { psx_write_word(last_, psx_read_word(last_) | 0xFFFFFF); }
    // Sends every packet through GP0 with its guest address, as the DMA does.
    void draw() const {
        uint32_t a = first_;
        for (;;) {
            const uint32_t h = psx_read_word(a), n = h >> 24;
            gpu_ws_validate_linked_list_header(a, h);
            gpu_ws_validate_linked_list_node(a, n);
            gpu_set_gp0_linked_list_node(a, n);
            for (uint32_t i = 0; i < n; ++i) {
                gpu_set_gp0_source(a + 4 + 4 * i);
                gpu_write_gp0(psx_read_word(a + 4 + 4 * i));
            }
            if ((h & 0xFFFFFF) == 0xFFFFFF) break;
            a = 0x80000000 | (h & 0xFFFFFF);
        }
    }

private:
    uint32_t add(std::vector<uint32_t> words) {
        const uint32_t at = next_;
        psx_write_word(at, uint32_t(words.size()) << 24);
        for (size_t i = 0; i < words.size(); ++i) psx_write_word(at + 4 + 4 * uint32_t(i), words[i]);
        if (last_) psx_write_word(last_, (psx_read_word(last_) & 0xFF000000) | (at & 0xFFFFFF));
        if (!first_) first_ = at;
        last_ = at;
        next_ = at + 4 + 4 * uint32_t(words.size());
        return at;
    }
    uint32_t next_, first_ = 0, last_ = 0;
};

std::vector<uint32_t> flat_rect(int x, int y, int w, int h, uint32_t colour = 0x00F800) {
    return {0x60000000 | colour, vxy(x, y), vxy(w, h)};
}

class Prepass : public Widescreen {
protected:
    void SetUp() override {
        Widescreen::SetUp();
        gpu_ws_set_auto_ui_squash(1);
        wide(16, 9, 1);
    }
    void TearDown() override {
        gpu_ws_set_auto_ui_squash(0);
        Widescreen::TearDown();
    }
    static int entries() { return gpu::ws::ui_entry_count; }
};

}  // namespace

TEST_F(Prepass, FrontSlotPanelsAreKeptFullScreenAndLargeOnesAreNot) {
    OrderingTable ot(0x80030000);
    ot.slot();
    ot.packet({0x20FFFFFF, vxy(0, 0), vxy(100, 0), vxy(50, 80)});  // world, back slot
    ot.slot();
    ot.packet(flat_rect(0, 0, 320, 240, 0x000008));    // full-width background
    ot.packet(flat_rect(40, 40, 200, 100, 0x000008));  // too large
    ot.packet(flat_rect(10, 10, 50, 16));    // left panel
    ot.packet(flat_rect(260, 200, 50, 16));  // right panel
    ot.packet(flat_rect(60, 100, 200, 50));  // wide but short: kept
    ot.finish();
    gpu_ws_prepass_linked_list(ot.start());
    ASSERT_EQ(entries(), 3);
    EXPECT_EQ(gpu::ws::ui_top_rank, 1);
    EXPECT_EQ(gpu::ws::ui_reject[3], 2u);
    EXPECT_EQ(gpu::ws::ui_entries[0].anchor, 0);
    EXPECT_EQ(gpu::ws::ui_entries[1].anchor, 320);
    EXPECT_EQ(gpu::ws::ui_entries[2].anchor, 160);

    gp0({0x02000000, 0, xy(1024, 511)});
    ot.draw();
    // Left panel about 0: 10..59 becomes 8..45; right about 320: 275..312.
    const uint16_t green = rgb15(0, 31, 0);
    EXPECT_EQ(px(8, 15), green);
    EXPECT_NE(px(47, 15), green);
    EXPECT_NE(px(274, 205), green);
    EXPECT_EQ(px(275, 205), green);
    EXPECT_EQ(px(312, 205), green);
    EXPECT_NE(px(313, 205), green);
}

TEST_F(Prepass, PanelsOneSlotBehindJoinWhenTheyTouchTheFrontHud) {
    struct {
        int gap;
        int kept;
    } cases[] = {{3, 2}, {4, 2}, {5, 1}};
    for (const auto& c : cases) {
        OrderingTable ot(0x80030000);
        ot.slot();
        ot.packet(flat_rect(20, 30 + 16 + c.gap, 40, 10));  // digits, back slot
        ot.slot();
        ot.packet(flat_rect(10, 30, 60, 16));  // score panel, front slot
        ot.finish();
        gpu_ws_prepass_linked_list(ot.start());
        EXPECT_EQ(entries(), c.kept) << "gap " << c.gap;
        EXPECT_EQ(gpu::ws::ui_reject[5], uint32_t(2 - c.kept)) << "gap " << c.gap;
    }
}

TEST_F(Prepass, ListsWithoutAFrontSlotOrEndAreIgnored) {
    // Drawing only before the first slot: no rank, no candidates.
    OrderingTable ot(0x80030000);
    ot.packet(flat_rect(10, 10, 20, 20));
    ot.slot();
    ot.finish();
    gpu_ws_prepass_linked_list(ot.start());
    EXPECT_EQ(entries(), 0);
    // A node that links to itself never ends: the walk is abandoned.
    psx_write_word(0x80031000, 0x03031000);
    for (int i = 0; i < 3; ++i) psx_write_word(0x80031004 + 4 * uint32_t(i), flat_rect(10, 10, 20, 20)[size_t(i)]);
    gpu_ws_prepass_linked_list(0x80031000);
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(gpu::ws::ui_node_count, 0);
    EXPECT_EQ(gpu::ws::ui_reject[4], 1u);
    // Nothing is looked for while the squeeze is off.
    wide(4, 3, 1);
    OrderingTable front(0x80032000);
    front.slot();
    front.packet(flat_rect(10, 10, 20, 20));
    front.finish();
    gpu_ws_prepass_linked_list(front.start());
    EXPECT_EQ(entries(), 0);
}

TEST_F(Prepass, AChangedListIsNotSqueezed) {
    OrderingTable ot(0x80030000);
    ot.slot();
    const uint32_t panel = ot.packet(flat_rect(260, 200, 50, 16));
    ot.finish();
    gpu_ws_prepass_linked_list(ot.start());
    ASSERT_EQ(entries(), 1);
    // The game rewrites the panel's size after the prepass.
    psx_write_word(panel + 8, vxy(40, 16));
    gp0({0x02000000, 0, xy(1024, 511)});
    ot.draw();
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(gpu::ws::ui_stale_why[5], 1u);
    EXPECT_NE(px(260, 205), 0);  // drawn where the game put it
    EXPECT_EQ(px(300, 205), 0);
}

TEST(AutoUiGrouping, SameLabelsJoinWithinTheGapAndAnchorByThirds) {
    struct {
        int gap, groups;
    } cases[] = {{20, 1}, {24, 1}, {30, 2}};
    for (const auto& c : cases) {
        // Two labels of one key, and an unrelated element between them in
        // the list (so they are not consecutive).
        WsUiGroupRecord recs[3] = {{7, 200, 20, 10, 8, 0, 0}, {9, 0, 10, 200, 8, 0, 1},
                                   {7, 220 + c.gap, 20, 10, 8, 0, 2}};
        ws_ui_group_assign(recs, 3, 320, 0, 0);
        EXPECT_EQ(recs[0].root == recs[2].root ? 1 : 2, c.groups) << "gap " << c.gap;
        if (c.groups == 1) {
            // Combined 200..260+: six times the centre is past 4W: right edge.
            EXPECT_EQ(recs[0].anchor, 320);
            EXPECT_EQ(recs[2].anchor, 320);
        }
        EXPECT_EQ(recs[1].anchor, 0);
    }
    WsUiGroupRecord dense[2] = {{1, 0, 10, 0, 10, 0, 0}, {2, 300, 10, 0, 10, 0, 1}};
    ws_ui_group_assign(dense, 2, 320, 1, 0);
    EXPECT_EQ(dense[0].anchor, 160);
    EXPECT_EQ(dense[1].anchor, 160);
    WsUiGroupRecord in_place[1] = {{1, 10, 30, 0, 10, 0, 0}};
    ws_ui_group_assign(in_place, 1, 320, 0, 1);
    EXPECT_EQ(in_place[0].anchor, 25);
}

TEST(AutoUiGrouping, AxisAlignedQuadsAreExactlyTheirBoxCorners) {
    struct {
        int xs[4], ys[4], aligned;
    } cases[] = {
        {{0, 10, 0, 10}, {0, 0, 5, 5}, 1},  {{10, 0, 10, 0}, {5, 5, 0, 0}, 1},
        {{0, 10, 1, 10}, {0, 0, 5, 5}, 0},  {{0, 10, 0, 10}, {0, 0, 0, 0}, 0},
        {{0, 0, 0, 10}, {0, 0, 5, 5}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ws_axis_aligned_quad(c.xs, c.ys), c.aligned);
}

// ---- cull sites ----

TEST_F(Widescreen, CullSiteListsAreCappedSortedAndMatchEveryMirror) {
    std::vector<uint32_t> many;
    for (uint32_t i = 0; i < 300; ++i) many.push_back(0x80020000 + 4 * (299 - i));
    many[1] = many[0];  // a duplicate
    testing::internal::CaptureStderr();
    gpu_ws_set_cull_screen_x_sites(many.data(), int(many.size()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("screen_x_sites: 300 sites exceed the interpreter cap of 256"), std::string::npos) << err;
    EXPECT_TRUE(psx_ws_is_cull_screen_x_site(0x80020000 + 4 * 299));  // first given
    EXPECT_TRUE(psx_ws_is_cull_screen_x_site(0xA0020000 + 4 * 299));  // KSEG1 mirror
    EXPECT_TRUE(psx_ws_is_cull_screen_x_site(0x00020000 + 4 * 44));   // the 256th given
    EXPECT_FALSE(psx_ws_is_cull_screen_x_site(0x80020000 + 4 * 43));  // past the cap
    EXPECT_FALSE(psx_ws_is_cull_screen_x_site(0x80020000 + 4 * 298)); // replaced by the duplicate
    gpu_ws_set_cull_screen_x_sites(nullptr, 0);
    EXPECT_FALSE(psx_ws_is_cull_screen_x_site(0x80020000 + 4 * 299));
}

TEST_F(Widescreen, CullComparisonsWidenByTheMarginAndAreTheGamesOwnAtFourThree) {
    wide(16, 9, 1);  // margin 53
    struct {
        int x;
        int sltiu;
    } band[] = {{-53, 1}, {372, 1}, {-54, 0}, {373, 0}, {0, 1}};
    for (const auto& c : band) EXPECT_EQ(psx_ws_cull_sltiu(c.x, 320), c.sltiu) << c.x;
    EXPECT_EQ(psx_ws_cull_sltu_band(uint32_t(-212), 320), 1);
    EXPECT_EQ(psx_ws_cull_sltu_band(uint32_t(-213), 320), 0);
    EXPECT_EQ(psx_ws_cull_sltu_band(320, 320), 0);
    EXPECT_EQ(psx_ws_cull_scale(160, 160), 213);
    EXPECT_EQ(psx_ws_player_x_bound(160 << 16), 213 << 16);
    EXPECT_EQ(psx_ws_screen_x_bound(-160), -213);
    EXPECT_EQ(psx_ws_depth_bound(300), 400);
    EXPECT_EQ(psx_ws_plane_nx(4096), 3072);
    EXPECT_EQ(psx_ws_clip_edge_x(320, 320), 373);
    EXPECT_EQ(psx_ws_cull_lui_hi(0x3C080140), (320 + 53) << 16);
    EXPECT_EQ(psx_ws_cull_bltz(-53), 0);
    EXPECT_EQ(psx_ws_cull_bgez(-53), 1);

    wide(4, 3, 1);  // margin 0: the instruction's own results
    for (int x : {-1, 0, 319, 320}) EXPECT_EQ(psx_ws_cull_sltiu(x, 320), uint32_t(x) < 320u) << x;
    EXPECT_EQ(psx_ws_cull_sltu_band(uint32_t(-1), 320), 0);
    EXPECT_EQ(psx_ws_cull_scale(160, 160), 160);
    EXPECT_EQ(psx_ws_depth_bound(300), 300);
    EXPECT_EQ(psx_ws_cull_bltz(-1), 1);
}

TEST_F(Widescreen, WordKeyedCullSitesFireOnlyOnTheirInstruction) {
    const uint32_t addr = 0x80030000, keep_word = 0x0109102A, bne = 0x14400003;
    const uint32_t forced = 1, mask = 0x8000;
    gpu_ws_set_cull_keep_sites(&addr, &keep_word, &forced, 1);
    gpu_ws_set_masked_reject_sites(&addr, &bne, &mask, 1);
    wide(16, 9, 1);
    int out = -1;
    EXPECT_EQ(psx_ws_cull_keep_site(addr, keep_word, 0, &out), 1);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(psx_ws_cull_keep_site(addr, keep_word + 1, 0, &out), 0);  // other code at the address
    EXPECT_EQ(psx_ws_masked_reject_site(addr, bne, 0x0001, 1), 0);     // only the masked bits reject
    EXPECT_EQ(psx_ws_masked_reject_site(addr, bne, 0x8001, 0), 1);
    EXPECT_EQ(psx_ws_masked_reject_site(addr, bne + 1, 0x0001, 1), 1);
    wide(4, 3, 1);
    EXPECT_EQ(psx_ws_cull_keep_site(addr, keep_word, 0, &out), 1);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(psx_ws_masked_reject_site(addr, bne, 0x0001, 1), 1);

    const uint32_t sltu = 0x0109102B;
    gpu_ws_set_packed_x_sites(&addr, &sltu, 1);
    wide(16, 9, 1);
    struct {
        uint32_t rs;
        int r;
    } packed[] = {{uint32_t(-53) << 16, 1}, {372u << 16, 1}, {373u << 16, 0}, {(372u << 16) | 1, 0}};
    for (const auto& c : packed) {
        EXPECT_EQ(psx_ws_cull_packed_x_site(addr, sltu, c.rs, 320u << 16, &out), 1);
        EXPECT_EQ(out, c.r) << std::hex << c.rs;
    }
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_packed_x_sites(nullptr, nullptr, 0);
}

TEST(CullRecognition, ScreenCullFunctionsNeedBothAWidthAndAHeightTest) {
    const uint32_t slti_w = 0x29020140, sltiu_h = 0x2D0300E0, other = 0x29020100;
    const uint32_t both[] = {other, slti_w, 0, sltiu_h};
    const uint32_t width_only[] = {slti_w, other, slti_w};
    EXPECT_EQ(psx_ws_func_has_screen_cull(both, 4), 1);
    EXPECT_EQ(psx_ws_func_has_screen_cull(width_only, 3), 0);
    EXPECT_EQ(psx_ws_func_has_screen_cull(both, 0), 0);
    // BLTZ t0 followed by a width test; and the ADDU/SUBU pair form.
    const uint32_t direct[] = {0x05000004, slti_w};
    EXPECT_EQ(psx_ws_cull_bltz_at(direct, 2, 0), 1);
    const uint32_t pair[] = {0x01094021, 0x05000004, 0, 0x01094023, slti_w};
    EXPECT_EQ(psx_ws_cull_bltz_at(pair, 5, 1), 1);
    const uint32_t unrelated[] = {0x01094021, 0x05000004, 0, 0x012A4023, slti_w};
    EXPECT_EQ(psx_ws_cull_bltz_at(unrelated, 5, 1), 0);
    EXPECT_EQ(psx_ws_cull_bltz_at(direct, 2, 1), 0);
}

TEST_F(Widescreen, BackdropXSpreadsOverTheWiderFrameAndPreloadBoundsWiden) {
    struct {
        int mode, in, out;
    } cases[] = {{2, 0, -53}, {2, 320, 373}, {2, 160, 160}, {1, 0, 40}, {1, 320, 280}, {0, 0, 0}};
    for (const auto& c : cases) {
        wide(c.mode ? 16 : 4, c.mode ? 9 : 3, c.mode);
        EXPECT_EQ(psx_ws_backdrop_x(c.in), c.out) << "mode " << c.mode << " x " << c.in;
    }
    wide(16, 9, 2);
    gpu_ws_set_cull_guard_pixels(8);  // margin 61
    gpu_ws_set_auto_hooks(0, 1);
    gpu_ws_set_adaptive_backdrop_preload(1);
    const uint32_t seq = backdrop_ring_seq();
    EXPECT_EQ(psx_ws_backdrop_value(1000, 1, 160), 1031);
    EXPECT_EQ(psx_ws_backdrop_value(1000, 0, -160), 969);
    EXPECT_EQ(psx_ws_backdrop_value(32760, 1, 160), 32767);
    EXPECT_EQ(psx_ws_backdrop_value(20, 0, 160), 0);
    EXPECT_EQ(backdrop_ring_seq(), seq + 4);
    gpu_ws_set_adaptive_backdrop_preload(0);
    EXPECT_EQ(psx_ws_backdrop_value(1000, 1, 160), 1000);
    gpu_ws_set_auto_hooks(0, 0);
    EXPECT_EQ(psx_ws_backdrop_preload(), 0);
}

// Backdrop scroll code: the camera halfword at 0x1F800176 divided by ten
// (MULT by 0x66666667, MFHI, SRA 5) and two bounds added to the quotient.
std::vector<uint32_t> scroll_code(uint32_t reciprocal_lo, uint32_t camera_offset, int lower, int upper) {
    return {0x3C041F80,                                  // lui a0, 0x1F80
            0x84850000 | camera_offset,                  // lh a1, off(a0)
            0x3C086666,                                  // lui t0, 0x6666
            0x35080000 | reciprocal_lo,                  // ori t0, t0, lo
            (5u << 21) | (8u << 16) | 0x18,              // mult a1, t0
            (9u << 11) | 0x10,                           // mfhi t1
            (9u << 16) | (10u << 11) | (5u << 6) | 3,    // sra t2, t1, 5
            0x25460000 | (uint32_t(lower) & 0xFFFF),     // addiu a2, t2, lower
            0x25470000 | (uint32_t(upper) & 0xFFFF),     // addiu a3, t2, upper
            0};
}

TEST(BackdropRecognition, FindsTheTwoBoundsOfTheCameraDividedByTen) {
    struct {
        const char* what;
        std::vector<uint32_t> code;
        int sites;
    } cases[] = {
        {"the idiom", scroll_code(0x6667, 0x176, -16, 40), 2},
        {"another reciprocal", scroll_code(0x6668, 0x176, -16, 40), 0},
        {"another halfword", scroll_code(0x6667, 0x178, -16, 40), 0},
        {"equal bounds", scroll_code(0x6667, 0x176, 8, 8), 0},
    };
    for (auto& c : cases) {
        PsxWsBackdropSite sites[32];
        const int n = psx_ws_backdrop_scan(c.code.data(), int(c.code.size()), 0x40000, sites, 32);
        ASSERT_EQ(n, c.sites) << c.what;
        if (!n) continue;
        EXPECT_EQ(sites[0].address, 0x4001Cu);
        EXPECT_EQ(sites[0].kind, 1);
        EXPECT_EQ(sites[1].address, 0x40020u);
        EXPECT_EQ(sites[1].kind, 2);
        EXPECT_EQ(sites[0].value, 56u);
    }
    // A call between the multiply and the shift ends the quotient.
    auto call = scroll_code(0x6667, 0x176, -16, 40);
    call[5] = 0x0C000000;
    PsxWsBackdropSite sites[32];
    EXPECT_EQ(psx_ws_backdrop_scan(call.data(), int(call.size()), 0x40000, sites, 32), 0);
}

TEST_F(Widescreen, RecognisedBackdropBoundsWidenThroughTheInterpreterHook) {
    const auto code = scroll_code(0x6667, 0x176, -16, 40);
    for (size_t i = 0; i < code.size(); ++i) psx_write_word(0x80040000 + 4 * uint32_t(i), code[i]);
    CPUState c{};
    c.read_word = psx_read_word;
    c.r[10] = 100;  // the quotient
    const uint32_t pc = 0x8004001C, word = code[7];
    auto run = [&] {
        c.r[6] = 100 - 16;  // what the ADDIU computed
        g_psx_ws_site_fn(&c, pc, word, 0);
        return int32_t(c.r[6]);
    };
    wide(16, 9, 2);
    gpu_ws_set_cull_guard_pixels(8);  // margin 61
    gpu_ws_set_adaptive_backdrop_preload(1);
    gpu_ws_set_auto_hooks(0, 1);
    ASSERT_EQ(g_psx_ws_sites_live, 1);
    const uint32_t seq = backdrop_ring_seq();
    EXPECT_EQ(run(), 84 - 11);  // ceil(61 * 56 / 320) further left
    EXPECT_EQ(backdrop_ring_seq(), seq + 1);
    wide(4, 3, 0);
    EXPECT_EQ(run(), 84);
    gpu_ws_set_auto_hooks(0, 0);
    gpu_ws_set_adaptive_backdrop_preload(0);
}
