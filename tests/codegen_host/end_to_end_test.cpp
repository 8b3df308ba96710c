// The whole road on a disc the test builds: the game program's set-up runs
// the generator on the disc's boot executable (checked against its tables
// and cut into four units and a tail), compiles the units into a game
// module, relaunches through the rebuild helper, and the next run executes
// the boot executable through the module's rows. RAM and registers at a
// later frame equal a run without the module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "project_fixture.h"

using namespace cghost_test;
using ::testing::HasSubstr;

namespace {

struct Dump {
    uint32_t r[32];
    uint32_t hi, lo;
    uint64_t compiled;
    std::vector<uint8_t> ram;
};

constexpr size_t kDumpBytes = 32 * 4 + 8 + 8 + 2 * 1024 * 1024;

bool read_dump(const fs::path& p, Dump& d) {
    const std::vector<uint8_t> b = read_bytes(p);
    if (b.size() != kDumpBytes) return false;
    std::memcpy(d.r, b.data(), 128);
    std::memcpy(&d.hi, b.data() + 128, 4);
    std::memcpy(&d.lo, b.data() + 132, 4);
    std::memcpy(&d.compiled, b.data() + 136, 8);
    d.ram.assign(b.begin() + 144, b.end());
    return true;
}

// Whether the run's last program (after a set-up, the one the rebuild
// helper started) wrote its dump: its frame hook writes the file, prints the
// shortcut's line and ends the program, and a run returns only once every
// program holding its output has ended, so there is nothing to wait for.
bool dumped(const host_test::RunResult& r, const fs::path& dump) {
    std::error_code ec;
    return r.output.find("vsync query shortcut: {") != std::string::npos && fs::file_size(dump, ec) == kDumpBytes;
}

}  // namespace

