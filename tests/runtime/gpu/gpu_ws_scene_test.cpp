// A guest program draws a 3D scene through the GTE (RTPT, NCLIP, ordering
// table by DMA) and a HUD sprite; the picture is compared at 4:3 and at
// 16:9 in the squeeze mode.
#include <vector>

#include "psx_gte_controls.h"
#include "psx_ws.h"
#include "psx_ws_cull.h"
#include "tests/runtime/gpu/gpu_guest_runner.h"

namespace {

struct SceneRun {
    std::vector<uint32_t> pixels;  // the displayed 320x240 picture
    int sx[12];                    // projected screen x of every vertex
    int drawn;
};

SceneRun run_scene(int num, int den, int mode, bool auto_ui = false) {
    gpu_guest_reset();
    gpu_ws_set_gte_game_mode(1);
    gpu_ws_set_auto_ui_squash(auto_ui);
    gte_set_display_aspect(mode == PSX_WS_MODE_SQUEEZE ? num : 4, mode == PSX_WS_MODE_SQUEEZE ? den : 3);
    gpu_ws_configure(num, den, 0, 1, mode);
    CPUState cpu;
    guest_load(cpu, WS_SCENE_EXE);
    EXPECT_EQ(guest_run(cpu, 20000000), 1u);
    SceneRun r;
    for (int i = 0; i < 12; ++i) r.sx[i] = int16_t(guest_word(0x80000200 + 4 * i) & 0xFFFF);
    r.drawn = int(guest_word(0x80000200 + 48));
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    r.pixels.resize(320 * 240);
    gpu_display_rows_argb(&info, r.pixels.data(), 320, 240);
    return r;
}

// The leftmost and rightmost columns of a row holding a colour.
void row_span(const SceneRun& r, int y, uint32_t argb, int* lo, int* hi) {
    *lo = 320, *hi = -1;
    for (int x = 0; x < 320; ++x)
        if (r.pixels[size_t(y) * 320 + x] == argb) *lo = std::min(*lo, x), *hi = std::max(*hi, x);
}

TEST(WidescreenScene, FourThreeDrawsAsTheConsoleAndSixteenNineSqueezesTheWorld) {
    const SceneRun plain = run_scene(4, 3, PSX_WS_MODE_OFF);
    // At 4:3 nothing widens: a 16:9 configuration switched back to 4:3
    // draws the very same picture, and the off-screen triangles stay culled.
    const SceneRun back = run_scene(4, 3, PSX_WS_MODE_SQUEEZE, true);
    EXPECT_EQ(plain.pixels, back.pixels);
    EXPECT_EQ(plain.drawn, 1);
    const int expected_43[12] = {100, 220, 160, 140, 160, 180, 340, 390, 360, -70, -20, -40};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(plain.sx[i], expected_43[i]) << "vertex " << i;

    const SceneRun wide = run_scene(16, 9, PSX_WS_MODE_SQUEEZE);
    // Every projected x moves toward the centre by the squeeze ratio 3/4,
    // so the triangles past either side of the 4:3 picture come back.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(wide.sx[i] - 160, (plain.sx[i] - 160) * 3 / 4, 1) << "vertex " << i;
    EXPECT_EQ(wide.drawn, 3);
    EXPECT_NE(plain.pixels, wide.pixels);

    // The HUD sprite keeps its right edge: 304..319 at 4:3, 308..319
    // (12 wide) squeezed about the screen's right edge at 16:9.
    int lo, hi;
    row_span(plain, 10, 0xFFF8F8F8u, &lo, &hi);
    EXPECT_EQ(lo, 304);
    EXPECT_EQ(hi, 319);
    row_span(wide, 10, 0xFFF8F8F8u, &lo, &hi);
    EXPECT_EQ(lo, 308);
    EXPECT_EQ(hi, 319);

    // The HUD panel of the front ordering-table slot: left as drawn unless
    // the automatic UI squeeze finds it; then it keeps the right edge as
    // its anchor (260..309 becomes 275..312, 38 wide).
    row_span(plain, 208, 0xFF00F800u, &lo, &hi);
    EXPECT_EQ(lo, 260);
    EXPECT_EQ(hi, 309);
    row_span(wide, 208, 0xFF00F800u, &lo, &hi);
    EXPECT_EQ(lo, 260);
    EXPECT_EQ(hi, 309);
    const SceneRun found = run_scene(16, 9, PSX_WS_MODE_SQUEEZE, true);
    row_span(found, 208, 0xFF00F800u, &lo, &hi);
    EXPECT_EQ(lo, 275);
    EXPECT_EQ(hi, 312);
    EXPECT_EQ(found.drawn, 3);
}

}  // namespace

