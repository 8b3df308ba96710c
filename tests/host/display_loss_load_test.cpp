// The display lost under the shipped programs on a machine as loaded as a
// player's: the program and two busy loops share two cores, the game runs at
// its default renderer (the software one, where the only OpenGL is a
// software rasteriser) or at OpenGL, and the display goes at a random moment
// of each place a player can be (before the first frame, at it, right after
// it, in the world, during a save, in each menu and strip, under a box of the
// start), by the window's client being killed (xkill, xdotool windowkill),
// by the X server ending, or by it ending and the next X server of the
// machine taking its number a moment later, and while the program starts. Every loss ends as a
// stop signal ends the program: status 0, the run report whole and naming the
// loss, the cards as the game last wrote them, no temporary file left,
// nothing of the program left running. Under the box of a refusal of the
// start (a game configuration that cannot be used) the program ends as the
// refusal does, with 1, and says both.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "debug_request.h"
#include "install_tree.h"
#include "tests/support/json_check.h"
#include "tests/support/loopback_client.h"
#include "tests/support/x11_windows.h"
#include "tests/support/x_keys.h"
#include "tests/support/x_server.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

struct Program {
    const char* name;
    const char* path;
    const char* file;      // the program's file name
    const char* config;    // its game configuration
    const char* settings;  // its settings file
    const char* serial;
    const char* boot;
};

const Program kPal{"PAL", HOST_PROGRAM_PAL, "Marrowgate_Recompiled", "game.toml", "settings.toml", "SLES-12345",
                   "SLES_123.45"};
const Program kUsa{"USA", HOST_PROGRAM_USA, "Marrowgate_Recompiled_USA", "game_usa.toml", "settings_usa.toml",
                   "SLUS-12345", "SLUS_123.45"};

// Where the player is when the display goes.
enum class Place {
    Starting,
    BeforeFirstFrame,
    AtFirstFrame,
    FirstFrame,
    World,
    DuringSave,
    SaveStateMenu,
    RewindStrip,
    InGameMenu,
    StartupBox,
    RefusalBox
};
const Place kPlaces[] = {Place::Starting,   Place::BeforeFirstFrame, Place::AtFirstFrame,  Place::FirstFrame,
                         Place::World,      Place::DuringSave,       Place::SaveStateMenu, Place::RewindStrip,
                         Place::InGameMenu, Place::StartupBox,       Place::RefusalBox};

const char* place_name(Place p) {
    switch (p) {
        case Place::Starting: return "while the program starts";
        case Place::BeforeFirstFrame: return "before the first frame";
        case Place::AtFirstFrame: return "at the first frame";
        case Place::FirstFrame: return "right after the first frame";
        case Place::World: return "in the world";
        case Place::DuringSave: return "during a save";
        case Place::SaveStateMenu: return "in the save-state menu";
        case Place::RewindStrip: return "in the rewind strip";
        case Place::InGameMenu: return "in the in-game menu";
        case Place::StartupBox: return "under a box of the start";
        case Place::RefusalBox: return "under the box of a refusal of the start";
    }
    return "?";
}

KeySym key_of(Place p) {
    return p == Place::SaveStateMenu ? XK_F7 : p == Place::RewindStrip ? XK_F8 : p == Place::InGameMenu ? XK_F10 : 0;
}

// How the display goes: the window's client killed, the X server ending, or
// the X server ending and the next one of the machine taking its number a
// moment later (where many start, as a test suite's do), which whatever the
// program opens on the display from then on would reach.
enum class Way { WindowKilled, ServerEnds, NumberTaken };

const char* way_name(Way w) {
    return w == Way::WindowKilled ? "the window's client is killed"
         : w == Way::ServerEnds   ? "the X server ends"
                                  : "the X server ends and the next one takes its number";
}

