// The shipped PAL program playing a small disc game through our BIOS, started
// with the switches a test hands it, and asked through its debug server what
// they did: the install, the run and the table of switch rows that compares
// runs with and without each switch.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "guest_rom.h"
#include "debug_request.h"
#include "install_tree.h"
#include "tests/support/loopback_client.h"

namespace host_test {

// The guest's words: frames, the probe vertex's SXY, the pad's ID byte, its
// buttons and the polls it answered.
constexpr uint32_t kSwitchFrames = 0x80100000u, kSwitchSxy = 0x80100004u, kSwitchPadId = 0x80100008u;

// How the program shows the game.
enum class SwitchMode {
    Headless,  // --headless, no display
    Software,  // a window under the X server, the software renderer
    OpenGL,    // a window, the OpenGL renderer (Mesa's rasteriser)
    Launcher,  // a window, the launcher first (its script closes it)
};

// What a run adds to the program's start: variables, options and keys of
// settings.toml and game.toml (each "table", "key = value").
struct SwitchSetup {
    std::vector<std::string> env;
    std::vector<std::string> unset;  // default variables the run goes without
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> settings, game;
    std::vector<std::pair<std::string, std::string>> files;  // beside the program: path, text
    bool debug_server = true;
    const char* program = HOST_PROGRAM_PAL;
    void add(const SwitchSetup& o) {
        debug_server = debug_server && o.debug_server;
        if (o.program != HOST_PROGRAM_PAL) program = o.program;
        files.insert(files.end(), o.files.begin(), o.files.end());
        env.insert(env.end(), o.env.begin(), o.env.end());
        unset.insert(unset.end(), o.unset.begin(), o.unset.end());
        args.insert(args.end(), o.args.begin(), o.args.end());
        settings.insert(settings.end(), o.settings.begin(), o.settings.end());
        game.insert(game.end(), o.game.begin(), o.game.end());
    }
};

inline uint32_t le_word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Tables of a TOML file from (table, "key = value") pairs, each table once;
// a later value of a key replaces an earlier one.
inline std::string toml_tables(const std::vector<std::pair<std::string, std::string>>& keys) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> body;
    auto key_of = [](const std::string& line) { return line.substr(0, line.find(' ')); };
    for (const auto& [table, line] : keys) {
        if (!body.count(table)) order.push_back(table);
        std::vector<std::string>& lines = body[table];
        std::erase_if(lines, [&](const std::string& l) { return key_of(l) == key_of(line); });
        lines.push_back(line);
    }
    std::string out;
    for (const std::string& t : order) {
        out += "[" + t + "]\n";
        for (const std::string& l : body[t]) out += l + "\n";
    }
    return out;
}

// The raw value of a key in a one-line JSON reply ("" when it is missing).
inline std::string json_value(const std::string& reply, const std::string& key) {
    const std::string at = "\"" + key + "\":";
    const size_t p = reply.find(at);
    if (p == std::string::npos) return "";
    size_t b = p + at.size(), e = b;
    if (b < reply.size() && reply[b] == '"') {
        e = reply.find('"', b + 1);
        return e == std::string::npos ? "" : reply.substr(b + 1, e - b - 1);
    }
    int depth = 0;
    for (; e < reply.size(); ++e) {
        const char c = reply[e];
        if (c == '[' || c == '{') ++depth;
        else if ((c == ']' || c == '}') && depth-- == 0) break;
        else if (c == ',' && depth == 0) break;
    }
    return reply.substr(b, e - b);
}