namespace {

// A reset machine with a 320-wide display and a program at `base`; the CPU
// is set up first, so that the bus reads its status register.
void load_site_program(CPUState& cpu, uint32_t base, const uint32_t* prog, size_t words) {
    gpu_guest_reset();
    guest_cpu_init(cpu);
    for (uint32_t g : {0x08000001u, 0x06C60260u, 0x07040010u, 0x03000000u}) gpu_write_gp1(g);
    for (size_t i = 0; i < words; ++i) psx_write_word(base + 4 * uint32_t(i), prog[i]);
}

// The interpreter runs a field-of-view immediate and a cone test at
// configured sites: widened at 16:9, the game's own values at 4:3.
TEST(WidescreenSites, InterpreterWidensAngleImmediatesAndConeTests) {
    const uint32_t base = 0x80010000;
    const uint32_t prog[] = {
        0x24040200,  // addiu a0, zero, 512      (angle site)
        0x0106102A,  // slt   v0, t0, a2         (cone site: 1 = reject)
        0x3C098000,  // lui   t1, 0x8000
        0xAD240200,  // sw    a0, 0x200(t1)
        0xAD220204,  // sw    v0, 0x204(t1)
        0x240A0001,  // addiu t2, zero, 1
        0xAD2A0100,  // sw    t2, 0x100(t1)
        0x08004007,  // j     .
        0x00000000,
    };
    auto run = [&](int num, int den, int mode) {
        CPUState cpu;
        load_site_program(cpu, base, prog, sizeof prog / 4);
        const uint32_t fwd = 0x80040000;
        psx_write_half(fwd, 0);
        psx_write_half(fwd + 2, 4096);
        psx_write_half(fwd + 4, 0);
        const uint32_t angle_addr = base, angle_word = prog[0];
        gpu_ws_set_angle_sites(&angle_addr, &angle_word, 1);
        // The object 50 degrees to the side: x in t3, z in t4, y in zero.
        const uint32_t cone_addr = base + 4, cone_word = prog[1], guard = 0, offs[3] = {0, 2, 4};
        const int32_t thr = 724, obj = 0, xr = 11, zr = 12, yr = 0;
        gpu_ws_set_aspect_cone(&cone_addr, &cone_word, &thr, &obj, &xr, &zr, &yr, &guard, 1, fwd, offs, 0, 0, 0,
                               nullptr, nullptr, nullptr);
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(num, den, 0, 0, mode);
        cpu.pc = base;
        cpu.r[8] = 1, cpu.r[6] = 2;  // the game's test says "reject"
        cpu.r[11] = 1190, cpu.r[12] = 1000;
        EXPECT_EQ(guest_run(cpu, 100000), 1u);
        return std::pair<uint32_t, uint32_t>(guest_word(0x80000200), guest_word(0x80000204));
    };
    EXPECT_EQ(run(4, 3, PSX_WS_MODE_OFF), std::make_pair(512u, 1u));
    EXPECT_EQ(run(16, 9, PSX_WS_MODE_SQUEEZE), std::make_pair(604u, 0u));
}

// The game's own screen tests at configured cull sites: an x just past
// the right edge passes the widened SLTIU and a vertex just left of the
// screen no longer takes the "all off-screen" BLTZ at 16:9; at 4:3 both
// give the game's own answers.
TEST(WidescreenSites, InterpreterKeepsPrimitivesInTheWidenedColumns) {
    const uint32_t base = 0x80010000;
    const uint32_t prog[] = {
        0x2D020140,  // sltiu v0, t0, 320         (screen_x site: 1 = on screen)
        0x05200002,  // bltz  t1, +2              (bltz site: taken = culled)
        0x00000000,
        0x24030001,  // addiu v1, zero, 1         (kept)
        0x3C0A8000,  // lui   t2, 0x8000
        0xAD420200,  // sw    v0, 0x200(t2)
        0xAD430204,  // sw    v1, 0x204(t2)
        0x240B0001,  // addiu t3, zero, 1
        0xAD4B0100,  // sw    t3, 0x100(t2)
        0x08004009,  // j     .
        0x00000000,
    };
    auto run = [&](int num, int den, int mode, int x, int vx) {
        CPUState cpu;
        load_site_program(cpu, base, prog, sizeof prog / 4);
        const uint32_t screen_x = base, bltz = base + 4;
        gpu_ws_set_cull_screen_x_sites(&screen_x, 1);
        gpu_ws_set_branch_cull_sites(&bltz, 1, nullptr, 0, nullptr, 0);
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(num, den, 0, 0, mode);
        cpu.pc = base;
        cpu.r[8] = uint32_t(x), cpu.r[9] = uint32_t(vx);
        EXPECT_EQ(guest_run(cpu, 100000), 1u);
        gpu_ws_set_cull_screen_x_sites(nullptr, 0);
        gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        return std::pair<uint32_t, uint32_t>(guest_word(0x80000200), guest_word(0x80000204));
    };
    struct {
        int num, den, mode, x, vx;
        uint32_t on_screen, kept;
    } cases[] = {
        {4, 3, PSX_WS_MODE_OFF, 340, -30, 0, 0},      {16, 9, PSX_WS_MODE_SQUEEZE, 340, -30, 1, 1},
        {16, 9, PSX_WS_MODE_SQUEEZE, 372, -53, 1, 1}, {16, 9, PSX_WS_MODE_SQUEEZE, 373, -54, 0, 0},
        {4, 3, PSX_WS_MODE_OFF, 100, 5, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.num, c.den, c.mode, c.x, c.vx), std::make_pair(c.on_screen, c.kept))
            << c.num << ":" << c.den << " x " << c.x << " vertex " << c.vx;
}

// A backdrop sprite's x stored by SH at a configured site is spread over
// the native-wide frame; at 4:3 the game's own value is stored.
TEST(WidescreenSites, InterpreterStoresWidenedBackdropX) {
    const uint32_t base = 0x80010000;
    const uint32_t prog[] = {
        0x3C0A8000,  // lui   t2, 0x8000
        0xA5480200,  // sh    t0, 0x200(t2)      (backdrop site)
        0xA5480204,  // sh    t0, 0x204(t2)      (not a site)
        0x240B0001,  // addiu t3, zero, 1
        0xAD4B0100,  // sw    t3, 0x100(t2)
        0x08004005,  // j     .
        0x00000000,
    };
    auto run = [&](int mode) {
        CPUState cpu;
        load_site_program(cpu, base, prog, sizeof prog / 4);
        const uint32_t site = base + 4;
        psx_ws_set_backdrop_sites(&site, 1);
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(mode ? 16 : 4, mode ? 9 : 3, 0, 0, mode);
        cpu.pc = base;
        cpu.r[8] = 320;
        EXPECT_EQ(guest_run(cpu, 100000), 1u);
        psx_ws_set_backdrop_sites(nullptr, 0);
        return std::make_pair(int16_t(guest_word(0x80000200) & 0xFFFF), int16_t(guest_word(0x80000204) & 0xFFFF));
    };
    EXPECT_EQ(run(PSX_WS_MODE_OFF), std::make_pair(int16_t(320), int16_t(320)));
    EXPECT_EQ(run(PSX_WS_MODE_NATIVE_WIDE), std::make_pair(int16_t(373), int16_t(320)));
}

}  // namespace
