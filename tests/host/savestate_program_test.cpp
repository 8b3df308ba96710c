// Save states taken at random moments by the shipped program, loaded again
// through each of its paths: the debug server's savestate command, the F7
// menu, the F8 rewind strip and PSX_LOAD_SLOT at the next start. The games
// follow guest time alone (a running hash of their VBlank polls, root
// counter samples and VRAM fills), so a state that resumes exactly runs on
// to the end the uninterrupted game reached: at the end the whole guest
// state (registers, RAM, scratchpad, VRAM, as a save there holds them) is
// compared with the reference's. Games: one writing its card every frame
// across the VBlank (NTSC and PAL display), one that only waits for VBlank.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <thread>
#include <tuple>

#include "debug_request.h"
#include "install_tree.h"
#include "tests/support/display.h"
#include "tests/support/loopback_client.h"
#include "tests/support/x11_windows.h"
#include "tests/support/x_keys.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

constexpr uint32_t kDone = 0x800FFFF0, kFrame = 0x800FFFF4;
constexpr const char* kTitle = "Marrowgate save-state test";

struct GuestKind {
    const char* name;
    const char* exe;
    bool pal;
    uint32_t frames;
};

void PrintTo(const GuestKind& g, std::ostream* os) { *os << g.name; }

// A slot file's sections, each as the bytes it stands for.
std::map<uint32_t, std::vector<uint8_t>> sections_of(const std::vector<uint8_t>& file) {
    std::map<uint32_t, std::vector<uint8_t>> out;
    if (file.size() < 36) return out;
    uint32_t count;
    std::memcpy(&count, &file[28], 4);
    size_t off = 36;
    for (uint32_t i = 0; i < count && off + 16 <= file.size(); ++i) {
        uint32_t id, encoding;
        uint64_t n;
        std::memcpy(&id, &file[off], 4);
        std::memcpy(&encoding, &file[off + 4], 4);
        std::memcpy(&n, &file[off + 8], 8);
        off += 16;
        if (n > file.size() - off) break;
        const uint8_t* p = &file[off];
        std::vector<uint8_t>& sec = out[id];
        if (encoding == 1) {
            uint32_t raw;
            std::memcpy(&raw, p, 4);
            sec.resize(raw);
            uLongf got = raw;
            uncompress(sec.data(), &got, p + 4, uLong(n - 4));
        } else {
            sec.assign(p, p + n);
        }
        off += n;
    }
    return out;
}

// What a player's game is: the registers (the CPU section's first 35 words),
// RAM, scratchpad and VRAM.
std::string whole_state_difference(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got) {
    auto a = sections_of(want), b = sections_of(got);
    static const std::pair<uint32_t, const char*> kParts[] = {{1, "registers"}, {2, "RAM"}, {3, "scratchpad"}, {8, "VRAM"}};
    for (const auto& [id, name] : kParts) {
        std::vector<uint8_t> x = a[id], y = b[id];
        if (id == 1) x.resize(std::min<size_t>(x.size(), 35 * 4)), y.resize(std::min<size_t>(y.size(), 35 * 4));
        if (x.empty() || x != y) {
            size_t at = 0;
            while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
            return std::string(name) + " differs from byte " + std::to_string(at);
        }
    }
    return "";
}

uint32_t vblank_phase(const std::vector<uint8_t>& file) {
    const auto s = sections_of(file);
    const auto it = s.find(4);
    uint32_t v = 0;
    if (it != s.end() && it->second.size() == 12) std::memcpy(&v, &it->second[8], 4);
    return v;
}

// Whether a state was saved once the game's own code ran.
bool game_running(const std::vector<uint8_t>& file) {
    const auto s = sections_of(file);
    const auto it = s.find(18);
    return it != s.end() && !it->second.empty() && it->second[0] != 0;
}

// Key presses another X client makes: the program's SDL window receives
// them as a player's keyboard gives them (its key state follows).
struct XKeys {
    Display* d = psx_test::open_x_display();
    ~XKeys() {
        if (d) psx_test::close_x_display(d);
    }
    Window find(Window w, const std::string& part) {
        std::string name;
        if (psx_test::window_name(d, w, name) && name.find(part) != std::string::npos) return w;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(d, w, &root, &parent, &children, &n))
            for (unsigned i = 0; i < n && !found; ++i) found = find(children[i], part);
        if (children) XFree(children);
        return found;
    }
    // Pixels of the save-state menu's and the rewind strip's accent colour
    // (their titles, the selected slot's and step's frame) the window shows.
    int accent_pixels() {
        if (!d) return -1;
        XErrorHandler previous = XSetErrorHandler(psx_test::ignore_x_error);
        const Window w = find(DefaultRootWindow(d), kTitle);
        XSetErrorHandler(previous);
        return psx_test::pixels_like(d, w, 0xFFD24D);
    }
    // Waits (while the test's programs move) until the window shows an
    // overlay, or shows none.
    bool overlay_shown(bool shown) {
        return psx_test::wait_until([&] {
            const int n = accent_pixels();
            return shown ? n > 200 : n == 0;
        });
    }
    bool press(KeySym sym) {
        if (!d) return false;
        XErrorHandler previous = XSetErrorHandler(psx_test::ignore_x_error);
        const Window w = find(DefaultRootWindow(d), kTitle);
        XSetErrorHandler(previous);
        return w && psx_test::XKeys(w).press(XKeysymToString(sym));
    }
};

