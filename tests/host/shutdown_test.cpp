// The shipped game program ended by SIGINT, SIGTERM and SIGHUP as a player's
// terminal or session manager ends it: during the BIOS intro (headless, in a
// window and in the launcher), while the game writes its memory card and
// while a savestate is written. Every ending is a clean one: exit status 0,
// a complete last-run report naming the signal, no temporary file left, the
// cards whole and the settings as the player wrote them. A second signal
// ends the program at once without damaging a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>
#include <X11/keysym.h>
#include <random>

#include "debug_request.h"
#include "install_tree.h"
#include "tests/support/json_check.h"
#include "tests/support/loopback_client.h"
#include "tests/support/patience.h"
#include "tests/support/x11_windows.h"
#include "tests/support/x_keys.h"
#include "tests/support/x_display_proxy.h"
#include "tests/support/x_server.h"
#include "tests/support/display.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

const char kSettings[] =
    "# my settings, written by hand\n[video]\nwindow_width = 640\nrenderer = \"software\"\n";

// The shipped program with its own BIOS, cards and settings of the player's.
struct Install : InstallTree {
    fs::path state = root.path / "state";
    fs::path cards = root.path / "cards";
    fs::path log = root.path / "log.txt";
    psx::ChildProcess child;
    bool real_dialogs = false;
    // PLAY in the launcher writes the settings back (the same values).
    bool launcher_played = false;

    Install() : InstallTree(HOST_PROGRAM_PAL) {
        write_bytes(dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
        write_bytes(dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
        write_bytes(cards / "card1.mcd", seeded_card(0x11));
        write_bytes(cards / "card2.mcd", seeded_card(0x22));
        file("settings.toml", kSettings);
    }
    ~Install() {
        if (child.pid > 0) psx::kill_process_group(child);
    }
    fs::path report_dir() const { return state / "Marrowgate_Recompiled"; }

    // output: where the program's stdout and stderr go (by default the log
    // file above).
    // A program the test's one runs under (coreutils' timeout and its
    // options), or none.
    std::vector<std::string> under;
    void start(std::vector<std::string> args, bool display, std::vector<std::string> env = {}, int output = -1) {
        args.insert(args.begin(), program.string());
        args.insert(args.begin(), under.begin(), under.end());
        args.push_back("--memcard-dir");
        args.push_back(cards.string());
        psx::SpawnOptions o;
        o.working_dir = work.string();
        o.stdin_null = true;
        o.extra_env = {"XDG_STATE_HOME=" + state.string(), "SDL_AUDIODRIVER=dummy"};
        // The dialog stub keeps message boxes shut unless a test wants one.
        if (real_dialogs)
            o.remove_env = {"RECOMP_UI_PICKER_ANSWER", "PSX_FILE_DIALOG_ANSWER"};
        else
            o.extra_env.push_back("RECOMP_UI_PICKER_ANSWER=cancel");
        if (!display) o.extra_env.insert(o.extra_env.end(), {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy"});
        o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
        const int fd = output >= 0 ? output : ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        o.stdout_to_fd = fd;
        o.merge_stderr = true;
        std::string error;
        ASSERT_TRUE(psx::spawn_process(args, o, child, &error)) << error;
        if (output < 0) ::close(fd);
    }
    // Waits until the program's output holds text (false when the program
    // ended first, or hangs).
    bool wait_for_output(const std::string& text) const {
        return psx_test::wait_until(psx_test::Progress(child.pid).output(log),
                                    [&] { return read_text(log).find(text) != std::string::npos; },
                                    std::chrono::milliseconds(20));
    }
    void signal(int sig) const { ::kill(child.pid, sig); }
    // The exit status, or -2 when the program hangs on; *how: the wait.
    int wait_end(psx_test::Waited* how = nullptr) { return wait_program(child, int(psx_test::kStill.count()), how); }
    psx_test::Progress progress() const { return psx_test::Progress(child.pid).output(log); }
    std::vector<fs::path> leftovers() const { return temporaries_below({report_dir(), cards, dir, work}); }
};

using loopback::free_port;

// How many times text stands in out.
size_t times_said(const std::string& out, const std::string& text) {
    size_t n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
}

const char* origin_of(int sig) {
    return sig == SIGINT ? "signal_sigint" : sig == SIGTERM ? "signal_sigterm" : "signal_soft";
}

// A report of an earlier run where this run's goes; an ending of this run
// replaces it.
void plant_earlier_report(const Install& t) {
    fs::create_directories(t.report_dir());
    write_text(t.report_dir() / "psx_last_run_report.json",
               "{\n  \"reason\": \"atexit\",\n  \"exit_origin\": \"an_earlier_run\"\n}\n");
}

// What every clean ending leaves behind (a session also its exit trace):
// the report names the origin of the ending.
void expect_clean_end(Install& t, const std::string& origin, int code, bool session = true,
                      const std::string& reason = "atexit") {
    const std::string out = read_text(t.log);
    const std::string report = read_text(t.report_dir() / "psx_last_run_report.json");
    // A crash's report whole: its native stack says where.
    EXPECT_EQ(code, 0) << out << "\nthe run report:\n" << report;
    // The program's own log keeps every line the terminal got, the one that
    // says why the session ended among them.
    const std::string kept = read_text(t.report_dir() / "Marrowgate_Recompiled.log");
    for (const std::string& line : lines_not_kept(out, kept)) ADD_FAILURE() << "not in the log: " << line << "\nthe log:\n" << kept;
    EXPECT_TRUE(psx_test::JsonCheck::valid(report)) << report.substr(0, 400);
    EXPECT_NE(report.find("\"reason\": \"" + reason + "\""), std::string::npos) << report.substr(0, 400);
    EXPECT_NE(report.find("\"exit_origin\": \"" + origin + "\""), std::string::npos) << report.substr(0, 400);
    // Complete: the stack walk and the tails after it are there.
    EXPECT_NE(report.find("\"native_stack\": {"), std::string::npos);
    EXPECT_NE(report.find("\"dirty_block_tail\""), std::string::npos);
    EXPECT_EQ(fs::exists(t.report_dir() / "psx_cps_exit_trace.json"), session);
    EXPECT_TRUE(t.leftovers().empty()) << t.leftovers().front();
    // The player's settings: as written, or as the launcher writes them back.
    const std::string settings = read_text(t.dir / "settings.toml");
    if (session && !t.launcher_played) {
        EXPECT_EQ(settings, kSettings);
    }
    EXPECT_TRUE(std::regex_search(settings, std::regex("renderer *= *\"software\""))) << settings;
}

void expect_clean_end(Install& t, int sig, int code, bool session = true, const std::string& reason = "atexit") {
    expect_clean_end(t, origin_of(sig), code, session, reason);
}

class SignalEnding : public ::testing::TestWithParam<int> {};

TEST_P(SignalEnding, HeadlessIntroAtStartAndLater) {
    for (int delay_ms : {0, 1500}) {
        Install t;
        t.start({"--headless"}, false);
        ASSERT_TRUE(t.wait_for_output("executing from PC")) << read_text(t.log);
        psx_test::pause_for(std::chrono::milliseconds(delay_ms));  // into the intro
        t.signal(GetParam());
        expect_clean_end(t, GetParam(), t.wait_end());
        // The intro writes no card: both are as the player had them.
        EXPECT_EQ(read_bytes(t.cards / "card1.mcd"), seeded_card(0x11));
        EXPECT_EQ(read_bytes(t.cards / "card2.mcd"), seeded_card(0x22));
    }
}

TEST_P(SignalEnding, IntroInAWindow) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    Install t;
    t.start({"--debug-port", std::to_string(free_port())}, true, {"PSX_NO_LAUNCHER=1"});
    ASSERT_TRUE(t.wait_for_output("executing from PC")) << read_text(t.log);
    // The frame loop times its present as a host span (waited for: the
    // first present comes as soon as the machine gets to it).
    std::string spans;
    EXPECT_TRUE(psx_test::wait_until(
        [&] {
            spans = ask_debug_server(t.report_dir(), R"("cmd":"host_span_ring","id":6,"n":4096)");
            return spans.find("\"frame_present\"") != std::string::npos;
        },
        std::chrono::milliseconds(50)))
        << spans.substr(0, 400);
    t.signal(GetParam());
    expect_clean_end(t, GetParam(), t.wait_end());
}

TEST_P(SignalEnding, Launcher) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    Install t;
    t.start({"--launcher"}, true);
    ASSERT_TRUE(t.wait_for_output("writable-state directory")) << read_text(t.log);
    // The launcher's window is up by then (a signal that came earlier would
    // close it at its first frame all the same).
    psx_test::pause_for(std::chrono::milliseconds(2500));
    t.signal(GetParam());
    const int code = t.wait_end();
    EXPECT_NE(read_text(t.log).find("launcher closed"), std::string::npos) << read_text(t.log);
    // The stop is said on the terminal (and so, below, in the log) as a
    // session's is.
    EXPECT_NE(read_text(t.log).find("kestrune: stop signal received"), std::string::npos) << read_text(t.log);
    expect_clean_end(t, GetParam(), code, false);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEnding, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == SIGINT ? "SIGINT" : i.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

// The window manager's close of window w, as its title bar's close button
// asks for it (WM_DELETE_WINDOW).
bool close_window(unsigned long w) {
    Display* d = psx_test::open_x_display();
    if (!d || !w) {
        if (d) psx_test::close_x_display(d);
        return false;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(w);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, Window(w), False, NoEventMask, &e) != 0;
    XSync(d, False);
    psx_test::close_x_display(d);
    return sent;
}

// Every way the launcher ends by itself names its origin in the run report:
// its script's "quit" or its last command done, its window closed by the
// player. (A stop signal and a lost display are rows of their own tables.)
TEST(LauncherEnding, EveryWayItEndsNamesItsOrigin) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    const struct {
        const char* way;
        const char* script;  // the launcher's automation, if any
        bool close;          // its window is closed
        const char* origin;
    } ways[] = {
        {"its script's quit", "wait:3;quit", false, "launcher_script"},
        {"its script's last command", "wait:3;wait:2", false, "launcher_script"},
        {"its window closed", "", true, "launcher_window_close"},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        Install t;
        std::vector<std::string> env = {"PSX_NO_LAUNCHER=0"};
        if (*w.script) env.push_back(std::string("ZOV_SCRIPT=") + w.script);
        t.start({"--launcher"}, true, env);
        if (w.close) {
            unsigned long window = 0;
            ASSERT_TRUE(psx_test::wait_until([&] {
                window = psx_test::shown_window_of(t.child.pid);
                return window != 0 || ::kill(t.child.pid, 0) != 0;
            }));
            ASSERT_NE(window, 0u) << read_text(t.log);
            // Past its first frames (a close before them is taken as well).
            ASSERT_TRUE(t.wait_for_output("[launcher] SDL runtime")) << read_text(t.log);
            ASSERT_TRUE(close_window(window));
        }
        const int code = t.wait_end();
        EXPECT_NE(read_text(t.log).find("kestrune: launcher closed; exiting."), std::string::npos) << read_text(t.log);
        expect_clean_end(t, w.origin, code, false);
    }
}

bool has_window(const std::string& name) {
    for (const std::string& n : psx_test::window_names())
        if (n == name) return true;
    return false;
}

// Nothing the program started outlives it (what is left is ended); except
// names the test's own processes.
void expect_nothing_left_running(const std::vector<pid_t>& except = {}) {
    std::vector<pid_t> left;
    psx_test::wait_until([&] { return (left = live_children(except)).empty(); }, std::chrono::milliseconds(20));
    EXPECT_TRUE(left.empty()) << "process " << left.front() << " outlived the program";
    for (pid_t p : left) ::kill(p, SIGKILL);
}

// A stop signal while a message box waits for its click (here the one about
// an unreadable settings file) closes the box and ends the program as usual:
// status 0, nothing of it left running.
TEST_P(SignalEnding, ClosesAnOpenMessageBox) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    // Orphans of the program come to this test, so none can hide.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Install t;
    t.real_dialogs = true;
    t.file("settings.toml", "[video\nwindow_width = 640\n");
    t.start({}, true, {"PSX_NO_LAUNCHER=1"});
    ASSERT_TRUE(t.wait_for_output("Settings file ignored: ")) << read_text(t.log);
    bool open = false, unshown = false;
    psx_test::wait_until(t.progress(), [&] {
        open = has_window("Settings file ignored");
        unshown = read_text(t.log).find("message box \"Settings file ignored\" not shown") != std::string::npos;
        return open || unshown;
    }, std::chrono::milliseconds(20));
    if (unshown && !open)
        GTEST_SKIP() << "this display cannot show SDL's message box (no X fonts?): " << read_text(t.log);
    ASSERT_TRUE(open) << read_text(t.log);
    t.signal(GetParam());
    EXPECT_EQ(t.wait_end(), 0) << read_text(t.log);
    EXPECT_NE(read_text(t.log).find("stop signal received"), std::string::npos) << read_text(t.log);
    // The box's process is gone with the program; its window goes once the
    // X server has taken the closed connection, which a loaded server does
    // a moment later.
    EXPECT_TRUE(psx_test::wait_until([] { return !has_window("Settings file ignored"); }));
    expect_nothing_left_running();
}

// A game booted from a disc by our BIOS.
struct DiscGame : Install {
    explicit DiscGame(const char* exe_path) { install_disc_game(*this, read_bytes(exe_path)); }
};

// A game that writes its card for ever.
struct SavingGame : DiscGame {
    explicit SavingGame(const char* game = SHUTDOWN_GUEST_EXE) : DiscGame(game) {}
    // Frames 0x40..0x4F of card 1: each written whole or not at all.
    void expect_card_whole() const {
        const std::vector<uint8_t> card = read_bytes(cards / "card1.mcd");
        ASSERT_EQ(card.size(), 128u * 1024u);
        for (size_t f = 0x40; f < 0x50; ++f)
            for (size_t i = 1; i < 128; ++i)
                ASSERT_EQ(card[f * 128 + i], card[f * 128]) << "frame " << f << " torn at byte " << i;
        EXPECT_EQ(read_bytes(cards / "card2.mcd"), seeded_card(0x22));
    }
};

TEST(SignalEndingGame, DuringCardWrites) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SavingGame t;
        t.start({"--headless", "--debug-port", std::to_string(free_port())}, false);
        ASSERT_TRUE(t.wait_for_output("executing from PC")) << read_text(t.log);
        // Until the game has written some frames (it counts them in RAM).
        bool writing = false;
        psx_test::wait_until(t.progress(), [&] {
            const std::string words = ask_debug_server(t.report_dir(), R"("cmd":"mem_words","id":9,"addr":"80100000","count":1)");
            return writing = words.find("\"words\":[\"0x") != std::string::npos &&
                             words.find("\"words\":[\"0x00000000\"]") == std::string::npos;
        }, std::chrono::milliseconds(50));
        ASSERT_TRUE(writing) << read_text(t.log);
        t.signal(sig);
        expect_clean_end(t, sig, t.wait_end());
        t.expect_card_whole();
        // The game's writes reached the card before the end.
        EXPECT_NE(read_bytes(t.cards / "card1.mcd"), seeded_card(0x11)) << read_text(t.log);
    }
}