// Two of this test's cores, each kept busy by a loop pinned to it while a
// program of the test runs (`Busy`); the program is pinned to the same two.
// Between programs, while the test makes the next install and display and
// reads what the last one left, the loops are stopped: they load the
// program, not the test.
struct LoadedCores {
    std::string list;
    std::vector<psx::ChildProcess> loops;
    LoadedCores() {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        std::vector<int> cores;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cores.push_back(c);
        // Tests beside this one pick other pairs.
        const size_t first = cores.size() > 2 ? size_t(::getpid()) % (cores.size() - 1) : 0;
        list = std::to_string(cores[first]) + "," + std::to_string(cores[std::min(first + 1, cores.size() - 1)]);
        for (int i = 0; i < 2; ++i) {
            psx::SpawnOptions o;
            o.stdin_null = true;
            // Neither stream is CTest's, and a loop ends with this test
            // however it ends: none keeps CTest waiting or a core busy.
            o.stdout_to_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            o.merge_stderr = true;
            psx::ChildProcess c;
            std::string error;
            if (psx::spawn_process({"setpriv", "--pdeathsig", "KILL", "taskset", "-c", list, "yes"}, o, c, &error))
                loops.push_back(c);
            ::close(o.stdout_to_fd);
        }
        signal_loops(SIGSTOP);
    }
    ~LoadedCores() {
        for (psx::ChildProcess& c : loops) psx::kill_process_group(c);
    }
    void signal_loops(int sig) const {
        for (const psx::ChildProcess& c : loops) ::kill(c.pid, sig);
    }
    // A loop's state letter and its CPU time in clock ticks, from /proc.
    static std::pair<char, long long> state_of(pid_t pid) {
        const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) return {'?', -1};
        std::istringstream in(stat.substr(close + 2));
        std::string field;
        char state = '?';
        long long ticks = 0;
        for (int i = 3; i <= 15 && in >> field; ++i) {
            if (i == 3) state = field[0];
            if (i == 14 || i == 15) ticks += std::stoll(field);
        }
        return {state, ticks};
    }
    std::vector<long long> ticks() const {
        std::vector<long long> out;
        for (const psx::ChildProcess& c : loops) out.push_back(state_of(c.pid).second);
        return out;
    }
    // Both loops run (not stopped), and each spent CPU time since `since`.
    void expect_loading(const std::vector<long long>& since, const char* when) const {
        for (size_t i = 0; i < loops.size(); ++i) {
            const auto [state, ticks] = state_of(loops[i].pid);
            EXPECT_NE(state, 'T') << "busy loop " << loops[i].pid << " stopped " << when;
            if (i < since.size())
                EXPECT_GT(ticks, since[i]) << "busy loop " << loops[i].pid << " spent no CPU time " << when;
        }
    }
    // The loops run for as long as this lives: a program's life.
    struct Busy {
        const LoadedCores& cores;
        explicit Busy(const LoadedCores& c) : cores(c) { cores.signal_loops(SIGCONT); }
        ~Busy() { cores.signal_loops(SIGSTOP); }
    };
};

// The program with our BIOS, a game that writes its card for ever (on two
// discs, so that the in-game menu is the game's own) and the player's cards.
struct Game : InstallTree {
    const Program& prog;
    fs::path state = root.path / "state";
    fs::path cards = root.path / "cards";
    fs::path log = root.path / "log.txt";
    psx::ChildProcess child;