TEST(CodegenHostEndToEnd, SetUpTranslatesTheDiscAndTheNextRunExecutesTheModule) {
    Project p;
    const fs::path native_dump = p.t.path / "native.bin", interp_dump = p.t.path / "interp.bin";
    const host_test::RunResult first =
        p.run({"--disc", p.disc.string()},
              {"CGHOST_SETUP=1", "CGHOST_DISC=" + p.disc.string(), "CGHOST_DUMP=" + native_dump.string()});
    // The output holds the set-up run, the helper and the relaunched run.
    ASSERT_EQ(first.code, 0) << first.output;
    EXPECT_THAT(first.output, HasSubstr("setup progress 1.00 Step 2 of 3: translating the game's code (100 % done)"));
    EXPECT_THAT(first.output, HasSubstr("kestrune: relaunch after generate/rebuild"));
    EXPECT_THAT(first.output, HasSubstr("kestrune-codegen: starting deferred rebuild helper"));
    EXPECT_THAT(first.output, HasSubstr("kestrune-codegen: game module loaded: " + p.module().string()));
    EXPECT_THAT(first.output, HasSubstr("kestrune-codegen: game module units: unit 1 at 0x80010010, unit 2 at 0x80010100, "
                                        "unit 3 at 0x80010200, unit 4 at 0x80010300; tail 0x80010400-0x80010500"));
    ASSERT_TRUE(dumped(first, native_dump)) << first.output;
    for (const char* f : {"dispatch", "unit1", "unit2", "unit3", "unit4", "tail"})
        EXPECT_TRUE(fs::is_regular_file(p.root / ("generated/SLES_099.17_" + std::string(f) + ".cpp"))) << f;
    EXPECT_EQ(host_test::read_text(p.root / "disc.cfg"), p.disc.string() + "\n");
    EXPECT_EQ(fs::status(p.module().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    // The same program without the module: the interpreter runs everything.
    fs::rename(p.root / "build-release", p.root / "build-off");
    const host_test::RunResult second = p.run({"--launcher"}, {"CGHOST_DUMP=" + interp_dump.string()});
    ASSERT_EQ(second.code, 0) << second.output;
    EXPECT_THAT(second.output, ::testing::Not(HasSubstr("game module loaded")));

    Dump native, interp;
    ASSERT_TRUE(read_dump(native_dump, native));
    ASSERT_TRUE(read_dump(interp_dump, interp));
    EXPECT_GT(native.compiled, 0u) << "rows found and run, not interpreted";
    EXPECT_EQ(interp.compiled, 0u);
    EXPECT_EQ(native.r[2], 4u) << "the guest reached its loop with unit 4's value";
    for (int i = 1; i < 32; ++i) EXPECT_EQ(native.r[i], interp.r[i]) << "r" << i;
    EXPECT_EQ(native.hi, interp.hi);
    EXPECT_EQ(native.lo, interp.lo);
    size_t first_diff = native.ram.size();
    for (size_t i = 0; i < native.ram.size(); ++i)
        if (native.ram[i] != interp.ram[i]) {
            first_diff = i;
            break;
        }
    EXPECT_EQ(first_diff, native.ram.size()) << "RAM differs at 0x" << std::hex << first_diff;
}

// A game configuration that names the game's VSync-query function arms the
// shortcut: every compiled entry of that function is offered to it (the
// guest calls it with other arguments, so each call falls back to the
// compiled code and the run ends where it always does).
TEST(CodegenHostEndToEnd, ConfiguredVsyncQueryFunctionIsOfferedToTheShortcut) {
    Project p;
    host_test::write_text(p.root / "game.toml",
                          game_toml() +
                              "\n[load_accel.vsync_query]\nfunc = \"0x80010100\"\ncounter_addr = \"0x80000200\"\n"
                              "gpustat_ptr_addr = \"0x80000204\"\ntimer1_ptr_addr = \"0x80000208\"\n"
                              "timer1_cache_addr = \"0x8000020C\"\n");
    const fs::path setup_dump = p.t.path / "setup.bin", dump = p.t.path / "native.bin";
    const host_test::RunResult setup = p.run(
        {"--disc", p.disc.string()},
        {"CGHOST_SETUP=1", "CGHOST_DISC=" + p.disc.string(), "CGHOST_DUMP=" + setup_dump.string()});
    ASSERT_EQ(setup.code, 0) << setup.output;
    ASSERT_TRUE(dumped(setup, setup_dump)) << setup.output;
    ASSERT_TRUE(fs::is_regular_file(p.module())) << setup.output;

    const host_test::RunResult run = p.run({"--launcher"}, {"CGHOST_DUMP=" + dump.string()});
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("kestrune-codegen: game module loaded"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.output, m, std::regex("vsync query shortcut: \\{.*\"calls\":(\\d+),\"handled\":(\\d+)")))
        << run.output;
    EXPECT_GT(std::stoull(m[1]), 0u) << m[0];
    EXPECT_EQ(m[2], "0");
    Dump d;
    ASSERT_TRUE(read_dump(dump, d));
    EXPECT_EQ(d.r[2], 4u) << "the guest reached its loop with unit 4's value";
}

// The game configuration's widescreen site in the player's translated game:
// the boot executable's spin loop sets v1 to 4 on every turn at a configured
// screen x bound. Played at 16:9 the module's code gives the widened bound,
// as the interpreter does; at 4:3 the game's own 4 (the aspect ratio shapes
// no code: the module stays in use). Once the site is taken out of
// game.toml, the old module, which would still widen it, is not used: the
// player is told the game's code is out of date, the set-up wizard opens
// with that reason, and the game runs in the interpreter with the game's 4
// until the rebuild, whose module gives 4 too.
TEST(CodegenHostEndToEnd, TheModuleWidensTheSitesItWasBuiltFromAndIsNotUsedOnceTheyChange) {
    Project p;
    // The game starts at its first instruction (widescreen waits for it).
    auto config = [&](const char* aspect, bool site = true) {
        host_test::write_text(p.root / "game.toml",
                              "[game]\nname = \"Marrowgate\"\nid = \"SLES-12345\"\nexe = \"SLES_123.45\"\n"
                              "load_address = \"0x80010000\"\nentry_pc = \"0x80010010\"\ntext_size = \"0x1000\"\n"
                              "stack_base = \"0x801FFFF0\"\ndiscs = [\"disc/game.iso\"]\n"
                              "[recompiler]\nseeds = \"seeds.txt\"\n"
                              "[video]\naspect_ratio = \"" + std::string(aspect) + "\"\n"
                              "[widescreen]\nfull_2d = true\n" +
                                  (site ? "[[widescreen.signed_x_bound]]\naddress = \"0x80010044\"\nexpected = "
                                          "\"0x24030004\"\n"
                                        : ""));
    };
    config("16:9");
    const fs::path native_dump = p.t.path / "native.bin", interp_dump = p.t.path / "interp.bin",
                   narrow_dump = p.t.path / "narrow.bin";
    const host_test::RunResult setup =
        p.run({"--disc", p.disc.string()},
              {"CGHOST_SETUP=1", "CGHOST_DISC=" + p.disc.string(), "CGHOST_DUMP=" + native_dump.string()});
    ASSERT_EQ(setup.code, 0) << setup.output;
    ASSERT_TRUE(dumped(setup, native_dump)) << setup.output;
    EXPECT_THAT(host_test::read_text(p.root / "generated/SLES_099.17_unit1.cpp"), HasSubstr("psx_ws_screen_x_bound(4)"));
    config("4:3");
    const host_test::RunResult narrow_run = p.run({"--launcher"}, {"CGHOST_DUMP=" + narrow_dump.string()});
    ASSERT_EQ(narrow_run.code, 0) << narrow_run.output;
    EXPECT_THAT(narrow_run.output, HasSubstr("game module loaded"));
    config("16:9");
    fs::rename(p.root / "build-release", p.root / "build-off");
    const host_test::RunResult interp_run = p.run({"--launcher"}, {"CGHOST_DUMP=" + interp_dump.string()});
    ASSERT_EQ(interp_run.code, 0) << interp_run.output;

    Dump native, interp, narrow;
    ASSERT_TRUE(read_dump(native_dump, native));
    ASSERT_TRUE(read_dump(interp_dump, interp));
    ASSERT_TRUE(read_dump(narrow_dump, narrow));
    EXPECT_GT(native.compiled, 0u);
    EXPECT_EQ(interp.compiled, 0u);
    EXPECT_EQ(narrow.r[3], 4u);
    EXPECT_GT(native.r[3], 4u) << "the bound widened by the margin";
    for (int i = 1; i < 32; ++i) EXPECT_EQ(native.r[i], interp.r[i]) << "r" << i;
    EXPECT_TRUE(native.ram == interp.ram);

    // The site taken out after the module was built.
    fs::rename(p.root / "build-off", p.root / "build-release");
    config("16:9", false);
    const fs::path stale_dump = p.t.path / "stale.bin", rebuilt_dump = p.t.path / "rebuilt.bin";
    const host_test::RunResult stale_run = p.run({"--launcher"}, {"CGHOST_DUMP=" + stale_dump.string()});
    ASSERT_EQ(stale_run.code, 0) << stale_run.output;
    const std::string changed = "game configuration " + (p.root / "game.toml").string() +
                               " (its widescreen sites or other settings that shape the code) changed since ";
    EXPECT_THAT(stale_run.output,
                HasSubstr("kestrune-codegen: The game's code is out of date: the " + changed +
                          "it was translated, so it is not used. Generate & rebuild translates it again from your "
                          "disc; until then the game runs without it."));
    EXPECT_THAT(stale_run.output, HasSubstr("setup wizard: The game's code is out of date: The " + changed +
                                            "the game's code was translated, so that code is not used."));
    EXPECT_THAT(stale_run.output, ::testing::Not(HasSubstr("game module loaded")));
    Dump stale;
    ASSERT_TRUE(read_dump(stale_dump, stale));
    EXPECT_EQ(stale.compiled, 0u);
    EXPECT_EQ(stale.r[3], 4u) << "the removed site is the game's own";

    // The rebuild the wizard offers: the new module is taken.
    const host_test::RunResult rebuilt =
        p.run({"--disc", p.disc.string()},
              {"CGHOST_SETUP=1", "CGHOST_DISC=" + p.disc.string(), "CGHOST_DUMP=" + rebuilt_dump.string()});
    ASSERT_EQ(rebuilt.code, 0) << rebuilt.output;
    ASSERT_TRUE(dumped(rebuilt, rebuilt_dump)) << rebuilt.output;
    EXPECT_THAT(rebuilt.output, HasSubstr("kestrune-codegen: game module loaded"));
    Dump fresh;
    ASSERT_TRUE(read_dump(rebuilt_dump, fresh));
    EXPECT_GT(fresh.compiled, 0u);
    EXPECT_EQ(fresh.r[3], 4u);
}

// The rebuild helper of the shipped program on generated units one of which
// does not compile: the compiles run side by side, the build fails naming
// that unit with the compiler's words, and no module (nor its work folder)
// is left behind.
TEST(CodegenHostRebuild, AUnitThatDoesNotCompileFailsTheBuildWithItsMessage) {
    Project p;
    for (int k = 1; k <= 6; ++k)
        host_test::write_text(p.root / ("generated/SLES_099.17_unit" + std::to_string(k) + ".cpp"),
                              "int unit_value_" + std::to_string(k) + "() { return " + std::to_string(k) + "; }\n");
    host_test::write_text(p.root / "generated/SLES_099.17_unit4_2.cpp", "int broken( { return 0; }\n");
    const fs::path build = p.root / "build-release";
    const host_test::RunResult r = p.run({"--codegen-rebuild-helper", "--project-root", p.root.string(), "--build-dir",
                                          build.string(), "--relaunch", p.program.string()});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune-codegen: Build failed: Compiling the game module failed: "
                                    "SLES_099.17_unit4_2.cpp: "));
    EXPECT_THAT(r.output, ::testing::ContainsRegex("SLES_099.17_unit4_2.cpp:1:[0-9]+: error"));
    EXPECT_FALSE(fs::exists(p.module()));
    for (const auto& e : fs::directory_iterator(p.module().parent_path()))
        EXPECT_NE(e.path().filename().string().rfind(".build-", 0), 0u) << "the work folder is removed";
}