// Where the player is when the display goes away, and how they got there:
// the key that opens a menu (none: the launcher or play itself).
struct LossPlace {
    const char* name;
    bool launcher;
    KeySym key;
    // A box of the start is open (the one about an unreadable settings
    // file): no window of the program's is.
    bool startup_box = false;
    // The box is the one of a refusal of the start (a game configuration
    // that cannot be used), after which the program ends with 1.
    bool refusal = false;
    // The display goes once the start has said what its box will tell,
    // before the box maps: before any window or box of the program's.
    bool before_box = false;
};

void PrintTo(const LossPlace& p, std::ostream* os) { *os << p.name; }

class DisplayLoss : public ::testing::TestWithParam<LossPlace> {};

// Whether the menu the key opened is up: the save-state menu and the rewind
// strip by their accent colour on screen (and the strip by its status), the
// in-game menu by the host's word.
bool menu_up(const Install& t, KeySym key, Display* d, Window w) {
    if (key == XK_F7) return psx_test::pixels_like(d, w, 0xFFD24D) > 200;
    if (key == XK_F8) return ask_debug_server(t.report_dir(), R"("cmd":"rewind_status","id":7)").find("\"open\":true") != std::string::npos;
    return ask_debug_server(t.report_dir(), R"("cmd":"menu_host","id":8)").find("\"open\":1") != std::string::npos;
}

// How the connection goes: the X server closes it (what xkill or a
// desktop's force-quit does), or it goes while a request of the program's is
// on its way, so that the program's write finds it closed before any read can
// tell (the same force-quit on a loaded machine, landing between the
// program's look at its connection and its write), or the server ends and
// the next X server of the machine takes its display number at once (a new
// server takes the lowest free number), so that a new connection to the
// display reaches another server.
// Or the server, on its way out on a busy machine, closes the start-up box's
// connection first and the rest a moment later, answering (and taking new
// connections) in between.
// Or the server ends, and a moment later the next X server of the machine
// takes its number (where many start, as a test suite's do): whatever the
// program opens on the display from then on (a box it tries again, the
// renderer's probe, a window) reaches that one.
enum class LossWay { Killed, WhileWriting, Replaced, EndsAMomentLater, NumberTakenLater };

// An X server of the run's own, which the loss ends (the run's DISPLAY while
// it is there).
bool own_server(LossWay way) { return way == LossWay::Killed || way == LossWay::NumberTakenLater; }

// A run's own way in to the display for a loss through the proxy, and for
// a replaced server the server that takes the display's number.
void open_proxied_display(LossWay way, std::unique_ptr<psx_test::XDisplayProxy>& proxy,
                          std::unique_ptr<psx_test::XServer>& next) {
    if (own_server(way)) return;
    proxy = std::make_unique<psx_test::XDisplayProxy>();
    ASSERT_FALSE(proxy->display.empty());
    if (way != LossWay::Replaced) return;
    next = std::make_unique<psx_test::XServer>(false);
    ASSERT_FALSE(next->display.empty());
}

// The run's own server ends; for NumberTakenLater the next server takes its
// number 0 to 1.5 s later (one of another test's, should that one take it
// first).
void end_own_server(LossWay way, std::unique_ptr<psx_test::XServer>& server, std::unique_ptr<psx_test::XServer>& next,
                    const std::string& ctest_display, std::mt19937& random) {
    const std::string display = server->display;
    psx::kill_process_group(server->server);
    ::setenv("DISPLAY", ctest_display.c_str(), 1);
    if (way != LossWay::NumberTakenLater) return;
    psx_test::pause_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1500)(random)));
    ASSERT_TRUE(psx_test::take_number_again(display, next)) << "nothing took " << display;
}