    explicit Game(const Program& p) : InstallTree(p.path, p.file), prog(p) {
        our_bios();
        write_bytes(cards / "card1.mcd", seeded_card(0x11));
        write_bytes(cards / "card2.mcd", seeded_card(0x22));
        install_guest_disc(dir, read_bytes(SHUTDOWN_GUEST_EXE), p.config, p.serial, p.boot);
        std::string toml = read_text(dir / p.config);
        const std::string one = "discs = [\"disc/game.iso\"]";
        toml.replace(toml.find(one), one.size(), "discs = [\"disc/game.iso\", \"disc/game2.iso\"]");
        file(p.config, toml);
        fs::copy_file(dir / "disc/game.iso", dir / "disc/game2.iso");
    }
    ~Game() {
        if (child.pid > 0) psx::kill_process_group(child);
    }
    fs::path report_dir() const { return state / prog.file; }
    void start(const std::string& cores, const std::string& display, bool opengl, bool real_boxes) {
        std::vector<std::string> args = {"taskset", "-c", cores, program.string(), "--memcard-dir", cards.string(),
                                         "--debug-port", std::to_string(loopback::free_port())};
        if (opengl) args.insert(args.end(), {"--renderer", "opengl"});
        psx::SpawnOptions o;
        o.working_dir = work.string();
        o.stdin_null = true;
        o.extra_env = {"XDG_STATE_HOME=" + state.string(), "SDL_AUDIODRIVER=dummy", "PSX_NO_LAUNCHER=1",
                       "PSX_REWIND=1", "DISPLAY=" + display};
        if (real_boxes)
            o.remove_env = {"RECOMP_UI_PICKER_ANSWER", "PSX_FILE_DIALOG_ANSWER"};
        else
            o.extra_env.push_back("RECOMP_UI_PICKER_ANSWER=cancel");
        std::string error;
        ASSERT_TRUE(spawn_logged(args, o, log, child, &error)) << error;
    }
    bool running() const { return ::kill(child.pid, 0) == 0 && read_text("/proc/" + std::to_string(child.pid) + "/stat").find(") Z ") == std::string::npos; }
    std::string ask(const std::string& body) const { return ask_debug_server(report_dir(), body); }
    int64_t frames_written() const {
        return debug_guest_word([&](const std::string& body) { return ask(body); }, 0x80100000);
    }
    int wait_end() { return wait_program(child, int(psx_test::kPatience.count())); }
    // The game as the tests' waits watch it: its processes and its log.
    psx_test::Progress progress() const { return psx_test::Progress(child.pid).output(log); }
    std::vector<fs::path> leftovers() const { return temporaries_below({report_dir(), cards, dir, work}); }
    // Frames 0x40..0x4F as the game last wrote them: it writes them in
    // order, over and over, each all one byte (its pass number), so each is
    // uniform and holds the pass of a first run of frames, then the pass
    // before it (or, in the first pass, the player's own bytes).
    void expect_cards_as_last_written(bool written) const {
        const std::vector<uint8_t> card = read_bytes(cards / "card1.mcd");
        const std::vector<uint8_t> seeded = seeded_card(0x11);
        ASSERT_EQ(card.size(), 128u * 1024u);
        EXPECT_EQ(read_bytes(cards / "card2.mcd"), seeded_card(0x22));
        if (!written) {
            EXPECT_EQ(card, seeded);
            return;
        }
        EXPECT_NE(card, seeded);
        std::string passes;
        for (size_t f = 0x40; f < 0x50; ++f) passes += std::to_string(card[f * 128]) + " ";
        SCOPED_TRACE("first bytes of frames 0x40..0x4F: " + passes);
        const uint8_t pass = card[0x40 * 128];
        bool older = false;
        for (size_t f = 0x40; f < 0x50; ++f) {
            const bool as_seeded = std::equal(card.begin() + f * 128, card.begin() + f * 128 + 128, seeded.begin() + f * 128);
            if (as_seeded && pass == 1) {
                older = true;
                continue;
            }
            for (size_t i = 1; i < 128; ++i)
                ASSERT_EQ(card[f * 128 + i], card[f * 128]) << "frame " << f << " torn at byte " << i;
            const uint8_t v = card[f * 128];
            if (!older && v != pass) older = true;
            EXPECT_EQ(v, older ? uint8_t(pass - 1) : pass) << "frame " << f;
        }
        std::vector<uint8_t> rest = seeded;
        for (size_t i = 0x40 * 128; i < 0x50 * 128; ++i) rest[i] = card[i];
        EXPECT_EQ(card, rest) << "the game wrote only frames 0x40..0x4F";
    }
};

