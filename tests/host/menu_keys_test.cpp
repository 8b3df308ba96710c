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

#include <algorithm>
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
    std::vector<std::string> takes, pad_takes;  // "Shift+Space: second", "a: confirm"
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

// The readers of the program's replies scan them as written ("key":"text",
// "key":number) without a regular expression: the key table's waits read
// the program's menus many times a second, and compiling an expression at
// each read was nearly half of the test process's own CPU time.
std::string text_of(const std::string& object, const std::string& key) {
    const std::string at = "\"" + key + "\":\"";
    for (size_t p = object.find(at); p != std::string::npos; p = object.find(at, p + 1)) {
        const size_t from = p + at.size();
        for (size_t e = from; e < object.size(); ++e) {
            if (object[e] == '\\')
                ++e;  // an escaped character
            else if (object[e] == '"')
                return object.substr(from, e - from);
        }
    }
    return "";
}

// The strings of one of an object's arrays.
std::vector<std::string> strings_of(const std::string& object, const std::string& key) {
    std::smatch m;
    std::vector<std::string> out;
    if (!std::regex_search(object, m, std::regex("\"" + key + "\":\\[([^\\]]*)\\]"))) return out;
    const std::string list = m[1].str();
    static const std::regex item("\"((?:[^\"\\\\]|\\\\.)*)\"");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), item); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