// The connection lost in the launcher, in play and in each of its menus, at
// a random moment: the program ends as a stop signal ends it, with status 0,
// its cards and settings written, and no crash.
// The start-up box's place: the display itself goes (the X server ends; or
// it takes no new connection once it has closed the box's under one of its
// writes; or it ends and another server takes its number at once; or it
// closes the box's connection and ends a moment later). The
// loss ends the program there, before any window opens, with its report,
// the settings file set aside as the box said, the cards as they were, and
// nothing of it left running. (A box whose own connection
// is closed on a display that stays, a window manager's kill, is closed as
// by its button.)
// Under the box of a refusal the program ends as the refusal does (status 1,
// its report naming the refusal) and says both; a display that goes before
// the first box maps is a lost one all the same (not one never found).
// The live processes that pid started, and theirs.
std::vector<pid_t> processes_below(pid_t pid) {
    std::map<pid_t, pid_t> parent;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name[0] < '0' || name[0] > '9') continue;
        const std::string stat = read_text(e.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream in(stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        if (in >> state >> ppid && state != "Z") parent[pid_t(std::atol(name.c_str()))] = ppid;
    }
    std::vector<pid_t> out;
    for (const auto& [p, pp] : parent) {
        for (pid_t up = pp; up > 1 && parent.count(up) + (up == pid);) {
            if (up == pid) {
                out.push_back(p);
                break;
            }
            up = parent[up];
        }
    }
    return out;
}

// Whether the process's main thread is in a pause of its own (a sleep,
// not a wait for an answer).
bool in_a_pause(pid_t pid) {
    const std::string call = read_text("/proc/" + std::to_string(pid) + "/syscall");
    const std::string number = call.substr(0, call.find(' '));
    return number == "35" || number == "230";  // nanosleep, clock_nanosleep
}

void lose_display_under_a_startup_box(const LossPlace& place, LossWay way, int runs) {
    // Orphans of the program come to this test, so none can hide.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::mt19937 random(20270107u + unsigned(way) + (place.refusal ? 10u : 0u) + (place.before_box ? 20u : 0u));
    const std::string broken = "[video\nwindow_width = 640\n";
    const std::string broken_config = "[game\nname = \"Marrowgate\"\n";
    const char* const title = place.refusal ? "Game Configuration Not Usable" : "Settings file ignored";
    const std::string ctest_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // A display of the run's own, which the run ends.
        std::unique_ptr<psx_test::XServer> server, next;
        std::unique_ptr<psx_test::XDisplayProxy> proxy;
        if (own_server(way)) {
            server = std::make_unique<psx_test::XServer>(false);
            ASSERT_FALSE(server->display.empty());
            ::setenv("DISPLAY", server->display.c_str(), 1);
        }
        open_proxied_display(way, proxy, next);
        if (::testing::Test::HasFatalFailure()) return;
        SavingGame t;
        t.real_dialogs = true;
        if (place.refusal)
            t.file("game.toml", broken_config);
        else
            t.file("settings.toml", broken);
        t.start({}, true, {"PSX_NO_LAUNCHER=1", "DISPLAY=" + (server ? server->display : proxy->display)});
        unsigned long w = 0;
        if (place.before_box) {
            // The start has said what its box will tell (it shows the box
            // next).
            ASSERT_TRUE(t.wait_for_output("Settings file ignored: ")) << read_text(t.log);
        } else {
            ASSERT_TRUE(psx_test::wait_until([&] {
                w = psx_test::window_named(title);
                return w != 0 || ::kill(t.child.pid, 0) != 0;
            }));
            ASSERT_NE(w, 0u) << read_text(t.log);
            psx_test::pause_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(random)));
        }
        if (server) {
            end_own_server(way, server, next, ctest_display, random);
            if (::testing::Test::HasFatalFailure()) return;
        } else if (next) {
            proxy->replace_server(next->display);
        } else if (way == LossWay::EndsAMomentLater) {
            // The server ends while the box's watch waits to look at it again
            // (the program's own pause between its looks, seen in its
            // processes), however long the program takes to get there.
            const std::vector<pid_t> box = processes_below(t.child.pid);
            ASSERT_FALSE(box.empty()) << read_text(t.log);
            ASSERT_TRUE(proxy->close_client_of(w));
            bool paused = false;
            psx_test::wait_until(psx_test::Progress(t.child.pid).output(t.log), [&] {
                paused = std::any_of(box.begin(), box.end(), in_a_pause);
                return paused || std::none_of(box.begin(), box.end(), [](pid_t p) { return ::kill(p, 0) == 0; });
            }, std::chrono::milliseconds(1));
            proxy->end_server();
            EXPECT_TRUE(paused) << "the box's watch looked at the display again at once, or never\n" << read_text(t.log);
        } else {
            proxy->refuse_new_clients();
            if (place.before_box)
                proxy->cut_writes_of_every(std::chrono::milliseconds(500));
            else
                ASSERT_TRUE(proxy->cut_writes_of(w, std::chrono::milliseconds(500)));
        }
        const int code = t.wait_end();
        const std::string out = read_text(t.log);
        EXPECT_EQ(code, place.refusal ? 1 : 0) << out;
        // Said once, and nothing untrue: the box was shown.
        EXPECT_EQ(times_said(out, "the display connection was lost"), 1u) << out;
        EXPECT_NE(out.find("kestrune: the display connection was lost; ending the session\n"), std::string::npos) << out;
        // Nothing untrue either: no box left to tell in a next window, no
        // display never found.
        for (const char* untrue : {"not shown", "stop signal received", "no display could be opened", "the next window"})
            EXPECT_EQ(out.find(untrue), std::string::npos) << out;
        // The refusal says why the program ends.
        if (place.refusal) {
            EXPECT_NE(out.find("; the program ends, and it is left as it is."), std::string::npos) << out;
        }
        for (const char* crash : {"terminate called", "AddressSanitizer", "LeakSanitizer", "runtime error:", "Segmentation"})
            EXPECT_EQ(out.find(crash), std::string::npos) << out;
        // The start went no further: no window, no game.
        EXPECT_EQ(out.find("executing from PC"), std::string::npos) << out;
        const std::string report = read_text(t.report_dir() / "psx_last_run_report.json");
        EXPECT_TRUE(psx_test::JsonCheck::valid(report)) << report.substr(0, 400);
        EXPECT_NE(report.find(std::string("\"exit_origin\": \"") +
                              (place.refusal ? "game_config_unusable" : "display_lost") + "\""),
                  std::string::npos)
            << report.substr(0, 400);
        EXPECT_NE(report.find("\"native_stack\": {"), std::string::npos);
        EXPECT_TRUE(t.leftovers().empty()) << t.leftovers().front();
        if (place.refusal)
            EXPECT_EQ(read_text(t.dir / "game.toml"), broken_config) << "the refused file is left as it is";
        else
            EXPECT_EQ(read_text(t.dir / "settings.toml.bad"), broken);
        EXPECT_EQ(read_bytes(t.cards / "card1.mcd"), seeded_card(0x11));
        EXPECT_EQ(read_bytes(t.cards / "card2.mcd"), seeded_card(0x22));
        // (The server that took the number is the run's own.)
        expect_nothing_left_running(next && next->server.pid > 0 ? std::vector<pid_t>{next->server.pid}
                                                                 : std::vector<pid_t>{});
        if (::testing::Test::HasFailure()) break;
    }
}

void lose_display(const LossPlace& place, LossWay way, int runs) {
    if (place.startup_box) return lose_display_under_a_startup_box(place, way, runs);
    std::mt19937 random(20270106u + unsigned(place.key) + unsigned(way));
    const std::string ctest_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::unique_ptr<psx_test::XDisplayProxy> proxy;
        std::unique_ptr<psx_test::XServer> server, next;
        // A killed client's server is CTest's; a server that ends is the
        // run's own.
        if (way == LossWay::NumberTakenLater) {
            server = std::make_unique<psx_test::XServer>(false);
            ASSERT_FALSE(server->display.empty());
            ::setenv("DISPLAY", server->display.c_str(), 1);
        }
        open_proxied_display(way, proxy, next);
        if (::testing::Test::HasFatalFailure()) break;
        // The keys' way in (closed before the loss: it is the test's own).
        Display* d = psx_test::open_x_display();
        ASSERT_NE(d, nullptr);
        SavingGame t;
        // Two discs: the in-game menu is the game's own.
        std::string toml = read_text(t.dir / "game.toml");
        const std::string one = "discs = [\"disc/game.iso\"]";
        toml.replace(toml.find(one), one.size(), "discs = [\"disc/game.iso\", \"disc/game2.iso\"]");
        t.file("game.toml", toml);
        fs::copy_file(t.dir / "disc/game.iso", t.dir / "disc/game2.iso");
        std::vector<std::string> args = {"--debug-port", std::to_string(free_port())};
        if (place.launcher) args.push_back("--launcher");
        std::vector<std::string> env = {place.launcher ? "PSX_NO_LAUNCHER=0" : "PSX_NO_LAUNCHER=1", "PSX_REWIND=1"};
        if (proxy) env.push_back("DISPLAY=" + proxy->display);
        if (server) env.push_back("DISPLAY=" + server->display);
        t.start(args, true, env);
        if (place.launcher) {
            // Past the OpenGL probe's window: the launcher's comes next.
            ASSERT_TRUE(t.wait_for_output("[launcher] SDL runtime")) << read_text(t.log);
        } else {
            // Until the game writes its card.
            ASSERT_TRUE(psx_test::wait_until([&] {
                const std::string words =
                    ask_debug_server(t.report_dir(), R"("cmd":"mem_words","id":9,"addr":"80100000","count":1)");
                return (words.find("\"words\":[\"0x") != std::string::npos &&
                        words.find("\"words\":[\"0x00000000\"]") == std::string::npos) ||
                       ::kill(t.child.pid, 0) != 0;
            }, std::chrono::milliseconds(50)));
        }
        unsigned long w = 0;
        ASSERT_TRUE(psx_test::wait_until([&] {
            w = psx_test::shown_window_of(t.child.pid);
            return w != 0 || ::kill(t.child.pid, 0) != 0;
        }));
        ASSERT_NE(w, 0u) << read_text(t.log);
        if (place.key) {
            ASSERT_TRUE(psx_test::XKeys(w).press(XKeysymToString(place.key)));
            psx_test::wait_until([&] { return menu_up(t, place.key, d, Window(w)) || ::kill(t.child.pid, 0) != 0; });
            ASSERT_TRUE(menu_up(t, place.key, d, Window(w))) << read_text(t.log);
        }
        psx_test::close_x_display(d);
        psx_test::pause_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(random)));
        if (server) {
            end_own_server(way, server, next, ctest_display, random);
            if (::testing::Test::HasFatalFailure()) break;
        } else if (next) {
            proxy->replace_server(next->display);
        } else if (proxy) {
            ASSERT_TRUE(proxy->cut_writes_of(w, std::chrono::milliseconds(500)));
        } else {
            ASSERT_TRUE(psx_test::kill_client_of(w));
        }
        const int code = t.wait_end();
        const std::string out = read_text(t.log);
        EXPECT_NE(out.find("kestrune: the display connection was lost; ending the session"), std::string::npos) << out;
        for (const char* crash : {"terminate called", "AddressSanitizer", "LeakSanitizer", "runtime error:", "Segmentation"})
            EXPECT_EQ(out.find(crash), std::string::npos) << out;
        expect_clean_end(t, "display_lost", code, !place.launcher);
        if (place.launcher) {
            EXPECT_NE(out.find("launcher closed"), std::string::npos) << out;
        } else {
            t.expect_card_whole();
            EXPECT_NE(read_bytes(t.cards / "card1.mcd"), seeded_card(0x11)) << out;
        }
        if (::testing::Test::HasFailure()) break;
    }
    ::setenv("DISPLAY", ctest_display.c_str(), 1);
}