// Whether the menu the key opened is up: the save-state menu by its accent
// colour on screen, the rewind strip and the in-game menu by what the
// debug server says of them.
bool menu_up(const Game& g, KeySym key, Display* d, Window w) {
    if (key == XK_F7) return psx_test::pixels_like(d, w, 0xFFD24D) > 200;
    if (key == XK_F8) return g.ask(R"("cmd":"rewind_status","id":7)").find("\"open\":true") != std::string::npos;
    return g.ask(R"("cmd":"menu_host","id":8)").find("\"open\":1") != std::string::npos;
}

struct Renderer {
    const char* name;
    bool opengl;
};

struct Param {
    const Program* program;
    Renderer renderer;
};

void PrintTo(const Param& p, std::ostream* os) { *os << p.program->name << "/" << p.renderer.name; }

class LoadedDisplayLoss : public ::testing::TestWithParam<Param> {};

// One loss: the place, the way, a random delay within the place.
void lose_once(const Param& param, Place place, Way way, std::mt19937& random, const LoadedCores& load, int& losses) {
    SCOPED_TRACE(std::string(param.program->name) + ", " + param.renderer.name + ", " + place_name(place) + ", " +
                 way_name(way));
    // A display of the loss's own, which it ends or whose client it kills.
    psx_test::XServer server(false);
    ASSERT_FALSE(server.display.empty());
    ::setenv("DISPLAY", server.display.c_str(), 1);
    Game g(*param.program);
    const bool refusal = place == Place::RefusalBox;
    const bool box = place == Place::StartupBox || refusal;
    const std::string broken = "[video\nwindow_width = 640\n";
    const std::string broken_config = "[game\nname = \"Marrowgate\"\n";
    if (place == Place::StartupBox) g.file(param.program->settings, broken);
    if (refusal) g.file(param.program->config, broken_config);
    const char* const box_title = refusal ? "Game Configuration Not Usable" : "Settings file ignored";
    // The loops load the cores from before the program starts until it and
    // what it left running have ended.
    std::optional<LoadedCores::Busy> busy(std::in_place, load);
    const std::vector<long long> loops_before = load.ticks();
    g.start(load.list, server.display, param.renderer.opengl, box);
    auto delay = [&](int max_ms) {
        psx_test::pause_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, max_ms)(random)));
    };
    // (The busy loops are this test's own programs: the waits watch the
    // game alone.)
    const psx_test::Progress game = g.progress();
    unsigned long w = 0;
    bool wrote = false;
    if (place == Place::Starting || place == Place::BeforeFirstFrame) {
        // Anywhere in the start once the program is up (it holds its own
        // connection from then on): the renderer's probe, the window's
        // making, the first frames; or before the window shows, at the
        // latest as it shows. A killed client needs a window: the server
        // ends.
        ASSERT_TRUE(psx_test::wait_until(game, [&] {
            return read_text(g.log).find("writable-state directory") != std::string::npos || !g.running();
        }));
        if (place == Place::Starting) {
            delay(1500);
        } else {
            // Up to a second's worth of looks 2 ms apart, or until the
            // window shows.
            int looks = std::uniform_int_distribution<int>(0, 500)(random);
            psx_test::wait_until(
                game,
                [&] { return --looks <= 0 || psx_test::shown_window_of(g.child.pid) != 0 || !g.running(); },
                std::chrono::milliseconds(2));
        }
    } else if (box) {
        ASSERT_TRUE(psx_test::wait_until(game, [&] {
            w = psx_test::window_named(box_title);
            return w != 0 || !g.running();
        })) << read_text(g.log);
        ASSERT_NE(w, 0u) << read_text(g.log);
        delay(400);
        if (way == Way::WindowKilled && !refusal) {
            // The box's own client killed on a display that stays closes it
            // as its button does: the game goes on to its window, which is
            // killed in turn.
            ASSERT_TRUE(psx_test::kill_client_of(w));
            ASSERT_TRUE(psx_test::wait_until(game, [&] {
                w = psx_test::shown_window_of(g.child.pid);
                return w != 0;
            })) << read_text(g.log);
            ASSERT_NE(w, 0u) << read_text(g.log);
            delay(400);
        }
    } else {
        // The moment the window shows is looked for closely: the loss there
        // is at the first frame.
        ASSERT_TRUE(psx_test::wait_until(
            game,
            [&] {
                w = psx_test::shown_window_of(g.child.pid);
                return w != 0 || !g.running();
            },
            std::chrono::milliseconds(place == Place::AtFirstFrame ? 1 : 20)))
            << read_text(g.log);
        ASSERT_NE(w, 0u) << read_text(g.log);
        if (place == Place::AtFirstFrame) {
        } else if (place == Place::FirstFrame) {
            delay(100);
        } else {
            // Until the game writes its card.
            ASSERT_TRUE(psx_test::wait_until(game, [&] { return g.frames_written() > 0; }, std::chrono::milliseconds(50)))
                << read_text(g.log);
            wrote = true;
            if (const KeySym key = key_of(place)) {
                Display* d = psx_test::open_x_display(server.display.c_str());
                ASSERT_NE(d, nullptr);
                w = psx_test::shown_window_of(g.child.pid);
                ASSERT_TRUE(psx_test::XKeys(w, server.display.c_str()).press(XKeysymToString(key)));
                psx_test::wait_until(game, [&] { return menu_up(g, key, d, Window(w)); });
                const bool up = menu_up(g, key, d, Window(w));
                psx_test::close_x_display(d);
                ASSERT_TRUE(up) << read_text(g.log);
            } else if (place == Place::DuringSave) {
                const std::string reply = g.ask(R"("cmd":"savestate","id":3,"op":"save","slot":2)");
                ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
            }
            delay(place == Place::DuringSave ? 30 : 400);
        }
    }
    // The game may have written its card by now even where the test did not
    // wait for it.
    if (!wrote) wrote = read_bytes(g.cards / "card1.mcd") != seeded_card(0x11);
    load.expect_loading({}, "at the loss");
    std::unique_ptr<psx_test::XServer> next;
    if (way == Way::WindowKilled && place != Place::Starting && place != Place::BeforeFirstFrame) {
        ASSERT_TRUE(psx_test::kill_client_of(w));
    } else {
        psx::kill_process_group(server.server);
        if (way == Way::NumberTaken) {
            delay(1500);
            ASSERT_TRUE(psx_test::take_number_again(server.display, next)) << "nothing took " << server.display;
        }
    }
    const int code = g.wait_end();
    load.expect_loading(loops_before, "in the program's life");
    // What the program left running is waited for under the load below.
    std::vector<pid_t> loops;
    for (const psx::ChildProcess& c : load.loops) loops.push_back(c.pid);
    loops.push_back(server.server.pid);
    if (next && next->server.pid > 0) loops.push_back(next->server.pid);
    std::vector<pid_t> stray = live_children(loops);
    if (stray.empty()) busy.reset();
    const std::string out = read_text(g.log);
    ++losses;
    // The program held its connection from before the first box or window:
    // a display that went before any of them is a lost one too. The box of
    // a refusal killed on a display that stays is closed as by its button.
    const bool lost = !(refusal && way == Way::WindowKilled);
    EXPECT_EQ(code, refusal ? 1 : 0) << out;
    EXPECT_EQ(out.find("kestrune: the display connection was lost; ending the session") != std::string::npos, lost)
        << out;
    EXPECT_EQ(out.find("no display could be opened"), std::string::npos) << out;
    EXPECT_EQ(out.find("not shown"), std::string::npos) << out;
    // The refusal says why the program ends, the loss that the display went.
    if (refusal) EXPECT_NE(out.find("cannot be used (") , std::string::npos) << out;
    if (refusal) EXPECT_NE(out.find("the program ends"), std::string::npos) << out;
    for (const char* crash : {"terminate called", "Segmentation", "did not stop within", "runtime error:"})
        EXPECT_EQ(out.find(crash), std::string::npos) << out;
    // The program's log keeps every line the terminal got, the ending's own
    // among them.
    const std::string kept = read_text(g.report_dir() / (std::string(param.program->file) + ".log"));
    for (const std::string& line : lines_not_kept(out, kept)) ADD_FAILURE() << "not in the log: " << line << "\nthe log:\n" << kept;
    const std::string report = read_text(g.report_dir() / "psx_last_run_report.json");
    EXPECT_TRUE(psx_test::JsonCheck::valid(report)) << report.substr(0, 400);
    EXPECT_NE(report.find("\"reason\": \"atexit\""), std::string::npos) << report.substr(0, 2000);
    EXPECT_NE(report.find(std::string("\"exit_origin\": \"") + (refusal ? "game_config_unusable" : "display_lost") + "\""),
              std::string::npos)
        << report.substr(0, 400);
    EXPECT_NE(report.find("\"native_stack\": {"), std::string::npos);
    EXPECT_NE(report.find("\"dirty_block_tail\""), std::string::npos);
    const std::vector<fs::path> left = g.leftovers();
    EXPECT_TRUE(left.empty()) << left.front();
    // A card the game had begun to write holds its last writes; under the
    // box of the start it never ran.
    if (box || place == Place::FirstFrame || place == Place::AtFirstFrame || place == Place::Starting ||
        place == Place::BeforeFirstFrame) {
        g.expect_cards_as_last_written((box && way != Way::WindowKilled) || refusal
                                           ? false
                                           : read_bytes(g.cards / "card1.mcd") != seeded_card(0x11));
        if (place == Place::StartupBox)
            EXPECT_EQ(read_text(g.dir / (std::string(param.program->settings) + ".bad")), broken);
        // A refusal leaves the file it refused as it is.
        if (refusal) EXPECT_EQ(read_text(g.dir / param.program->config), broken_config);
    } else {
        g.expect_cards_as_last_written(true);
    }
    // Nothing of the program outlives it (the busy loops are the test's).
    // (Each is waited for while it moves: one that stands still stays.)
    stray = live_children(loops);
    for (int round = 0; round < 8 && !stray.empty(); ++round)
        psx_test::wait_until(psx_test::Progress(stray.front()), [&] { return (stray = live_children(loops)).empty(); },
                             std::chrono::milliseconds(20));
    EXPECT_TRUE(stray.empty()) << "process " << stray.front() << " outlived the program";
    for (pid_t p : stray) ::kill(p, SIGKILL);
}