// The shipped program with our BIOS and a disc around the game; its cards
// and save states in a folder as deep as a player's may be.
struct Game : InstallTree {
    fs::path state = root.path / "state",
             cards = root.path / "Games" / "PlayStation" / "Marrowgate Recompiled" / "memory cards and save states",
             log = root.path / "log.txt";
    psx::ChildProcess child;
    std::mt19937 random{20261229u};
    int loaded = 0, refused = 0, differed = 0;

    explicit Game(const GuestKind& g) : InstallTree(HOST_PROGRAM_PAL) {
        write_bytes(dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
        write_bytes(dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
        file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"software\"\n");
        install_disc_game(*this, read_bytes(g.exe));
    }
    ~Game() { stop(); }
    fs::path report_dir() const { return state / "Marrowgate_Recompiled"; }
    fs::path slot_file(int slot) const {
        char name[64];
        std::snprintf(name, sizeof name, "_slot%02d.pst", slot);
        for (const auto& e : fs::recursive_directory_iterator(cards))
            if (e.path().filename().string().find(name) != std::string::npos) return e.path();
        return {};
    }
    fs::path slot_folder() const {
        for (const auto& e : fs::directory_iterator(cards))
            if (e.is_directory()) return e.path();
        return cards;
    }

    void start(bool window, std::vector<std::string> env = {}) {
        std::vector<std::string> args = {program.string(), "--debug-port", std::to_string(loopback::free_port()),
                                         "--memcard-dir", cards.string()};
        if (!window) args.insert(args.begin() + 1, "--headless");
        if (window) args.insert(args.end(), {"--window-title", kTitle});
        psx::SpawnOptions o;
        o.working_dir = work.string();
        o.stdin_null = true;
        o.extra_env = {"XDG_STATE_HOME=" + state.string(), "SDL_AUDIODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=cancel",
                       "PSX_NO_LAUNCHER=1"};
        if (!window) o.extra_env.insert(o.extra_env.end(), {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy"});
        o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
        fs::remove(report_dir() / "psx_debug_token.json");
        std::string error;
        ASSERT_TRUE(spawn_logged(args, o, log, child, &error)) << error;
    }
    void stop() {
        if (child.pid > 0) stop_program(child);
    }
    std::string ask(const std::string& body) const { return ask_debug_server(report_dir(), body); }
    // A guest word, or -1 while the debug server does not answer.
    int64_t word(uint32_t addr) const {
        return debug_guest_word([this](const std::string& body) { return ask(body); }, addr);
    }
    // The program as the tests' waits watch it: its processes, its log and
    // the game's frame counter.
    psx_test::Progress progress() const {
        return psx_test::Progress(child.pid).output(log).frames([this] { return (long long)word(kFrame); });
    }
    // Waits (for as long as the program moves) until the guest word
    // satisfies the test; false when the program ended or hung.
    template <typename Test>
    bool wait_word(uint32_t addr, Test ok) const {
        return psx_test::wait_until(progress(), [&] {
            const int64_t v = word(addr);
            return v >= 0 && ok(uint32_t(v));
        });
    }
    bool running_frames() const {
        return wait_word(kFrame, [](uint32_t f) { return f >= 2; });
    }
    bool done() const {
        return wait_word(kDone, [](uint32_t v) { return v != 0; });
    }
    void pause_randomly(int max_ms) {
        psx_test::pause_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, max_ms)(random)));
    }
    // A save over the debug server: its reply comes once the file is durable.
    // The server numbers slots as their files do (slot 0 is "_slot00").
    bool save(int slot) const {
        const std::string r = ask(R"("cmd":"savestate","id":3,"op":"save","slot":)" + std::to_string(slot));
        return r.find("\"ok\":true") != std::string::npos;
    }
    std::string load_reply(int slot) const {
        return ask(R"("cmd":"savestate","id":4,"op":"load","slot":)" + std::to_string(slot));
    }
    uint32_t generation() const {
        std::smatch m;
        const std::string s = ask(R"("cmd":"savestate_status","id":5)");
        static const std::regex generation_pattern("\"generation\":(\\d+)");
        return std::regex_search(s, m, generation_pattern) ? uint32_t(std::stoul(m[1])) : 0;
    }
    // Waits (while the program moves) until a request after generation
    // before has finished; true when it succeeded.
    bool finished_ok(uint32_t before) const {
        bool ok = false;
        psx_test::wait_until(progress(), [&] {
            const std::string s = ask(R"("cmd":"savestate_status","id":5)");
            std::smatch m;
            static const std::regex settled_pattern("\"generation\":(\\d+),\"pending\":0,\"last_ok\":(\\d)");
            if (!std::regex_search(s, m, settled_pattern) || uint32_t(std::stoul(m[1])) == before) return false;
            ok = m[2] == "1";
            return true;
        });
        return ok;
    }
    // The text on screen, as the OSD drew it, once it holds part (while the
    // program moves).
    std::string wait_on_screen(const std::string& part) const {
        std::string shown;
        psx_test::wait_until(progress(), [&] {
            shown = ask(R"("cmd":"host_osd_shot","id":9,"path":"osd.png")");
            return unwrapped(shown).find(unwrapped(part)) != std::string::npos;
        });
        return shown;
    }
    // Once a loaded state has run to the game's end: the whole state there,
    // saved over the debug server, against the reference end.
    void expect_end(const std::vector<uint8_t>& reference, const std::string& what) {
        ASSERT_TRUE(done()) << what << "\n" << read_text(log).substr(0, 4000);
        ASSERT_TRUE(save(11)) << what;
        const std::string diff = whole_state_difference(reference, read_bytes(slot_file(11)));
        if (!diff.empty()) ++differed;
        EXPECT_EQ(diff, "") << what;
    }
    // Loads a state file over the debug server (as slot 0) and checks the end.
    void load_and_expect_end(const std::vector<uint8_t>& state_bytes, const std::vector<uint8_t>& reference,
                             const std::string& what) {
        write_bytes(slot_folder() / slot_file(11).filename().string().replace(
                                        slot_file(11).filename().string().find("_slot11"), 7, "_slot00"),
                    state_bytes);
        const std::string r = load_reply(0);
        if (r.find("\"ok\":true") == std::string::npos) {
            ++refused;
            ADD_FAILURE() << what << ": " << r;
            return;
        }
        ++loaded;
        expect_end(reference, what);
    }
};