// One run of the game window under the proxy: the window up, its focus
// moved away and back, the game on for a number of its own frames (its
// count of card writes).
struct CutRun {
    psx_test::XDisplayProxy proxy;
    SavingGame t;
    unsigned long w = 0;
    int64_t frames() const {
        return debug_guest_word([&](const std::string& b) { return ask_debug_server(t.report_dir(), b); },
                                0x80100000);
    }
    void start(const std::string& renderer) {
        ASSERT_FALSE(proxy.display.empty());
        t.start({"--debug-port", std::to_string(free_port()), "--renderer", renderer}, true,
                {"PSX_NO_LAUNCHER=1", "DISPLAY=" + proxy.display});
        ASSERT_TRUE(psx_test::wait_until([&] {
            w = psx_test::shown_window_of(t.child.pid);
            return w != 0 || ::kill(t.child.pid, 0) != 0;
        }));
        ASSERT_NE(w, 0u) << read_text(t.log);
    }
    // The focus away and back, then F7 and Escape: the save-state menu
    // opened and closed.
    void focus_and_menu() const {
        Display* d = psx_test::open_x_display();
        if (!d) return;
        XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync(d, False);
        XSetInputFocus(d, Window(w), RevertToPointerRoot, CurrentTime);
        XSync(d, False);
        psx_test::close_x_display(d);
        psx_test::XKeys keys(w);
        keys.press("F7");
        keys.press("Escape");
    }
    // Until the game has written frames more than now, or stop() says.
    void play_on(int64_t more, const std::function<bool()>& stop) const {
        const int64_t from = std::max<int64_t>(frames(), 0);
        psx_test::wait_until([&] { return stop() || frames() >= from + more || ::kill(t.child.pid, 0) != 0; },
                             std::chrono::milliseconds(20));
    }
};

// One run recorded: how many of each request the window's connection sent
// in its first frames, and on its way out after a stop signal.
void record_requests(const std::string& renderer, std::map<int, int>& in_play, std::map<int, int>& on_way_out) {
    CutRun r;
    r.start(renderer);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(r.proxy.record_requests_of(r.w));
    r.focus_and_menu();
    r.play_on(40, [] { return false; });
    in_play = r.proxy.request_counts_of(r.w);
    r.t.signal(SIGTERM);
    expect_clean_end(r.t, SIGTERM, r.t.wait_end());
    for (const auto& [opcode, count] : r.proxy.request_counts_of(r.w)) {
        const auto b = in_play.find(opcode);
        const int more = count - (b == in_play.end() ? 0 : b->second);
        if (more > 0) on_way_out[opcode] = more;
    }
}

// Each request at its first sending, and at its second where it was sent
// more than once: (opcode, which of its sendings), with its name.
struct Cut {
    int opcode, nth;
    std::string name;
};
std::vector<Cut> cuts_of(const std::map<int, int>& counts) {
    std::vector<Cut> cuts;
    for (const auto& [opcode, count] : counts)
        for (int nth = 1; nth <= std::min(count, 2); ++nth)
            cuts.push_back({opcode, nth, std::to_string(opcode) + (nth > 1 ? "#" + std::to_string(nth) : "")});
    return cuts;
}

// Every request the game window's connection sends in its first frames, as
// it gets the focus and as the save-state menu opens and closes (recorded
// from a run of the program's own, at the default renderer and at OpenGL),
// the connection closed as that request goes out: whichever of the
// program's threads, or the windowing library or the driver under it, was
// waiting for the answer, the program ends as any loss does, never in a
// library (the windowing library, for one, reads the keyboard's modifier
// map it asks for as its window gets the focus without looking). A request
// sent more than once is cut at its second sending too: a call made twice
// in a row finds the first one's reply where it looks for its own (SDL asks
// for the modifier map twice as the window gets the focus, and Xlib's call
// takes the map's length from its stack when no reply came).
class EveryRequestCut : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryRequestCut, EndsAsAnyLossDoes) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    const std::string renderer = GetParam();
    std::map<int, int> requests, on_way_out;
    record_requests(renderer, requests, on_way_out);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_FALSE(requests.empty());
    std::string cut, not_sent;
    for (const auto& [opcode, nth, name] : cuts_of(requests)) {
        SCOPED_TRACE("request " + name);
        CutRun r;
        r.start(renderer);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(r.proxy.cut_at_request_of(r.w, opcode, nth));
        r.focus_and_menu();
        r.play_on(40, [&] { return r.proxy.cut_at_request(); });
        if (!r.proxy.cut_at_request()) {
            // Sent in the recorded run only (a one-off of that run's): this
            // one plays on and is stopped.
            not_sent += " " + name;
            r.t.signal(SIGTERM);
            expect_clean_end(r.t, SIGTERM, r.t.wait_end());
            continue;
        }
        cut += " " + name;
        const int code = r.t.wait_end();
        const std::string out = read_text(r.t.log);
        EXPECT_NE(out.find("kestrune: the display connection was lost; ending the session"), std::string::npos) << out;
        for (const char* crash : {"terminate called", "AddressSanitizer", "runtime error:", "Segmentation"})
            EXPECT_EQ(out.find(crash), std::string::npos) << out;
        expect_clean_end(r.t, "display_lost", code);
        r.t.expect_card_whole();
        if (::testing::Test::HasFailure()) break;
    }
    std::printf("%s: cut at requests%s; not sent again:%s\n", renderer.c_str(), cut.c_str(),
                not_sent.empty() ? " none" : not_sent.c_str());
    EXPECT_FALSE(cut.empty());
}

// Every request the game window's connection sends on its way out after a
// stop signal (recorded from a run of the program's own), the connection
// closed as that request goes out: the window's teardown, the driver's and
// the windowing library's last calls meet a server that went while the
// session ends for the signal. The program still ends within its grace
// period, with 0, as the first of the two asked (the signal, or the loss when
// the cut came before the signal was taken).
TEST_P(EveryRequestCut, EndsAsTheSignalDoesWhenCutOnItsWayOut) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    const std::string renderer = GetParam();
    std::map<int, int> in_play, ending;
    record_requests(renderer, in_play, ending);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_FALSE(ending.empty()) << "the window's connection sent nothing on its way out";
    std::string cut, not_sent;
    for (const auto& [opcode, nth, name] : cuts_of(ending)) {
        SCOPED_TRACE("request " + name + " on the way out");
        CutRun r;
        r.start(renderer);
        if (::testing::Test::HasFatalFailure()) return;
        r.focus_and_menu();
        r.play_on(40, [] { return false; });
        ASSERT_TRUE(r.proxy.cut_at_request_of(r.w, opcode, nth));
        r.t.signal(SIGTERM);
        const int code = r.t.wait_end();
        (r.proxy.cut_at_request() ? cut : not_sent) += " " + name;
        const std::string out = read_text(r.t.log);
        for (const char* crash : {"terminate called", "AddressSanitizer", "runtime error:", "Segmentation"})
            EXPECT_EQ(out.find(crash), std::string::npos) << out;
        const std::string report = read_text(r.t.report_dir() / "psx_last_run_report.json");
        expect_clean_end(r.t, report.find("\"exit_origin\": \"display_lost\"") != std::string::npos
                                  ? std::string("display_lost")
                                  : std::string(origin_of(SIGTERM)),
                         code);
        r.t.expect_card_whole();
        if (::testing::Test::HasFailure()) break;
    }
    std::printf("%s: cut on the way out at requests%s; not sent again:%s\n", renderer.c_str(), cut.c_str(),
                not_sent.empty() ? " none" : not_sent.c_str());
    EXPECT_FALSE(cut.empty());
}

