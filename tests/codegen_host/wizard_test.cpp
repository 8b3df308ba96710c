// The set-up wizard of the real PAL program under Xvfb (CTest runs this
// through xvfb-run), driven by the launcher's automation script: on a fresh
// build the wizard opens by itself, "Generate & rebuild…" takes the .iso
// already chosen (no picker asks again), the generate, rebuild and relaunch
// run, and the relaunched program loads the game module with its units and
// tail. A site added to game.toml afterwards leaves that module unused: the
// wizard opens again saying that the game's code is out of date and why,
// with its rebuild button. A game translated so runs its compiled code with
// the VSync-query shortcut the configuration sets up.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <regex>

#include "debug_request.h"
#include "platform/child_process.h"
#include "project_fixture.h"
#include "tests/support/loopback_client.h"
#include "tests/support/patience.h"
#include "tests/support/png_check.h"
#include "tests/support/run_process.h"

using namespace cghost_test;
using ::testing::HasSubstr;

namespace {

// The wizard's "Generate & rebuild…" button at a window of 1100 x 880 (an
// empty spot of the launcher's own screen, where the relaunched program's
// script clicks harmlessly).
const char* kGenerateAndRebuild = "click:373,672";
// The set-up's "Open redumper" link on the disc page at 1100 x 880.
const char* kRedumperLink = "click:314,375";

// "Generate & rebuild…" on the wizard that opens by itself on a fresh
// build; the script waits long enough for the jobs, and the relaunched
// program runs it again and ends with its quit.
host_test::RunResult generate_and_rebuild(const BuiltProgram& b) {
    const std::string script = std::string("wait:5;size:1100x880;wait:10;") + kGenerateAndRebuild + ";wait:400;quit";
    return b.run({"--launcher"},
                 {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=cancel"},
                 true);
}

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
    const host_test::RunResult r = generate_and_rebuild(b);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("kestrune-codegen: generate disc=" + disc.string()));
    EXPECT_THAT(r.output, HasSubstr("kestrune-codegen: starting deferred rebuild helper"));
    EXPECT_THAT(r.output, HasSubstr("kestrune-codegen: starting " + b.program.string()));
    const std::string module = (b.dir / "build-release/cache/game/linux-x64/gm1_1bf58ed4/SLES_099.17.so").string();
    EXPECT_THAT(r.output, HasSubstr("kestrune-codegen: game module loaded: " + module + " (27 rows)"));
    EXPECT_THAT(r.output, HasSubstr("kestrune-codegen: game module units: unit 1 at 0x80010010, unit 2 at 0x80010100, "
                                    "unit 3 at 0x80010200, unit 4 at 0x80010300; tail 0x80010400-0x80010500"));
    EXPECT_EQ(host_test::read_text(b.dir / "disc.cfg"), disc.string() + "\n");

    host_test::write_text(b.dir / "game.toml", game_toml() + "\n[widescreen.cull]\nslti_sites = [\"0x80010010\"]\n");
    const fs::path texts = b.work / "texts.txt";
    const host_test::RunResult stale =
        b.run({"--launcher"},
              {"ZOV_SCRIPT=wait:5;size:1100x880;wait:10;texts:" + texts.string() + ";quit", "ZOV_TEST_HIDDEN=1",
               "SDL_AUDIODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=cancel"},
              true);
    ASSERT_EQ(stale.code, 0) << stale.output;
    EXPECT_THAT(stale.output, ::testing::Not(HasSubstr("game module loaded")));
    const std::string shown = host_test::read_text(texts);
    EXPECT_THAT(shown, HasSubstr("The game's code is out of date")) << shown;
    EXPECT_THAT(shown, HasSubstr("The game configuration " + (b.dir / "game.toml").string() +
                                 " (its widescreen sites or other settings that shape the code) changed since the "
                                 "game's code was translated, so that code is not used."))
        << shown;
    EXPECT_THAT(shown, HasSubstr("Generate & rebuild")) << shown;
}