// Every place once by each way (the start, and the moment before the first
// frame, only by the server's end), in an order and with delays of the
// run's own seed: three losses of each place for each program and renderer.
TEST_P(LoadedDisplayLoss, EveryLossEndsAsAStopSignalDoes) {
    // Orphans of the program come to this test, so none can hide.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const Param& param = GetParam();
    const std::string ctest_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    std::mt19937 random(20270231u + (param.program == &kUsa ? 2u : 0u) + (param.renderer.opengl ? 1u : 0u));
    std::vector<std::pair<Place, Way>> losses;
    for (Place p : kPlaces)
        for (Way w : {Way::WindowKilled, Way::ServerEnds, Way::NumberTaken}) losses.push_back({p, w});
    std::shuffle(losses.begin(), losses.end(), random);
    const LoadedCores load;
    ASSERT_EQ(load.loops.size(), 2u);
    int tried = 0;
    for (const auto& [place, way] : losses) {
        lose_once(param, place, way, random, load, tried);
        if (::testing::Test::HasFailure()) break;
    }
    ::setenv("DISPLAY", ctest_display.c_str(), 1);
    std::printf("%d losses tried on cores %s, %s\n", tried, load.list.c_str(),
                ::testing::Test::HasFailure() ? "the last one not clean" : "every one ended clean");
}

INSTANTIATE_TEST_SUITE_P(Programs, LoadedDisplayLoss,
                         ::testing::Values(Param{&kPal, {"Default", false}}, Param{&kPal, {"OpenGL", true}},
                                           Param{&kUsa, {"Default", false}}, Param{&kUsa, {"OpenGL", true}}),
                         [](const ::testing::TestParamInfo<Param>& i) {
                             return std::string(i.param.program->name) + i.param.renderer.name;
                         });

}  // namespace