INSTANTIATE_TEST_SUITE_P(Renderers, EveryRequestCut, ::testing::Values("software", "opengl"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// PSX_TEST_DISPLAY_LOSS_RUNS sets the number of runs of each place (the
// sanitizer tree takes fewer).
int loss_runs() {
    const char* runs_env = std::getenv("PSX_TEST_DISPLAY_LOSS_RUNS");
    return runs_env && std::atoi(runs_env) > 0 ? std::atoi(runs_env) : 10;
}

TEST_P(DisplayLoss, EndsAsAStopSignalDoes) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    lose_display(GetParam(), LossWay::Killed, loss_runs());
}

// The write that finds the connection closed always comes first here, so
// fewer runs tell as much.
TEST_P(DisplayLoss, AWriteThatFindsTheConnectionClosedEndsAsAStopSignalDoes) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    lose_display(GetParam(), LossWay::WhileWriting, std::max(1, loss_runs() / 3));
}

// The server ends and another takes its display number at once: the program
// ends as on any loss, and goes on to nothing on the other server (under the
// start-up box, a new connection to the display answers there).
TEST_P(DisplayLoss, ANewServerOnTheDisplaysNumberIsAnotherServer) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    lose_display(GetParam(), LossWay::Replaced, std::max(1, loss_runs() / 3));
}

// The server ends and the next one takes its number a moment later: the
// program ends as on any loss, waits on nothing of that server's, and shows
// nothing there.
TEST_P(DisplayLoss, TheNextServerOnTheNumberIsNotTheProgramsDisplay) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    lose_display(GetParam(), LossWay::NumberTakenLater, loss_runs());
}

// Under the start-up box, a display that still answers the moment the box's
// connection went is asked again half a second later: a server that ends
// within it is a lost display, not a box its player closed.
TEST(StartupBoxDisplayLoss, AServerThatEndsAMomentAfterTheBoxsConnectionIsALostDisplay) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    lose_display_under_a_startup_box(LossPlace{"StartupBox", false, 0, true}, LossWay::EndsAMomentLater,
                                     std::max(1, loss_runs() / 3));
}

// The server ends at the moment the program connects: the program's first
// connection (the one it holds from its start) is closed as Xlib sets it up
// (its query of the keyboard extension, 98; its read of the resource
// database, 20) or at the program's first round trip on it (43). Xlib's own
// handler would end the program there with status 1; the program's
// handlers are set before it connects, so the loss is one as any other.
TEST(StartDisplayLoss, AServerThatEndsAsTheProgramConnectsIsALostDisplay) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    for (const int opcode : {98, 20, 43}) {
        SCOPED_TRACE("opcode " + std::to_string(opcode));
        psx_test::XDisplayProxy proxy;
        ASSERT_FALSE(proxy.display.empty());
        proxy.end_at_new_clients_request(opcode);
        SavingGame t;
        t.start({}, true, {"PSX_NO_LAUNCHER=1", "DISPLAY=" + proxy.display});
        const int code = t.wait_end();
        const std::string out = read_text(t.log);
        // The program got as far as that request (the test's measure of
        // "at the moment").
        ASSERT_TRUE(proxy.cut_at_request()) << out;
        EXPECT_EQ(times_said(out, "the display connection was lost"), 1u) << out;
        EXPECT_NE(out.find("kestrune: the display connection was lost; ending the session\n"), std::string::npos) << out;
        for (const char* untrue : {"X connection to", "no display could be opened", "executing from PC"})
            EXPECT_EQ(out.find(untrue), std::string::npos) << out;
        expect_clean_end(t, "display_lost", code, false);
        EXPECT_EQ(read_bytes(t.cards / "card1.mcd"), seeded_card(0x11));
    }
}

// A file no look of the start's knows of, that a library opens by name and
// that holds the program's thread for ever: Xlib's authority file
// (XAUTHORITY), read as the program first connects to the display, a FIFO
// nobody writes. The program's own watch names it from what the thread
// waits in, says so on the terminal and in the log, and ends the program
// (status 1, exit origin file_wait); the FIFO stays.
TEST(StartFileWait, AFileNoLookKnowsOfThatHoldsTheStartIsNamedAndEndsIt) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    Install t;
    const fs::path fifo = t.root.path / "authority";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    t.start({}, true, {"PSX_NO_LAUNCHER=1", "XAUTHORITY=" + fifo.string()});
    const int code = t.wait_end();
    const std::string out = read_text(t.log);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("kestrune: " + fifo.string() + " is a FIFO, not a regular file: the program waits on it (open"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("executing from PC"), std::string::npos) << out;
    const std::string kept = read_text(t.report_dir() / "Marrowgate_Recompiled.log");
    for (const std::string& line : lines_not_kept(out, kept)) ADD_FAILURE() << "not in the log: " << line;
    const std::string report = read_text(t.report_dir() / "psx_last_run_report.json");
    EXPECT_NE(report.find("\"exit_origin\": \"file_wait\""), std::string::npos) << report.substr(0, 400);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(read_bytes(t.cards / "card1.mcd"), seeded_card(0x11));
}

// A box of the start where the display the environment names cannot be
// reached: it is said as not shown, naming that display (not the helper the
// windowing library tried last).
TEST(StartupBoxWithoutADisplay, TheBoxNotShownNamesTheDisplay) {
    const psx_test::SilentDisplay silent;
    ASSERT_FALSE(silent.display.empty());
    struct Row {
        std::string name, x11, wayland, said;
    };
    const Row rows[] = {
        {"an X display no server holds", silent.display, "", "DISPLAY=" + silent.display + " could not be opened"},
        {"a Wayland display with no socket", "", "kestrune-no-wayland", "WAYLAND_DISPLAY=kestrune-no-wayland names no display ("},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Install t;
        t.real_dialogs = true;
        t.file("settings.toml", "[video\nwindow_width = 640\n");
        t.start({}, true,
                {"PSX_NO_LAUNCHER=1", "DISPLAY=" + row.x11, "WAYLAND_DISPLAY=" + row.wayland,
                 "XDG_RUNTIME_DIR=" + t.root.path.string()});
        const int code = t.wait_end();
        const std::string out = read_text(t.log);
        EXPECT_EQ(code, 1) << out;
        EXPECT_NE(out.find("kestrune: message box \"Settings file ignored\" not shown (no display could be opened: " +
                           row.said),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("zenity"), std::string::npos) << out;
        EXPECT_NE(out.find("kestrune: no display could be opened"), std::string::npos) << out;
    }
}

// A box of the start carries the program's class (WM_CLASS), as its windows
// do: a desktop groups it with the program and names it.
TEST(StartupBox, TheBoxHasTheProgramsClass) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    Install t;
    t.real_dialogs = true;
    t.file("settings.toml", "[video\nwindow_width = 640\n");
    t.start({}, true, {"PSX_NO_LAUNCHER=1"});
    unsigned long w = 0;
    std::string name, klass;
    auto class_of = [&] {
        Display* d = psx_test::open_x_display();
        if (!d) return;
        XErrorHandler previous = XSetErrorHandler(psx_test::ignore_x_error);
        XClassHint hint{};
        if (XGetClassHint(d, Window(w), &hint)) {
            name = hint.res_name ? hint.res_name : "";
            klass = hint.res_class ? hint.res_class : "";
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        XSync(d, False);
        XSetErrorHandler(previous);
        psx_test::close_x_display(d);
    };
    ASSERT_TRUE(psx_test::wait_until(t.progress(), [&] {
        w = psx_test::window_named("Settings file ignored");
        if (w) class_of();
        return !klass.empty() || ::kill(t.child.pid, 0) != 0;
    })) << read_text(t.log);
    EXPECT_EQ(name, "Marrowgate_Recompiled");
    EXPECT_EQ(klass, "Marrowgate_Recompiled");
    t.signal(SIGTERM);
    EXPECT_EQ(t.wait_end(), 0) << read_text(t.log);
}

INSTANTIATE_TEST_SUITE_P(Places, DisplayLoss,
                         ::testing::Values(LossPlace{"Launcher", true, 0}, LossPlace{"Play", false, 0},
                                           LossPlace{"SaveStateMenu", false, XK_F7},
                                           LossPlace{"RewindStrip", false, XK_F8},
                                           LossPlace{"InGameMenu", false, XK_F10},
                                           LossPlace{"StartupBox", false, 0, true},
                                           LossPlace{"BeforeTheFirstBox", false, 0, true, false, true},
                                           LossPlace{"RefusalBox", false, 0, true, true}),
                         [](const ::testing::TestParamInfo<LossPlace>& i) { return std::string(i.param.name); });