class SaveStates : public ::testing::TestWithParam<GuestKind> {};

// Debug-server saves at random moments from the first the server answers to
// a running game (those the BIOS made, from its first frames through its disc
// load, counted apart);
// each loaded again in the same run, and in a new one (the first through
// PSX_LOAD_SLOT).
TEST_P(SaveStates, EveryRandomMomentLoadsAndRunsToTheSameEnd) {
    const GuestKind& g = GetParam();
    Game t(g);
    t.start(false);
    ASSERT_TRUE(psx_test::wait_until(t.progress(), [&] { return t.save(0); }, std::chrono::milliseconds(1)))
        << read_text(t.log);
    // At most kBootStates of the BIOS's moments, however long it runs on
    // this machine (each one is loaded twice and runs the whole game).
    constexpr size_t kBootStates = 4;
    std::vector<std::vector<uint8_t>> boot, states;
    std::vector<uint32_t> phases;
    for (;;) {
        std::vector<uint8_t> s = read_bytes(t.slot_file(0));
        if (game_running(s)) {
            phases.push_back(vblank_phase(s));
            states.push_back(std::move(s));
            break;
        }
        boot.push_back(std::move(s));
        t.pause_randomly(30);
        if (boot.size() >= kBootStates) ASSERT_TRUE(t.running_frames()) << read_text(t.log);
        ASSERT_TRUE(t.save(0)) << read_text(t.log);
    }
    ASSERT_TRUE(t.running_frames()) << read_text(t.log);
    while (states.size() < 8 && t.word(kDone) == 0) {
        t.pause_randomly(60);
        ASSERT_TRUE(t.save(0)) << read_text(t.log);
        if (t.word(kDone) != 0) break;
        states.push_back(read_bytes(t.slot_file(0)));
        phases.push_back(vblank_phase(states.back()));
    }
    ASSERT_TRUE(t.done());
    ASSERT_TRUE(t.save(11));
    const std::vector<uint8_t> reference = read_bytes(t.slot_file(11));
    // The game's first state is always there; how many more a run takes
    // before the game ends depends on the machine's speed, and every one
    // taken is loaded below.
    ASSERT_GE(boot.size(), 1u) << "the BIOS had started the game before the first save";
    // The BIOS's states: loaded, refused and ended elsewhere, counted apart.
    int boot_counts[3] = {};
    const auto load_boot = [&](const std::string& run) {
        const int before[3] = {t.loaded, t.refused, t.differed};
        for (size_t i = 0; i < boot.size(); ++i)
            t.load_and_expect_end(boot[i], reference, run + ", BIOS state " + std::to_string(i));
        const int after[3] = {t.loaded, t.refused, t.differed};
        for (int k = 0; k < 3; ++k) boot_counts[k] += after[k] - before[k];
    };
    load_boot("same run");
    for (size_t i = 0; i < states.size(); ++i)
        t.load_and_expect_end(states[i], reference, "same run, state " + std::to_string(i));
    t.stop();

    // A new run: the first state staged at start, the others over the server.
    write_bytes(t.slot_folder() / t.slot_file(11).filename().string().replace(
                                       t.slot_file(11).filename().string().find("_slot11"), 7, "_slot00"),
                states[0]);
    // PSX_LOAD_SLOT numbers slots as the files do: 0 is the first slot's
    // file, _slot00 (the only one it could take for the state it holds).
    t.start(false, {"PSX_LOAD_SLOT=0"});
    ASSERT_TRUE(t.running_frames()) << read_text(t.log);
    EXPECT_TRUE(psx_test::wait_until(t.progress(), [&] {
        return read_text(t.log).find("savestate: LOADED slot 0 -> ") != std::string::npos;
    })) << read_text(t.log);
    EXPECT_NE(read_text(t.log).find("kestrune: PSX_LOAD_SLOT=0 staged"), std::string::npos) << read_text(t.log);
    ++t.loaded;
    t.expect_end(reference, "new run, PSX_LOAD_SLOT");
    for (size_t i = 1; i < states.size(); ++i)
        t.load_and_expect_end(states[i], reference, "new run, state " + std::to_string(i));
    load_boot("new run");
    t.stop();

    const uint32_t frame = g.pal ? 677376 : 564480;
    const long past = std::count_if(phases.begin(), phases.end(), [&](uint32_t p) { return p >= frame; });
    std::printf("%s: %d states loaded, %d refused, %d ended elsewhere; VBlank phases of the saves %u..%u cycles, %ld "
                "past the %u-cycle frame\n",
                g.name, t.loaded, t.refused, t.differed, *std::min_element(phases.begin(), phases.end()),
                *std::max_element(phases.begin(), phases.end()), past, frame);
    std::printf("%s: of these, %zu saved while the BIOS ran, each loaded in both runs: %d loaded, %d "
                "refused, %d ended elsewhere\n",
                g.name, boot.size(), boot_counts[0], boot_counts[1], boot_counts[2]);
}

