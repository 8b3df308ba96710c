// The shipped program, asked for 16:9, tells the player only what is true
// and shows what it tells: a game whose configuration gives the widescreen
// nothing that tells its scenes from 2D screens stays 4:3 and the player is
// told so once, with what to do, also when the configuration's start is
// not the disc's; one with such a marker (full_2d) is told that 16:9 begins
// with the game's own code, and its picture then fills the 16:9 window,
// also when the BIOS enters the disc's program somewhere else than the
// configuration's start; under either renderer. The picture is read back
// from the X server, the notice from the log and from the on-screen display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "debug_request.h"
#include "install_tree.h"
#include "platform/child_process.h"
#include "tests/support/display.h"
#include "tests/support/loopback_client.h"
#include "tests/support/patience.h"
#include "tests/support/window_grab.h"

namespace fs = std::filesystem;
using namespace host_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct NoticeCase {
    const char* name;
    const char* entry;       // the configuration's start; empty: the disc's own
    const char* widescreen;  // the configuration's [widescreen] keys
    bool wide;               // the picture fills the window once the game runs
    const char* notice;      // said once, in the log and on screen
    bool usa = false;        // the USA program, with its game_usa.toml
    const char* renderer = "software";
};

void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }
std::string case_name(const ::testing::TestParamInfo<NoticeCase>& info) { return info.param.name; }

class WidescreenNotice : public ::testing::TestWithParam<NoticeCase> {};

const char* kCannot =
    "16:9 cannot be shown for this game: game.toml's [widescreen] has no full_2d, gte_game_mode, gameplay_state_addr "
    "or sprite_tag_funcs, so it stays 4:3. Set one, or choose 4:3.";
const char* kCannotUsa =
    "16:9 cannot be shown for this game: game_usa.toml's [widescreen] has no full_2d, gte_game_mode, "
    "gameplay_state_addr or sprite_tag_funcs, so it stays 4:3. Set one, or choose 4:3.";

// The left end of the window guest's grey quad (columns 40..600 of its 640 x
// 480 picture) on a row through it: about 110 in a 640 x 360 window when the
// picture is 4:3 (480 wide, centred), about 40 when it fills the window.
int quad_left(const std::vector<unsigned char>& rgb, int w, int h) {
    const int y = h * 320 / 360;
    for (int x = 0; x < w; ++x) {
        const unsigned char* c = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        if (c[0] > 0x90 && c[0] < 0xF0 && std::abs(c[0] - c[1]) < 16 && std::abs(c[1] - c[2]) < 16) return x;
    }
    return -1;
}

}  // namespace