inline size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class SwitchRun {
public:
    InstallTree tree;
    std::filesystem::path state = tree.root.path / "state";
    std::filesystem::path log = tree.root.path / "log.txt";
    int port = loopback::free_port();
    psx::ChildProcess child;

    SwitchRun(SwitchMode mode, const SwitchSetup& setup) : tree(setup.program) {
        const std::vector<uint8_t> exe = read_bytes(SWITCH_GUEST_EXE);
        // The program with the window test hooks boots the guest from a ROM
        // made of it.
        const bool rom_boots_guest = std::string(setup.program) == SWITCH_PAD_PROGRAM;
        write_bytes(tree.dir / "bios/zazerazi.bin", rom_boots_guest ? rom_from_exe(SWITCH_GUEST_EXE) : read_bytes(ZAZERAZI_ROM));
        write_bytes(tree.dir / "bios/zazerazi_pal.bin",
                    rom_boots_guest ? rom_from_exe(SWITCH_GUEST_EXE) : read_bytes(ZAZERAZI_PAL_ROM));
        // As the program ships its game.toml: no entry_pc, the executable
        // on the disc only.
        char load[64];
        std::snprintf(load, sizeof load, "load_address = \"0x%08X\"", le_word(exe, 0x18));
        char size[64];
        std::snprintf(size, sizeof size, "text_size = \"0x%X\"", (le_word(exe, 0x1C) + 0xFFFu) & ~0xFFFu);
        std::vector<std::pair<std::string, std::string>> game = {
            {"game", "name = \"Marrowgate\""}, {"game", "id = \"SLES-12345\""}, {"game", "exe = \"SLES_123.45\""},
            {"game", load}, {"game", size}, {"game", "discs = [\"disc/game.iso\"]"},
            {"recompiler", "seeds = \"seeds.txt\""}};
        game.insert(game.end(), setup.game.begin(), setup.game.end());
        tree.file("game.toml", toml_tables(game));
        auto disc_of = [](const std::vector<uint8_t>& program) {
            return disc_test::build_iso("MARROWGATE",
                                        {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\SLES_123.45;1\r\nTCB = 4\r\n")},
                                         {"SLES_123.45", program}},
                                        400);
        };
        write_bytes(tree.dir / "disc/game.iso", disc_of(exe));
        // Another disc of the same game, with another program on it (the
        // game-entry guest: its second word is 0x11111111).
        write_bytes(tree.dir / "disc/other.iso", disc_of(read_bytes(ENTRY_GUEST_EXE)));
        std::vector<std::pair<std::string, std::string>> settings = {
            {"video", mode == SwitchMode::OpenGL ? "renderer = \"opengl\"" : "renderer = \"software\""},
            {"video", "window_width = 640"}};
        settings.insert(settings.end(), setup.settings.begin(), setup.settings.end());
        tree.file("settings.toml", toml_tables(settings));
        for (const auto& [path, text] : setup.files) tree.file(path, text);

        std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh", tree.program.string()};
        if (setup.debug_server) args.insert(args.end(), {"--debug-port", std::to_string(port)});
        if (mode == SwitchMode::Headless) args.push_back("--headless");
        if (mode == SwitchMode::Software || mode == SwitchMode::OpenGL) args.push_back("--no-launcher");
        args.insert(args.end(), setup.args.begin(), setup.args.end());
        psx::SpawnOptions o;
        o.working_dir = tree.work.string();
        o.stdin_null = true;
        std::vector<std::string> env = {"XDG_STATE_HOME=" + state.string(), "HOME=" + state.string(),
                                        "SDL_AUDIODRIVER=dummy", "PSX_NO_LAUNCHER=1", "RECOMP_UI_PICKER_ANSWER=cancel",
                                        "LIBGL_ALWAYS_SOFTWARE=1"};
        if (mode == SwitchMode::Headless) env.insert(env.end(), {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy"});
        if (mode == SwitchMode::Launcher) std::erase(env, std::string("PSX_NO_LAUNCHER=1"));
        for (const std::string& name : setup.unset)
            std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        env.insert(env.end(), setup.env.begin(), setup.env.end());
        o.extra_env = env;
        o.remove_env = setup.unset;
        o.remove_env.push_back("PSX_NO_LAUNCHER");
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        o.stdout_to_fd = fd;
        std::string error;
        started_ = psx::spawn_process(args, o, child, &error);
        ::close(fd);
        EXPECT_TRUE(started_) << error;
    }
    ~SwitchRun() {
        if (child.pid > 0) psx::kill_process_group(child);
    }
    SwitchRun(const SwitchRun&) = delete;
    SwitchRun& operator=(const SwitchRun&) = delete;

    std::string output() const { return read_text(log); }
    // The program's state folder: below XDG_STATE_HOME, or its own folder
    // when that is not set.
    std::filesystem::path state_folder() const {
        std::error_code ec;
        return std::filesystem::exists(state / "Marrowgate_Recompiled", ec) ? state / "Marrowgate_Recompiled" : tree.dir;
    }
    std::string ask(const std::string& body) const { return ask_debug_server(state_folder(), body); }
    // One guest word, -1 while the debug server does not answer.
    int64_t word(uint32_t address) const {
        return debug_guest_word([this](const std::string& body) { return ask(body); }, address);
    }
    // Whether the program still runs (one that ended is reaped here).
    bool running() const {
        return still_running(const_cast<psx::ChildProcess&>(child), &exit_code_);
    }
    // The program as the tests' waits watch it: its processes, its log and
    // the game's frame counter.
    psx_test::Progress progress() const {
        return psx_test::Progress(child.pid).output(log).frames([this] { return (long long)word(kSwitchFrames); });
    }
    // Waits for what the running program reports, for as long as it moves
    // (psx_test::wait_for); false when it ended or hung first. Given ms, a
    // look for what may not come: it ends once the game has played ms
    // worth of its frames (60 a second), or the program has spent ms of CPU
    // time where it counts none.
    template <class F>
    bool wait_until(F done, int ms = -1) const {
        if (child.pid <= 0) return done();
        psx_test::Patience p;
        p.every = std::chrono::milliseconds(50);
        if (ms >= 0) {
            p.look_frames = std::max(1LL, (long long)ms * 60 / 1000);
            p.look_cpu = std::chrono::milliseconds(std::max(ms, 1));
        }
        const psx_test::Waited w = psx_test::wait_for(progress(), [&] { return bool(done()); }, p);
        if (w.end == psx_test::Waited::Ended) running();  // reaped, its status kept
        return psx_test::said(w);
    }
    // An effect of a switch: the run that has the switch waits until it
    // comes (only a hang bounds it); the run without it looks for absent_ms
    // of the game, as nothing is coming there.
    bool switched = true;
    template <class F>
    bool wait_for_effect(F done, int absent_ms) const {
        return wait_until(done, switched ? -1 : absent_ms) || done();
    }
    // Until the game has counted n frames.
    bool frames(int64_t n) const {
        return wait_until([&] { return word(kSwitchFrames) >= n; });
    }
    // Until the program ends by itself: its exit status, -2 when it hung.
    int wait_exit(int ms = int(psx_test::kPatience.count())) { return child.pid > 0 ? wait_program(child, ms) : exit_code_; }
    int stop() { return child.pid > 0 ? stop_program(child) : exit_code_; }

private:
    bool started_ = false;
    mutable int exit_code_ = -1;
};

// One switch: what it adds to a run, and what the program shows of it. The
// probe runs while the game plays; a row's expectation for the run without
// the switch may be left empty, and one for the run with it too (the two
// must then differ).
struct SwitchRow {
    std::string doc;  // the switch as the docs name it
    SwitchSetup with;
    std::function<std::string(SwitchRun&)> probe;
    std::string without, with_value;
    int batch = 0;  // rows of one batch share their run (their probes read different things)
};

// The run without any of the rows' switches, then one run per batch with
// the batch's switches, each after the game has counted `frames` frames.
inline void compare_switch_rows(SwitchMode mode, const std::vector<SwitchRow>& rows, int frames = 30,
                                const SwitchSetup& common = {}) {
    std::vector<std::string> before(rows.size());
    {
        SwitchRun base(mode, common);
        base.switched = false;
        ASSERT_TRUE(base.frames(frames)) << base.output();
        for (size_t i = 0; i < rows.size(); ++i) before[i] = rows[i].probe(base);
        EXPECT_EQ(base.stop(), 0) << base.output();
    }
    std::map<int, std::vector<size_t>> batches;
    for (size_t i = 0; i < rows.size(); ++i) batches[rows[i].batch].push_back(i);
    for (const auto& [batch, members] : batches) {
        SwitchSetup setup = common;
        for (size_t i : members) setup.add(rows[i].with);
        SwitchRun run(mode, setup);
        ASSERT_TRUE(run.frames(frames)) << run.output();
        for (size_t i : members) {
            const SwitchRow& r = rows[i];
            SCOPED_TRACE(r.doc);
            const std::string after = r.probe(run);
            if (!r.without.empty()) EXPECT_EQ(before[i], r.without) << "without the switch";
            if (!r.with_value.empty()) {
                EXPECT_EQ(after, r.with_value) << run.output();
            } else {
                EXPECT_NE(after, before[i]) << run.output();
            }
        }
        EXPECT_EQ(run.stop(), 0) << run.output();
    }
}

// Probes of the rows.
inline std::function<std::string(SwitchRun&)> reply_value(const std::string& body, const std::string& key) {
    return [=](SwitchRun& r) { return json_value(r.ask(body), key); };
}
inline std::function<std::string(SwitchRun&)> said(const std::string& text) {
    return [=](SwitchRun& r) { return r.output().find(text) != std::string::npos ? "said" : "not said"; };
}

}  // namespace host_test