// A session that dumps the textures the game draws (the HD texture pack's
// "Dump textures" on): the dumps still waiting when the session ends are
// the player's pack records, written before the program ends, whether the
// player stops it or the display goes (the game has drawn its texture for a
// moment only, before the pack's own once-a-second writing). The game draws
// its 16 x 16 texture every frame; the dump is that texture, as a picture.
TEST(SessionEnding, TheTexturesDumpedSoFarAreWritten) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    const struct {
        const char* name;
        bool display_lost;
    } endings[] = {{"a stop signal", false}, {"the window's client killed", true}};
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        DiscGame t(SPRITE_GUEST_EXE);
        fs::create_directories(t.dir / "mods" / "bundled");
        fs::copy(SHIPPED_BUNDLED_MODS, t.dir / "mods" / "bundled", fs::copy_options::recursive);
        const fs::path pack = t.root.path / "pack";
        fs::create_directories(pack);
        // The game's texture is a 15-bit one: its kind is dumped too.
        {
            std::ofstream(pack / "config.yaml") << "DumpC16Textures: true\n";
        }
        t.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"psx.enhancement.hd-textures\"\n"
                                  "[[feature]]\npackage_id = \"psx.enhancement.hd-textures\"\nid = \"hd-textures\"\n"
                                  "enabled = true\n[feature.resources]\npack = \"" + pack.string() +
                                      "\"\n[feature.values]\ndump = true\n");
        const int port = free_port();
        t.start({"--debug-port", std::to_string(port)}, true, {"PSX_NO_LAUNCHER=1"});
        // Until the game's texture waits to be written.
        std::string diag;
        const auto waiting = [&] {
            diag = ask_debug_server(t.report_dir(), R"("cmd":"hd_textures","id":3)");
            return diag.find("\"pending_dump_sources\":0") == std::string::npos &&
                   diag.find("\"pending_dump_sources\":") != std::string::npos;
        };
        ASSERT_TRUE(psx_test::wait_until([&] { return waiting() || ::kill(t.child.pid, 0) != 0; },
                                         std::chrono::milliseconds(5)))
            << diag << read_text(t.log);
        std::vector<fs::path> dumped;
        const auto pictures = [&] {
            dumped.clear();
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(pack / "dumps", ec))
                if (e.path().extension() == ".png") dumped.push_back(e.path());
            return dumped.size();
        };
        ASSERT_EQ(pictures(), 0u) << "written already: the case tells nothing\n" << diag;
        if (ending.display_lost) {
            const unsigned long w = psx_test::shown_window_of(t.child.pid);
            ASSERT_NE(w, 0u) << read_text(t.log);
            ASSERT_TRUE(psx_test::kill_client_of(w));
        } else {
            t.signal(SIGTERM);
        }
        const int code = t.wait_end();
        const std::string out = read_text(t.log);
        EXPECT_EQ(code, 0) << out;
        EXPECT_EQ(out.find("the display connection was lost") != std::string::npos, ending.display_lost) << out;
        ASSERT_EQ(pictures(), 1u) << out;
        const std::vector<uint8_t> png = read_bytes(dumped.front());
        ASSERT_GE(png.size(), 24u);
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
        const auto be32 = [&](size_t at) {
            return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        };
        EXPECT_EQ(be32(16), 16u) << "its width";
        EXPECT_EQ(be32(20), 16u) << "its height";
        EXPECT_TRUE(t.leftovers().empty()) << t.leftovers().front();
    }
}

// Where a player starts the program whose output goes into a pipe.
struct PipePlace {
    const char* name;
    bool display;
    bool launcher;
};

void PrintTo(const PipePlace& p, std::ostream* os) { *os << p.name; }

class ClosedPipe : public ::testing::TestWithParam<PipePlace> {};

// `head -1` on the pipe's reading end: it takes the first line (into out)
// and leaves.
pid_t start_head(int read_end, const fs::path& out) {
    const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(read_end, 0) < 0 || ::dup2(to, 1) < 0) ::_exit(126);
        ::execlp("head", "head", "-1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(to);
    return pid;
}