// The generator refuses the disc (its code is not the one the program is
// made for): the wizard shows the refusal alone, without a green "Disc
// verified" above it, and the log its message names is a file that holds
// the generator's reasons. Nothing is left behind (no empty folder for the
// units), and once the set-up is left PLAY looks as it is: not pressable.
TEST(CodegenHostWizard, ARefusedDiscIsNotShownAsVerifiedAndItsLogExists) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "runs under xvfb-run (CTest starts it so)";
    BuiltProgram b(PAL_TABLES);
    host_test::write_bytes(b.dir / "disc/game.iso", boot_disc(read_bytes(BOOT_GUEST_EXE)));
    b.tmp = b.t.path;
    ASSERT_FALSE(fs::exists(b.dir / "generated"));
    const fs::path shot = b.work / "refused.png", left = b.work / "left.png";
    const std::string script = std::string("wait:5;size:1100x880;wait:10;shot:") + (b.work / "before.png").string() + ";" +
                               kGenerateAndRebuild + ";wait:2;jobs;wait:3;shot:" + shot.string() +
                               ";key:escape;wait:3;shot:" + left.string() + ";quit";
    const host_test::RunResult r =
        b.run({"--launcher"},
              {"ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=cancel"},
              true);
    ASSERT_EQ(r.code, 0) << r.output;
    const fs::path log = b.dir / "Marrowgate_Recompiled.log";
    EXPECT_THAT(r.output, HasSubstr("the details are in " + log.string() + ".")) << r.output;
    const std::string text = host_test::read_text(log);
    EXPECT_THAT(text, HasSubstr("kestrune-codegen: generate refused the disc: "));
    EXPECT_THAT(text, HasSubstr("kestrune: main() entered"));

    // Before, the verdict is a green disc beside green text over three green
    // ticks; after the refusal the ticks stay, the verdict is a red disc, and
    // a cross marks the game code.
    psx_test::Rgb before, after;
    ASSERT_TRUE(psx_test::load_png((b.work / "before.png").string(), before));
    ASSERT_TRUE(psx_test::load_png(shot.string(), after));
    auto count = [](const psx_test::Rgb& p, auto test) {
        size_t n = 0;
        for (int y = 60; y < 810 && y < p.h; ++y)
            for (int x = 232; x < 868 && x < p.w; ++x) n += test(p.at(x, y)[0], p.at(x, y)[1], p.at(x, y)[2]) ? 1 : 0;
        return n;
    };
    auto green = [](int r, int g, int b) { return g > 120 && g > r + 50 && g > b + 30; };
    auto red = [](int r, int g, int b) { return r > 150 && r > g + 70 && r > b + 70; };
    EXPECT_GT(count(before, green), count(after, green) + 200) << "no green verdict after the refusal";
    EXPECT_GT(count(after, red), count(before, red) + 150) << "the red verdict disc";
    EXPECT_FALSE(fs::exists(b.dir / "generated"));
    // "Nothing was changed": no path file names the refused disc either (the
    // BIOS one the closing launcher writes names ZazeRAZI, as before).
    for (const fs::path& folder : {b.dir, b.work})
        for (const char* name : {"rom.cfg", "disc.cfg"}) EXPECT_FALSE(fs::exists(folder / name)) << (folder / name);

    // PLAY (the lower right corner): the accent's blue while it could be
    // pressed, grey once the refused disc keeps it from starting anything.
    psx_test::Rgb launcher;
    ASSERT_TRUE(psx_test::load_png(left.string(), launcher));
    auto blue = [](const psx_test::Rgb& p) {
        size_t n = 0;
        for (int y = 796; y < 842 && y < p.h; ++y)
            for (int x = 866; x < 1076 && x < p.w; ++x) n += p.at(x, y)[2] > 150 && p.at(x, y)[2] > p.at(x, y)[0] + 60;
        return n;
    };
    EXPECT_GT(blue(before), 3000u);
    EXPECT_LT(blue(launcher), 100u) << "PLAY looks pressable";
}

namespace {

// "Generate & rebuild…" below the two discs, in a window of 1100 x 1000,
// clicked in the launcher of b's program; shot is the launcher's picture
// once the job ended (shown: it came), at_shot runs while the program is
// still up; then the program is stopped.
psx_test::Ran generate_and_rebuild(const BuiltProgram& b, const fs::path& shot, bool& shown,
                                   const std::function<void()>& at_shot) {
    const std::string script = "wait:5;size:1100x1000;wait:10;click:373,825;wait:2;jobs;wait:3;shot:" +
                               shot.string() + ";wait:600;quit";
    psx::SpawnOptions o;
    o.working_dir = b.work.string();
    o.stdin_null = true;
    o.capture_stdout = true;
    o.merge_stderr = true;
    o.extra_env = {"TMPDIR=" + b.tmp.string(), "MARROWGATERECOMP_PROJECT_ROOT=", "PSX_GENERATED_OPT=-O1",
                   "ZOV_SCRIPT=" + script, "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy", "XDG_STATE_HOME=",
                   "RECOMP_UI_PICKER_ANSWER=cancel"};
    psx::ChildProcess child;
    std::string error;
    if (!psx::spawn_process({b.program.string(), "--launcher"}, o, child, &error)) {
        shown = false;
        return psx_test::Ran{-1, error};
    }
    shown = host_test::wait_for_file(shot);
    at_shot();
    ::kill(child.pid, SIGTERM);
    return psx_test::finish(child);
}

}  // namespace

