// Every menu, strip, question and box of the shipped program, taken from its
// own list of them (--list-menus: each registers itself where it is
// defined, so one added later is a case here without a change to this
// file), under key presses through the X server (XTEST) as a player's
// keyboard gives them: Alt+Return with Alt let go first and with Alt let go
// last confirms nothing and leaves it open (it is the window's full-screen
// key), Escape cancels and closes it, and Return alone confirms it (where
// its answer is not greyed). The game window's are opened through the
// debug server and read there; the launcher's through its automation
// script. A message on screen takes no keys at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "debug_request.h"
#include "install_tree.h"
#include "tests/support/display.h"
#include "tests/support/drawn_text.h"
#include "tests/support/loopback_client.h"
#include "tests/support/patience.h"
#include "tests/support/window_grab.h"
#include "tests/support/x11_windows.h"
#include "tests/support/x_keys.h"

namespace fs = std::filesystem;
using namespace host_test;

// The overlays' font comes with their drawing code, which can label a host
// key on a button; the test draws none.
const char* host_keymap_label(int, char*, size_t) { return ""; }

namespace {

// One entry of the program's list.
struct Menu {
    std::string id, window, kind, shows, needs;
};

void PrintTo(const Menu& m, std::ostream* os) { *os << m.window << " " << m.kind << " " << m.id; }

// The list's objects, each as its text (no object holds another; strings
// may hold braces).
std::vector<std::string> objects(const std::string& list) {
    std::vector<std::string> out;
    size_t start = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{') {
            start = i;
        } else if (c == '}' && start != std::string::npos) {
            out.push_back(list.substr(start, i - start + 1));
            start = std::string::npos;
        }
    }
    return out;
}

std::string text_of(const std::string& object, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(object, m, std::regex("\"" + key + "\":\"((?:[^\"\\\\]|\\\\.)*)\""))) return "";
    return m[1].str();
}

long number_of(const std::string& object, const std::string& key) {
    std::smatch m;
    return std::regex_search(object, m, std::regex("\"" + key + "\":(-?\\d+)")) ? std::stol(m[1].str()) : -1;
}

// What the program says of one of them now (open, the rule's counts).
struct State {
    bool found = false;
    long open = -1, presses = -1, confirms = -1, seconds = -1, cancels = -1, ready = -1;
};

State state_in(const std::string& list, const std::string& id) {
    State s;
    for (const std::string& o : objects(list)) {
        if (text_of(o, "id") != id) continue;
        s.found = true;
        s.open = number_of(o, "open");
        s.presses = number_of(o, "presses");
        s.confirms = number_of(o, "confirms");
        s.seconds = number_of(o, "seconds");
        s.cancels = number_of(o, "cancels");
        s.ready = number_of(o, "confirm_ready");
    }
    return s;
}

// The program's own list, asked once.
const std::vector<Menu>& listed() {
    static const std::vector<Menu> menus = [] {
        std::vector<Menu> out;
        psx_test::TempDir dir("menu_list");
        const RunResult r = run_program({HOST_PROGRAM_PAL, "--list-menus"}, dir.path);
        for (const std::string& o : objects(r.output))
            out.push_back({text_of(o, "id"), text_of(o, "window"), text_of(o, "kind"), text_of(o, "shows"),
                           text_of(o, "needs")});
        return out;
    }();
    return menus;
}