// `Marrowgate_Recompiled ... 2>&1 | head -1`: once head has gone, every line
// the program writes finds the pipe without a reader. The game plays on (its
// frame counter in RAM moves, its card is written), and the stop signal,
// whose own line finds the pipe closed too, ends it cleanly.
TEST_P(ClosedPipe, TheGamePlaysOnAndEndsOnAStopSignalWithItsReport) {
    const PipePlace& place = GetParam();
    if (place.display && !have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    SavingGame t;
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    const fs::path first_line = t.root.path / "first_line.txt";
    psx::ChildProcess head;
    head.pid = start_head(pipe_ends[0], first_line);
    ASSERT_GT(head.pid, 0);
    std::vector<std::string> args = {"--debug-port", std::to_string(free_port())}, env;
    if (!place.display) args.push_back("--headless");
    if (place.launcher) {
        args.push_back("--launcher");
        // PLAY at the bottom right of the launcher at 1100 x 880.
        env = {"PSX_NO_LAUNCHER=0", "ZOV_SCRIPT=wait:3;size:1100x880;wait:5;click:971,819;wait:5;"};
        t.launcher_played = true;
    } else if (place.display) {
        env = {"PSX_NO_LAUNCHER=1"};
    }
    t.start(args, place.display, env, pipe_ends[1]);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    // What the program says from here on is in its own log only.
    t.log = t.report_dir() / "Marrowgate_Recompiled.log";
    const int head_code = psx_test::wait_exit(head.pid);
    ASSERT_NE(head_code, -2);
    head.pid = -1;
    EXPECT_EQ(head_code, 0);
    EXPECT_NE(read_text(first_line).find("kestrune"), std::string::npos) << read_text(first_line);
    const auto frames_written = [&] {
        return debug_guest_word([&](const std::string& body) { return ask_debug_server(t.report_dir(), body); },
                                0x80100000);
    };
    // A program that ended (a zombie until it is reaped) answers nothing.
    const auto ended = [&] { return read_text("/proc/" + std::to_string(t.child.pid) + "/stat").find(") Z ") != std::string::npos; };
    int64_t before = -1;
    psx_test::wait_until([&] { return (before = frames_written()) > 0 || ended(); }, std::chrono::milliseconds(50));
    ASSERT_GT(before, 0) << "the game did not start: " << read_text(t.log);
    psx_test::wait_until([&] { return frames_written() > before || ended(); }, std::chrono::milliseconds(50));
    EXPECT_GT(frames_written(), before) << "the game stopped: " << read_text(t.log);
    t.signal(SIGTERM);
    expect_clean_end(t, SIGTERM, t.wait_end());
    t.expect_card_whole();
    EXPECT_NE(read_bytes(t.cards / "card1.mcd"), seeded_card(0x11)) << read_text(t.log);
}

INSTANTIATE_TEST_SUITE_P(Places, ClosedPipe,
                         ::testing::Values(PipePlace{"Headless", false, false}, PipePlace{"Window", true, false},
                                           PipePlace{"Launcher", true, true}),
                         [](const ::testing::TestParamInfo<PipePlace>& i) { return std::string(i.param.name); });

// A game that saves once and is then killed (no clean ending, nothing
// flushed at exit) as soon as it has been told how its save went.
struct KilledAfterSaving : SavingGame {
    KilledAfterSaving() : SavingGame(CARD_SAVE_GUEST_EXE) {}
    // The end status the game heard (0x100 plus the byte), 0 when none came.
    uint32_t run_until_told() {
        start({"--headless", "--debug-port", std::to_string(free_port())}, false);
        if (!wait_for_output("executing from PC")) return 0;
        uint32_t told = 0;
        psx_test::wait_until(progress(), [&] {
            const std::string words =
                ask_debug_server(report_dir(), R"("cmd":"mem_words","id":9,"addr":"80100000","count":1)");
            std::smatch m;
            static const std::regex word_pattern("\"words\":\\[\"0x([0-9A-Fa-f]{8})\"");
            if (std::regex_search(words, m, word_pattern))
                told = uint32_t(std::stoul(m[1], nullptr, 16));
            return told != 0;
        }, std::chrono::milliseconds(50));
        ::kill(child.pid, SIGKILL);
        wait_end();
        return told;
    }
};

TEST(CardSave, TheCardFileHoldsTheSaveOnceTheGameIsToldGood) {
    KilledAfterSaving t;
    ASSERT_EQ(t.run_until_told(), 0x147u) << read_text(t.log);
    const std::vector<uint8_t> card = read_bytes(t.cards / "card1.mcd");
    ASSERT_EQ(card.size(), 128u * 1024u);
    EXPECT_EQ(std::vector<uint8_t>(card.begin() + 0x40 * 128, card.begin() + 0x41 * 128),
              std::vector<uint8_t>(128, 0x5A));
    std::vector<uint8_t> rest = seeded_card(0x11);
    std::fill(rest.begin() + 0x40 * 128, rest.begin() + 0x41 * 128, 0x5A);
    EXPECT_EQ(card, rest);  // the one frame changed, nothing else
}

// A card whose file must not be rewritten (it carries more than a card's
// worth of extension data, which could not be read back): the save cannot
// be published, and the game hears a write error instead of "G".
TEST(CardSave, ASaveThatCannotBePublishedIsAnsweredWithAnError) {
    KilledAfterSaving t;
    std::vector<uint8_t> file = seeded_card(0x11);
    file.resize(file.size() + 128 * 1024 + 1, 0xEE);
    write_bytes(t.cards / "card1.mcd", file);
    ASSERT_EQ(t.run_until_told(), 0x14Eu) << read_text(t.log);
    EXPECT_EQ(read_bytes(t.cards / "card1.mcd"), file);
}

// The BIOS intro without a disc reaches the guest's own polling points
// rarely: the frame loop serves the debug server at least once a frame.
TEST(SignalEndingGame, TheDebugServerAnswersDuringTheIntro) {
    Install t;
    const int port = free_port();
    t.start({"--headless", "--debug-port", std::to_string(port)}, false);
    ASSERT_TRUE(t.wait_for_output("executing from PC")) << read_text(t.log);
    psx_test::pause_for(std::chrono::milliseconds(500));  // into the intro
    const std::string token = read_text(t.report_dir() / "psx_debug_token.json");
    const size_t at = token.find("\"token\":\"");
    ASSERT_NE(at, std::string::npos) << token;
    const std::string request = "{\"cmd\":\"frame\",\"id\":4,\"token\":\"" + token.substr(at + 9, token.find('"', at + 9) - at - 9) + "\"}\n";
    for (int i = 0; i < 5; ++i) {
        const int fd = loopback::connect_to(port);
        ASSERT_GE(fd, 0);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        psx_test::Waited answered;
        EXPECT_TRUE(psx_test::wait_readable(fd, t.progress(), &answered)) << answered.why;
        const std::string reply = loopback::read_to_close(fd);
        EXPECT_EQ(reply.rfind(R"({"id":4,"ok":true,"frame":)", 0), 0u) << reply;
        // An answer within a few frames (each a few milliseconds of the
        // program's time headless), not at the guest's rare polling points:
        // the bound is in the program's own CPU time, which a loaded machine
        // does not stretch.
        EXPECT_LT(answered.cpu_seconds, 1.0) << answered.why;
    }
    // The BIOS's own calls through its function tables name the function
    // each one reached.
    const std::string calls = ask_debug_server(t.report_dir(), R"("cmd":"bioscall_dump","id":5,"tail":16)");
    EXPECT_NE(calls.find("\"func\":\"0x"), std::string::npos) << calls.substr(0, 600);
    EXPECT_EQ(calls.find("\"func\":\"0x00000000\""), std::string::npos) << calls.substr(0, 600);
    t.signal(SIGINT);
    expect_clean_end(t, SIGINT, t.wait_end());
}

TEST(SignalEndingGame, DuringASavestateWrite) {
    SavingGame t;
    const int port = free_port();
    t.start({"--headless", "--debug-port", std::to_string(port)}, false);
    ASSERT_TRUE(t.wait_for_output("executing from PC")) << read_text(t.log);
    psx_test::pause_for(std::chrono::milliseconds(1500));  // the game writes its card by then
    const std::string reply = ask_debug_server(t.report_dir(), R"("cmd":"savestate","id":3,"op":"save","slot":2)");
    EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    t.signal(SIGTERM);
    expect_clean_end(t, SIGTERM, t.wait_end());
    t.expect_card_whole();
    // The save asked for before the signal is on disk, whole.
    bool found = false;
    for (const fs::path& d : {t.dir, t.state, t.cards})
        for (const auto& e : fs::recursive_directory_iterator(d))
            if (e.path().filename().string().find("_slot02.pst") != std::string::npos)
                found = found || fs::file_size(e.path()) > 0;
    EXPECT_TRUE(found) << read_text(t.log);
}

// A guest that halts (a command the GTE does not know): the emulation stops, the debug
// server stays for post-mortem queries, and a stop signal then ends the
// program as cleanly as at any other time.
TEST(SignalEndingGame, AfterTheGuestHalted) {
    for (int sig : {SIGTERM, SIGINT}) {
        DiscGame t(HALT_GUEST_EXE);
        t.start({"--headless", "--debug-port", std::to_string(free_port())}, false);
        ASSERT_TRUE(t.wait_for_output("executing from PC")) << read_text(t.log);
        // The halt's own report is on disk once the emulation stopped.
        const fs::path report_file = t.report_dir() / "psx_last_run_report.json";
        const bool halted = psx_test::wait_until(t.progress(), [&] {
            return read_text(report_file).find("GTE: unknown command") != std::string::npos;
        }, std::chrono::milliseconds(20));
        ASSERT_TRUE(halted) << read_text(t.log);
        // The post-mortem server answers.
        const std::string reply = ask_debug_server(t.report_dir(), R"("cmd":"frame","id":4)");
        EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
        t.signal(sig);
        const int code = t.wait_end();
        const std::string out = read_text(t.log);
        EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
        // The report still tells of the halt, and of the signal that ended it.
        expect_clean_end(t, sig, code, true, "GTE: unknown command word 0x00000000 (opcode 0x00)");
    }
}

// A game stuck in a wait with no interrupt it can take (its VBlank handler
// waits with interrupts off) reaches no point where a save is taken, and
// no frame: the debug server still answers, the save asked for is answered
// with its failure once its 2 s are over, and a stop signal ends the game
// cleanly with this run's report.
TEST(SignalEndingGame, AStuckGamesSaveIsAnsweredWithItsFailure) {
    DiscGame t(STUCK_GUEST_EXE);
    plant_earlier_report(t);
    t.start({"--headless", "--debug-port", std::to_string(free_port())}, false);
    ASSERT_TRUE(t.wait_for_output("executing from PC")) << read_text(t.log);
    // Stuck: its handler counted 60 frames.
    const auto ask = [&](const std::string& body) { return ask_debug_server(t.report_dir(), body); };
    ASSERT_TRUE(psx_test::wait_until(t.progress(), [&] { return debug_guest_word(ask, 0x80100000u) >= 60; },
                                     std::chrono::milliseconds(50)))
        << read_text(t.log);
    const std::string reply = ask(R"("cmd":"savestate","id":3,"op":"save","slot":3)");
    EXPECT_NE(reply.find("\"ok\":false"), std::string::npos) << reply;
    EXPECT_NE(reply.find("no point it can be resumed from within 2 s"), std::string::npos) << reply;
    EXPECT_NE(read_text(t.log).find("savestate: SAVE FAILED slot"), std::string::npos) << read_text(t.log);
    t.signal(SIGTERM);
    expect_clean_end(t, SIGTERM, t.wait_end());
    EXPECT_EQ(read_text(t.report_dir() / "psx_last_run_report.json").find("an_earlier_run"), std::string::npos);
}

// Without the debug server the halt ends the program at once, with the
// halt's status and report and no abort.
TEST(SignalEndingGame, AHaltWithoutTheDebugServerEndsAtOnce) {
    DiscGame t(HALT_GUEST_EXE);
    t.start({"--headless"}, false);
    const int code = t.wait_end();
    EXPECT_EQ(code, 1) << read_text(t.log);
    const std::string report = read_text(t.report_dir() / "psx_last_run_report.json");
    EXPECT_TRUE(psx_test::JsonCheck::valid(report)) << report.substr(0, 400);
    EXPECT_NE(report.find("\"reason\": \"GTE: unknown command"), std::string::npos) << report.substr(0, 400);
    EXPECT_NE(report.find("\"dirty_block_tail\""), std::string::npos);
}

// CRC-32 (IEEE 802.3), as files of earlier builds checksum their stored
// sections.
uint32_t crc32_of(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A slot file cut into its sections, each held as the bytes it stands for
// and the encoding it is stored with (0 as is, 1 zlib, 2 behind its CRC-32).
struct SlotFile {
    std::vector<uint8_t> header;
    struct Section {
        uint32_t id, encoding;
        std::vector<uint8_t> bytes;
    };
    std::vector<Section> sections;

    explicit SlotFile(const std::vector<uint8_t>& file) : header(file.begin(), file.begin() + 36) {
        for (size_t off = 36; off + 16 <= file.size();) {
            Section sec;
            uint64_t n;
            std::memcpy(&sec.id, &file[off], 4);
            std::memcpy(&sec.encoding, &file[off + 4], 4);
            std::memcpy(&n, &file[off + 8], 8);
            const uint8_t* p = &file[off + 16];
            if (sec.encoding == 1) {
                uint32_t raw;
                std::memcpy(&raw, p, 4);
                sec.bytes.resize(raw);
                uLongf got = raw;
                uncompress(sec.bytes.data(), &got, p + 4, uLong(n - 4));
            } else {
                sec.bytes.assign(p + (sec.encoding == 2 ? 4 : 0), p + n);
            }
            sections.push_back(sec);
            off += 16 + n;
        }
    }
    Section& find(uint32_t id) {
        for (Section& sec : sections)
            if (sec.id == id) return sec;
        throw std::runtime_error("no section " + std::to_string(id));
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out = header;
        for (const Section& sec : sections) {
            std::vector<uint8_t> stored;
            if (sec.encoding == 1) {
                uLongf n = compressBound(uLong(sec.bytes.size()));
                stored.resize(4 + n);
                const uint32_t raw = uint32_t(sec.bytes.size());
                std::memcpy(stored.data(), &raw, 4);
                compress2(stored.data() + 4, &n, sec.bytes.data(), uLong(sec.bytes.size()), 1);
                stored.resize(4 + n);
            } else {
                if (sec.encoding == 2) {
                    const uint32_t crc = crc32_of(sec.bytes.data(), sec.bytes.size());
                    stored.assign(reinterpret_cast<const uint8_t*>(&crc), reinterpret_cast<const uint8_t*>(&crc) + 4);
                }
                stored.insert(stored.end(), sec.bytes.begin(), sec.bytes.end());
            }
            uint8_t head[16];
            const uint64_t n = stored.size();
            std::memcpy(head, &sec.id, 4);
            std::memcpy(head + 4, &sec.encoding, 4);
            std::memcpy(head + 8, &n, 8);
            out.insert(out.end(), head, head + 16);
            out.insert(out.end(), stored.begin(), stored.end());
        }
        return out;
    }
};

// Crafted slot files, each loaded by the running program while its game
// writes its card: one that the machine could not hold is refused before
// anything is applied (the log, the screen and the debug reply name the
// section and the value) and the game runs on; one it could hold loads and
// the game runs on from it. Either way the game's count of written card
// frames keeps moving. Every section may be stored as is, as the writer
// stores one it cannot compress.
TEST(SignalEndingGame, CraftedSlotsAreRefusedByNameOrRunOn) {
    SavingGame t;
    t.start({"--headless", "--debug-port", std::to_string(free_port())}, false);
    ASSERT_TRUE(t.wait_for_output("executing from PC")) << read_text(t.log);
    std::string reply;
    psx_test::wait_until(t.progress(), [&] {
        reply = ask_debug_server(t.report_dir(), R"("cmd":"savestate","id":3,"op":"save","slot":2)");
        return reply.find("\"ok\":true") != std::string::npos;
    }, std::chrono::milliseconds(100));
    ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    fs::path slot;
    for (const fs::path& d : {t.dir, t.state, t.cards})
        for (const auto& e : fs::recursive_directory_iterator(d))
            if (e.path().filename().string().find("_slot02.pst") != std::string::npos) slot = e.path();
    ASSERT_FALSE(slot.empty());
    const std::vector<uint8_t> good = read_bytes(slot);

    auto put32 = [](uint32_t id, size_t at, uint32_t v) {
        return [=](SlotFile& f) { std::memcpy(&f.find(id).bytes[at], &v, 4); };
    };
    // GPU section offsets: the command state and a CPU-to-VRAM transfer.
    constexpr size_t kGp0State = 140, kWordsCollected = 208, kWriteW = 248;
    struct Case {
        const char* name;
        std::function<void(SlotFile&)> edit;
        const char* refused;  // the section the log names; nullptr: loads
    };
    const Case cases[] = {
        {"the slot as saved", [](SlotFile&) {}, nullptr},
        {"cycle counter all 0xFF", [](SlotFile& f) { std::memset(f.find(6).bytes.data(), 0xFF, 8); },
         "section 6 (cycle counter)"},
        {"serial-port section of zeros",
         [](SlotFile& f) { std::fill(f.find(13).bytes.begin(), f.find(13).bytes.end(), 0); },
         "section 13 (serial port)"},
        {"random CPU section stored as is",
         [](SlotFile& f) {
             SlotFile::Section& cpu = f.find(1);
             uint32_t x = 12345;
             for (uint8_t& b : cpu.bytes) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
             cpu.encoding = 0;
         },
         "section 1 (CPU)"},
        {"every section stored as is",
         [](SlotFile& f) {
             for (SlotFile::Section& sec : f.sections) sec.encoding = 0;
         },
         nullptr},
        {"small sections behind their CRC-32, as earlier builds stored them",
         [](SlotFile& f) {
             for (uint32_t id : {4u, 5u, 6u, 18u}) f.find(id).encoding = 2;
         },
         nullptr},
        {"cycles since VBlank all 0xFF", put32(4, 8, 0xFFFFFFFFu),
         "section 4 (interrupts): cycles since VBlank 4294967295"},
        {"GPU command state 9", put32(7, kGp0State, 9), "section 7 (GPU)"},
        {"GPU collecting its 4,000,000th command word",
         [&](SlotFile& f) {
             put32(7, kGp0State, 1)(f);
             put32(7, kWordsCollected, 4000000)(f);
         },
         "section 7 (GPU)"},
        {"GPU transfer 65535 pixels wide",
         [&](SlotFile& f) {
             put32(7, kGp0State, 2)(f);
             const uint16_t w = 0xFFFF;
             std::memcpy(&f.find(7).bytes[kWriteW], &w, 2);
         },
         "section 7 (GPU)"},
        {"instruction-cache entry of another line", put32(16, 4 * 5, 0x80010000u), "section 16 (instruction cache)"},
        {"instruction-cache entry of its own line", put32(16, 4 * 5, 0x80010014u), nullptr},
        {"scratchpad of noise",
         [](SlotFile& f) {
             uint32_t x = 99;
             for (uint8_t& b : f.find(3).bytes) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
         },
         nullptr},
        {"every RAM page marked dirty",
         [](SlotFile& f) { std::fill(f.find(14).bytes.begin(), f.find(14).bytes.end(), 0xFF); }, nullptr},
    };
    auto written = [&] {
        const std::string w = ask_debug_server(t.report_dir(), R"("cmd":"mem_words","id":9,"addr":"80100000","count":1)");
        std::smatch m;
        static const std::regex word_pattern("\"words\":\\[\"0x([0-9A-F]+)\"");
        return std::regex_search(w, m, word_pattern) ? std::stoul(m[1], nullptr, 16) : 0ul;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotFile f(good);
        c.edit(f);
        write_bytes(slot, f.bytes());
        const size_t log_before = read_text(t.log).size();
        reply = ask_debug_server(t.report_dir(), R"("cmd":"savestate","id":4,"op":"load","slot":2)");
        const std::string said = read_text(t.log).substr(log_before);
        if (c.refused) {
            // The reply says why, as the log and the screen do.
            EXPECT_EQ(reply.rfind(std::string("{\"id\":4,\"ok\":false,\"error\":\"load of slot 2 failed: ") + c.refused,
                                  0),
                      0u)
                << reply;
            EXPECT_NE(said.find(std::string("savestate: LOAD FAILED slot 2 ") + slot.string() + " (" + c.refused),
                      std::string::npos)
                << said;
            const std::string shown = ask_debug_server(
                t.report_dir(), R"("cmd":"host_osd_shot","id":6,"path":"osd.png")");
            EXPECT_NE(unwrapped(shown).find(unwrapped(std::string("Load failed slot 3: ") + c.refused)), std::string::npos)
                << shown;
        } else {
            EXPECT_EQ(reply.rfind("{\"id\":4,\"ok\":true", 0), 0u) << reply << said;
        }
        // The game goes on either way: its count of written frames grows.
        const unsigned long before = written();
        const bool grew = psx_test::wait_until(t.progress(), [&] { return written() > before; },
                                               std::chrono::milliseconds(50));
        EXPECT_TRUE(grew) << said;
    }
    t.signal(SIGTERM);
    expect_clean_end(t, SIGTERM, t.wait_end());
}

// coreutils' timeout signals the program, then its process group: one
// time-out, two SIGTERMs a moment apart. Both, and two a test sends
// together, are one request: a clean end with this run's report.
TEST(SignalEndingGame, SignalsSentTogetherAreOneRequest) {
    for (bool under_timeout : {true, false}) {
        SCOPED_TRACE(under_timeout ? "under timeout" : "two signals sent together");
        SavingGame t;
        plant_earlier_report(t);
        if (under_timeout) t.under = {"timeout", "--preserve-status", "--signal=TERM", "4"};
        t.start({"--headless"}, false);
        if (!under_timeout) {
            ASSERT_TRUE(t.wait_for_output("executing from PC")) << read_text(t.log);
            // Two to the process could merge into one pending signal; one
            // to each of its threads besides is handled on its own.
            t.signal(SIGTERM);
            for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(t.child.pid) + "/task"))
                ::syscall(SYS_tgkill, t.child.pid, std::atoi(e.path().filename().c_str()), SIGTERM);
        }
        // Under timeout the status is the program's own (--preserve-status).
        expect_clean_end(t, SIGTERM, t.wait_end());
        const std::string out = read_text(t.log);
        EXPECT_EQ(out.find("second stop signal"), std::string::npos) << out;
        EXPECT_NE(out.find("stop signal received"), std::string::npos) << out;
        EXPECT_EQ(read_text(t.report_dir() / "psx_last_run_report.json").find("an_earlier_run"), std::string::npos);
        t.expect_card_whole();
    }
}

