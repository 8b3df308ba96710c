// Widescreen sites in translated game code: a guest with one function per
// kind of site and a game configuration naming each site is translated into
// game units (one function holding a jump table, so an alias body too), a
// second time into a tail cut in two, and a third time, from a capture of
// the same code, into an overlay shard. Each site runs at 4:3, where it
// gives the instruction's own result, and at 16:9, where it gives the
// runtime's widened one; both ways the guest state of the game translations
// equals the interpreter's under the same configuration, as the program
// sets it from the same file.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "differential.h"
#include "overlay_shard.h"
#include "host/video_config.h"
#include "psx_bus.h"
#include "psx_gpu.h"
#include "psx_gte_controls.h"
#include "psx_interp.h"
#include "psx_pgxp.h"
#include "psx_ws.h"
#include "psx_ws_cull.h"

namespace gen_ws_units { const PsxGameTables* tables(); }
namespace gen_ws_tail { const PsxGameTables* tables(); }

namespace {

using codegen_test::GuestCall;
using codegen_test::RunOutcome;
using codegen_test::RunSetup;

constexpr uint32_t kAnchor = 0x80030000u;  // the sprite anchor word of the configuration
constexpr uint32_t kData = 0x80030100u;    // words the load and store sites use

// Every function of the guest that holds a site.
const uint32_t kEntries[] = {0x80010100u, 0x80010200u, 0x80010300u, 0x80010400u, 0x80010500u, 0x80010600u,
                             0x80010700u, 0x80010800u, 0x80010900u, 0x80010A00u, 0x80010B00u, 0x80010C00u,
                             0x80010D00u, 0x80010E00u, 0x80010F00u, 0x80011000u, 0x80011100u, 0x80011200u,
                             0x80011300u, 0x80011400u, 0x80011500u, 0x80011600u, 0x80011700u, 0x80011800u,
                             0x80011900u, 0x80011A00u, 0x80011B00u, 0x80011C00u, 0x80011D00u, 0x80011E00u,
                             0x80011F00u, 0x80012000u, 0x80012100u, 0x80012200u, 0x80012300u, 0x80012400u,
                             0x80012500u, 0x80012600u, 0x80012700u, 0x80012900u, 0x80012C00u, 0x80012C30u,
                             0x80012C60u, 0x80012C90u, 0x80012CC0u, 0x80012CF0u, 0x80012D20u, 0x80012D50u,
                             0x80012D80u, 0x80012DB0u, 0x80012DE0u, 0x80012E10u};

// The guest's code as the overlay loader captures it, compiled into a
// shard with the game configuration.
const codegen_test::OverlayShard& shard() {
    static const codegen_test::OverlayShard s(GUEST_WS_SITES_EXE,
                                              std::vector<uint32_t>(std::begin(kEntries), std::end(kEntries)),
                                              GUEST_WS_SITES_TOML);
    return s;
}

// The shard's function for the call's entry, called once the program is
// loaded; a call out of the shard runs on to the return address, 0.
RunOutcome run_in_shard(const GuestCall& call) {
    RunOutcome o = codegen_test::run_in_shard(shard(), GUEST_WS_SITES_EXE, call, true);
    EXPECT_EQ(o.cpu.pc, 0u);
    return o;
}

// One way of running the guest's functions in translated code. The game
// translations run through the dispatcher like the interpreter and leave the
// same whole guest state; the shard's functions are called on their own (a
// shard has no alias bodies: its jumps through a table leave the shard).
struct Translation {
    const char* name;
    std::function<RunOutcome(const GuestCall&)> run;
    bool whole_state;
    bool alias_bodies;
    bool gte;  // runs coprocessor 2 (the tail never does)
};

std::vector<Translation> translations() {
    auto game = [](const PsxGameTables* tables) {
        return [tables](const GuestCall& c) {
            return codegen_test::run_call(GUEST_WS_SITES_EXE, tables, c, RunSetup{});
        };
    };
    return {{"four units", game(gen_ws_units::tables()), true, true, true},
            {"the tail", game(gen_ws_tail::tables()), true, true, false},
            {"an overlay shard", run_in_shard, false, false, true}};
}

RunOutcome interpreted(const GuestCall& call) {
    return codegen_test::run_call(GUEST_WS_SITES_EXE, nullptr, call, RunSetup{});
}

// The translation's run against the interpreter's: the whole guest state, or
// for a shard's lone function the registers.
void expect_like(const Translation& t, const RunOutcome& interp, const RunOutcome& gen) {
    if (t.whole_state) return codegen_test::expect_same(interp, gen);
    for (int i = 1; i < 32; ++i) EXPECT_EQ(interp.cpu.r[i], gen.cpu.r[i]) << "r" << i;
}

// The configuration applied as the program applies it; then the picture's
// shape: 4:3 (no margin) or 16:9 in a mode (1 squeezed, 2 native wide) with
// a margin of 64 pixels a side.
struct Widescreen {
    Widescreen() {
        const KestruneV4::GameConfig c = KestruneV4::load_game_config(GUEST_WS_SITES_TOML);
        host_apply_video_second(c);
        gpu_ws_set_full_2d(1);  // every frame counts as a 3D one: no 4:3 frames
    }
    ~Widescreen() {
        narrow();
        host_apply_video_second(KestruneV4::GameConfig{});
        gpu_ws_set_full_2d(0);
        gpu_ws_set_adaptive_backdrop_preload(0);
    }
    void narrow() {
        gpu_ws_configure(4, 3, int(kAnchor), 0, PSX_WS_MODE_OFF);
        gpu_ws_set_margin_override(-1);
        EXPECT_EQ(psx_ws_x_margin(), 0);
    }
    void wide(int mode) {
        gpu_ws_configure(16, 9, int(kAnchor), 0, mode);
        gpu_ws_set_margin_override(64);
        EXPECT_GT(psx_ws_x_margin(), 0);
    }
};

std::vector<uint8_t> le(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> b;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
    return b;
}

// One site: its function, the inputs, the mode it widens in, and v0 (and
// v1) at 4:3 and at 16:9, the latter from the runtime's own functions or,
// for the margin formulas, worked out for the margin of 64 (an activation
// margin of 67 with the configuration's guard of 3).
struct Site {
    const char* kind;
    bool alias_body;  // the site lies in a case of a jump table
    uint32_t entry;
    std::vector<std::pair<int, uint32_t>> regs;
    int mode;
    std::vector<uint32_t> narrow;
    std::function<std::vector<uint32_t>()> wide;
    bool precise = false;  // precise geometry and precise normal clipping on (the guest runs the GTE)
    bool widens = true;    // false: no rule changes the value at this kind of site
};

std::vector<Site> sites() {
    auto one = [](uint32_t v) { return std::vector<uint32_t>{v}; };
    return {
        {"cull keep", false, 0x80010100u, {{4, 1000}}, 1, {0}, [=] { return one(1); }},
        {"angle", false, 0x80010200u, {}, 1, {0x100}, [=] { return one(uint32_t(psx_ws_angle_widen(0x100))); }},
        {"cull scale", false, 0x80010300u, {{4, 170}, {5, 160}}, 1, {0},
         [=] { return one(170 < psx_ws_cull_scale(160, 160)); }},
        {"packed x", false, 0x80010500u, {{4, uint32_t(-53) << 16}, {5, 320u << 16}}, 1, {0}, [=] { return one(1); }},
        {"masked reject (BNE)", false, 0x80010600u, {{4, 2}}, 1, {0}, [=] { return one(1); }},
        {"masked reject (BLTZ)", false, 0x80010700u, {{4, 0x80000000u}}, 1, {0}, [=] { return one(1); }},
        {"depth bound", false, 0x80010800u, {{4, 120}}, 1, {0}, [=] { return one(120 < psx_ws_depth_bound(100)); }},
        {"plane x normal", false, 0x80010900u, {{4, kData}}, 1, {900},
         [=] { return one(uint32_t(psx_ws_plane_nx(900))); }},
        {"x clip bound", false, 0x80010A00u, {{4, kData + 4}}, 1, {500},
         [=] { return one(uint32_t(psx_ws_xclip_bound(500))); }},
        {"screen x bound (ORI)", false, 0x80010B00u, {}, 1, {160},
         [=] { return one(uint32_t(psx_ws_screen_x_bound(160))); }},
        {"screen x bound (ADDIU)", false, 0x80010C00u, {}, 1, {uint32_t(-160)},
         [=] { return one(uint32_t(psx_ws_screen_x_bound(-160))); }},
        {"player x bound (LUI)", false, 0x80010D00u, {}, 1, {0xA00000u},
         [=] { return one(uint32_t(psx_ws_player_x_bound(0xA00000))); }},
        {"backdrop x", false, 0x80010E00u, {{4, kData + 8}, {5, 10}}, 1, {10},
         [=] { return one(uint32_t(psx_ws_backdrop_x(10)) & 0xFFFFu); }},
        // Camera x 1000: the quotient 12, bounds 10 and 35 a distance of 25 apart.
        {"backdrop value", false, 0x80010F00u, {{4, 1000}}, 2, {10, 35},
         [=] {
             return std::vector<uint32_t>{uint32_t(psx_ws_backdrop_value(10, 0, 25)),
                                          uint32_t(psx_ws_backdrop_value(35, 1, 25))};
         }},
        {"depth bound in an alias body", true, 0x80011100u, {{4, 120}, {5, 1}}, 1, {0},
         [=] { return one(120 < psx_ws_depth_bound(100)); }},
        {"plane x normal in a loop", false, 0x80011300u, {{4, kData}, {5, 3}}, 1, {2700},
         [=] { return one(3 * uint32_t(psx_ws_plane_nx(900))); }},
        // 350 < 320 + 64.
        {"slti", false, 0x80011400u, {{4, 350}}, 1, {0}, [=] { return one(1); }},
        // -10 < 0, not < -64.
        {"slti_lower", false, 0x80011500u, {{4, uint32_t(-10)}}, 1, {1}, [=] { return one(0); }},
        {"bias", false, 0x80011600u, {{4, 10}}, 1, {170}, [=] { return one(170 + 67); }},
        {"bias_lower", false, 0x80011700u, {{4, 10}}, 1, {uint32_t(-150)}, [=] { return one(uint32_t(-150 - 67)); }},
        // 340 < 320 + 2 * 67.
        {"range", false, 0x80011800u, {{4, 340}}, 1, {0}, [=] { return one(1); }},
        {"screen x (LUI)", false, 0x80011900u, {}, 1, {0xA00000u}, [=] { return one((160u + 64) << 16); }},
        // x -10 in 16.16: left of 0, inside -64.
        {"screen x (SLTI 0)", false, 0x80011A00u, {{4, uint32_t(-10 * 65536)}}, 1, {1}, [=] { return one(0); }},
        {"screen x (SLTIU)", false, 0x80011B00u, {{4, uint32_t(-10)}}, 1, {0}, [=] { return one(1); }},
        // -4 * 64 <= -10 < 320.
        {"screen x (SLTU)", false, 0x80011C00u, {{4, uint32_t(-10)}, {5, 320}}, 1, {0}, [=] { return one(1); }},
        {"screen x (BLTZ)", false, 0x80011D00u, {{4, uint32_t(-10 * 65536)}}, 1, {0}, [=] { return one(1); }},
        {"bltz", false, 0x80011E00u, {{4, uint32_t(-10)}}, 1, {0}, [=] { return one(1); }},
        // -10 >= -64: taken.
        {"bgez", false, 0x80011F00u, {{4, uint32_t(-10)}}, 1, {1}, [=] { return one(0); }},
        // A kept branch of each form, taken at 4:3 (v0 0), not taken while
        // widened (v0 1); the unconditional ones too.
        {"branch_keep (BEQ)", false, 0x80012000u, {{4, 5}, {5, 5}}, 1, {0}, [=] { return one(1); }},
        {"branch_keep (BNE)", false, 0x80012C00u, {{4, 5}, {5, 6}}, 1, {0}, [=] { return one(1); }},
        {"branch_keep (BLEZ)", false, 0x80012C30u, {{4, uint32_t(-1)}}, 1, {0}, [=] { return one(1); }},
        {"branch_keep (BGTZ)", false, 0x80012C60u, {{4, 5}}, 1, {0}, [=] { return one(1); }},
        {"branch_keep (BLTZ)", false, 0x80012C90u, {{4, uint32_t(-1)}}, 1, {0}, [=] { return one(1); }},
        {"branch_keep (BGEZ)", false, 0x80012CC0u, {{4, 5}}, 1, {0}, [=] { return one(1); }},
        {"branch_keep (B)", false, 0x80012CF0u, {}, 1, {0}, [=] { return one(1); }},
        {"branch_keep (BGEZ $zero)", false, 0x80012D20u, {}, 1, {0}, [=] { return one(1); }},
        {"branch_keep (BEQ of one register)", false, 0x80012D50u, {{4, 7}}, 1, {0}, [=] { return one(1); }},
        {"branch_keep (BLTZAL)", false, 0x80012D80u, {{4, uint32_t(-1)}}, 1, {0}, [=] { return one(1); }},
        {"branch_keep (BGEZAL)", false, 0x80012DB0u, {{4, 5}}, 1, {0}, [=] { return one(1); }},
        {"branch_keep (BGEZAL $zero)", false, 0x80012DE0u, {}, 1, {0}, [=] { return one(1); }},
        {"negsub", false, 0x80012100u, {{4, 10}}, 1, {uint32_t(-10)}, [=] { return one(uint32_t(-74)); }},
        // (u16)(-10 + 64) = 54 < 320 + 128.
        {"vxrange", false, 0x80012200u, {{4, uint32_t(-10)}}, 1, {0}, [=] { return one(1); }},
        {"clip_edge_x_load (LW of 0)", false, 0x80012300u, {{4, kData + 8}}, 1, {0}, [=] { return one(uint32_t(-64)); }},
        {"clip_edge_x_load (LH of the width)", false, 0x80012400u, {{4, kData + 12}}, 1, {320},
         [=] { return one(320 + 64); }},
        // Vertex x -100, -20, -30: every x is left of the screen, but the
        // second lies inside the margin, which clears the sign bit.
        {"sxy", false, 0x80012500u, {{4, 0xFF9Cu}, {5, 0xFFECu}, {6, 0xFFE2u}}, 1, {0x8000u, 0},
         [=] { return std::vector<uint32_t>{0, 1}; }},
        // Collinear on screen, a positive area in the precise positions.
        {"nclip_exact_sites", false, 0x80012600u, {}, 2, {0}, [=] { return one(1); }, true},
        {"a1_sites", false, 0x80012700u, {{4, 10}}, 1, {15}, [=] { return one(15); }, false, false},
        // The BLTZ before a width test and that test, in a function that
        // also tests a height.
        {"automatic screen x (BLTZ, SLTI)", false, 0x80012900u, {{4, uint32_t(-10)}, {6, 350}}, 1, {0, 0},
         [=] { return std::vector<uint32_t>{1, 1}; }},
    };
}

// Precise geometry for a row that needs it: PGXP tracks the projected
// positions and the widescreen runtime clips normals precisely.
struct PreciseGeometry {
    explicit PreciseGeometry(bool on) : on_(on) {
        if (!on_) return;
        pgxp_set_enabled(1);
        gpu_ws_set_precise_nclip(1);
    }
    ~PreciseGeometry() {
        if (!on_) return;
        gpu_ws_set_precise_nclip(0);
        pgxp_set_enabled(0);
        gte_precision_timeline_invalidate();  // no precise normal clip is left for later rows
    }
    bool on_;
};

GuestCall call_of(const Site& s) {
    GuestCall c;
    c.entry = s.entry;
    c.regs = s.regs;
    c.bytes = {{kData, le({900, 500, 0, 320})}};
    return c;
}

RunOutcome without_interpreter_sites(const Translation& t, const GuestCall& call) {
    const int live = g_psx_ws_sites_live;
    g_psx_ws_sites_live = 0;
    RunOutcome o = t.run(call);
    EXPECT_EQ(g_psx_ws_sites_live, 0);
    g_psx_ws_sites_live = live;
    return o;
}

std::vector<uint32_t> results(const RunOutcome& o, size_t n) {
    std::vector<uint32_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(o.cpu.r[2 + i]);
    return v;
}

TEST(CodegenWidescreen, EverySiteKindWidensAsTheInterpreterDoes) {
    Widescreen ws;
    gpu_ws_set_adaptive_backdrop_preload(1);  // the backdrop bounds move with the margin
    for (const Translation& t : translations())
        for (const Site& s : sites()) {
            if ((s.alias_body && !t.alias_bodies) || (s.precise && !t.gte)) continue;
            SCOPED_TRACE(std::string(s.kind) + " in " + t.name);
            const GuestCall call = call_of(s);
            const PreciseGeometry precise(s.precise);
            ws.narrow();
            RunOutcome o = t.run(call);
            expect_like(t, interpreted(call), o);
            EXPECT_EQ(results(o, s.narrow.size()), s.narrow);

            ws.wide(s.mode);
            const std::vector<uint32_t> wide = s.wide();
            if (s.widens) EXPECT_NE(wide, s.narrow);
            o = t.run(call);
            expect_like(t, interpreted(call), o);
            EXPECT_EQ(results(o, s.narrow.size()), wide);
            // The generated code widens on its own: with the interpreter's
            // site rules switched off the result stays the widened one.
            o = without_interpreter_sites(t, call);
            EXPECT_EQ(results(o, s.narrow.size()), wide);
        }
}

// Sites whose result here is the game's own, each way: a counter of the
// runtime's shows that the translated code asked it. The aspect cone keeps
// what the game keeps (its site's own counter, asked each way); a branch at
// a normal-clip site asks the wide normal-clip sign only while the picture
// is widened (the zero-area test counts in the GTE's record of that site;
// with no precise answer the branch is taken as the game's).
TEST(CodegenWidescreen, SitesThatKeepTheGamesResultAskTheRuntime) {
    Widescreen ws;
    const uint32_t nclip_at = 0x80011200u, blez = 0x18800002u;
    psx_mod_set_native_wide_nclip_zero_sites(&nclip_at, &blez, 1);
    gpu_ws_set_precise_nclip(1);
    const struct {
        const char* kind;
        uint32_t entry;
        std::vector<std::pair<int, uint32_t>> regs;
        int mode;
        uint32_t narrow_asks, wide_asks;
        std::function<uint32_t()> asked;
    } sites[] = {
        {"aspect cone", 0x80010400u, {{7, 1000}, {12, 0x80180000u}}, 1, 1, 1,
         [] {
             uint32_t d[17] = {};
             EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x80010400u, d), 1);
             return d[1];
         }},
        {"normal-clip branch", nclip_at, {{4, 0}}, 2, 0, 1,
         [=] {
             GteNclipStatEntry e[64];
             const int n = gte_nclip_site_stats(e, 64);
             uint32_t count = 0;
             for (int i = 0; i < n; ++i)
                 if ((e[i].key & 0x1FFFFFFFu) == (nclip_at & 0x1FFFFFFFu)) count += e[i].count;
             return count;
         }},
    };
    for (const auto& s : sites)
        for (const Translation& t : translations())
            for (int wide = 0; wide < 2; ++wide) {
                SCOPED_TRACE(std::string(s.kind) + " in " + t.name + (wide ? " at 16:9" : " at 4:3"));
                wide ? ws.wide(s.mode) : ws.narrow();
                GuestCall call;
                call.entry = s.entry;
                call.regs = s.regs;
                const RunOutcome interp = interpreted(call);
                const uint32_t before = s.asked();
                const RunOutcome gen = t.run(call);
                expect_like(t, interp, gen);
                EXPECT_EQ(s.asked(), before + (wide ? s.wide_asks : s.narrow_asks));
                EXPECT_EQ(gen.cpu.r[2], 0u);
            }
    gpu_ws_set_precise_nclip(0);
    psx_mod_set_native_wide_nclip_zero_sites(nullptr, nullptr, 0);
}