long number_of(const std::string& object, const std::string& key) {
    const std::string at = "\"" + key + "\":";
    for (size_t p = object.find(at); p != std::string::npos; p = object.find(at, p + 1)) {
        const size_t from = p + at.size();
        size_t e = from + (from < object.size() && object[from] == '-' ? 1 : 0);
        const size_t digits = e;
        while (e < object.size() && std::isdigit(static_cast<unsigned char>(object[e]))) ++e;
        if (e > digits) return std::stol(object.substr(from, e - from));
    }
    return -1;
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
                           text_of(o, "needs"), strings_of(o, "takes"), strings_of(o, "pad_takes")});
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
    // env entries replace the defaults of their names; a bare "NAME" only
    // drops the default.
    void start(const std::vector<std::string>& env, const std::vector<std::string>& args = {}) {
        psx::SpawnOptions o;
        o.working_dir = work.string();
        o.stdin_null = true;
        for (const std::string& d : {"XDG_STATE_HOME=" + state.string(), std::string("SDL_AUDIODRIVER=dummy"),
                                     std::string("RECOMP_UI_PICKER_ANSWER=cancel"), std::string("PSX_NO_LAUNCHER=1"),
                                     std::string("PSX_REWIND_INTERVAL=1")}) {
            const std::string name = d.substr(0, d.find('='));
            bool given = false;
            for (const std::string& e : env) given = given || e.substr(0, e.find('=')) == name;
            if (!given) o.extra_env.push_back(d);
        }
        for (const std::string& e : env)
            if (e.find('=') != std::string::npos) o.extra_env.push_back(e);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        o.stdout_to_fd = fd;
        o.merge_stderr = true;
        std::string error;
        std::vector<std::string> argv = {program.string(), "--debug-port", std::to_string(loopback::free_port()),
                                         "--memcard-dir", cards.string(), "--window-title", kTitle};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(psx::spawn_process(argv, o, child, &error)) << error;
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
        // (Compiled once: the waits ask for these many times a second.)
        static const std::regex status("\"generation\":(\\d+),\"pending\":(\\d),\"last_ok\":(\\d),\"last_op\":\"(\\w+)\"");
        static const std::regex snaps("\"snaps\":(\\d+)");
        if (std::regex_search(s, m, status))
            out = "generation " + m[1].str() + " pending " + m[2].str() + " ok " + m[3].str() + " " + m[4].str();
        if (std::regex_search(r, m, snaps)) out += ", " + m[1].str() + " rewind points";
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
        ASSERT_NE(t.ask(R"("cmd":"savestate","id":3,"op":"save","slot":0)").find("\"ok\":true"), std::string::npos);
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
        // As its install left it (the names it wrote), with a file of the
        // player's and one they made read-only beside them.
        file("mods/installed/mine/1.0.0/.kestrune-made", "manifest.toml\n");
        file("mods/installed/mine/1.0.0/my-notes.txt", "mine\n");
        file("mods/installed/mine/1.0.0/kept.txt", "read-only\n");
        fs::permissions(dir / "mods/installed/mine/1.0.0/kept.txt", fs::perms::owner_read, fs::perm_options::replace);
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
        // The question's answer is its effect: the package is gone, but for
        // the player's own files in its folder.
        if (menu.id == "launcher.remove_package") {
            EXPECT_FALSE(fs::exists(t.dir / "mods/installed/mine/1.0.0/manifest.toml"));
            EXPECT_EQ(read_text(t.dir / "mods/installed/mine/1.0.0/my-notes.txt"), "mine\n");
            EXPECT_EQ(read_text(t.dir / "mods/installed/mine/1.0.0/kept.txt"), "read-only\n");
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

// ---- the key table -----------------------------------------------------
//
// A key or controller button that a surface took is the host's from its
// press until its release: the game reads it as up for that whole time,
// across whatever the surface's answer did (a state loaded, a rewind point
// loaded, a question answered, the menu left), and sees it again on the next
// press after the release. Every surface of the program's list, with each
// key and button it takes (its own rows, as the list gives them), the key
// held 1, 3 and 30 of the game's frames past the surface's close: a guest
// that keeps every pad read by button shows the key up from the press to
// the release, and the next press reaching it. Each key is bound to a
// button of its own (keybinds.ini), so that the guest tells which key came
// through. Under the default renderer and OpenGL, at the game's full pace
// and at four frames a second or less (each frame made to last 250 ms by
// the game's slow hook, preloaded into the program with the controller).

// The guest's record (the pad tap guest's RESULT words): every poll, the
// polls that found each button down, the last word and the last 32 words.
struct PadReads {
    bool ok = false;
    uint32_t polls = 0, last = 0xFFFF, marker = 0;
    uint32_t down[16] = {};
    uint32_t ring[32] = {};
    // The words of the polls from..polls (at most the last 32), oldest first.
    std::string words_since(uint32_t from) const {
        std::string out;
        for (uint32_t n = polls > 32 && from < polls - 32 ? polls - 32 : from; n < polls; ++n) {
            char w[16];
            std::snprintf(w, sizeof w, "%s%04X", out.empty() ? "" : " ", ring[n % 32] & 0xFFFF);
            out += w;
        }
        return out;
    }
};

constexpr uint32_t kGuestResults = 0x80100000, kMarker = 0x80100020;

// How a key of the table reaches the game: the button its binding gives.
struct Binding {
    const char* list_name;  // as the program's list names it
    const char* x_name;     // as the X server names it
    int bit;                // its button's bit in the pad word
};
// keybinds.ini below binds each of these to its button, every other button
// to none.
const Binding kKeyBindings[] = {
    {"Return", "Return", 3},       // start
    {"Keypad Enter", "KP_Enter", 1}, // l3
    {"Space", "space", 12},        // triangle
    {"L", "l", 10},                // l1
    {"S", "s", 11},                // r1
    {"Escape", "Escape", 8},       // l2
    {"Backspace", "BackSpace", 9}, // r2
    {"Shift", "Shift_L", 4},       // up
};
constexpr const char* kKeybinds =
    "[player1]\nup = Left Shift\ndown = Down\nleft = Left\nright = Right\ncross = None\ncircle = None\n"
    "square = None\ntriangle = Space\nl1 = L\nr1 = S\nl2 = Escape\nr2 = Backspace\nl3 = Keypad Enter\nr3 = None\n"
    "start = Return\nselect = None\n";
// The controller's buttons by SDL's names, as the default controller map
// gives them to the game.
const std::pair<const char*, int> kPadBits[] = {{"a", 14}, {"b", 13}, {"x", 15}, {"back", 0}, {"rightstick", 2}};

// One key (or key with Shift, or controller button) of a surface's row.
struct TableKey {
    std::string label, answer;    // "Shift+Space", "second"
    std::vector<std::string> x;   // X key names, pressed in this order
    std::string pad;              // or a controller button (SDL's name)
    std::vector<int> bits;        // what the game sees of it (none: the table cannot bind it)
    std::string row;              // the list's row it comes from
};

const Binding* binding(const std::string& name) {
    for (const Binding& b : kKeyBindings)
        if (name == b.list_name) return &b;
    return nullptr;
}

// The keys of a surface's rows: "Return (or Keypad Enter): confirm" is two,
// Return and the keypad's Enter; "Shift+" holds Shift before the key.
std::vector<TableKey> table_keys(const Menu& m) {
    std::vector<TableKey> out;
    for (const std::string& row : m.takes) {
        const size_t colon = row.rfind(": ");
        std::string keys = row.substr(0, colon);
        const std::string answer = colon == std::string::npos ? "" : row.substr(colon + 2);
        const bool shift = keys.rfind("Shift+", 0) == 0;
        if (shift) keys = keys.substr(6);
        std::vector<std::string> names = {keys};
        const size_t alt = keys.find(" (or ");
        if (alt != std::string::npos) names = {keys.substr(0, alt), keys.substr(alt + 5, keys.size() - alt - 6)};
        for (const std::string& name : names) {
            TableKey k;
            k.label = (shift ? "Shift+" : "") + name;
            k.answer = answer;
            k.row = row;
            const Binding* b = binding(name);
            if (b && shift) {
                k.x.push_back(binding("Shift")->x_name);
                k.bits.push_back(binding("Shift")->bit);
            }
            if (b) {
                k.x.push_back(b->x_name);
                k.bits.push_back(b->bit);
            }
            out.push_back(k);
        }
    }
    for (const std::string& row : m.pad_takes) {
        const size_t colon = row.rfind(": ");
        TableKey k;
        k.pad = row.substr(0, colon);
        k.label = "controller " + k.pad;
        k.answer = colon == std::string::npos ? "" : row.substr(colon + 2);
        k.row = row;
        for (const auto& [name, bit] : kPadBits)
            if (k.pad == name) k.bits.push_back(bit);
        out.push_back(k);
    }
    return out;
}

// A controller plugged into the program (SDL's virtual one, by the preloaded
// library): its buttons held and let go through a FIFO.
struct TestPad {
    fs::path fifo;
    int fd = -1;
    explicit TestPad(const fs::path& path) : fifo(path) {
        ::mkfifo(fifo.c_str(), 0600);
        // Read and write: never waits for the program's end of it.
        fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~TestPad() {
        if (fd >= 0) ::close(fd);
    }
    bool set(const std::string& button, bool down) const {
        const std::string line = button + (down ? " 1\n" : " 0\n");
        return fd >= 0 && ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    }
};

// One CTest entry: a surface under a renderer at a pace. A surface of the
// game's window: every key of it, the rows one after another in one start
// of the program (each row begins from a game that holds nothing and ends
// with its key let go, so no row's result depends on the one before; the
// answer that ends the program gets a fresh one for the next key). A start's
// surface: one key, its three holds each a start of its own.
struct TableCase {
    Menu menu;
    TableKey key;                // a start's surface: its key
    std::vector<TableKey> keys;  // a surface of the game's window: its keys
    std::string renderer;        // "" (the default) or "opengl"
    int frame_ms = 0;            // 0: the game's full pace
};

void PrintTo(const TableCase& c, std::ostream* os) {
    *os << c.menu.id << " ";
    if (c.keys.empty()) *os << c.key.label;
    for (const TableKey& k : c.keys) *os << (&k == &c.keys.front() ? "" : ", ") << k.label;
    *os << " " << (c.renderer.empty() ? "default" : c.renderer) << " " << c.frame_ms << " ms";
}

std::string table_case_name(const ::testing::TestParamInfo<TableCase>& info) {
    std::string n = info.param.menu.id + (info.param.keys.empty() ? "_" + info.param.key.label : std::string()) + "_" +
                    (info.param.renderer.empty() ? "DefaultRenderer" : "OpenGL") +
                    (info.param.frame_ms ? "_FourFramesASecond" : "_FullPace");
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

// The shipped program as Game starts it, with the table's bindings,
// player 1 on a controller (the keyboard is theirs as well), the
// controller and the pace preloaded.
struct TableGame {
    const TableCase& c;
    Game t;
    TestPad pad{t.root.path / "pad"};
    std::unique_ptr<psx_test::XKeys> keys;

    explicit TableGame(const TableCase& tc) : c(tc) {
        t.file("keybinds.ini", kKeybinds);
        t.file("settings.toml", "[video]\nwindow_width = 640\n" +
                                    (c.renderer.empty() ? std::string() : "renderer = \"" + c.renderer + "\"\n") +
                                    "[controller]\np1_device = \"gamepad\"\np1_mode = \"digital\"\n");
    }
    void boot() {
        std::vector<std::string> env = words(c.menu.needs);
        env.insert(env.end(), {"PSX_REWIND=1", std::string("LD_PRELOAD=") + PLAY_PRELOAD, "PLAY_PAD=" + pad.fifo.string()});
        if (c.frame_ms) env.push_back("PLAY_FRAME_MS=" + std::to_string(c.frame_ms));
        t.start(env);
        // The surface listed, the controller opened for player 1, the
        // guest polling.
        ASSERT_TRUE(psx_test::wait_until([&] {
            return !t.running() || (t.now(c.menu.id).found &&
                                    read_text(t.log).find("opened controller for slot 1") != std::string::npos &&
                                    reads().polls > 2);
        })) << read_text(t.log);
        ASSERT_TRUE(t.running()) << read_text(t.log);
        keys = std::make_unique<psx_test::XKeys>(psx_test::shown_window_of(t.child.pid));
        ASSERT_TRUE(keys->ok());
    }
    PadReads reads() const {
        PadReads r;
        const std::string answer = t.ask(R"("cmd":"mem_words","id":4,"addr":"80100000","count":64)");
        const std::string reply = answer.substr(std::min(answer.size(), answer.find("\"words\"")));
        // Each word as "0x" and eight hex digits in quotes (read without a
        // regular expression: the waits read them every few milliseconds).
        std::vector<uint32_t> w;
        for (size_t at = reply.find("\"0x"); at != std::string::npos; at = reply.find("\"0x", at + 1)) {
            const size_t from = at + 3;
            if (from + 9 > reply.size() || reply[from + 8] != '"' ||
                !std::all_of(reply.begin() + long(from), reply.begin() + long(from + 8),
                             [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
                continue;
            w.push_back(uint32_t(std::stoul(reply.substr(from, 8), nullptr, 16)));
            at = from + 8;
        }
        if (w.size() != 64) return r;
        r.ok = true;
        r.polls = w[1];
        r.last = w[2];
        r.marker = w[8] & 0xFF;
        for (int b = 0; b < 16; ++b) r.down[b] = w[16 + b];
        for (int n = 0; n < 32; ++n) r.ring[n] = w[32 + n];
        return r;
    }
    void mark(int value) const {
        char body[96];
        std::snprintf(body, sizeof body, R"("cmd":"write_ram","id":5,"addr":"%08X","val":"%X")", kMarker, value);
        t.ask(body);
    }
    // Nothing held: three polls in a row found nothing down (the rewind
    // ring's newest point among them).
    PadReads settled() {
        PadReads first = reads(), now;
        psx_test::wait_until([&] {
            now = reads();
            if (!now.ok || now.last != 0xFFFF || std::memcmp(now.down, first.down, sizeof now.down) != 0 ||
                now.polls < first.polls) {
                first = now;
                return !t.running();
            }
            return now.polls >= first.polls + 3 || !t.running();
        });
        return now;
    }
    // Whether a surface of the game window is open.
    bool any_open() const {
        for (const std::string& o : objects(t.ask(R"("cmd":"menus","id":1)")))
            if (number_of(o, "open") == 1) return true;
        return false;
    }
    long answers() const {
        long n = 0;
        for (const std::string& o : objects(t.ask(R"("cmd":"menus","id":1)")))
            n += number_of(o, "confirms") + number_of(o, "seconds") + number_of(o, "cancels");
        return n;
    }
    void press(const TableKey& k, bool down) const {
        if (!k.pad.empty()) {
            EXPECT_TRUE(pad.set(k.pad, down));
            return;
        }
        if (down)
            for (const std::string& x : k.x) EXPECT_TRUE(keys->key(x.c_str(), true));
        else
            for (auto it = k.x.rbegin(); it != k.x.rend(); ++it) EXPECT_TRUE(keys->key(it->c_str(), false));
    }
};

// One row: the surface opened, the key pressed and held while the surface
// answers it (what stays open closed with Escape or Backspace), then `hold` more polls
// of the game, then let go and pressed again. False when the answer ended
// the program (the question "Quit game?"), as it asks.
// The key's next press, after its release: the game has it. The reads from
// let_go on, in *pressed.
bool next_press_reaches_game(TableGame& g, const TableKey& k, const PadReads& let_go, PadReads* pressed) {
    g.press(k, true);
    const bool seen = psx_test::wait_until([&] {
        *pressed = g.reads();
        bool all = pressed->ok;
        for (int bit : k.bits) all = all && pressed->down[bit] > let_go.down[bit];
        return all || !g.t.running();
    });
    g.press(k, false);
    return seen && g.t.running();
}

bool table_row(TableGame& g, const TableKey& k, int hold) {
    Game& t = g.t;
    const std::string& id = g.c.menu.id;
    const bool loads = k.answer == "confirm" && (id == "savestate_menu" || id == "rewind_strip");
    const bool saves = k.answer == "second" && id == "savestate_menu";
    g.mark(0);
    PadReads c0 = g.settled();
    if (id == "savestate_menu") {
        // The slot to load holds the game as it is now.
        const std::string before = t.states();
        const std::string saved = t.ask(R"("cmd":"savestate","id":3,"op":"save","slot":0)");
        EXPECT_NE(saved.find("\"ok\":true"), std::string::npos) << saved;
        EXPECT_TRUE(psx_test::wait_until([&] {
            const std::string s = t.states();
            return (s != before && s.find("pending 0 ok 1 save") != std::string::npos) || !t.running();
        })) << t.states();
        c0 = g.settled();
    }
    EXPECT_TRUE(c0.ok && c0.last == 0xFFFF) << "nothing held before the row";
    // Opened as a tool opens it: a key pressed at once is the surface's (it
    // waits for the surface's loop, which answers its own press). The menu
    // and the strip read a controller's buttons by what their loops find
    // held, a button held as they open being no press: for a button each is
    // opened by its key (F7, F8), and its loop has looked once the program
    // answers that it is open.
    const char* hotkey = k.pad.empty() ? nullptr : id == "savestate_menu" ? "F7" : id == "rewind_strip" ? "F8" : nullptr;
    if (hotkey) {
        EXPECT_TRUE(g.keys->tap(hotkey));
    } else {
        const std::string opened = t.ask("\"cmd\":\"menu_open\",\"id\":2,\"menu\":\"" + id + "\"");
        EXPECT_NE(opened.find("\"ok\":true"), std::string::npos) << opened;
    }
    EXPECT_TRUE(t.wait_state(id, [](const State& s) { return s.open == 1; })) << read_text(t.log);
    // Marked while the game stands still: a load brings back the unmarked game.
    g.mark(1);
    const std::string states_before = t.states();
    const long answered = g.answers();
    g.press(k, true);
    // Its answer, or the program's end.
    EXPECT_TRUE(psx_test::wait_until([&] { return !t.running() || g.answers() > answered || !g.any_open(); }))
        << k.label << " was not taken";
    // Closed with Escape, or with Backspace while Escape is the key held.
    const char* close = std::find(k.x.begin(), k.x.end(), "Escape") == k.x.end() ? "Escape" : "BackSpace";
    for (int taps = 0; taps < 6 && t.running() && g.any_open(); ++taps) {
        const long before = g.answers();
        EXPECT_TRUE(g.keys->tap(close));
        psx_test::wait_until([&] { return !t.running() || g.answers() > before || !g.any_open(); });
    }
    // The question's yes ("Quit game?") ends the program.
    if (g.c.menu.kind == "question" && k.answer == "confirm") {
        const int status = wait_program(t.child, int(psx_test::kPatience.count()));
        g.press(k, false);
        EXPECT_EQ(status, 0) << read_text(t.log);
        return false;
    }
    if (!t.running()) {
        g.press(k, false);
        ADD_FAILURE() << "the program ended: " << t.exit_code << "\n" << read_text(t.log);
        return false;
    }
    EXPECT_FALSE(g.any_open());
    if (loads) {
        EXPECT_TRUE(psx_test::wait_until([&] { return g.reads().marker == 0 || !t.running(); }))
            << "the answer loaded nothing";
    }
    if (saves) {
        EXPECT_TRUE(psx_test::wait_until([&] {
            const std::string s = t.states();
            return (s != states_before && s.find("pending 0 ok 1 save") != std::string::npos) || !t.running();
        })) << "the answer saved nothing: " << t.states();
    }
    // Held on for `hold` of the game's polls past the close.
    const PadReads closed = g.reads();
    PadReads held;
    EXPECT_TRUE(psx_test::wait_until([&] {
        held = g.reads();
        return (held.ok && held.polls >= closed.polls + uint32_t(hold)) || !t.running();
    }));
    g.press(k, false);
    for (int bit : k.bits)
        EXPECT_EQ(held.down[bit], c0.down[bit])
            << k.label << " reached the game while it was held: " << held.down[bit] - c0.down[bit]
            << " polls found it down (the polls from the close on: " << held.words_since(closed.polls) << ")";
    // Let go for two of the game's polls (a key pressed again within a
    // few milliseconds of its release is an autorepeat to the X server's
    // clients), then pressed anew: the game has it.
    const PadReads released = g.reads();
    PadReads let_go;
    psx_test::wait_until([&] {
        let_go = g.reads();
        return (let_go.ok && let_go.polls >= released.polls + 2) || !t.running();
    });
    PadReads pressed;
    EXPECT_TRUE(next_press_reaches_game(g, k, let_go, &pressed)) << "the next press of " << k.label << " did not reach the game (polls "
                                     << let_go.polls << " to " << pressed.polls << ": " << pressed.words_since(let_go.polls)
                                     << "; " << t.states() << ")";
    return true;
}

// A key or controller button the game holds as the surface opens (by its
// key) is no press of it: the surface gives no answer, and the game still
// reads it down once the surface is closed, until it is let go.
void held_before_row(TableGame& g, const TableKey& k, const char* hotkey) {
    SCOPED_TRACE(k.label + " held since before the surface opened");
    Game& t = g.t;
    g.mark(0);
    g.settled();
    g.press(k, true);
    PadReads r;
    EXPECT_TRUE(psx_test::wait_until([&] {
        r = g.reads();
        return (r.ok && r.down[k.bits[0]] > 0 && !(r.last & (1u << k.bits[0]))) || !t.running();
    })) << "the game reads it";
    const long answered = g.answers();
    EXPECT_TRUE(g.keys->tap(hotkey));
    EXPECT_TRUE(t.wait_state(g.c.menu.id, [](const State& s) { return s.open == 1; })) << read_text(t.log);
    EXPECT_TRUE(t.wait_state(g.c.menu.id, [](const State& s) { return s.open == 1; }));  // a turn more of its loop
    EXPECT_EQ(g.answers(), answered) << "the surface answered a key or button held as it opened";
    EXPECT_TRUE(g.keys->tap(std::find(k.x.begin(), k.x.end(), "Escape") == k.x.end() ? "Escape" : "BackSpace"));
    EXPECT_TRUE(psx_test::wait_until([&] { return !g.any_open() || !t.running(); }));
    // (For the first moments after a load the save-state guard holds every
    // key and button from the game.)
    const PadReads closed = g.reads();
    EXPECT_TRUE(psx_test::wait_until([&] {
        r = g.reads();
        return (r.ok && r.down[k.bits[0]] > closed.down[k.bits[0]] && !(r.last & (1u << k.bits[0]))) || !t.running();
    })) << "the game's " << k.label << ", held on, is down for it again after the close (" << r.words_since(closed.polls)
        << ")";
    g.press(k, false);
}

// One key's rows in the running program (g), started anew when the program
// is not running; false once a row failed fatally.
bool key_rows(std::unique_ptr<TableGame>& g, const TableCase& c, const TableKey& k) {
    SCOPED_TRACE(c.menu.id + ": " + k.label);
    EXPECT_FALSE(k.bits.empty()) << c.menu.id << " takes a key or button this table binds to nothing: " << k.row;
    if (k.bits.empty()) return true;
    auto started = [&] {
        if (g && g->t.running()) return true;
        g = std::make_unique<TableGame>(c);
        g->boot();
        return !::testing::Test::HasFatalFailure();
    };
    const char* hotkey = c.menu.id == "savestate_menu" ? "F7" : c.menu.id == "rewind_strip" ? "F8" : nullptr;
    // (A key held with Shift would make the surface's key another.)
    if (hotkey && (!k.pad.empty() || k.x.size() == 1)) {
        if (!started()) return false;
        held_before_row(*g, k, hotkey);
    }
    for (int hold : {1, 3, 30}) {
        SCOPED_TRACE(k.label + " (" + k.answer + ") held " + std::to_string(hold) + " polls past the close");
        if (!started()) return false;
        if (!table_row(*g, k, hold)) break;  // its answer ends the program: once is all
        if (::testing::Test::HasFatalFailure()) return false;
    }
    return true;
}

void key_table_case(const TableCase& c) {
    std::unique_ptr<TableGame> g;
    for (const TableKey& k : c.keys)
        if (!key_rows(g, c, k)) return;
}

// ---- the game's start: the launcher's PLAY and a box of the start -------
//
// What starts the game takes keys too: PLAY (Space once Backspace gave it
// the keyboard's focus, or the controller's South once its East gave it the
// controller's) and a message box of the start (its OK: Return, the
// keypad's Enter or Escape). The key is held there for 1, 3 and 30 of the
// game's frames (at the case's pace), and through the game's start for as
// many of its polls where the game runs by then; the game, once it runs,
// never found it down, and has its next press. A question or box of the
// launcher hands its key to the game only through PLAY: its key is held from
// its answer on while Space presses PLAY, and likewise.

std::vector<TableKey> play_keys() {
    TableKey space{"Space", "confirm", {"space"}, "", {binding("Space")->bit}};
    TableKey pad{"controller a", "confirm", {}, "a", {14}};
    return {space, pad};
}

std::vector<TableKey> box_keys() {
    std::vector<TableKey> out;
    for (const char* name : {"Return", "Keypad Enter", "Escape"}) {
        const Binding* b = binding(name);
        out.push_back({name, std::string(name) == "Escape" ? "cancel" : "confirm", {b->x_name}, "", {b->bit}});
    }
    return out;
}

// A key held for its length: a pause that decides nothing.
void sleep_ms(long ms) { psx_test::pause_for(std::chrono::milliseconds(ms)); }

// One start: the key pressed at PLAY or in the box, held, let go; then the
// game's polls and its next press.
bool start_row(const TableCase& c, const TableKey& k, int hold) {
    // A question or box of the launcher: its key held from its answer on,
    // through PLAY (Space, once Backspace gave it the focus).
    const bool question = c.menu.window == "launcher";
    const bool play = question || c.menu.id == "launcher_play";
    TableGame g(c);
    Game& t = g.t;
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + PLAY_PRELOAD, "PLAY_PAD=" + g.pad.fifo.string()};
    if (c.frame_ms) env.push_back("PLAY_FRAME_MS=" + std::to_string(c.frame_ms));
    std::vector<std::string> args;
    auto sync = [&](int n) { return t.root.path / ("sync" + std::to_string(n)); };
    int next = 0;
    auto step = [&] {
        // The launcher's script goes on once the file is there, and says it
        // took the step by the next one's list.
        write_text(t.root.path / ("go" + std::to_string(next)), "");
        return wait_for_file(sync(++next));
    };
    if (question) {
        // The launcher's pictures, and a cover to enlarge (the place the
        // player's own goes): 2 x 2 pixels, an uncompressed 24-bit TGA.
        const fs::path built = fs::path(HOST_PROGRAM_PAL).parent_path();
        fs::create_directories(t.dir / "assets");
        fs::copy(built / "assets" / "img", t.dir / "assets" / "img", fs::copy_options::recursive);
        std::vector<uint8_t> tga(18 + 12, 0x80);
        std::fill(tga.begin(), tga.begin() + 18, uint8_t(0));
        tga[2] = 2, tga[12] = 2, tga[14] = 2, tga[16] = 24;
        write_bytes(t.dir / "assets/img/boxart.tga", tga);
        // A package of the player's that can be removed.
        t.file("mods/installed/mine/1.0.0/manifest.toml",
               "format_version = 5\nid = \"mine\"\nversion = \"1.0.0\"\nname = \"A Package Of Mine\"\n"
               "author = \"Me\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"mine\"\nname = \"Mine\"\n"
               "description = \"Nothing.\"\n");
    }
    if (play) {
        std::string script = "size:1100x880;wait:5;menus:" + sync(0).string();
        for (int n = 0; n < 6; ++n)
            script += ";until:" + (t.root.path / ("go" + std::to_string(n))).string() + ";wait:3;" +
                      (question && n == 0 ? "open:" + c.menu.id + ";wait:5;" : "") + "menus:" + sync(n + 1).string();
        script += ";until:" + (t.root.path / "never").string();
        env.insert(env.end(), {"PSX_NO_LAUNCHER", "ZOV_SCRIPT=" + script});
        args.push_back("--launcher");
    } else {
        // A settings file the start cannot read: its box comes before the
        // game (and the settings are the defaults).
        t.file("settings.toml", "[video\nwindow_width = 640\n");
        env.push_back("RECOMP_UI_PICKER_ANSWER");  // the box is shown
        if (!c.renderer.empty()) args.insert(args.end(), {"--renderer", c.renderer});
    }
    t.start(env, args);
    unsigned long at = 0;
    if (play) {
        EXPECT_TRUE(wait_for_file(sync(0))) << read_text(t.log);
        at = psx_test::shown_window_of(t.child.pid);
    } else {
        EXPECT_TRUE(psx_test::wait_until(
            [&] { return (at = psx_test::window_named("Settings file ignored")) != 0 || !t.running(); }))
            << read_text(t.log);
    }
    if (!t.running() || !at) {
        ADD_FAILURE() << read_text(t.log);
        return false;
    }
    g.keys = std::make_unique<psx_test::XKeys>(at);
    EXPECT_TRUE(g.keys->ok());
    const TableKey space = play_keys()[0];
    std::vector<int> bits = k.bits;
    if (play) {
        // What the start opened in the launcher is left first.
        for (const std::string& o : objects(read_text(sync(0))))
            if (number_of(o, "open") == 1) EXPECT_TRUE(g.keys->tap("Escape")) << text_of(o, "id");
        EXPECT_TRUE(step());
    }
    if (question) {
        const State s = state_in(read_text(sync(next)), c.menu.id);
        if (s.open != 1) {
            // What this install does not offer cannot be opened, and says why.
            const std::string log = read_text(t.log);
            const size_t why = log.find("[dbg] open " + c.menu.id + " FAILED: ");
            EXPECT_NE(why, std::string::npos) << log;
            if (why != std::string::npos)
                std::printf("%s cannot open here: %s\n", c.menu.id.c_str(),
                            log.substr(why, log.find('\n', why) - why).c_str());
            return false;
        }
        // Its answer, then what stays open (a greyed answer) closed.
        g.press(k, true);
        EXPECT_TRUE(step());
        if (state_in(read_text(sync(next)), c.menu.id).open == 1) {
            EXPECT_TRUE(g.keys->tap("Escape"));
            EXPECT_TRUE(step());
        }
        EXPECT_EQ(state_in(read_text(sync(next)), c.menu.id).open, 0) << "closed";
        bits.insert(bits.end(), space.bits.begin(), space.bits.end());
    }
    if (play) {
        // PLAY gets the focus.
        if (k.pad.empty()) {
            EXPECT_TRUE(g.keys->tap("BackSpace"));
            EXPECT_TRUE(step());
        } else {
            EXPECT_TRUE(g.pad.set("b", true));
            EXPECT_TRUE(step());
            EXPECT_TRUE(g.pad.set("b", false));
            EXPECT_TRUE(step());
        }
    }
    const bool before = read_text(t.log).find("executing from PC") == std::string::npos;
    EXPECT_TRUE(before) << "the game ran before the key was pressed";
    if (question) {
        EXPECT_TRUE(g.keys->tap(space.x[0].c_str()));  // PLAY, the question's key held
    } else {
        g.press(k, true);
        // The virtual controller's button is a level the launcher reads once
        // a frame (a real pad's press comes as an event): held until the
        // launcher holds the game for it, so that a frame slower than the
        // hold cannot miss the press that starts the game.
        if (play && !k.pad.empty())
            EXPECT_TRUE(psx_test::wait_until([&] {
                return read_text(t.log).find("held at PLAY are let go") != std::string::npos || !t.running();
            })) << read_text(t.log);
    }
    sleep_ms(long(hold) * (c.frame_ms ? c.frame_ms : 17));
    // Where the game runs by now, for as many of its polls as well.
    if (read_text(t.log).find("executing from PC") != std::string::npos) {
        PadReads r;
        EXPECT_TRUE(psx_test::wait_until([&] {
            r = g.reads();
            return (r.ok && r.polls >= uint32_t(hold)) || !t.running();
        }));
    }
    g.press(k, false);
    // The game runs and polls.
    PadReads r;
    const bool polled = psx_test::wait_until([&] {
        r = g.reads();
        return (r.ok && r.polls >= 3) || !t.running();
    });
    if (!polled || !t.running()) {
        ADD_FAILURE() << read_text(t.log);
        return false;
    }
    for (int bit : bits)
        EXPECT_EQ(r.down[bit], 0u) << k.label << " reached the game: " << r.down[bit]
                                   << " of its polls found it down (the last ones: " << r.words_since(0) << ")";
    // Its next press, in the game's window.
    g.keys = std::make_unique<psx_test::XKeys>(psx_test::shown_window_of(t.child.pid));
    const PadReads let_go = g.reads();
    PadReads pressed;
    EXPECT_TRUE(next_press_reaches_game(g, k, let_go, &pressed)) << "the next press of " << k.label << " did not reach the game";
    return true;
}

void start_case(const TableCase& c) {
    ASSERT_FALSE(c.key.bits.empty()) << c.menu.id << " takes a key or button this table binds to nothing: " << c.key.row;
    for (int hold : {1, 3, 30}) {
        SCOPED_TRACE(c.key.label + " held " + std::to_string(hold) + " frames");
        if (!start_row(c, c.key, hold)) return;
    }
}

class KeyTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(KeyTable, HeldPastTheClose) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const TableCase& c = GetParam();
    if (c.menu.window != "game")
        start_case(c);
    else
        key_table_case(c);
}

// Every key and button of every surface of the program's list (a message on
// screen takes none; a launcher's is held on through PLAY), of PLAY and of a
// box of the start.
std::vector<TableCase> table_cases() {
    std::vector<std::pair<Menu, std::vector<TableKey>>> rows;
    for (const Menu& m : listed())
        if (m.kind != "notice") rows.push_back({m, table_keys(m)});
    rows.push_back({{"launcher_play", "start", "button", "", "", {}, {}}, play_keys()});
    rows.push_back({{"startup_box", "start", "box", "", "", {}, {}}, box_keys()});
    std::vector<TableCase> out;
    for (const auto& [m, keys] : rows)
        for (const char* renderer : {"", "opengl"})
            for (int frame_ms : {0, 250}) {
                if (m.window == "game") {
                    if (!keys.empty()) out.push_back({m, {}, keys, renderer, frame_ms});
                } else
                    for (const TableKey& k : keys) out.push_back({m, k, {}, renderer, frame_ms});
            }
    return out;
}

// The surfaces of the game's window, each an entry of all its keys (a long
// one: cmake gives these their own guard and starts them first), and the
// start's keys, an entry each.
std::vector<TableCase> table_cases(bool surfaces) {
    std::vector<TableCase> out;
    for (const TableCase& c : table_cases())
        if (c.keys.empty() != surfaces) out.push_back(c);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Surfaces, KeyTable, ::testing::ValuesIn(table_cases(true)), table_case_name);
INSTANTIATE_TEST_SUITE_P(Program, KeyTable, ::testing::ValuesIn(table_cases(false)), table_case_name);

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