// In a window: saves through the F7 menu at random moments, loaded through
// the menu; from each, the F8 rewind strip at a random moment takes the game
// back a few steps (keys from another X client). Every load runs on to the
// reference end.
TEST_P(SaveStates, TheMenuAndTheRewindStripLoadWhatTheySaved) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const GuestKind& g = GetParam();
    Game t(g);
    t.start(true, {"PSX_REWIND=1", "PSX_REWIND_INTERVAL=4"});
    ASSERT_TRUE(t.running_frames()) << read_text(t.log);
    auto key = [&](const char* name) {
        const std::string r = t.ask(std::string(R"("cmd":"host_key","id":7,"name":")") + name + "\"");
        ASSERT_NE(r.find("\"ok\":true"), std::string::npos) << r;
    };
    XKeys x;
    // The menu takes its keys once the window shows it.
    auto menu = [&](int slot, const char* action) {
        ASSERT_TRUE(x.overlay_shown(false));
        key("F7");
        ASSERT_TRUE(x.overlay_shown(true)) << read_text(t.log);
        key(std::to_string(slot + 1).c_str());
        key(action);
    };
    // Saves into slots 2..4 (keys "2".."4" select them; S saves).
    std::vector<int> slots;
    for (int slot = 1; slot <= 3 && t.word(kDone) == 0; ++slot) {
        t.pause_randomly(300);
        const uint32_t before = t.generation();
        menu(slot, "S");
        ASSERT_TRUE(t.finished_ok(before)) << read_text(t.log);
        slots.push_back(slot);
    }
    ASSERT_TRUE(t.done());
    ASSERT_TRUE(t.save(11));
    const std::vector<uint8_t> reference = read_bytes(t.slot_file(11));
    ASSERT_FALSE(slots.empty());
    for (int slot : slots) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        std::vector<uint8_t> saved = read_bytes(t.slot_file(slot));
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(whole_state_difference(saved, saved), "");
        const uint32_t before = t.generation();
        menu(slot, "L");
        if (!t.finished_ok(before)) {
            ++t.refused;
            ADD_FAILURE() << t.wait_on_screen("Load failed");
            continue;
        }
        ++t.loaded;
        t.expect_end(reference, "F7 load");
        // Back to the saved moment, then the strip at a random later moment
        // (while the game still runs) a few steps back.
        const uint32_t again = t.generation();
        menu(slot, "L");
        ASSERT_TRUE(t.finished_ok(again));
        t.pause_randomly(400);
        if (t.word(kDone) != 0) continue;
        const int steps = std::uniform_int_distribution<int>(0, 2)(t.random);
        ASSERT_TRUE(x.overlay_shown(false));
        key("F8");
        ASSERT_TRUE(x.overlay_shown(true)) << read_text(t.log);
        for (int i = 0; i < steps; ++i) ASSERT_TRUE(x.press(XK_Left));
        ASSERT_TRUE(x.press(XK_Return));
        // The strip's own word on screen that the step was loaded.
        const std::string shown = t.wait_on_screen("Rewind loaded");
        if (shown.find("Rewind loaded") == std::string::npos) {
            ++t.refused;
            ADD_FAILURE() << shown << "\n" << read_text(t.log).substr(0, 4000);
            continue;
        }
        ++t.loaded;
        t.expect_end(reference, "rewind " + std::to_string(steps) + " steps back");
    }
    std::printf("%s: %d loaded through the menu and the rewind strip, %d ended elsewhere\n", g.name, t.loaded,
                t.differed);
}

