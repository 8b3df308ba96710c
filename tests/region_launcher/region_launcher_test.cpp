/*
 * Checks how the region launcher picks a game program and starts it. The first tests call the
 * marker, disc scan and aspect functions directly; the later ones mostly run the built launcher in
 * a temporary package folder. There the game is usually a shell script that writes what it was
 * given to started.txt and exits with 3, so 3 means the game was reached, while the launcher's own
 * endings are 0 for its usage and 1 for an error. The last tests cover output that cannot be
 * written, path arguments and stopping the game along with the launcher.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "program_runner.h"
#include "support/closed_pipe.h"
#include "support/fifo_feeder.h"
#include "region_launcher/region_launcher.h"

using namespace host_test;
using namespace region_launcher;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A marker counts in either letter case, but only when no letter touches it: the underscore in
// version_usa.bin ends a word, while "usage" and "thousand" merely contain the letters.
TEST(RegionLauncher, MarkerWordsAreWholeWords) {
    const std::pair<const char*, int> cases[] = {
        {"D:/games/Marrowgate (USA)/disc.bin", 1},
        {"disc/SLUS_019.93", 1},
        {"version_usa.bin", 1},
        {"doblaje castellano", 1},
        {"Marrowgate_DUB.iso", 1},
        {"[video]\n# usage: see the manual\n", 0},
        {"dubbed", 0},
        {"thousand", 0},
        {"", 0},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(check_string_has_usa(text), want) << text;
    EXPECT_EQ(check_string_has_usa(nullptr), 0);
    // Only the first 519 characters are examined.
    EXPECT_EQ(check_string_has_usa((std::string(600, ' ') + "USA").c_str()), 0);
    EXPECT_EQ(check_string_has_usa((std::string(500, ' ') + "USA").c_str()), 1);
    EXPECT_EQ(check_string_has_usa((std::string(516, ' ') + "USA").c_str()), 1) << "ends at the 519th character";
    EXPECT_EQ(check_string_has_usa((std::string(517, ' ') + "USA").c_str()), 0) << "its A is the 520th";
}

// The scan has three answers: 1 for a USA mark, 0 for another region's mark, and -1 when nothing
// can be told because the file is missing, too short or without a mark. In image "a" the USA mark
// wins although a SLES mark comes long before it.
TEST(RegionLauncher, DiscScan) {
    psx_test::TempDir tmp("rl_scan");
    // Builds a zero-filled file of the given size and copies each mark to its offset. The copy
    // does not check bounds, so offset plus length must fit in the size, as 5000000 + 4 does in
    // 5000004.
    auto image = [&](const std::string& name, std::vector<std::pair<size_t, std::string>> marks, size_t size) {
        std::vector<uint8_t> b(size, 0);
        for (auto& [at, s] : marks) std::copy(s.begin(), s.end(), b.begin() + long(at));
        write_bytes(tmp.path / name, b);
        return (tmp.path / name).string();
    };
    EXPECT_EQ(check_disc_data_for_usa(image("a", {{100, "SLES"}, {2000000, "SLUS"}}, 3000000)), 1);
    EXPECT_EQ(check_disc_data_for_usa(image("b", {{10, "slus"}}, 100)), 1);
    EXPECT_EQ(check_disc_data_for_usa(image("c", {{10, "SCES"}}, 100)), 0);
    EXPECT_EQ(check_disc_data_for_usa(image("d", {}, 3)), -1);
    EXPECT_EQ(check_disc_data_for_usa(image("e", {}, 100)), -1);
    // 4 MiB is 4194304 bytes, so a mark at 5000000 is never seen and the answer is -1, not 0.
    EXPECT_EQ(check_disc_data_for_usa(image("f", {{5000000, "SLUS"}}, 5000004)), -1) << "only the first 4 MiB";
    EXPECT_EQ(check_disc_data_for_usa((tmp.path / "missing").string()), -1);
}

// Opening a FIFO can block until the other end is there, so the launcher must see what kind of
// file it has before it opens it. Both FIFOs would deliver a USA marker if read, which makes the
// results -1 and 0 evidence that neither was.
TEST(RegionLauncher, AFifoInPlaceOfADiscOrSettingsIsNotOpened) {
    psx_test::TempDir tmp("rl_fifo");
    psx_test::FifoFeeder disc(tmp.path / "Marrowgate.bin", "SLUS");
    psx_test::FifoFeeder settings(tmp.path / "settings.toml", "[disc]\npath = \"USA.bin\"\n");
    // Without this the test would pass for the wrong reason: a FIFO that could not be created is
    // never opened either.
    ASSERT_TRUE(disc.made() && settings.made());
    EXPECT_EQ(check_disc_data_for_usa((tmp.path / "Marrowgate.bin").string()), -1);
    EXPECT_EQ(decide_region(tmp.path.string()), 0);
    EXPECT_FALSE(disc.opened());
    EXPECT_FALSE(settings.opened());
}

// The limit is a width of 2.1 times the height: 2520 / 1200 is exactly 2.1 and counts as wide,
// 2519 / 1200 falls just short. A request for 4:3 holds on a 16:9 screen but gives way on a wide
// one, whereas --uw gives 21:9 even at 1024 by 768.
TEST(RegionLauncher, AspectRatio) {
    EXPECT_STREQ(choose_aspect("", 2560, 1080), "21:9");
    EXPECT_STREQ(choose_aspect("", 1920, 1080), "16:9");
    EXPECT_STREQ(choose_aspect("", 2520, 1200), "21:9") << "exactly 2.1 times as wide";
    EXPECT_STREQ(choose_aspect("", 2519, 1200), "16:9");
    EXPECT_STREQ(choose_aspect("4:3", 1920, 1080), "4:3");
    EXPECT_STREQ(choose_aspect("--uw", 1024, 768), "21:9");
    EXPECT_STREQ(choose_aspect("4:3", 2560, 1080), "21:9");
    EXPECT_STREQ(choose_aspect("ULTRAWIDE", 0, 0), "16:9");
}

// A package folder with the launcher and fake game programs that record
// their arguments, environment and working folder.
struct Package {
    // Must stay above base: members are initialised in the order they are declared, and base
    // copies its path from here.
    psx_test::TempDir tmp{"rl_pkg"};
    fs::path base = tmp.path;
    Package() { install_program(REGION_LAUNCHER, base / "region_launcher"); }
    void fake(const std::string& rel) const {
        // The script writes to an absolute path because the launcher may start it in a different
        // folder. The shell's printf repeats its format for each argument, which gives one arg=
        // line per argument and keeps an argument with spaces on a single line.
        write_text(base / rel, "#!/bin/sh\n{ echo \"prog=$0\"; echo \"cwd=$(pwd)\"; printf 'arg=%s\\n' \"$@\"; "
                               "echo \"aspect=$PSX_ASPECT_RATIO\"; echo \"vsync=$PSX_VSYNC\"; } > \"" +
                                   (base / "started.txt").string() + "\"\nexit 3\n");
        fs::permissions(base / rel, fs::perms::owner_all, fs::perm_options::add);
    }
    // Puts the launcher's path first, as argument zero, and starts it in the package folder.
    // PSX_VSYNC is set in every such run, so a test of the launcher's own default has to call
    // run_program itself.
    RunResult run(std::vector<std::string> args = {}) const {
        args.insert(args.begin(), (base / "region_launcher").string());
        return run_program(args, base, {"PSX_VSYNC=1"});
    }
    std::string started() const { return read_text(base / "started.txt"); }
};

// Each case puts files into a fresh package and reads the chosen region from the name of the
// program that ran. Several rows also fix the order of the sources: a USA tag beats a PAL tag, and
// a PAL tag beats a marker in disc.cfg.
TEST(RegionLauncher, DecisionPaths) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // path, text
        bool usa;
    };
    // The zeros put the disc's code at offset 64, so that the scan has to search for it and cannot
    // just look at the start. The length is given explicitly because a literal would end at its
    // first zero.
    const std::string slus = std::string(64, '\0') + "SLUS_019.93";
    const std::string sces = std::string(64, '\0') + "SCES_123.45";
    const Case cases[] = {
        {"nothing decides", {}, false},
        {"USA tag", {{"disc/variant_usa.tag", "x"}, {"disc/variant_pal.tag", "x"}}, true},
        {"PAL tag over everything after it", {{"disc/region_pal.txt", "x"}, {"build-release/disc.cfg", "usa.bin\n"}}, false},
        {"disc.cfg marker", {{"build-release/disc.cfg", "/games/dub/game.bin\n"}}, true},
        {"disc.cfg cue scanned as its bin, relative to the base",
         {{"marrowgate-recomp/disc.cfg", "images/game.CUE\r\n"}, {"images/game.bin", slus}}, true},
        {"disc.cfg PAL scan", {{"disc.cfg", "images/game.bin\n"}, {"images/game.bin", sces}}, false},
        {"candidate image with (USA) in its name", {{"Marrowgate (USA).cue", "x"}}, true},
        {"candidate image scanned", {{"disc/Marrowgate.iso", slus}}, true},
        {"settings head marker", {{"build-release/settings.toml", "[disc]\npath = \"/g/Marrowgate USA.bin\"\n"}}, true},
        {"settings 'usage' is not a marker", {{"build-release/settings.toml", "# usage: edit me\n"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Package p;
        // Both programs are present in each case. With only one, the launcher would fall back to
        // it and a wrong region would go unnoticed.
        p.fake("Marrowgate_Recompiled");
        p.fake("Marrowgate_Recompiled_USA");
        for (const auto& [rel, text] : c.files) write_text(p.base / rel, text);
        const RunResult r = p.run({"--headless", "--window-title", "a b"});
        EXPECT_EQ(r.code, 3) << "the game's exit status is the launcher's\n" << r.output;
        const std::string s = p.started();
        // The newline at the end is needed: Marrowgate_Recompiled is also the beginning of
        // Marrowgate_Recompiled_USA, so without it a wrongly started USA program would pass as the
        // PAL one.
        EXPECT_THAT(s, HasSubstr("prog=" + (p.base / (c.usa ? "Marrowgate_Recompiled_USA" : "Marrowgate_Recompiled")).string() + "\n"));
        // "a b" has to arrive as one argument, which shows that the command line is handed on as a
        // list and not split again at spaces.
        EXPECT_THAT(s, HasSubstr("arg=--headless\narg=--window-title\narg=a b\n"));
        EXPECT_THAT(s, HasSubstr("vsync=1\n")) << "the player's own value wins over the launcher's default";
        EXPECT_THAT(s, HasSubstr("aspect=16:9\n"));
    }
}

TEST(RegionLauncher, ProgramSearchAndPresence) {
    {
        Package p;  // only the USA program, in the base folder
        // Nothing here points to the USA, so the other program would be the choice; as it is
        // absent, the one that exists is started instead of an error being given.
        p.fake("Marrowgate_Recompiled_USA");
        EXPECT_EQ(p.run().code, 3);
        EXPECT_THAT(p.started(), HasSubstr("Marrowgate_Recompiled_USA\n"));
    }
    {
        Package p;  // USA region, only the PAL program deep in the package
        // The tag is empty on purpose: that the file exists is enough, whatever it holds.
        write_text(p.base / "disc/variant_usa.tag", "");
        // Two copies of the same program settle the search order: the one under
        // marrowgate-recomp/build-release is taken before the one under build-release.
        p.fake("marrowgate-recomp/build-release/Marrowgate_Recompiled");
        p.fake("build-release/Marrowgate_Recompiled");
        EXPECT_EQ(p.run({"-uw"}).code, 3);
        const std::string s = p.started();
        EXPECT_THAT(s, HasSubstr("prog=" + (p.base / "marrowgate-recomp/build-release/Marrowgate_Recompiled").string()));
        EXPECT_THAT(s, HasSubstr("cwd=" + (p.base / "marrowgate-recomp/build-release").string()));
        EXPECT_THAT(s, HasSubstr("aspect=21:9"));
    }
    {
        Package p;
        const RunResult r = p.run();
        EXPECT_EQ(r.code, 1);
        // In English, as every other text, with where it looked.
        EXPECT_THAT(r.output, HasSubstr("Error: Marrowgate Recompiled was not found: neither Marrowgate_Recompiled nor "
                                        "Marrowgate_Recompiled_USA is in any of the folders the region launcher looks "
                                        "in:\n" + (p.base / "marrowgate-recomp/build-release").string() + "\n"));
        EXPECT_THAT(r.output, HasSubstr("Run ./tools/setup.sh in the game's source folder to build them"));
        EXPECT_THAT(r.output, Not(HasSubstr("No se")));
    }
}

// Its output into a pipe whose reader has left (`region_launcher | head -1`
// once head has its line): the error is still answered with status 1 (not
// the 141 of a write that ended it), and a game it starts gets the default
// answer to such a write back, as every program starts with.
TEST(RegionLauncher, OutputIntoAClosedPipeEndsNothing) {
    // Leaves the launcher no display to open a window on, so the error can only go to the output
    // under test.
    const std::vector<std::string> no_display = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy"};
    {
        Package p;
        EXPECT_EQ(psx_test::run_into_closed_pipe({(p.base / "region_launcher").string()}, p.base.string(), no_display), 1);
    }
    {
        Package p;
        // A signal that is ignored stays ignored across exec, so the game would inherit it from
        // the launcher. /proc/self here is the grep process, which got its signal settings through
        // the shell, and its SigIgn line therefore shows what the launcher handed down.
        write_text(p.base / "Marrowgate_Recompiled",
                   "#!/bin/sh\ngrep '^SigIgn:' /proc/self/status > \"" + (p.base / "started.txt").string() + "\"\nexit 3\n");
        fs::permissions(p.base / "Marrowgate_Recompiled", fs::perms::owner_all, fs::perm_options::add);
        EXPECT_EQ(psx_test::run_into_closed_pipe({(p.base / "region_launcher").string()}, p.base.string(), no_display), 3);
        // SIGPIPE is signal 13: bit 12 of the mask.
        const std::string ignored = p.started();
        // "SigIgn:" and the tab are 8 characters, so the hexadecimal mask read below starts at
        // index 8. An ignored SIGPIPE would show up in it as 1000.
        ASSERT_EQ(ignored.rfind("SigIgn:\t", 0), 0u) << ignored;
        EXPECT_EQ(std::stoull(ignored.substr(8), nullptr, 16) & (1ull << 12), 0u) << ignored;
    }
}

// --help (or -h) alone is the launcher's own usage, found programs or not;
// with other arguments it is the game's, passed on.
TEST(RegionLauncher, HelpAloneIsTheLaunchersUsage) {
    for (const char* ask : {"--help", "-h"}) {
        SCOPED_TRACE(ask);
        Package p;
        // Runs before any program is installed, so the usage must be printed ahead of the search
        // that would otherwise end in the "not found" error.
        const RunResult none = run_program({(p.base / "region_launcher").string(), ask}, p.base, {"DISPLAY="});
        EXPECT_EQ(none.code, 0) << none.output;
        EXPECT_THAT(none.output, HasSubstr("Usage: region_launcher [GAME OPTIONS...]"));
        EXPECT_THAT(none.output, Not(HasSubstr("not found")));
        p.fake("Marrowgate_Recompiled");
        const RunResult found = run_program({(p.base / "region_launcher").string(), ask}, p.base, {});
        EXPECT_EQ(found.code, 0) << found.output;
        EXPECT_THAT(found.output, HasSubstr("Usage: region_launcher"));
        EXPECT_FALSE(fs::exists(p.base / "started.txt")) << "the game is not started";
        // Into a full disk: an error, said.
        const RunResult lost = run_program(
            {"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full", (p.base / "region_launcher").string(), ask}, p.base, {});
        // Writes to /dev/full fail as on a full disk. Only standard output is sent there, which
        // leaves standard error free to carry the message, and exec puts the launcher in the
        // shell's place so that the status is its own.
        EXPECT_EQ(lost.code, 1) << lost.output;
        EXPECT_THAT(lost.output, HasSubstr("regional launcher: the output could not be written"));
    }
    Package p;
    p.fake("Marrowgate_Recompiled");
    EXPECT_EQ(run_program({(p.base / "region_launcher").string(), "--help", "--disc", "x"}, p.base, {}).code, 3)
        << "with other arguments it is the game's";
}

// The player's environment wins over the launcher's argument, 5:4 over 4:3, while PSX_VSYNC, which
// is not set here, becomes 0.
TEST(RegionLauncher, DefaultsOnlyWhereThePlayerSetNothing) {
    Package p;
    p.fake("Marrowgate_Recompiled");
    const RunResult r = run_program({(p.base / "region_launcher").string(), "4:3"}, p.base,
                                    {"PSX_ASPECT_RATIO=5:4"});
    EXPECT_EQ(r.code, 3) << r.output;
    EXPECT_THAT(p.started(), HasSubstr("aspect=5:4\n"));
    EXPECT_THAT(p.started(), HasSubstr("vsync=0\n")) << "unset switches still get the launcher's value";
}

// The game starts in its own folder: every path the player gave is made
// absolute against the folder the player started in, before anything else.
TEST(RegionLauncher, PathsOfTheCommandLineAreTakenFromWhereThePlayerStarted) {
    Package p;
    p.fake("build-release/Marrowgate_Recompiled");
    // The player's folder differs from both the package folder and the program's folder, so a path
    // resolved against the wrong one gives a different text.
    const fs::path mine = p.tmp.path / "player";
    write_text(mine / "discs" / "my game.iso", "x");
    write_text(mine / "bios.bin", "x");
    // The disc's name holds a space and arrives as two arguments, as it would when typed without
    // quotes; the game must get it as one path. The title "t" stays as it is, and so does the path
    // that is already absolute.
    const RunResult r = run_program({(p.base / "region_launcher").string(), "--disc", "discs/my", "game.iso",
                                     "--memcard-dir", "cards", "--window-title", "t", "bios.bin", "--headless",
                                     "--game", "/abs/game.toml"},
                                    mine);
    EXPECT_EQ(r.code, 3) << r.output;
    EXPECT_THAT(p.started(), HasSubstr("cwd=" + (p.base / "build-release").string() + "\n"));
    EXPECT_THAT(p.started(), HasSubstr("arg=--disc\narg=" + (mine / "discs/my game.iso").string() + "\narg=--memcard-dir\narg=" +
                                           (mine / "cards").string() + "\narg=--window-title\narg=t\narg=" +
                                           (mine / "bios.bin").string() + "\narg=--headless\narg=--game\narg=/abs/game.toml\n"));
}

// Only values of options that take a path are changed, and besides them the first bare argument:
// b.bin becomes /w/b.bin but c.bin after it does not. "opengl" is the value of --renderer and so
// is not taken for that bare argument, and an option at the end without its value passes
// unchanged.
TEST(RegionLauncher, PathArgumentsTable) {
    struct Case {
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        {{"--disc", "d.iso"}, {"--disc", "/w/d.iso"}},
        {{"--disc", "/x/d.iso", "--bios", "b.bin"}, {"--disc", "/x/d.iso", "--bios", "/w/b.bin"}},
        {{"--renderer", "opengl", "b.bin", "c.bin"}, {"--renderer", "opengl", "/w/b.bin", "c.bin"}},
        {{"--audit-mod-plugins", "mods", "/m", "--headless"}, {"--audit-mod-plugins", "/w/mods", "/m", "--headless"}},
        {{"--disc"}, {"--disc"}},
        {{"--net-peer", "host:1"}, {"--net-peer", "host:1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(absolute_path_arguments(c.in, "/w"), c.out) << c.in[0];
}

// Alive and not a zombie waiting to be reaped.
bool running(pid_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// False only when the process hangs on.
bool ends(pid_t pid) {
    return psx_test::wait_until([&] { return !running(pid); });
}

// A helper in the background stands for whatever a game starts itself: stopping the launcher has
// to reach it as well as the game, for both signals.
TEST(RegionLauncher, EndingTheLauncherEndsTheGame) {
    Package p;
    // The game starts a helper, writes both process ids, then runs until it
    // is stopped.
    write_text(p.base / "Marrowgate_Recompiled",
               "#!/bin/sh\nsleep 60 &\necho $! > helper.pid\necho $$ > game.tmp\nmv game.tmp game.pid\nwait\n");
    fs::permissions(p.base / "Marrowgate_Recompiled", fs::perms::owner_all, fs::perm_options::add);
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // A game.pid from the first round would end the wait below at once and give the old
        // process id. helper.pid can stay, since the script rewrites it before game.pid appears.
        fs::remove(p.base / "game.pid");
        psx::SpawnOptions o;
        o.working_dir = p.base.string();
        o.extra_env = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=cancel"};
        psx::ChildProcess launcher;
        ASSERT_TRUE(psx::spawn_process({(p.base / "region_launcher").string()}, o, launcher, nullptr));
        // The script writes the id to game.tmp and then renames it, so once game.pid exists it is
        // complete and helper.pid has been written too.
        ASSERT_TRUE(wait_for_file(p.base / "game.pid"));
        const pid_t game = pid_t(std::stol(read_text(p.base / "game.pid")));
        const pid_t helper = pid_t(std::stol(read_text(p.base / "helper.pid")));
        // A wrong id must stop the test here: kill with 0 or a negative number addresses a whole
        // group of processes.
        ASSERT_GT(game, 0);
        ASSERT_GT(helper, 0);
        ::kill(launcher.pid, sig);
        const int code = host_test::wait_program(launcher);
        ASSERT_NE(code, -2) << "the launcher waits for the game, then ends";
        EXPECT_NE(code, 0) << "a game ended by a stop is no success";
        EXPECT_TRUE(ends(game)) << "the game is no longer running";
        EXPECT_TRUE(ends(helper)) << "nor what the game started";
        // The checks above do not stop the test when they fail, so this still runs and leaves no
        // process behind for the next round.
        for (pid_t left : {game, helper})
            if (running(left)) ::kill(left, SIGKILL);
    }
}

}  // namespace