std::string case_name(const ::testing::TestParamInfo<Menu>& info) {
    std::string n = info.param.id;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The key cases: Alt+Return with Alt let go first, and last.
void alt_return(psx_test::XKeys& x, bool alt_first) {
    EXPECT_TRUE(x.key("Alt_L", true));
    EXPECT_TRUE(x.key("Return", true));
    EXPECT_TRUE(x.key(alt_first ? "Alt_L" : "Return", false));
    EXPECT_TRUE(x.key(alt_first ? "Return" : "Alt_L", false));
}

// ---- the game window ---------------------------------------------------

constexpr const char* kTitle = "Marrowgate menu keys test";

// The shipped program with our BIOS and a game of two discs that reads its
// pad every VBlank (so the in-game menu is the game's), with the debug
// server.
struct Game : InstallTree {
    fs::path state = root.path / "state", cards = root.path / "cards", log = root.path / "log.txt";
    psx::ChildProcess child;

    Game() : InstallTree(HOST_PROGRAM_PAL) {
        write_bytes(dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
        write_bytes(dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
        file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"software\"\n");
        install_disc_game(*this, read_bytes(PAD_TAP_GUEST_EXE));
        fs::copy_file(dir / "disc/game.iso", dir / "disc/game2.iso");
        std::string toml = read_text(dir / "game.toml");
        const std::string one = "discs = [\"disc/game.iso\"]";
        toml.replace(toml.find(one), one.size(), "discs = [\"disc/game.iso\", \"disc/game2.iso\"]");
        file("game.toml", toml);
    }
    ~Game() {
        if (child.pid > 0) stop_program(child);
    }
    void start(const std::vector<std::string>& env) {
        psx::SpawnOptions o;
        o.working_dir = work.string();
        o.stdin_null = true;
        o.extra_env = {"XDG_STATE_HOME=" + state.string(), "SDL_AUDIODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=cancel",
                       "PSX_NO_LAUNCHER=1", "PSX_REWIND_INTERVAL=1"};
        o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        o.stdout_to_fd = fd;
        o.merge_stderr = true;
        std::string error;
        ASSERT_TRUE(psx::spawn_process({program.string(), "--debug-port", std::to_string(loopback::free_port()),
                                        "--memcard-dir", cards.string(), "--window-title", kTitle},
                                       o, child, &error))
            << error;
        ::close(fd);
    }
    std::string ask(const std::string& body) const {
        return ask_debug_server(state / "Marrowgate_Recompiled", body);
    }
    int exit_code = -1;
    // False once the program has ended (its status kept).
    bool running() {
        return still_running(child, &exit_code);
    }
    State now(const std::string& id) const { return state_in(ask(R"("cmd":"menus","id":1)"), id); }
    // Waits (bounded) until the test holds of the menu's state; false when
    // the program ended first.
    template <typename Test>
    bool wait_state(const std::string& id, Test ok, State* out = nullptr) {
        State s;
        const bool done = psx_test::wait_until([&] {
            s = now(id);
            return (s.found && ok(s)) || !running();
        });
        if (out) *out = s;
        return done && s.found && ok(s);
    }
    std::string on_screen() const { return ask(R"("cmd":"host_osd_shot","id":9,"path":"osd.png")"); }
    // What a load or a save moves: the save states' generation (with the
    // last request's kind and outcome) and the rewind points kept (a load
    // of one drops those after it).
    std::string states() const {
        std::smatch m;
        const std::string s = ask(R"("cmd":"savestate_status","id":5)");
        const std::string r = ask(R"("cmd":"rewind_status","id":6)");
        std::string out;
        if (std::regex_search(s, m, std::regex("\"generation\":(\\d+),\"pending\":(\\d),\"last_ok\":(\\d),"
                                               "\"last_op\":\"(\\w+)\"")))
            out = "generation " + m[1].str() + " pending " + m[2].str() + " ok " + m[3].str() + " " + m[4].str();
        if (std::regex_search(r, m, std::regex("\"snaps\":(\\d+)"))) out += ", " + m[1].str() + " rewind points";
        return out;
    }
};

void game_window_case(const Menu& menu) {
    Game t;
    std::vector<std::string> env = words(menu.needs);
    env.push_back("PSX_REWIND=1");
    auto boot = [&] {
        t.start(env);
        ASSERT_TRUE(psx_test::wait_until([&] { return t.now(menu.id).found || !t.running(); }))
            << read_text(t.log).substr(0, 4000);
        ASSERT_TRUE(t.running()) << read_text(t.log);
        // A rewind point to load, a slot to load (so that a load would show).
        ASSERT_NE(t.ask(R"("cmd":"savestate","id":3,"op":"save","slot":1)").find("\"ok\":true"), std::string::npos);
    };
    boot();
    if (::testing::Test::HasFatalFailure()) return;
    const bool notice = menu.kind == "notice";
    auto open = [&] {
        const std::string r = t.ask(R"("cmd":"menu_open","id":2,"menu":")" + menu.id + "\"");
        ASSERT_NE(r.find("\"ok\":true"), std::string::npos) << r;
        ASSERT_TRUE(t.wait_state(menu.id, [](const State& s) { return s.open == 1; })) << read_text(t.log);
    };
    std::unique_ptr<psx_test::XKeys> keys = std::make_unique<psx_test::XKeys>(psx_test::shown_window_of(t.child.pid));
    psx_test::XKeys& x = *keys;
    ASSERT_TRUE(x.ok());

    // It draws the keys the program's list gives it, and no other: the
    // block of lines that holds them (read back from the window's picture,
    // in either of the game window's fonts) says just that.
    if (!notice) {
        SCOPED_TRACE("its keys as drawn");
        open();
        auto words_of = [](const std::string& text) {
            std::string out;
            for (const std::string& w : words(text)) out += (out.empty() ? "" : " ") + w;
            return out;
        };
        std::string seen;
        const bool drawn = psx_test::wait_until([&] {
            std::vector<unsigned char> rgb;
            int w = 0, h = 0;
            if (!psx_test::read_x_window(psx_test::shown_window_of(t.child.pid), rgb, w, h)) return !t.running();
            const psx_test::Picture picture{rgb, w, h};
            for (const psx_test::DrawnFont* f : {&psx_test::kMenuFont, &psx_test::kOverlayFont}) {
                const std::string block = psx_test::drawn_block_of(picture, *f, menu.shows);
                if (block.empty()) continue;
                seen = block;
                if (words_of(block) == words_of(menu.shows)) return true;
            }
            return !t.running();
        });
        EXPECT_TRUE(drawn && t.running()) << "the window does not show \"" << menu.shows << "\" (found \"" << seen
                                         << "\")";
    }

    // Alt+Return: the window's full-screen key, never a confirm, whichever
    // key is let go first.
    // A question lapses by itself a few seconds after it is asked (its
    // "press again" window, counted in drawn frames): on a busy machine this
    // test's own steps can outlast it, and keys that come after it lapsed
    // are no longer its. Such a try (closed, its keys not counted) is made
    // again; one that counted the keys is judged as it stands.
    const bool lapses = menu.kind == "question";
    for (int tries = 0, alt_first = 1; alt_first >= 0; --alt_first) {
        SCOPED_TRACE(alt_first ? "Alt let go first" : "Alt let go last");
        open();
        const State before = t.now(menu.id);
        const std::string shown_before = t.on_screen(), states_before = t.states();
        alt_return(x, alt_first);
        // The window took it: full screen on, or off again, is said.
        ASSERT_TRUE(psx_test::wait_until([&] {
            const std::string s = t.on_screen();
            return (s != shown_before && (s.find("\"text\":\"Fullscreen") != std::string::npos ||
                                          s.find("\"text\":\"Windowed") != std::string::npos)) ||
                   !t.running();
        })) << t.on_screen();
        State after = t.now(menu.id);
        if (!notice) {
            const bool counted = t.wait_state(
                menu.id, [&](const State& s) { return s.presses >= before.presses + 2 || (lapses && s.open == 0); },
                &after);
            if (counted && after.presses < before.presses + 2 && ++tries < 6) {
                ++alt_first;  // it lapsed before the keys came: the same order again
                continue;
            }
            ASSERT_TRUE(counted && after.presses >= before.presses + 2) << "the keys reached " << menu.id;
        }
        EXPECT_EQ(after.confirms, before.confirms);
        EXPECT_EQ(after.seconds, before.seconds);
        EXPECT_EQ(after.cancels, before.cancels);
        if (!notice) {
            EXPECT_EQ(after.open, 1) << "Alt+Return leaves it open";
            // Nothing was loaded or saved (the game stands still meanwhile).
            EXPECT_EQ(t.states(), states_before);
        }
    }
    if (notice) {
        // A message takes no keys: none of them is its.
        const State s = t.now(menu.id);
        EXPECT_EQ(s.presses, 0);
        EXPECT_EQ(s.confirms + s.seconds + s.cancels, 0);
        return;
    }
    // Escape cancels it, and it closes.
    {
        SCOPED_TRACE("Escape");
        for (int tries = 0;; ++tries) {
            open();
            const State before = t.now(menu.id);
            EXPECT_TRUE(x.tap("Escape"));
            State after;
            const bool closed = t.wait_state(menu.id, [&](const State& s) { return s.open == 0; }, &after);
            if (closed && lapses && after.cancels == before.cancels && after.presses == before.presses && tries < 5)
                continue;  // it lapsed before the key came
            EXPECT_TRUE(closed && after.cancels > before.cancels) << "cancels " << after.cancels << ", open " << after.open;
            EXPECT_EQ(after.confirms, before.confirms);
            break;
        }
    }
    // Return alone confirms it, and so does the keypad's Enter (a question
    // that quits ends the program as its answer asks; it is started again
    // for the second key).
    for (const char* key : {"Return", "KP_Enter"}) {
        SCOPED_TRACE(key);
        if (!t.running()) {
            boot();
            if (::testing::Test::HasFatalFailure()) return;
            keys = std::make_unique<psx_test::XKeys>(psx_test::shown_window_of(t.child.pid));
            ASSERT_TRUE(keys->ok());
        }
        State before, after;
        std::string states_before;
        bool confirmed = false;
        for (int tries = 0;; ++tries) {
            open();
            before = t.now(menu.id);
            states_before = t.states();
            EXPECT_TRUE(keys->tap(key));
            confirmed = t.wait_state(
                menu.id, [&](const State& s) { return s.confirms == before.confirms + 1 || (lapses && s.open == 0); },
                &after);
            if (!(confirmed && after.confirms != before.confirms + 1)) break;
            confirmed = false;
            if (!t.running() || after.presses != before.presses || tries >= 5) break;  // not a lapse: judged below
        }
        if (!confirmed) {
            ASSERT_FALSE(t.running()) << key << " confirmed " << menu.id << " (confirms " << after.confirms << ")";
            EXPECT_EQ(t.exit_code, 0) << read_text(t.log);
        } else if (menu.id == "savestate_menu") {
            // The save-state menu's confirm is the load of its slot: it
            // happens.
            EXPECT_TRUE(psx_test::wait_until([&] {
                const std::string s = t.states();
                return s != states_before && s.find("pending 0 ok 1 load") != std::string::npos;
            })) << states_before << " / " << t.states();
        }
    }
}

// ---- the launcher ------------------------------------------------------

// The shipped program's launcher (this program translates the game: its
// set-up opens first), with its pictures and bundled packages, a package of
// the player's that can be removed, and player 1 on a gamepad. No disc is
// chosen, so no answer starts a long job.
struct Launcher : InstallTree {
    fs::path log = work / "log.txt";
    psx::ChildProcess child;

    Launcher() : InstallTree(HOST_PROGRAM_PAL) {
        const fs::path built = fs::path(HOST_PROGRAM_PAL).parent_path();
        write_bytes(dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
        write_bytes(dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
        fs::create_directories(dir / "assets");
        fs::copy(built / "assets" / "img", dir / "assets" / "img", fs::copy_options::recursive);
        // A cover to enlarge (the place the player's own goes): 2 x 2
        // pixels, an uncompressed 24-bit TGA.
        std::vector<uint8_t> tga(18 + 12, 0x80);
        std::fill(tga.begin(), tga.begin() + 18, uint8_t(0));
        tga[2] = 2, tga[12] = 2, tga[14] = 2, tga[16] = 24;
        write_bytes(dir / "assets/img/boxart.tga", tga);
        fs::copy_file(built / "game.toml", dir / "game.toml");
        fs::create_directories(dir / "mods");
        fs::copy(built / "mods" / "bundled", dir / "mods" / "bundled", fs::copy_options::recursive);
        file("mods/installed/mine/1.0.0/manifest.toml",
             "format_version = 5\nid = \"mine\"\nversion = \"1.0.0\"\nname = \"A Package Of Mine\"\n"
             "author = \"Me\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"mine\"\nname = \"Mine\"\n"
             "description = \"Nothing.\"\n");
        file("settings.toml", "[video]\nrenderer = \"software\"\n[controller]\np1_device = \"030000005e0400008e02000014010000\"\n");
    }
    ~Launcher() {
        if (child.pid > 0) stop_program(child);
    }
    fs::path at(const std::string& name) const { return work / name; }
    // Waits (bounded) for the script's word on a file it wrote.
    bool said(const std::string& line) const {
        return psx_test::wait_until([&] {
            return read_text(log).find(line) != std::string::npos || ::kill(child.pid, 0) != 0;
        }) && read_text(log).find(line) != std::string::npos;
    }
    State dump(int n, const std::string& id) const {
        EXPECT_TRUE(said("[dbg] menus -> " + at("menus" + std::to_string(n)).string())) << read_text(log);
        return state_in(read_text(at("menus" + std::to_string(n))), id);
    }
    void go(int n) const { write_text(at("go" + std::to_string(n)), ""); }
};

void launcher_case(const Menu& menu) {
    Launcher t;
    auto menus = [&](int n) { return "menus:" + t.at("menus" + std::to_string(n)).string(); };
    auto until = [&](int n) { return "until:" + t.at("go" + std::to_string(n)).string(); };
    const std::string open = "open:" + menu.id, texts = "texts:" + t.at("texts.txt").string();
    const std::string script = "size:1100x880;wait:5;" + menus(0) + ";" + until(0) + ";wait:10;" + open + ";wait:10;" +
                               menus(1) + ";" + texts + ";" + until(1) + ";wait:10;" + menus(2) + ";" + until(2) +
                               ";wait:10;" + menus(3) + ";" + until(3) + ";wait:10;" + menus(4) + ";" + open +
                               ";wait:10;" + menus(5) + ";" + until(5) + ";wait:10;" + menus(6) + ";" + open +
                               ";wait:10;" + menus(7) + ";" + until(7) + ";wait:10;" + menus(8) + ";quit";
    psx::SpawnOptions o;
    o.working_dir = t.work.string();
    o.stdin_null = true;
    o.merge_stderr = true;
    o.extra_env = {"ZOV_SCRIPT=" + script, "SDL_AUDIODRIVER=dummy", "XDG_STATE_HOME=", "RECOMP_UI_PICKER_ANSWER=cancel"};
    const int fd = ::open(t.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    o.stdout_to_fd = fd;
    std::string error;
    ASSERT_TRUE(psx::spawn_process({t.program.string(), "--launcher"}, o, t.child, &error)) << error;
    ::close(fd);

    // What the start opened (its set-up) is left first, with Escape.
    const State start = t.dump(0, menu.id);
    const std::string at_start = read_text(t.at("menus0"));
    psx_test::XKeys x(psx_test::shown_window_of(t.child.pid));
    ASSERT_TRUE(x.ok());
    for (const std::string& o : objects(at_start))
        if (number_of(o, "open") == 1) {
            EXPECT_TRUE(x.tap("Escape")) << text_of(o, "id");
        }
    t.go(0);

    ASSERT_TRUE(t.said("[dbg] open " + menu.id)) << read_text(t.log);
    bool offered = false;
    for (const std::string& o : objects(at_start))
        if (text_of(o, "id") == menu.id) offered = number_of(o, "offered") == 1;
    if (!offered) {
        // What this program does not offer (its button is not shown) cannot
        // be opened either, and says why.
        EXPECT_TRUE(start.found);
        EXPECT_NE(read_text(t.log).find("[dbg] open " + menu.id + " FAILED: "), std::string::npos) << read_text(t.log);
        EXPECT_EQ(t.dump(1, menu.id).open, 0);
        for (int n : {1, 2, 3, 5, 7}) t.go(n);
        EXPECT_EQ(wait_program(t.child, int(psx_test::kPatience.count())), 0) << read_text(t.log);
        return;
    }
    ASSERT_TRUE(t.said("[dbg] open " + menu.id + "\n")) << read_text(t.log);
    const State opened = t.dump(1, menu.id);
    ASSERT_EQ(opened.open, 1) << read_text(t.at("menus1"));
    // It shows the keys it takes (a greyed answer's key left out).
    ASSERT_TRUE(t.said("[dbg] texts -> " + t.at("texts.txt").string()));
    const std::string line = opened.ready ? menu.shows : menu.shows.substr(menu.shows.find("Escape"));
    EXPECT_NE(read_text(t.at("texts.txt")).find(line), std::string::npos) << read_text(t.at("texts.txt"));

    State before = opened;
    for (int n : {1, 2}) {
        SCOPED_TRACE(n == 1 ? "Alt+Return, Alt let go first" : "Alt+Return, Alt let go last");
        alt_return(x, n == 1);
        t.go(n);
        const State after = t.dump(n + 1, menu.id);
        EXPECT_GE(after.presses, before.presses + 2) << "the keys reached " << menu.id;
        EXPECT_EQ(after.confirms, before.confirms);
        EXPECT_EQ(after.cancels, before.cancels);
        EXPECT_EQ(after.open, 1) << "Alt+Return leaves it open";
        before = after;
    }
    {
        SCOPED_TRACE("Escape");
        EXPECT_TRUE(x.tap("Escape"));
        t.go(3);
        const State after = t.dump(4, menu.id);
        EXPECT_EQ(after.cancels, before.cancels + 1);
        EXPECT_EQ(after.confirms, before.confirms);
        EXPECT_EQ(after.open, 0) << "Escape closes it";
        if (menu.id == "launcher.remove_package") {
            EXPECT_TRUE(fs::exists(t.dir / "mods/installed/mine/1.0.0")) << "kept";
        }
    }
    {
        SCOPED_TRACE("Return");
        before = t.dump(5, menu.id);
        ASSERT_EQ(before.open, 1) << "opened again";
        EXPECT_TRUE(x.tap("Return"));
        t.go(5);
        const State after = t.dump(6, menu.id);
        // Its answer, unless that is greyed: then Return gives none.
        EXPECT_EQ(after.confirms, before.confirms + (before.ready == 1 ? 1 : 0));
        EXPECT_EQ(after.cancels, before.cancels);
        // The question's answer is its effect: the package is gone.
        if (menu.id == "launcher.remove_package") {
            EXPECT_FALSE(fs::exists(t.dir / "mods/installed/mine/1.0.0"));
        }
    }
    {
        // The keypad's Enter is Return, where the question can be asked
        // again (a package removed is not there to remove twice).
        SCOPED_TRACE("KP_Enter");
        before = t.dump(7, menu.id);
        if (before.open == 1) {
            EXPECT_TRUE(x.tap("KP_Enter"));
            t.go(7);
            const State after = t.dump(8, menu.id);
            EXPECT_EQ(after.confirms, before.confirms + (before.ready == 1 ? 1 : 0));
            EXPECT_EQ(after.cancels, before.cancels);
        } else {
            EXPECT_EQ(menu.id, "launcher.remove_package") << "it opens again";
            t.go(7);
        }
    }
    EXPECT_EQ(wait_program(t.child, int(psx_test::kPatience.count())), 0) << read_text(t.log);
}

class MenuKeys : public ::testing::TestWithParam<Menu> {};

TEST_P(MenuKeys, OnlyReturnAloneConfirmsAndEscapeCancels) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const Menu& m = GetParam();
    if (m.window == "game")
        game_window_case(m);
    else if (m.window == "launcher")
        launcher_case(m);
    else
        FAIL() << "a menu of no window this test knows: " << m.window;
}

INSTANTIATE_TEST_SUITE_P(Program, MenuKeys, ::testing::ValuesIn(listed()), case_name);

// The list itself: the program has one, with the menus the issue names and
// a kind this test knows for each.
TEST(MenuList, TheProgramListsItsMenusWithTheirKeys) {
    ASSERT_GE(listed().size(), 10u);
    for (const char* id : {"savestate_menu", "rewind_strip", "ingame_menu", "ingame_question", "launcher.remove_package",
                           "launcher.skip_launcher", "launcher.setup"}) {
        bool found = false;
        for (const Menu& m : listed()) found = found || m.id == id;
        EXPECT_TRUE(found) << id;
    }
    for (const Menu& m : listed()) {
        SCOPED_TRACE(m.id);
        EXPECT_TRUE(m.kind == "menu" || m.kind == "strip" || m.kind == "question" || m.kind == "box" ||
                    m.kind == "notice");
        EXPECT_TRUE(m.window == "game" || m.window == "launcher");
        if (m.kind != "notice") {
            EXPECT_TRUE(m.shows.find("ESC") != std::string::npos || m.shows.find("Escape") != std::string::npos)
                << "it shows its keys: " << m.shows;
        }
    }
}

}  // namespace

// Through OpenGL the in-game menu is drawn by Dear ImGui, whose footer names
// the keys in its own words: the program lists those while that is what
// the window draws.
TEST(MenuList, TheInGameMenuListsTheKeyLineOfTheRendererThatDrawsIt) {
    Game t;
    t.file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"opengl\"\n");
    t.start({});
    ASSERT_TRUE(psx_test::wait_until([&] { return t.now("ingame_menu").found || !t.running(); })) << read_text(t.log);
    ASSERT_TRUE(t.running()) << read_text(t.log);
    ASSERT_NE(read_text(t.log).find("in-game menu ready"), std::string::npos) << read_text(t.log);
    std::string menu, question;
    for (const std::string& o : objects(t.ask(R"("cmd":"menus","id":1)"))) {
        if (text_of(o, "id") == "ingame_menu") menu = text_of(o, "shows");
        if (text_of(o, "id") == "ingame_question") question = text_of(o, "shows");
    }
    EXPECT_EQ(menu, "Enter / Cross  Select    Esc / Circle  Back    D-pad / Arrows  Navigate");
    EXPECT_EQ(question, "Enter / Cross  Yes    Esc / Circle  No");
    for (const Menu& m : listed()) {
        if (m.id == "ingame_menu") {
            EXPECT_EQ(m.shows, "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT  ESC BACK");
        }
    }
}