// A slot file with every section stored as is (as the writer stores one it
// cannot compress), after edit changed the bytes of some.
std::vector<uint8_t> restored_as_is(const std::vector<uint8_t>& file,
                                    const std::function<void(uint32_t, std::vector<uint8_t>&)>& edit) {
    std::vector<uint8_t> out(file.begin(), file.begin() + 36);
    uint32_t count;
    std::memcpy(&count, &file[28], 4);
    const auto sections = sections_of(file);
    size_t off = 36;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id;
        uint64_t n;
        std::memcpy(&id, &file[off], 4);
        std::memcpy(&n, &file[off + 8], 8);
        off += 16 + n;
        std::vector<uint8_t> bytes = sections.at(id);
        edit(id, bytes);
        uint8_t head[16] = {};
        const uint64_t len = bytes.size();
        std::memcpy(head, &id, 4);
        std::memcpy(head + 8, &len, 8);
        out.insert(out.end(), head, head + 16);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// The header's BIOS word of a state, and the refusal's words for the same
// state with bytes 8 and 11 of that word changed.
std::string bios_refusal(const std::vector<uint8_t>& state) {
    const uint32_t want = uint32_t(state[8]) | uint32_t(state[9]) << 8 | uint32_t(state[10]) << 16 | uint32_t(state[11]) << 24;
    const uint32_t have = want ^ 0x5Au ^ (0x3Cu << 24);
    char text[64];
    std::snprintf(text, sizeof text, "bios=%08X(want %08X)", have, want);
    return text;
}

// Every refusal of a load names its true cause, in the same words on
// screen, in the log and in the debug server's reply: what stands at the
// slot's name (nothing, a link, a folder, a FIFO, a file of a size no state
// has), a section with the value that fails, a slot of other mods. A slot
// number that is not a whole number 0..11 (as the files number the slots)
// is refused with the range, over the debug server and in PSX_LOAD_SLOT;
// the screen numbers the slots from 1, as the menu shows them.
TEST(SaveStateRefusals, EachCauseIsNamedAlikeOnScreenInTheLogAndInTheReply) {
    Game t(GuestKind{"vblank_ntsc", STATE_VBLANK_GUEST_EXE, false, 60});
    t.start(false, {"PSX_LOAD_SLOT=1e308"});
    ASSERT_TRUE(t.running_frames()) << read_text(t.log);
    const std::string notices = t.wait_on_screen("PSX_LOAD_SLOT");
    EXPECT_NE(notices.find("PSX_LOAD_SLOT=1e308 ignored (expected 0..11)"), std::string::npos) << notices;
    EXPECT_NE(read_text(t.log).find("PSX_LOAD_SLOT=1e308 ignored (expected 0..11)"), std::string::npos);
    ASSERT_TRUE(t.save(2));
    const fs::path saved = t.slot_file(2);
    ASSERT_FALSE(saved.empty()) << "slot 2 is saved into its file, _slot02";
    const std::vector<uint8_t> good = read_bytes(saved);
    const fs::path slot = saved.parent_path() / saved.filename().string().replace(saved.filename().string().find("_slot02"), 7, "_slot03");
    const std::string other_mods = slot.filename().string().replace(slot.filename().string().find("_slot03"), 7,
                                                                    "_mods_" + std::string(64, 'a') + "_slot05");
    struct Case {
        const char* name;
        std::function<void()> make;
        int slot;
        std::string cause;
        bool on_request;  // refused when asked (else when the load reads the file)
    };
    const fs::path fifo = slot;
    const Case cases[] = {
        {"nothing at the slot's name", [&] { fs::remove_all(slot); }, 3, "No save state in this slot", true},
        {"a link to a state", [&] { fs::remove_all(slot), fs::create_symlink(saved, slot); }, 3,
         "the slot's file is a symbolic link, not a save state", false},
        {"a link that leads nowhere", [&] { fs::remove_all(slot), fs::create_symlink(t.root.path / "gone", slot); }, 3,
         "the slot's file is a symbolic link, not a save state", false},
        {"a link to /dev/zero", [&] { fs::remove_all(slot), fs::create_symlink("/dev/zero", slot); }, 3,
         "the slot's file is a symbolic link, not a save state", false},
        {"a folder", [&] { fs::remove_all(slot), fs::create_directory(slot); }, 3,
         "the slot's file is a folder, not a save state", false},
        {"a FIFO", [&] { fs::remove_all(slot), ::mkfifo(fifo.c_str(), 0600); }, 3,
         "the slot's file is a FIFO, not a save state", false},
        {"a file cut to 35 bytes",
         [&] { fs::remove_all(slot), write_bytes(slot, std::vector<uint8_t>(good.begin(), good.begin() + 35)); }, 3,
         "the slot's file is 35 bytes (a save state is 36 bytes to 64 MiB)", false},
        {"a file one byte over 64 MiB",
         [&] {
             fs::remove_all(slot);
             write_bytes(slot, good);
             fs::resize_file(slot, (64u << 20) + 1);
         },
         3, "the slot's file is 67108865 bytes (a save state is 36 bytes to 64 MiB)", false},
        {"register 0 not zero",
         [&] {
             fs::remove_all(slot);
             write_bytes(slot, restored_as_is(good, [](uint32_t id, std::vector<uint8_t>& b) {
                             if (id == 1) b[0] = 0x34, b[1] = 0x12;
                         }));
         },
         3, "section 1 (CPU): register 0 holds 0x00001234 (it is always 0)", false},
        {"cycles since VBlank past what a state holds",
         [&] {
             fs::remove_all(slot);
             write_bytes(slot, restored_as_is(good, [](uint32_t id, std::vector<uint8_t>& b) {
                             if (id == 4) std::memset(&b[8], 0xFF, 4);
                         }));
         },
         3, "section 4 (interrupts): cycles since VBlank 4294967295 (an NTSC state holds 0..6209279)", false},
        // A value only the device itself refuses, while the state is applied:
        // the machine goes back to what it was, and the value is named.
        {"an SPU voice's sample bank past 31",
         [&] {
             fs::remove_all(slot);
             write_bytes(slot, restored_as_is(good, [](uint32_t id, std::vector<uint8_t>& b) {
                             if (id == 9) b[512 + 12] = 40;
                         }));
         },
         3, "section 9 (SPU): voice 0 sample bank 40 (it holds 0..31); the previous state was kept", false},
        {"a DMA list walk in no state it has",
         [&] {
             fs::remove_all(slot);
             write_bytes(slot, restored_as_is(good, [](uint32_t id, std::vector<uint8_t>& b) {
                             if (id == 12) b[147] = 7;
                         }));
         },
         3, "section 12 (DMA): GPU list walk state 7 (it holds 0..3); the previous state was kept", false},
        // A state an earlier build saved: its BIOS differs (a build whose BIOS
        // changed ends the save states made before it; the cards carry over).
        {"a state of an earlier build", [&] {
             fs::remove_all(slot);
             std::vector<uint8_t> earlier = good;
             earlier[8] ^= 0x5A, earlier[11] ^= 0x3C;
             write_bytes(slot, earlier);
         },
         3, "made by another build of the program (" + bios_refusal(good) +
                "): save states end when the BIOS or the game's translated code changes; memory cards carry over",
         false},
        {"a slot saved with other mods", [&] { write_bytes(slot.parent_path() / other_mods, good); }, 5,
         "This save state was made with different mods selected", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const size_t said = read_text(t.log).size();
        const std::string reply = t.load_reply(c.slot);
        const std::string log = read_text(t.log).substr(said);
        const fs::path path = slot.parent_path() / slot.filename().string().replace(
                                                       slot.filename().string().find("_slot03"), 7,
                                                       "_slot0" + std::to_string(c.slot));
        if (c.on_request) {
            EXPECT_EQ(reply, "{\"id\":4,\"ok\":false,\"error\":\"" + c.cause + "\"}\n") << log;
            EXPECT_NE(log.find("savestate: " + c.cause + "\n"), std::string::npos) << log;
            const std::string shown = t.wait_on_screen(c.cause.substr(0, 12));
            EXPECT_NE(unwrapped(shown).find(unwrapped(c.cause)), std::string::npos) << shown;
        } else {
            // The reply and the load's log line number the slot as the
            // request did, the screen as the menu shows it.
            EXPECT_EQ(reply, "{\"id\":4,\"ok\":false,\"error\":\"load of slot " + std::to_string(c.slot) +
                                 " failed: " + c.cause + "\"}\n")
                << log;
            EXPECT_NE(log.find("savestate: LOAD FAILED slot " + std::to_string(c.slot) + " " + path.string() + " (" +
                               c.cause + ")"),
                      std::string::npos)
                << log;
            const std::string shown = t.wait_on_screen("Load failed slot " + std::to_string(c.slot + 1));
            EXPECT_NE(unwrapped(shown).find(unwrapped("Load failed slot " + std::to_string(c.slot + 1) + ": " + c.cause)),
                      std::string::npos)
                << shown;
        }
    }
    // The slot is read by the debug server's integer rule, as every
    // handler reads a number: a quoted number, a hexadecimal one and the
    // leading digits of another form name a slot, as the files number it (0
    // to 11: a client written to the protocol's numbers saves where it
    // names). A refusal names what was sent, as sent: what names no number
    // is no slot number, one above 11 (however large) is out of range; a
    // request without the key, or with a negative number, misses its slot.
    const struct {
        const char* given;
        int slot;  // the slot saved, or -1
        const char* error;
    } numbers[] = {{"0", 0, nullptr},
                   {"11", 11, nullptr},
                   {"12", -1, "slot 12 out of range (0..11)"},
                   {"\"1\"", 1, nullptr},
                   {"0x1", 1, nullptr},
                   {"\"0xB\"", 11, nullptr},
                   {"2.5", 2, nullptr},
                   {"1e308", 1, nullptr},
                   {"-1", -1, "missing slot"},
                   {"-4294967297", -1, "missing slot"},
                   {"\"two\"", -1, "slot \\\"two\\\" is not a slot number (0..11)"},
                   {"\" 1\"", -1, "slot \\\" 1\\\" is not a slot number (0..11)"},
                   {"-", -1, "slot - is not a slot number (0..11)"},
                   {"+1", -1, "slot +1 is not a slot number (0..11)"},
                   {"true", -1, "slot true is not a slot number (0..11)"},
                   {"null", -1, "slot null is not a slot number (0..11)"},
                   {"0xC", -1, "slot 0xC out of range (0..11)"},
                   {"4294967297", -1, "slot 4294967297 out of range (0..11)"},
                   {"99999999999999999999", -1, "slot 99999999999999999999 out of range (0..11)"}};
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.given);
        if (n.slot >= 0)
            if (const fs::path earlier = t.slot_file(n.slot); !earlier.empty()) fs::remove(earlier);
        const std::string reply = t.ask(std::string(R"("cmd":"savestate","id":4,"op":"save","slot":)") + n.given);
        if (n.error) {
            EXPECT_EQ(reply, std::string("{\"id\":4,\"ok\":false,\"error\":\"") + n.error + "\"}\n");
        } else {
            EXPECT_EQ(reply, "{\"id\":4,\"ok\":true,\"op\":\"save\",\"slot\":" + std::to_string(n.slot) + "}\n");
            // Saved into the file of the slot named: slot 0's is _slot00.
            EXPECT_FALSE(t.slot_file(n.slot).empty()) << "no file for slot " << n.slot;
        }
    }
    EXPECT_EQ(t.ask(R"("cmd":"savestate","id":4,"op":"save")"), "{\"id\":4,\"ok\":false,\"error\":\"missing slot\"}\n");
    // A save that cannot be written (a file stands where the states' folder
    // was) says why in the reply and on screen, as the log does, the cause
    // before the slot file's path: the notice on screen holds six lines, and
    // a player's game folder may lie deep (the test's may lie anywhere).
    const fs::path states = saved.parent_path(), aside = states.string() + ".aside";
    fs::rename(states, aside);
    write_bytes(states, {'x'});
    const std::string reply = t.ask(R"("cmd":"savestate","id":3,"op":"save","slot":6)");
    const std::string cause = "the slot's file cannot be written (temporary write failed: Not a directory); the slot "
                              "keeps its previous state";
    const std::string file = (states / saved.filename().string().replace(saved.filename().string().find("_slot02"), 7,
                                                                         "_slot06"))
                                 .string();
    EXPECT_EQ(reply, "{\"id\":3,\"ok\":false,\"error\":\"save of slot 6 failed: " + cause + ". File: " + file + "\"}\n")
        << read_text(t.log);
    const std::string shown = t.wait_on_screen("Save failed slot 7");
    // The screen numbers the slot as the menu shows it (from 1), and names
    // its file, _slot06.
    EXPECT_NE(unwrapped(shown).find(unwrapped("Save failed slot 7: " + cause + ". Slot 7's file: ")), std::string::npos)
        << shown;
    // The path is more than the notice holds: its middle gives way, and its
    // end, the slot file's own name, is the notice's last word.
    {
        const std::string said = unwrapped(shown), path = unwrapped(file);
        const std::string before = unwrapped("Slot 7's file: "), after = "\",\"notices\"";
        const size_t from = said.find(before) + before.size(), to = said.find(after, from);
        ASSERT_NE(to, std::string::npos) << shown;
        const std::string kept = said.substr(from, to - from);
        const size_t gap = kept.find("...");
        ASSERT_NE(gap, std::string::npos) << "the path is more than the notice holds: " << shown;
        EXPECT_EQ(path.compare(0, gap, kept, 0, gap), 0) << kept;
        const std::string end = kept.substr(gap + 3);
        EXPECT_GE(end.size(), fs::path(file).filename().string().size()) << kept;
        EXPECT_TRUE(path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0) << kept;
    }
    // The save's own log line numbers it as the request did, with its file.
    EXPECT_NE(read_text(t.log).find("savestate: SAVE FAILED slot 6 @ pc="), std::string::npos) << read_text(t.log);
    EXPECT_NE(read_text(t.log).find(" -> " + file + "\n"), std::string::npos) << read_text(t.log);
    EXPECT_EQ(read_text(t.log).find("SAVE FAILED slot 7"), std::string::npos) << read_text(t.log);
    fs::remove(states);
    fs::rename(aside, states);
    // A slot the player made read-only (no write bit for anyone, whoever may
    // still read it) is kept, and its refusal said as an immutable one's is
    // (the folder takes a new file: only its mode says no).
    for (const auto& [slot_no, mode, mode_text] : {std::tuple{2, fs::perms(0444), "0444"},
                                                   std::tuple{4, fs::perms(0400), "0400"}}) {
        SCOPED_TRACE(mode_text);
        if (t.slot_file(slot_no).empty()) {
            ASSERT_TRUE(t.save(slot_no));
        }
        const fs::path file = t.slot_file(slot_no);
        const std::vector<uint8_t> before = read_bytes(file);
        fs::permissions(file, mode, fs::perm_options::replace);
        // The request and its reply number slots as the files do.
        const std::string n = std::to_string(slot_no);
        const std::string refused = t.ask(R"("cmd":"savestate","id":3,"op":"save","slot":)" + n);
        const std::string why = std::string("the file is read-only (mode ") + mode_text + ")";
        EXPECT_EQ(refused, "{\"id\":3,\"ok\":false,\"error\":\"save of slot " + n +
                               " failed: the slot's file cannot be written (atomic replace failed: " + why +
                               "); the slot keeps its previous state. File: " + file.string() + "\"}\n")
            << read_text(t.log);
        EXPECT_EQ(read_bytes(file), before) << "kept";
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, mode);
        const std::string shown_ro = t.wait_on_screen("Save failed slot " + std::to_string(slot_no + 1));
        EXPECT_NE(unwrapped(shown_ro).find(unwrapped(why)), std::string::npos) << shown_ro;
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
    // So is a slot one of whose side files (its picture, its HD texture
    // residency, which a save without HD textures would remove) the player
    // made read-only: the whole slot stays as it was, that file named.
    for (const char* side : {".thumb", ".hdres"}) {
        SCOPED_TRACE(side);
        const fs::path file = fs::path(saved).replace_extension(side);
        if (!fs::exists(file)) write_bytes(file, {'h', 'd'});
        std::map<fs::path, std::vector<uint8_t>> slot_files;
        for (const char* ext : {".pst", ".thumb", ".hdres"})
            slot_files[fs::path(saved).replace_extension(ext)] = read_bytes(fs::path(saved).replace_extension(ext));
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                        fs::perm_options::replace);
        const std::string refused = t.ask(R"("cmd":"savestate","id":3,"op":"save","slot":2)");
        EXPECT_EQ(refused, "{\"id\":3,\"ok\":false,\"error\":\"save of slot 2 failed: the slot's file cannot be "
                           "written (atomic replace failed: the file is read-only (mode 0444)); the slot keeps its "
                           "previous state. File: " +
                               file.string() + "\"}\n")
            << read_text(t.log);
        for (const auto& [path, bytes] : slot_files) EXPECT_EQ(read_bytes(path), bytes) << path;
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0444));
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
    // A slot has one number in the reply and in the load's own log lines
    // (as the request named it), and one in a line that tells the player of
    // its file, with that file: its HD texture residency's here (a folder at
    // that file's name: the load goes on without it).
    {
        const fs::path hd = fs::path(saved).replace_extension(".hdres");
        fs::remove_all(hd);
        fs::create_directories(hd / "inside");
        const size_t said = read_text(t.log).size();
        EXPECT_EQ(t.load_reply(2), "{\"id\":4,\"ok\":true,\"op\":\"load\",\"slot\":2}\n");
        const std::string log = read_text(t.log).substr(said);
        EXPECT_NE(log.find("savestate: slot 3's HD texture residency " + hd.string() +
                           " cannot be read (it is a folder)"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("savestate: LOADED slot 2 -> "), std::string::npos) << log;
        static const std::regex numbered("slot (\\d+)('s)?");
        for (std::sregex_iterator it(log.begin(), log.end(), numbered), end; it != end; ++it)
            EXPECT_EQ((*it)[1].str(), (*it)[2].matched ? "3" : "2") << log;
        fs::remove_all(hd);
    }
    // The game ran on through all of it.
    EXPECT_TRUE(t.done());
}