// A refused "Generate & rebuild…" says "Nothing was changed", and nothing
// is, while the launcher stays open for another choice: the path files the
// launcher and the set-up write (in the program's folder and in the build
// folder, as earlier runs left them), game.toml with the wizard's two discs,
// and no generated folder.
TEST(CodegenHostWizard, ARefusedGenerateChangesNothing) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "runs under xvfb-run (CTest starts it so)";
    BuiltProgram b(PAL_TABLES);
    const std::vector<uint8_t> disc = boot_disc(read_bytes(BOOT_GUEST_EXE));
    host_test::write_bytes(b.dir / "disc/game.iso", disc);
    host_test::write_bytes(b.dir / "disc/game2.iso", disc);
    host_test::write_text(b.dir / "game.toml", game_toml("discs = [\"disc/game.iso\", \"disc/game2.iso\"]\n"));
    // ZazeRAZI as the closing launcher names it (an empty line), the disc
    // chosen last.
    fs::create_directories(b.dir / "build-release");
    for (const fs::path& folder : {b.dir, b.dir / "build-release"}) {
        host_test::write_text(folder / "bios.cfg", "\n");
        host_test::write_text(folder / "disc.cfg", (b.dir / "disc/game.iso").string() + "\n");
    }
    auto files = [&] {
        std::map<std::string, std::string> out;
        for (const fs::path& folder : {b.dir, b.dir / "build-release", b.work})
            for (const auto& e : fs::directory_iterator(folder))
                if (e.is_regular_file() && (e.path().extension() == ".cfg" || e.path().extension() == ".toml"))
                    out[e.path().string()] = host_test::read_text(e.path());
        return out;
    };
    const std::map<std::string, std::string> before = files();
    const fs::path refused = b.work / "refused.png";
    std::map<std::string, std::string> after;
    bool shown = false;
    const psx_test::Ran ran = generate_and_rebuild(b, refused, shown, [&] { after = files(); });
    const std::string& output = ran.output;
    const int code = ran.code;
    ASSERT_TRUE(shown) << output;
    EXPECT_EQ(code, 0) << output;
    EXPECT_THAT(output, HasSubstr("kestrune-codegen: generate refused the disc: ")) << output;
    EXPECT_THAT(output, HasSubstr("Nothing was changed")) << output;
    EXPECT_EQ(after, before) << output;
    EXPECT_FALSE(fs::exists(b.dir / "generated"));
}

// "Generate & rebuild…" runs the install's own generator, never one planted
// in the folder above the install and the working folder (the player's own,
// so only a walk up would have taken it).
TEST(CodegenHostWizard, GenerateRunsTheInstallsGeneratorNeverOneAbove) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "runs under xvfb-run (CTest starts it so)";
    BuiltProgram b(PAL_TABLES);
    auto generator = [](const fs::path& at, const fs::path& mark) {
        fs::remove(at / "tools/psx_codegen");
        host_test::write_text(at / "tools/psx_codegen", "#!/bin/sh\necho ran > '" + mark.string() + "'\nexit 3\n");
        fs::permissions(at / "tools/psx_codegen", fs::perms(0755));
    };
    const fs::path own = b.t.path / "own_ran", planted = b.t.path / "planted_ran";
    generator(b.dir, own);
    host_test::write_text(b.t.path / "game.toml", game_toml());
    generator(b.t.path, planted);
    const std::vector<uint8_t> disc = boot_disc(read_bytes(BOOT_GUEST_EXE));
    host_test::write_bytes(b.dir / "disc/game.iso", disc);
    host_test::write_bytes(b.dir / "disc/game2.iso", disc);
    host_test::write_text(b.dir / "game.toml", game_toml("discs = [\"disc/game.iso\", \"disc/game2.iso\"]\n"));
    fs::create_directories(b.dir / "build-release");
    for (const fs::path& folder : {b.dir, b.dir / "build-release"}) {
        host_test::write_text(folder / "bios.cfg", "\n");
        host_test::write_text(folder / "disc.cfg", (b.dir / "disc/game.iso").string() + "\n");
    }
    const fs::path shot = b.work / "failed.png";
    bool shown = false;
    const psx_test::Ran ran = generate_and_rebuild(b, shot, shown, [] {});
    ASSERT_TRUE(shown) << ran.output;
    EXPECT_TRUE(fs::exists(own)) << ran.output;
    EXPECT_FALSE(fs::exists(planted)) << ran.output;
}