// The second signal, sent once the program has said that it stops, lands at
// different points of the first one's clean end (writing the exit trace,
// the report, the cards): each run leaves every file whole and no
// temporary file behind, and no report but this run's.
TEST(SignalEndingGame, ASecondSignalEndsAtOnce) {
    for (int gap_us : {0, 0, 200, 1000, 3000, 6000, 10000, 20000}) {
        SCOPED_TRACE("second signal " + std::to_string(gap_us) + " us after the program said it stops");
        SavingGame t;
        plant_earlier_report(t);
        t.start({"--headless"}, false);
        ASSERT_TRUE(t.wait_for_output("executing from PC")) << read_text(t.log);
        psx_test::pause_for(std::chrono::milliseconds(1500));  // the game writes its card by then
        t.signal(SIGTERM);
        ASSERT_TRUE(t.wait_for_output("stop signal received")) << read_text(t.log);
        // Past the moment within which signals are one request.
        psx_test::pause_for(std::chrono::milliseconds(300));
        if (gap_us) psx_test::pause_for(std::chrono::microseconds(gap_us));
        t.signal(SIGTERM);
        psx_test::Waited end;
        const int code = t.wait_end(&end);
        // At once: a fraction of a CPU-second of the program's own (which a
        // loaded machine does not stretch); a clean end that went on would
        // spend more, one that hung is no end at all.
        EXPECT_LT(end.cpu_seconds, 2.0) << end.why;
        // Ended by the second signal (128 + 15) or cleanly by the first.
        EXPECT_TRUE(code == 0 || code == 128 + SIGTERM) << code;
        // Whatever was on disk is whole: each file was replaced atomically.
        // A report there is this run's: an earlier one went with the end.
        const fs::path report = t.report_dir() / "psx_last_run_report.json";
        if (fs::exists(report)) {
            EXPECT_TRUE(psx_test::JsonCheck::valid(read_text(report)));
            EXPECT_NE(read_text(report).find("\"exit_origin\": \"signal_sigterm\""), std::string::npos)
                << read_text(report);
        }
        t.expect_card_whole();
        const std::vector<fs::path> left = t.leftovers();
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

}  // namespace