// A slot's picture that cannot be read (a folder at its name): the
// save-state menu shows the slot without it, and the log tells the player
// which slot, numbered as the menu shows it (from 1), and which file.
TEST(SaveStateRefusals, AnUnreadablePictureIsSaidByTheMenusNumberWithItsFile) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    Game t(GuestKind{"vblank_ntsc", STATE_VBLANK_GUEST_EXE, false, 60});
    t.start(true);
    ASSERT_TRUE(t.running_frames()) << read_text(t.log);
    ASSERT_TRUE(t.save(4)) << read_text(t.log);
    const fs::path thumb = fs::path(t.slot_file(4)).replace_extension(".thumb");
    fs::remove_all(thumb);
    fs::create_directories(thumb / "inside");
    const std::string opened = t.ask(R"("cmd":"menu_open","id":6,"menu":"savestate_menu")");
    ASSERT_NE(opened.find("\"ok\":true"), std::string::npos) << opened;
    // Once the menu has read its pictures (the line about this file is there).
    const std::string about = "'s picture " + thumb.string() + " cannot be read";
    ASSERT_TRUE(psx_test::wait_until(t.progress(), [&] { return read_text(t.log).find(about) != std::string::npos; }))
        << read_text(t.log);
    EXPECT_NE(read_text(t.log).find("savestate: slot 5" + about + " (it is a folder); the slot is shown without it\n"),
              std::string::npos)
        << read_text(t.log);
}