// A BIOS of the player's own named for the program: the settings page says
// what the program does with it (the game plays on its own ZazeRAZI) and
// offers no rebuild that would switch to it; "Optimize FMV Playback" is
// offered only once the game's translated code is there to rebuild.
TEST(CodegenHostWizard, TheSystemPanelSaysWhatTheProgramDoesWithAnotherBios) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "runs under xvfb-run (CTest starts it so)";
    BuiltProgram b;
    const fs::path disc = b.dir / "disc/game.iso", mine = b.work / "my_bios.bin";
    host_test::write_bytes(disc, boot_disc(read_bytes(BOOT_GUEST_EXE)));
    host_test::write_bytes(mine, std::vector<uint8_t>(512 * 1024, 0x5A));
    auto settings_page = [&](const std::string& name) {
        const fs::path texts = b.work / name;
        const host_test::RunResult r =
            b.run({"--launcher", "--bios", mine.string()},
                  {"ZOV_SCRIPT=wait:5;size:1100x880;wait:5;view:settings;wait:3;texts:" + texts.string() + ";quit",
                   "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=cancel"},
                  true);
        EXPECT_EQ(r.code, 0) << r.output;
        return host_test::read_text(texts);
    };
    const std::string not_used =
        "Not used: this build runs its bundled ZazeRAZI only, so the game plays on ZazeRAZI (\"BIOS Mismatch\" at the "
        "start).";
    std::string shown = settings_page("before.txt");
    EXPECT_THAT(shown, HasSubstr("/work/my_bios.bin\n")) << shown;
    EXPECT_THAT(shown, HasSubstr(not_used)) << shown;
    EXPECT_THAT(shown, ::testing::Not(HasSubstr("to switch"))) << shown;
    EXPECT_THAT(shown, ::testing::Not(HasSubstr("Optimize FMV Playback"))) << "no translated code to optimise yet";

    host_test::write_text(b.dir / "generated/SLES_099.17_dispatch.cpp", "// translated\n");
    shown = settings_page("after.txt");
    EXPECT_THAT(shown, HasSubstr(not_used)) << shown;
    EXPECT_THAT(shown, HasSubstr("[ Optimize FMV Playback ]")) << shown;
}

// "Open redumper" on a desktop that opens no web page (its xdg-open finds
// no browser and ends with status 3, as xdg-open does then): the set-up says
// so under the link, with the page's address for the player to open.
TEST(CodegenHostWizard, ALinkThatCannotBeOpenedSaysSoWithItsAddress) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "runs under xvfb-run (CTest starts it so)";
    BuiltProgram b;
    host_test::write_bytes(b.dir / "disc/game.iso", boot_disc(read_bytes(BOOT_GUEST_EXE)));
    const fs::path opener = b.work / "bin" / "xdg-open";
    host_test::write_text(opener, "#!/bin/sh\nexit 3\n");
    fs::permissions(opener, fs::perms(0755));
    const char* path = std::getenv("PATH");
    const fs::path before = b.work / "before.txt", after = b.work / "after.txt";
    const host_test::RunResult r =
        b.run({"--launcher"},
              {"ZOV_SCRIPT=wait:5;size:1100x880;wait:5;texts:" + before.string() + ";" + kRedumperLink + ";wait:5;texts:" +
                   after.string() + ";quit",
               "ZOV_TEST_HIDDEN=1", "SDL_AUDIODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=cancel",
               "PATH=" + opener.parent_path().string() + ":" + (path ? path : "/usr/bin:/bin")},
              true);
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string said = "The page could not be opened (the system URL opener (xdg-open) reported an error (exit "
                             "3)): https://";
    EXPECT_THAT(host_test::read_text(before), HasSubstr("Open redumper")) << host_test::read_text(before);
    EXPECT_THAT(host_test::read_text(before), ::testing::Not(HasSubstr(said)));
    EXPECT_THAT(host_test::read_text(after), HasSubstr(said)) << host_test::read_text(after);
}

namespace {

uint64_t json_number(const std::string& reply, const std::string& key) {
    std::smatch m;
    return std::regex_search(reply, m, std::regex("\"" + key + "\":(\\d+)")) ? std::stoull(m[1]) : 0;
}

}  // namespace