TEST_P(WidescreenNotice, ThePlayerIsToldWhatThePictureShows) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const NoticeCase& c = GetParam();
    InstallTree t(c.usa ? HOST_PROGRAM_USA : HOST_PROGRAM_PAL,
                  c.usa ? "Marrowgate_Recompiled_USA" : "Marrowgate_Recompiled");
    write_bytes(t.dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
    write_bytes(t.dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
    install_disc_game(t, read_bytes(WINDOW_GUEST_EXE));
    std::string toml = read_text(t.dir / "game.toml");
    if (*c.entry)
        toml = std::regex_replace(toml, std::regex("entry_pc = \"0x[0-9A-F]+\""),
                                  std::string("entry_pc = \"") + c.entry + "\"");
    if (c.usa) fs::remove(t.dir / "game.toml");
    t.file(c.usa ? "game_usa.toml" : "game.toml", toml + "\n[widescreen]\nnative_wide = false\n" + c.widescreen);
    t.file("settings.toml", std::string("[video]\nrenderer = \"") + c.renderer +
                                "\"\nwindow_width = 640\naspect_ratio = \"16:9\"\n");
    const fs::path log = t.root.path / "log.txt";
    psx::SpawnOptions o;
    o.working_dir = t.work.string();
    o.stdin_null = true;
    o.merge_stderr = true;
    o.extra_env = {"PSX_NO_LAUNCHER=1", "SDL_AUDIODRIVER=dummy", "XDG_STATE_HOME=", "RECOMP_UI_PICKER_ANSWER=cancel"};
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    o.stdout_to_fd = fd;
    psx::ChildProcess child;
    std::string error;
    ASSERT_TRUE(psx::spawn_process({t.program.string(), "--debug-port", std::to_string(loopback::free_port())}, o,
                                   child, &error))
        << error;
    ::close(fd);
    const auto ask = [&](const char* body) { return ask_debug_server(t.dir, body); };
    const auto frame = [&] {
        const std::string r = ask(R"("cmd":"frame","id":1)");
        const size_t at = r.find("\"frame\":");
        return at == std::string::npos ? -1ll : std::atoll(r.c_str() + at + 8);
    };
    // The notice while it is on screen.
    std::string shown;
    psx_test::wait_until(
        [&] {
            shown = ask(R"("cmd":"host_osd_shot","id":2,"path":"osd.png")");
            return unwrapped(shown).find(unwrapped(c.notice).substr(0, 40)) != std::string::npos ||
                   ::kill(child.pid, 0) != 0;
        },
        std::chrono::milliseconds(20));
    // The game's own code running, and 30 of its frames after that.
    psx_test::wait_until(
        [&] {
            return ask(R"("cmd":"turbo_loads","id":3)").find("\"game_started\":1") != std::string::npos ||
                   ::kill(child.pid, 0) != 0;
        },
        std::chrono::milliseconds(20));
    const long long started = frame();
    psx_test::wait_until([&] { return frame() >= started + 30 || ::kill(child.pid, 0) != 0; },
                         std::chrono::milliseconds(20));
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    const bool read = psx_test::read_x_window(psx_test::shown_x_window_of(long(child.pid)), rgb, w, h);
    psx::kill_process_group(child);
    const std::string output = read_text(log);
    ASSERT_TRUE(read) << output;
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 360);
    const int left = quad_left(rgb, w, h);
    std::printf("%s: the quad begins at column %d of %d; on screen \"%s\"\n", c.name, left, w, shown.c_str());
    if (c.wide)
        EXPECT_NEAR(left, 40, 4) << "the picture fills the 16:9 window\n" << output;
    else
        EXPECT_NEAR(left, 110, 4) << "the picture is 4:3\n" << output;
    EXPECT_THAT(output, HasSubstr(std::string("kestrune: widescreen ") + c.notice + "\n"));
    EXPECT_THAT(unwrapped(shown), HasSubstr(unwrapped(c.notice))) << "the whole notice on screen";
    // Said once, and nothing else said of it (beside the start-up line of
    // the mode chosen).
    int notices = 0;
    for (size_t at = output.find("kestrune: widescreen 16:9 "); at != std::string::npos;
         at = output.find("kestrune: widescreen 16:9 ", at + 1))
        notices += output.compare(at, 27, "kestrune: widescreen 16:9 (") != 0;
    EXPECT_EQ(notices, 1) << output;
    // Every line of the start about the widescreen means what the program
    // does: none promises a wide picture one that stays 4:3 never gets, nor
    // says a picture that becomes wide stays 4:3.
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("widescreen") == std::string::npos && line.find("16:9") == std::string::npos) continue;
        SCOPED_TRACE(line);
        if (c.wide) {
            EXPECT_EQ(line.find("cannot be shown"), std::string::npos);
            EXPECT_EQ(line.find("stays 4:3"), std::string::npos);
        } else {
            for (const char* promise : {"engages", "begins", "native-wide", "X-squash"})
                EXPECT_EQ(line.find(promise), std::string::npos) << promise;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, WidescreenNotice,
    ::testing::Values(
        NoticeCase{"NothingMarksTheScenes", "", "", false, kCannot},
        NoticeCase{"NothingMarksTheScenesAndTheStartIsNotTheDiscs", "0x8008EBF4", "", false, kCannot},
        NoticeCase{"Full2d", "", "full_2d = true\n", true,
                   "16:9 begins once the game's own code runs (the game configuration gives its start as "
                   "0x80010000); until then the picture is 4:3"},
        NoticeCase{"Full2dAndTheStartIsNotTheDiscs", "0x8008EBF4", "full_2d = true\n", true,
                   "16:9 begins once the game's own code runs (the game configuration gives its start as "
                   "0x8008EBF4); until then the picture is 4:3"},
        NoticeCase{"UsaNothingMarksTheScenes", "", "", false, kCannotUsa, true},
        NoticeCase{"UsaFull2d", "", "full_2d = true\n", true,
                   "16:9 begins once the game's own code runs (the game configuration gives its start as "
                   "0x80010000); until then the picture is 4:3",
                   true},
        // OpenGL shows what the software renderer shows, and says the same.
        NoticeCase{"OpenGlNothingMarksTheScenes", "", "", false, kCannot, false, "opengl"},
        NoticeCase{"OpenGlFull2d", "", "full_2d = true\n", true,
                   "16:9 begins once the game's own code runs (the game configuration gives its start as "
                   "0x80010000); until then the picture is 4:3",
                   false, "opengl"}),
    case_name);