// A sprite-tagging function tags the packet its a0 names: drawn in the
// squeezed picture, that packet's textured quad is squeezed around the
// anchor x the configuration's anchor word holds instead of keeping its x.
// The interpreter tags nothing (the tags are compiled in).
TEST(CodegenWidescreen, SpriteTagFunctionAnchorsItsPacket) {
    Widescreen ws;
    uint32_t packet = 0x80030200u;  // one per translation: a tag lives for some frames
    // Header, then a textured quad from x 200 to 260 (a 15-bit texture page
    // at x 512), rows 10 to 40.
    const std::vector<uint32_t> quad = {0x2C808080u, (10u << 16) | 200u, 0u,           (10u << 16) | 260u,
                                        (0x108u << 16) | 60u, (40u << 16) | 200u, 30u << 8, (40u << 16) | 260u,
                                        (30u << 8) | 60u};
    auto draw = [&] {
        for (uint32_t w : {0xE3000000u, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000u}) gpu_write_gp0(w);
        for (uint32_t w : {0x0200FF00u, 512u, (64u << 16) | 64u}) gpu_write_gp0(w);  // the texture: green
        for (size_t i = 0; i < quad.size(); ++i) {
            gpu_set_gp0_source(packet + 4 + 4 * uint32_t(i));
            gpu_write_gp0(quad[i]);
        }
        gpu_set_gp0_source(0x1F801810u);
    };
    auto drawn = [](int x) { return gpu_vram_peek(x, 20) != 0; };
    GuestCall call;
    call.entry = 0x80011000u;
    call.bytes = {{kAnchor, le({100})}};
    for (const Translation& t : translations()) {
        SCOPED_TRACE(t.name);
        packet += 0x100;
        call.regs = {{4, packet}};
        ws.wide(1);
        const RunOutcome interp = interpreted(call);
        draw();
        EXPECT_TRUE(drawn(240) && !drawn(180));  // where the game put it
        const RunOutcome gen = t.run(call);
        expect_like(t, interp, gen);
        EXPECT_EQ(gen.cpu.r[2], 7u);
        draw();
        // 200..260 about x 100 by 3/4: 175..220.
        EXPECT_TRUE(drawn(180) && !drawn(240));
    }
}

}  // namespace
