// The set-up wizard of the real PAL program under Xvfb (CTest runs this
// through xvfb-run), driven by the launcher's automation script: on a fresh
// build the wizard opens by itself, "Generate & rebuild…" takes the .iso
// already chosen (no picker asks again), the generate, rebuild and relaunch
// run, and the relaunched program loads the game module with its units and
// tail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "project_fixture.h"

using namespace cghost_test;
using ::testing::HasSubstr;

namespace {

// The wizard's "Generate & rebuild…" button at a window of 1100 x 880 (an
// empty spot of the launcher's own screen, where the relaunched program's
// script clicks harmlessly).
const char* kGenerateAndRebuild = "click:373,672";

}  // namespace

TEST(CodegenHostWizard, GenerateRebuildAndRelaunchFromTheWizard) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "runs under xvfb-run (CTest starts it so)";
    BuiltProgram b(BOOT_GUEST_TABLES);
    const fs::path disc = b.dir / "disc/game.iso";
    host_test::write_bytes(disc, boot_disc(read_bytes(BOOT_GUEST_EXE)));
    // The install lies inside the temporary folder, as a clone or an
    // unpacked archive under /tmp does: that alone refuses nothing.
    b.tmp = b.t.path;
    // The script waits long enough for the jobs; the relaunched program runs
    // it again and ends with its quit.
    const std::string script = std::string("wait:5;size:1100x880;wait:10;") + kGenerateAndRebuild + ";wait:400;quit";
    const host_test::RunResult r =
        b.run({"--launcher"},
              {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=cancel"},
              true);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune-codegen: generate disc=" + disc.string()));
    EXPECT_THAT(r.output, HasSubstr("kestrune-codegen: starting deferred rebuild helper"));
    EXPECT_THAT(r.output, HasSubstr("kestrune-codegen: starting " + b.program.string()));
    const std::string module = (b.dir / "build-release/cache/game/linux-x64/gm1_1bf58ed4/SLES_099.17.so").string();
    EXPECT_THAT(r.output, HasSubstr("kestrune-codegen: game module loaded: " + module + " (27 rows)"));
    EXPECT_THAT(r.output, HasSubstr("kestrune-codegen: game module units: unit 1 at 0x80010010, unit 2 at 0x80010100, "
                                    "unit 3 at 0x80010200, unit 4 at 0x80010300; tail 0x80010400-0x80010500"));
    EXPECT_EQ(host_test::read_text(b.dir / "disc.cfg"), disc.string() + "\n");
}