// Before the game's own code runs (the BIOS intro plays), the picture is
// 4:3 under either renderer, as the notice says ("until then the picture is
// 4:3"): the intro's dark blue spans the 480 middle columns of the 640 x 360
// window, not its whole width.
TEST(WidescreenBootHold, TheIntroIsShownAt43UnderEitherRenderer) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (const char* renderer : {"software", "opengl"}) {
        SCOPED_TRACE(renderer);
        InstallTree t(HOST_PROGRAM_PAL);
        write_bytes(t.dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
        write_bytes(t.dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
        install_disc_game(t, read_bytes(WINDOW_GUEST_EXE));
        t.file("game.toml", read_text(t.dir / "game.toml") + "\n[widescreen]\nnative_wide = false\nfull_2d = true\n");
        t.file("settings.toml", std::string("[video]\nrenderer = \"") + renderer +
                                    "\"\nwindow_width = 640\naspect_ratio = \"16:9\"\n");
        const fs::path log = t.root.path / "log.txt";
        psx::SpawnOptions o;
        o.working_dir = t.work.string();
        o.stdin_null = true;
        o.merge_stderr = true;
        o.extra_env = {"PSX_NO_LAUNCHER=1", "SDL_AUDIODRIVER=dummy", "XDG_STATE_HOME=", "RECOMP_UI_PICKER_ANSWER=cancel",
                       "PSX_BIOS_HLE_KEEP_INTRO=1"};
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        o.stdout_to_fd = fd;
        psx::ChildProcess child;
        std::string error;
        ASSERT_TRUE(psx::spawn_process({t.program.string(), "--debug-port", std::to_string(loopback::free_port())}, o,
                                       child, &error))
            << error;
        ::close(fd);
        const auto started = [&] {
            return ask_debug_server(t.dir, R"("cmd":"turbo_loads","id":1)").find("\"game_started\":1") !=
                   std::string::npos;
        };
        // The lit columns of a read of the window while the intro plays.
        int left = -1, right = -1, w = 0, h = 0;
        psx_test::wait_until(
            [&] {
                std::vector<unsigned char> rgb;
                const unsigned long xw = psx_test::shown_x_window_of(long(child.pid));
                if (::kill(child.pid, 0) != 0) return true;
                if (!xw || !psx_test::read_x_window(xw, rgb, w, h) || w != 640 || h != 360) return false;
                // Below the notice, which the on-screen display draws across the top.
                int l = w, r = -1;
                for (int y = 200; y < h; y += 4)
                    for (int x = 0; x < w; ++x) {
                        const unsigned char* c = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
                        if (std::max({c[0], c[1], c[2]}) > 10) l = std::min(l, x), r = std::max(r, x);
                    }
                // A read after the game's own code began tells nothing.
                if (started()) return true;
                // Until the intro's background has faded in across its width.
                if (r < 0 || r - l < 400) return false;
                left = l, right = r;
                return true;
            },
            std::chrono::milliseconds(20));
        psx::kill_process_group(child);
        const std::string output = read_text(log);
        std::printf("%s: the intro spans columns %d to %d of %d\n", renderer, left, right, w);
        EXPECT_NEAR(left, 80, 2) << output;
        EXPECT_NEAR(right, 559, 2) << output;
    }
}