// A game that waits on its VSync query while the drive reads, translated by
// the set-up and played headless: with `event_horizon_any` in game.toml the
// shortcut jumps the clock to the next event at a call site no list names,
// so nearly every call the game makes skips ahead; without it no call does.
// What the game and the shortcut did is read through the debug server.
TEST(CodegenHostWizard, TheConfigurationsAnySiteSwitchJumpsTheClockAtAnUnlistedCallSite) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "runs under xvfb-run (CTest starts it so)";
    BuiltProgram b(HORIZON_GUEST_TABLES);
    const fs::path disc = b.dir / "disc/game.iso";
    host_test::write_bytes(disc, boot_disc(read_bytes(HORIZON_GUEST_EXE)));
    b.tmp = b.t.path;
    auto configure = [&](bool any) {
        host_test::write_text(b.dir / "game.toml",
                              game_toml() +
                                  "\n[load_accel.vsync_query]\nfunc = \"0x80010100\"\ncounter_addr = \"0x80000200\"\n"
                                  "gpustat_ptr_addr = \"0x80000204\"\ntimer1_ptr_addr = \"0x80000208\"\n"
                                  "timer1_cache_addr = \"0x8000020C\"\nevent_horizon_any = " +
                                  (any ? "true" : "false") + "\n");
    };
    configure(true);
    const host_test::RunResult setup = generate_and_rebuild(b);
    ASSERT_EQ(setup.code, 0) << setup.output;
    ASSERT_THAT(setup.output, HasSubstr("kestrune-codegen: game module loaded")) << setup.output;

    // One headless run: the shortcut's figures once the game made a hundred
    // calls, and the calls it made by then.
    struct Seen {
        std::string stats;
        uint64_t calls = 0;
    };
    auto play = [&](const std::string& name) {
        Seen seen;
        const fs::path state = b.t.path / ("state_" + name), log = b.work / (name + ".log");
        psx::SpawnOptions o;
        o.working_dir = b.work.string();
        o.stdin_null = true;
        o.extra_env = {"XDG_STATE_HOME=" + state.string(), "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy",
                       "SDL_AUDIODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=cancel", "TMPDIR=" + b.tmp.string(),
                       "MARROWGATERECOMP_PROJECT_ROOT="};
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        o.stdout_to_fd = fd;
        o.merge_stderr = true;
        psx::ChildProcess child;
        std::string error;
        const bool started = psx::spawn_process({b.program.string(), "--headless", "--disc", disc.string(),
                                                 "--debug-port", std::to_string(loopback::free_port())},
                                                o, child, &error);
        ::close(fd);
        EXPECT_TRUE(started) << error;
        if (!started) return seen;
        const fs::path reports = state / "Marrowgate_Recompiled";
        auto ask = [&](const std::string& body) { return host_test::ask_debug_server(reports, body); };
        const bool called = psx_test::wait_until([&] {
            const int64_t n = host_test::debug_guest_word(ask, 0x80020000u);
            return n >= 100 || ::kill(child.pid, 0) != 0;
        });
        // The calls first: the game goes on calling between the two requests.
        seen.calls = uint64_t(std::max<int64_t>(0, host_test::debug_guest_word(ask, 0x80020000u)));
        seen.stats = ask(R"("cmd":"vsync_query_hle","id":3)");
        EXPECT_TRUE(called) << host_test::read_text(log);
        EXPECT_EQ(host_test::stop_program(child), 0) << host_test::read_text(log);
        EXPECT_THAT(host_test::read_text(log), HasSubstr("kestrune-codegen: game module loaded"));
        return seen;
    };

    const Seen any = play("any");
    EXPECT_EQ(json_number(any.stats, "horizon_any"), 1u) << any.stats;
    EXPECT_EQ(json_number(any.stats, "horizon_sites"), 0u) << any.stats;
    EXPECT_GE(any.calls, 100u) << any.stats;
    EXPECT_GE(json_number(any.stats, "handled"), any.calls) << any.stats;
    // Every call during the read jumps (to the next VBlank or the drive's
    // next sector), a few at most find the next event too near.
    EXPECT_GE(json_number(any.stats, "horizon_hits") + 10, any.calls) << any.stats;
    EXPECT_GE(json_number(any.stats, "horizon_cycles"), json_number(any.stats, "horizon_hits") * 65) << any.stats;

    configure(false);
    const Seen listed_only = play("listed");
    EXPECT_EQ(json_number(listed_only.stats, "horizon_any"), 0u) << listed_only.stats;
    EXPECT_GE(listed_only.calls, 100u) << listed_only.stats;
    EXPECT_GE(json_number(listed_only.stats, "handled"), listed_only.calls) << listed_only.stats;
    EXPECT_EQ(json_number(listed_only.stats, "horizon_hits"), 0u) << listed_only.stats;
    EXPECT_EQ(json_number(listed_only.stats, "horizon_cycles"), 0u) << listed_only.stats;
}
