// The overlay loader through the game program, as a player's install runs
// it: game.toml turns overlays on, the session runs the start-up task, the
// frame work and the shutdown. A first run interprets the overlay and leaves
// its capture beside the program; a second compiles it in the background
// with the toolchain beside the program and loads the shard; a third runs
// the overlay natively with the same results.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "overlay_disc.h"
#include "platform/child_process.h"
#include "program_runner.h"
#include "support/temp_dir.h"
#include "tests/support/run_process.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int code = -1;
    std::string output;
};

// Headless, without a display; the run may take as long as a compile.
ProgramRun run(const fs::path& program, const fs::path& disc, const std::vector<std::string>& env) {
    psx::SpawnOptions o;
    o.capture_stdout = true;
    o.merge_stderr = true;
    o.working_dir = program.parent_path().string();
    o.extra_env = {"XDG_STATE_HOME=", "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                   "PSX_OVERLAY_CAPTURES=", "PSX_OVERLAY_CAPTURE_ROOT=", "PSX_OVERLAY_AUTOCOMPILE_CMD=",
                   "PSX_OVERLAY_BACKEND=", "RECOMP_UI_PICKER_ANSWER=cancel"};
    o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
    ProgramRun r;
    const psx_test::Ran ran = psx_test::run_to_end({program.string(), "--headless", "--disc", disc.string()}, o);
    r.code = ran.code;
    r.output = ran.output;
    return r;
}

// The "overlay test: " line the program's frame hook prints.
std::string report(const ProgramRun& r) {
    const size_t at = r.output.find("overlay test: ");
    return at == std::string::npos ? "" : r.output.substr(at, r.output.find('\n', at) - at);
}

std::string field(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

// The guest's third result word is its "done" mark.
bool done(const std::string& report) {
    const std::string out = field(report, "out");
    return out.size() == 26 && out.compare(18, 8, "0000600D") == 0;
}

// An install: the program, our BIOS, the disc, game.toml with overlays on,
// and the overlay toolchain (the generator, the headers shards compile
// against, the compiler named in compiler.txt).
struct Install {
    psx_test::TempDir root{"overlay_program"};
    fs::path dir = root.path / "pkg";
    fs::path program = dir / "Marrowgate_Recompiled";
    fs::path disc;

    Install() {
        host_test::install_program(OVERLAY_PROGRAM, program);
        host_test::write_bytes(dir / "bios/zazerazi.bin", overlay_test::file_bytes(ZAZERAZI_ROM));
        fs::create_directories(dir / "disc");
        disc = overlay_test::write_disc(dir / "disc");
        host_test::write_text(dir / "game.toml", overlay_test::game_toml());
        const fs::path tc = dir / "overlay_toolchain";
        fs::create_directories(tc / "include");
        fs::create_symlink(CODEGEN_EXE, tc / "psx_codegen");
        for (const auto& e : fs::directory_iterator(fs::path(PSX_SOURCE_DIR) / "runtime/include"))
            fs::create_symlink(e.path(), tc / "include" / e.path().filename());
        fs::create_directory_symlink(fs::path(PSX_SOURCE_DIR) / "runtime/core", tc / "include/core");
        host_test::write_text(tc / "compiler.txt", std::string(CXX_COMPILER) + "\n");
    }
};

TEST(OverlayProgram, CapturedCompiledAndRunNativelyThroughTheSession) {
    Install t;
    // 1: interpreted; the capture is written at shutdown.
    const ProgramRun first = run(t.program, t.disc, {"OVERLAY_TEST_UNTIL=result", "PSX_OVERLAY_AUTOCOMPILE_OFF=1"});
    ASSERT_EQ(first.code, 0) << first.output;
    const std::string interp = report(first);
    EXPECT_TRUE(done(interp)) << first.output;
    EXPECT_EQ(field(interp, "native"), "0") << interp;
    // The program carries the GPU: shards get its widescreen site functions.
    EXPECT_EQ(field(interp, "ws_slots"), "15") << interp;
    EXPECT_NE(first.output.find("kestrune: additive overlay capture store = " +
                                (t.dir / "overlay_captures.json").string() + " (+ .d history)"),
              std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find("kestrune: overlay autocompile disabled by environment"), std::string::npos);
    const std::string capture = host_test::read_text(t.dir / "overlay_captures.json");
    EXPECT_NE(capture.find("\"dispatch_entry_pcs\": [\"0x80100000\""), std::string::npos) << first.output;

    // 2: the autocapture asks the autocompile, whose shard the poll loads.
    const ProgramRun second = run(t.program, t.disc, {"OVERLAY_TEST_UNTIL=shard"});
    ASSERT_EQ(second.code, 0) << second.output;
    EXPECT_NE(second.output.find("kestrune: gcc tier using bundled toolchain (" + (t.dir / "overlay_toolchain").string() +
                                 ") with " + CXX_COMPILER),
              std::string::npos)
        << second.output;
    EXPECT_NE(second.output.find("kestrune: overlay autocompile enabled (gcc); cache=" + (t.dir / "cache").string()),
              std::string::npos)
        << second.output;
    EXPECT_EQ(field(report(second), "dlls"), "1") << second.output;

    // 3: the cached shard runs the overlay; the results are the interpreter's.
    const ProgramRun third = run(t.program, t.disc, {"OVERLAY_TEST_UNTIL=result", "PSX_OVERLAY_AUTOCOMPILE_OFF=1"});
    ASSERT_EQ(third.code, 0) << third.output;
    const std::string native = report(third);
    EXPECT_EQ(field(native, "out"), field(interp, "out")) << native;
    EXPECT_GE(std::stoull("0" + field(native, "native")), 50u) << native;
    EXPECT_EQ(field(native, "dlls"), "1") << native;

    // 4: the switches of the shadow comparison and of the interrupt gate,
    // read at start-up: the shard's calls are compared with the
    // interpreter's, agree, and the results stay the interpreter's.
    const ProgramRun shadow = run(t.program, t.disc,
                                  {"OVERLAY_TEST_UNTIL=result", "PSX_OVERLAY_AUTOCOMPILE_OFF=1", "PSX_OVERLAY_DIFF=1",
                                   "PSX_OVERLAY_IRQ_RATELIMIT=2"});
    ASSERT_EQ(shadow.code, 0) << shadow.output;
    const std::string compared = report(shadow);
    EXPECT_EQ(field(compared, "out"), field(interp, "out")) << compared;
    EXPECT_GE(std::stoull("0" + field(compared, "compared")), 32u) << compared;
    EXPECT_EQ(field(compared, "diverged"), "0") << compared;
    EXPECT_EQ(field(compared, "irq_suppress"), "1/2") << compared;
}

// Overlays off in game.toml: no start-up task, nothing beside the program.
TEST(OverlayProgram, OffUnlessTheGameConfigurationTurnsThemOn) {
    Install t;
    std::string toml = host_test::read_text(t.dir / "game.toml");
    toml.replace(toml.find("overlay_cache = true"), 20, "overlay_cache = false");
    host_test::write_text(t.dir / "game.toml", toml);
    const ProgramRun r = run(t.program, t.disc, {"OVERLAY_TEST_UNTIL=result"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(done(report(r))) << r.output;
    EXPECT_EQ(r.output.find("overlay capture store"), std::string::npos);
    EXPECT_FALSE(fs::exists(t.dir / "overlay_captures.json"));
}

}  // namespace