// A rewind step the run cannot load (a run on the legacy thread scheduler
// loads no state): the strip says so on screen, in the words the log gives,
// and the game runs on.
TEST(SaveStateRefusals, ARewindStepThatCannotBeLoadedSaysSoOnScreen) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    Game t(GuestKind{"vblank_ntsc", STATE_VBLANK_GUEST_EXE, false, 60});
    t.start(true, {"PSX_REWIND=1", "PSX_REWIND_INTERVAL=1", "PSX_HLE_SCHEDULER=0"});
    ASSERT_TRUE(t.wait_word(kFrame, [](uint32_t f) { return f >= 10; })) << read_text(t.log);
    XKeys x;
    ASSERT_NE(t.ask(R"("cmd":"host_key","id":7,"name":"F8")").find("\"ok\":true"), std::string::npos);
    ASSERT_TRUE(x.overlay_shown(true)) << read_text(t.log);
    ASSERT_TRUE(x.press(XK_Return));
    const std::string shown = t.wait_on_screen("not loaded");
    std::smatch m;
    const std::string text = unwrapped(shown);
    ASSERT_TRUE(std::regex_search(text, m, std::regex("RewindstepF([0-9]+)notloaded:thisrunusesthelegacythreadscheduler")))
        << shown;
    EXPECT_NE(read_text(t.log).find("kestrune: Rewind step F" + m[1].str() +
                                    " not loaded: this run uses the legacy thread scheduler"),
              std::string::npos)
        << read_text(t.log);
    EXPECT_TRUE(t.done());
}

INSTANTIATE_TEST_SUITE_P(Games, SaveStates,
                         ::testing::Values(GuestKind{"card_ntsc", STATE_CARD_GUEST_EXE, false, 40},
                                           GuestKind{"card_pal", STATE_CARD_PAL_GUEST_EXE, true, 34},
                                           GuestKind{"vblank_ntsc", STATE_VBLANK_GUEST_EXE, false, 60}),
                         [](const ::testing::TestParamInfo<GuestKind>& i) { return std::string(i.param.name); });

}  // namespace
