// The shipped program booting, through our BIOS, a disc whose executable's
// entry is not its load address, with the game configuration in the form the
// program ships it (no entry_pc, the executable only on the disc) and no
// generated game code: the game starts at the entry the BIOS takes from the
// executable's header, so boot turbo ends there and every frame is presented
// after it, and mod patches of the boot executable land before its first
// instruction. What a player loses or what is ignored is said on screen.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <thread>
#include <unistd.h>

#include "debug_request.h"
#include "install_tree.h"
#include "menu_walk.h"
#include "psx_checksum.h"
#include "tests/support/loopback_client.h"
#include "tests/support/display.h"
#include "tests/support/x11_windows.h"
#include "tests/support/x_keys.h"
#include "tests/support/run_process.h"
#include "tests/support/x_server.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

uint32_t word_at(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The patch target: the first word of the text, at the load address.
constexpr uint32_t kLoad = 0x80010000u;

// The game's executable and any further files of its disc, and keys of
// game.toml's [runtime] table.
struct GameDisc {
    const char* exe_path = ENTRY_GUEST_EXE;
    std::vector<disc_test::IsoFile> files;
    std::string runtime_keys;
};

struct Game : InstallTree {
    fs::path state = root.path / "state";
    fs::path log = root.path / "log.txt";
    std::vector<uint8_t> exe;
    int port = loopback::free_port();
    psx::ChildProcess child;

    explicit Game(const std::string& renderer = "software", const std::string& video_keys = "", GameDisc disc = GameDisc{})
        : InstallTree(HOST_PROGRAM_PAL) {
        exe = read_bytes(disc.exe_path);
        write_bytes(dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
        write_bytes(dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
        // As the program ships its game.toml: no entry_pc, and the named
        // executable lies on the disc only.
        char keys[320];
        std::snprintf(keys, sizeof keys,
                      "[game]\nname = \"Marrowgate\"\nid = \"SLES-12345\"\nexe = \"SLES_123.45\"\n"
                      "load_address = \"0x%08X\"\ntext_size = \"0x%X\"\ndiscs = [\"disc/game.iso\"]\n"
                      "[recompiler]\nseeds = \"seeds.txt\"\n",
                      word_at(exe, 0x18), (word_at(exe, 0x1C) + 0xFFFu) & ~0xFFFu);
        file("game.toml", keys + (disc.runtime_keys.empty() ? "" : "[runtime]\n" + disc.runtime_keys));
        disc.files.insert(disc.files.begin(),
                          {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\SLES_123.45;1\r\nTCB = 4\r\n")},
                           {"SLES_123.45", exe}});
        write_bytes(dir / "disc/game.iso", disc_test::build_iso("MARROWGATE", disc.files, 400));
        // Default settings but for the renderer: the BIOS shell is skipped.
        file("settings.toml", "[video]\nrenderer = \"" + renderer + "\"\nwindow_width = 640\n" + video_keys);
    }
    ~Game() {
        if (child.pid > 0) psx::kill_process_group(child);
        if (read_only) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    }
    uint32_t entry() const { return word_at(exe, 0x10); }

    // The install as a player who cannot write it has it: root (as CI runs)
    // drops to "nobody", anyone else finds the tree read-only.
    bool read_only = false;
    // More of the program's environment, and what is taken out of it; the
    // launcher first (in a window); an X server of the case's own.
    std::vector<std::string> env, unset;
    bool launcher = false;
    std::unique_ptr<psx_test::XServer> own_display;
    void make_read_only() {
        read_only = true;
        fs::create_directories(state);
        for (const fs::path& p : {root.path, work, state}) fs::permissions(p, fs::perms::all, fs::perm_options::replace);
        const auto no_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        for (const auto& e : fs::recursive_directory_iterator(dir)) fs::permissions(e.path(), no_write, fs::perm_options::remove);
        fs::permissions(dir, no_write, fs::perm_options::remove);
    }

    void start(std::vector<std::string> args, bool display) {
        args.insert(args.begin(), {program.string(), "--debug-port", std::to_string(port)});
        if (read_only && ::geteuid() == 0)
            args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
        // The log holds both streams, in the order they were written.
        args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"});
        if (display) args.push_back(launcher ? "--launcher" : "--no-launcher");
        else args.push_back("--headless");
        psx::SpawnOptions o;
        o.working_dir = work.string();
        o.stdin_null = true;
        o.extra_env = {"XDG_STATE_HOME=" + state.string(), "HOME=" + state.string(), "SDL_AUDIODRIVER=dummy",
                       "PSX_NO_LAUNCHER=1"};
        if (std::find(unset.begin(), unset.end(), "RECOMP_UI_PICKER_ANSWER") == unset.end())
            o.extra_env.push_back("RECOMP_UI_PICKER_ANSWER=cancel");
        o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
        o.remove_env = unset;
        if (!display) o.extra_env.insert(o.extra_env.end(), {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy"});
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        o.stdout_to_fd = fd;
        std::string error;
        ASSERT_TRUE(psx::spawn_process(args, o, child, &error)) << error;
        ::close(fd);
    }
    std::string output() const { return read_text(log); }
    // Where the program keeps its reports (the debug server's token among
    // them): its state folder, or beside the program when that cannot be made.
    fs::path report_dir() const {
        const fs::path own = state / "Marrowgate_Recompiled";
        return fs::is_directory(own) || !fs::exists(own) ? own : dir;
    }
    std::string ask(const std::string& body) const {
        const std::string token_file = read_text(report_dir() / "psx_debug_token.json");
        std::smatch m;
        static const std::regex token_pattern("\"token\":\"([0-9a-f]+)\"");
        if (!std::regex_search(token_file, m, token_pattern)) return "";
        return loopback::ask(port, "{" + body + ",\"token\":\"" + m[1].str() + "\"}\n");
    }
    // One guest word through the debug server, -1 when it did not answer.
    int64_t guest_word(uint32_t address) const {
        return debug_guest_word([this](const std::string& body) { return ask(body); }, address);
    }
    // The program as the tests' waits watch it: its processes, its log
    // and the game's frame counter.
    psx_test::Progress progress() const {
        return psx_test::Progress(child.pid).output(log).frames([this] { return (long long)guest_word(0x80100000); });
    }
    // Waits for what the running program reports, for as long as it moves;
    // false when the program ended first, or hung.
    template <class F>
    bool wait_until(F done) const {
        return psx_test::wait_until(progress(), done, std::chrono::milliseconds(50));
    }
    int stop(int sig = SIGTERM) { return stop_program(child, int(psx_test::kPatience.count()), sig); }
};

// A file's SHA-256 in lower-case hexadecimal.
std::string sha256_of(const fs::path& file) {
    uint8_t digest[32];
    char hex[65] = "";
    if (psx_sha256_file(file.c_str(), digest) == 0) psx_sha256_hex(digest, hex);
    return hex;
}

// A text as a JSON string literal (quotes and backslashes escaped).
std::string json_quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

int64_t json_int(const std::string& reply, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(reply, m, std::regex("\"" + key + "\":(-?\\d+)"))) return -1;
    return std::stoll(m[1].str());
}

}  // namespace

// Boot turbo ends at the entry the BIOS takes from the header, and from
// then on every frame reaches the screen (one frame in thirty is presented
// while the turbo lasts), under the default settings (the BIOS shell
// skipped); with the BIOS intro played the game starts there as well.
TEST(GameEntry, BootTurboEndsAtTheEntryAndEveryFrameIsPresented) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    const struct {
        const char* renderer;
        bool shell_skipped;
    } cases[] = {{"software", true}, {"opengl", true}, {"software", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.renderer) + (c.shell_skipped ? "" : ", the BIOS intro played"));
        Game g(c.renderer, c.shell_skipped ? "" : "bios_hle = false\n");
        ASSERT_EQ(word_at(g.exe, 0x18), kLoad);
        ASSERT_NE(g.entry(), kLoad) << "the guest's entry is not its load address";
        g.start({}, true);
        std::string hle;
        ASSERT_TRUE(g.wait_until([&] {
            hle = g.ask(R"("cmd":"hle_dump","id":1)");
            return hle.find("\"boot_turbo_active\":0") != std::string::npos && g.guest_word(0x80100000) > 0;
        })) << hle << "\n" << g.output();
        EXPECT_NE(hle.find(c.shell_skipped ? "\"boot_skip\":1" : "\"boot_skip\":0"), std::string::npos) << hle;
        char entered[96];
        std::snprintf(entered, sizeof entered, "kestrune: the BIOS enters the boot executable at 0x%08X", g.entry());
        EXPECT_NE(g.output().find(entered), std::string::npos) << g.output();

        const int64_t turbo_before = json_int(g.ask(R"("cmd":"turbo_loads","id":3)"), "turbo_frames");
        const int64_t spans_from = json_int(g.ask(R"("cmd":"host_span_ring","id":4,"n":1)"), "total");
        const int64_t frames_from = g.guest_word(0x80100000);
        ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100000) >= frames_from + 120; })) << g.output();
        const std::string spans =
            g.ask(R"("cmd":"host_span_ring","id":5,"n":4096,"from":)" + std::to_string(spans_from));
        EXPECT_EQ(json_int(g.ask(R"("cmd":"turbo_loads","id":6)"), "turbo_frames"), turbo_before)
            << "no frame in turbo after the game started";
        EXPECT_NE(g.ask(R"("cmd":"turbo_loads","id":7)").find("\"game_started\":1"), std::string::npos);

        // The frames presented in the window: each at most once, and only a
        // few in a row left out (a slow present skips at most three after it,
        // a stale one at most three more, to keep the console's pace; the
        // turbo shows one frame in thirty).
        std::set<int64_t> presented;
        int64_t swaps = 0;
        const std::regex event("\\[\\d+,\"frame_present\",\\d+,\\d+,\\d+,\\d+,(\\d+)\\]");
        for (std::sregex_iterator it(spans.begin(), spans.end(), event), end; it != end; ++it) {
            presented.insert(std::stoll((*it)[1].str()));
            ++swaps;
        }
        ASSERT_GE(presented.size(), 30u) << spans.substr(0, 400);
        EXPECT_EQ(swaps, int64_t(presented.size())) << "a frame was presented twice";
        int64_t longest_gap = 0;
        for (auto it = presented.begin(); std::next(it) != presented.end(); ++it)
            longest_gap = std::max(longest_gap, *std::next(it) - *it - 1);
        EXPECT_LE(longest_gap, 8) << "frames left out in a row";
        EXPECT_EQ(g.stop(), 0) << g.output();
    }
}

// The timing rings a player's run leaves empty (so that they cost no
// resident memory) keep the running game's frames, GPU events and audio
// events once the debug server is up: it starts them as it starts.
TEST(GameEntry, TheDebugServerStartsTheTimingRings) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    Game g;
    g.start({}, true);
    ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100000) > 0; })) << g.output();
    const int64_t frames_from = g.guest_word(0x80100000);
    ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100000) >= frames_from + 60; })) << g.output();
    const std::string stamps = g.ask(R"("cmd":"frame_wall_ring","id":1,"n":8)");
    EXPECT_GE(json_int(stamps, "total"), 60) << stamps;
    EXPECT_TRUE(std::regex_search(stamps, std::regex("\"f\":\\[\\d+,"))) << "stamps listed: " << stamps;
    const std::string gpu = g.ask(R"("cmd":"gpu_timeline","id":2)");
    EXPECT_GE(json_int(gpu, "total"), 60) << gpu.substr(0, 400);
    EXPECT_NE(gpu.find("\"vblank\""), std::string::npos) << gpu.substr(0, 400);
    const std::string audio = g.ask(R"("cmd":"audio_events","id":3,"count":8)");
    EXPECT_GT(json_int(audio, "total"), 0) << audio;
    EXPECT_GT(json_int(audio, "count"), 0) << audio;
    EXPECT_EQ(g.stop(), 0) << g.output();
}

// A package's patch of the boot executable, legacy and feature form, with
// the game configuration as shipped: the bytes are in guest RAM before the
// game's first instruction reads them.
TEST(GameEntry, MainExePatchesApplyWithTheShippedConfiguration) {
    struct Case {
        const char* form;
        std::string manifest, state;
    };
    const std::string patch = "[[patch]]\n%starget = \"main_exe\"\naddress = 0x80010000\nexpected = \"11111111\"\n"
                              "replace = \"EFBEADDE\"\n";
    auto with = [&](const char* feature) {
        char text[256];
        std::snprintf(text, sizeof text, patch.c_str(), feature);
        return std::string(text);
    };
    const Case cases[] = {
        {"legacy", "format_version = 11\nid = \"word\"\nversion = \"1.0.0\"\nname = \"Word\"\n[[target]]\n"
                   "game_id = \"*\"\n" + with(""),
         "format_version = 2\n[[package]]\nid = \"word\"\nenabled = true\n"},
        {"feature", "format_version = 11\nid = \"word\"\nversion = \"1.0.0\"\nname = \"Word\"\n[[target]]\n"
                    "game_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n" +
                        with("feature = \"f\"\n"),
         "format_version = 2\n[[package]]\nid = \"word\"\n[[feature]]\npackage_id = \"word\"\nid = \"f\"\n"
         "enabled = true\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        Game g;
        ASSERT_EQ(word_at(g.exe, 0x800), 0x11111111u);
        g.file("mods/installed/word/1.0.0/manifest.toml", c.manifest);
        g.file("mods/state.toml", c.state);
        g.start({}, false);
        ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100000) > 0; })) << g.output();
        EXPECT_EQ(g.guest_word(kLoad), 0xDEADBEEF) << g.output();
        EXPECT_EQ(g.guest_word(0x80100004), 0xDEADBEEF) << "the patch landed before the game read it";
        EXPECT_NE(g.output().find("kestrune: applied mod plan "), std::string::npos) << g.output();
        EXPECT_EQ(g.stop(), 0) << g.output();
    }
}

// A read-only install with a mod switched on (its choice in the form a
// player wrote it, which the program would write back in its own form) says
// on screen that the mods folder cannot keep the choices and that the chosen
// mods run all the same, and starts: the mod's word is in guest RAM, from a
// patch of the boot executable, or from a derived disc (an xdelta patch of
// the whole image), which is then built in the state folder. SIGINT ends it
// cleanly, as in a writable install.
TEST(GameEntry, AReadOnlyInstallWithAModSaysWhatItCannotSaveAndPlays) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    for (const bool derived : {false, true}) {
        SCOPED_TRACE(derived ? "derived disc" : "boot executable patch");
        Game g;
        const std::string head = "format_version = 11\nid = \"word\"\nversion = \"1.0.0\"\nname = \"Word\"\n"
                                 "[[target]]\ngame_id = \"*\"\n";
        if (!derived) {
            g.file("mods/installed/word/1.0.0/manifest.toml",
                   head + "[[patch]]\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"11111111\"\n"
                          "replace = \"EFBEADDE\"\n");
        } else {
            // The image with the executable's first word changed, as a patch.
            std::vector<uint8_t> image = read_bytes(g.dir / "disc/game.iso");
            const auto at = std::search(image.begin(), image.end(), g.exe.begin(), g.exe.end());
            ASSERT_NE(at, image.end());
            const uint8_t word[4] = {0xEF, 0xBE, 0xAD, 0xDE};
            std::copy(word, word + 4, at + 0x800);
            const fs::path target = g.work / "target.iso", patch = g.dir / "mods/installed/word/1.0.0/d.vcdiff";
            write_bytes(target, image);
            fs::create_directories(patch.parent_path());
            std::string log;
            ASSERT_EQ(psx_test::run_process({"/usr/bin/xdelta3", "-e", "-f", "-s", (g.dir / "disc/game.iso").string(),
                                        target.string(), patch.string()},
                                       &log),
                      0)
                << log;
            g.file("mods/installed/word/1.0.0/manifest.toml",
                   head + "[[derived_disc]]\nkind = \"vcdiff\"\npatch = \"d.vcdiff\"\npatch_sha256 = \"" +
                       sha256_of(patch) + "\"\noutput_size = " + std::to_string(image.size()) +
                       "\noutput_sha256 = \"" + sha256_of(target) + "\"\n");
        }
        g.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"word\"\nenabled = true\n");
        const std::string state = read_text(g.dir / "mods/state.toml");
        g.make_read_only();
        g.start({}, true);
        const std::string notice =
            "Mod choices cannot be saved; the chosen mods run, changes are not kept. Folder: " + (g.dir / "mods").string();
        std::string reply;
        ASSERT_TRUE(g.wait_until([&] {
            reply = g.ask(R"("cmd":"host_osd_shot","id":8,"path":"osd.png")");
            return reply.find(json_quoted(notice)) != std::string::npos;
        })) << reply << "\n" << g.output();
        EXPECT_NE(g.output().find("kestrune: on screen: " + notice), std::string::npos) << g.output();
        ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100000) > 0; })) << g.output();
        EXPECT_EQ(g.guest_word(kLoad), 0xDEADBEEF) << "the mod runs\n" << g.output();
        if (derived) {
            EXPECT_NE(g.output().find("they go into " + (g.state / "Marrowgate_Recompiled" / "mod_cache").string()),
                      std::string::npos)
                << g.output();
        }
        EXPECT_EQ(g.stop(SIGINT), 0) << g.output();
        const std::string report = read_text(g.state / "Marrowgate_Recompiled" / "psx_last_run_report.json");
        EXPECT_NE(report.find("\"exit_origin\": \"signal_sigint\""), std::string::npos) << report.substr(0, 400);
        EXPECT_EQ(read_text(g.dir / "mods/state.toml"), state) << "the player's file is left as it is";
    }
}

// A disc remembered in settings.toml that was moved away since: the next
// start names it on screen and plays the game configuration's disc, and the
// remembered one stays in the file (a disc put back plays again).
TEST(GameEntry, ARememberedDiscThatIsGoneIsNamedAndTheConfiguredDiscPlays) {
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display ? "in a window" : "headless");
        if (display && !have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
        Game g;
        const fs::path gone = g.work / "moved away" / "my copy.iso";
        g.file("settings.toml", read_text(g.dir / "settings.toml") + "[disc]\npath = \"" + gone.string() + "\"\n");
        const std::string settings = read_text(g.dir / "settings.toml");
        g.start({}, display);
        const std::string notice = "Remembered disc not found; the game configuration's disc is used. Missing: " +
                                   gone.string() + ". Used: " + (g.dir / "disc/game.iso").string();
        std::string reply;
        if (display)
            ASSERT_TRUE(g.wait_until([&] {
                reply = g.ask(R"("cmd":"host_osd_shot","id":8,"path":"osd.png")");
                return reply.find(json_quoted(notice)) != std::string::npos;
            })) << reply << "\n" << g.output();
        // The game plays from the configured disc.
        ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100000) > 0; })) << g.output();
        EXPECT_NE(g.output().find("kestrune: on screen: " + notice), std::string::npos) << g.output();
        EXPECT_EQ(g.stop(), 0) << g.output();
        EXPECT_EQ(read_text(g.dir / "settings.toml"), settings);
    }
}

namespace {

// The ids of the program's own list of the notices that name a file or
// folder (--list-notices), asked once.
const std::vector<std::string>& listed_notices() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        psx_test::TempDir dir("notice_list");
        const RunResult r = run_program({HOST_PROGRAM_PAL, "--list-notices"}, dir.path);
        const std::regex id("\"id\":\"([^\"]+)\"");
        for (std::sregex_iterator it(r.output.begin(), r.output.end(), id), end; it != end; ++it)
            out.push_back((*it)[1].str());
        return out;
    }();
    return ids;
}

using Expected = std::vector<std::string>;
using Args = std::vector<std::string>;

// A way the player comes to be told what is lost or ignored.
struct NoticeCase {
    const char* what;
    std::vector<std::string> ids;  // the notices of the program's list it brings about
    // Lays the install out: the program's arguments and every notice the
    // player must be shown.
    std::function<void(Game&, Args&, Expected&)> make;
    const char* renderer = "software";
    bool plays = true;  // the game reaches its frames (else the start ends or holds before them)
    // More the player does while the game plays, with what it must show.
    std::function<void(Game&)> then = nullptr;
};

const std::string kModNotApplied = "Mod \"Bigger Maps\" (Wide Map) not applied: ";

const std::vector<NoticeCase>& notice_cases() {
    static const std::vector<NoticeCase> cases = [] {
        const std::string& mod = kModNotApplied;
        // A RAM patch outside the executable is told with the span it may use.
        const std::vector<uint8_t> exe = read_bytes(ENTRY_GUEST_EXE);
        char span[48];
        std::snprintf(span, sizeof span, "(0x%08X-0x%08X)", word_at(exe, 0x18), word_at(exe, 0x18) + word_at(exe, 0x1C) - 1);
        auto patched = [&](const std::string& patch, const std::string& notice) {
            return [=](Game& g, Args&, Expected& expected) {
                g.file("mods/installed/bad/1.0.0/manifest.toml",
                       "format_version = 11\nid = \"bad\"\nversion = \"1.0.0\"\nname = \"Bigger Maps\"\n[[target]]\n"
                       "game_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"Wide Map\"\ndefault_enabled = true\n"
                       "[[patch]]\nfeature = \"f\"\n" + patch + "replace = \"00000000\"\n");
                g.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"bad\"\n[[feature]]\n"
                                          "package_id = \"bad\"\nid = \"f\"\nenabled = true\n");
                expected.push_back(notice);
            };
        };
        auto cue = [](const std::string& sheet, const std::string& notice) {
            return [=](Game& g, Args& args, Expected& expected) {
                args = {"--disc", (g.dir / "disc" / "game.cue").string()};
                g.file("disc/game.cue", sheet);
                expected.push_back(notice);
            };
        };
        auto without_configured_disc = [](Game& g) {
            std::string toml = read_text(g.dir / "game.toml");
            const std::string line = "discs = [\"disc/game.iso\"]\n";
            toml.erase(toml.find(line), line.size());
            g.file("game.toml", toml);
        };
        return std::vector<NoticeCase>{
            {"expected bytes differ", {"mod_not_applied"},
             patched("target = \"main_exe\"\naddress = 0x80010000\nexpected = \"33333333\"\n", mod + "expected bytes differ")},
            {"address outside the executable", {"mod_not_applied"},
             patched("target = \"main_exe\"\naddress = 0x801C0000\nexpected = \"12345678\"\n",
                     mod + "address outside the game's executable " + span),
             "opengl"},
            // The volume id in the primary volume descriptor, which the BIOS
            // reads at boot.
            {"disc bytes differ", {"mod_not_applied"},
             patched("target = \"disc_user\"\noffset = " + std::to_string(16 * 2048 + 40) + "\nexpected = \"5A5A5A5A\"\n",
                     mod + "expected bytes differ")},
            // The cards and the mod choices go beside the program, which the
            // player cannot write; the BIOS named is not there.
            {"read-only install, missing --bios",
             {"memory_cards_unwritable", "bios_missing", "mod_choices_unsaved"},
             [](Game& g, Args& args, Expected& expected) {
                 const fs::path bios = g.dir / "bios" / "SCPH1001.BIN";
                 args = {"--bios", bios.string()};
                 g.file("mods/state.toml", "format_version = 1\n");  // an older file: written anew
                 expected.push_back("Memory cards 1 and 2 cannot be written; saves are lost. Folder: " + g.dir.string());
                 expected.push_back("The BIOS named was not found; another BIOS is used. Missing: " + bios.string());
                 expected.push_back("Mod choices cannot be saved; changes are not kept. Folder: " + (g.dir / "mods").string());
                 g.make_read_only();
             },
             "opengl"},
            // PLAY in the launcher of a read-only install: the choices hold for
            // this session.
            // The launcher says at once, in its game panel, that nothing chosen
            // in it is kept (its frame's text, written down before PLAY).
            {"read-only install, the launcher's PLAY", {"launcher_choices_unsaved", "launcher_folder_unwritable"},
             [](Game& g, Args&, Expected& expected) {
                 g.launcher = true;
                 // The script ends with a wait: a launcher whose script has ended is closed.
                 g.env = {"ZOV_SCRIPT=wait:3;size:1100x880;wait:5;texts:" + (g.state / "texts.txt").string() +
                          ";click:971,819;wait:5"};
                 expected.push_back("The launcher's choices cannot be saved (temporary write failed: Permission denied); "
                                    "they hold for this session only. File: " + (g.dir / "settings.toml").string());
                 g.make_read_only();
             },
             "software", true,
             [](Game& g) {
                 const std::string texts = read_text(g.state / "texts.txt");
                 EXPECT_NE(texts.find("Nothing chosen here is kept: the program's folder cannot be written (Permission "
                                      "denied). Folder: " + g.dir.string()),
                           std::string::npos)
                     << texts;
             }},
            // A launcher-window.ini the player made read-only: the
            // launcher's window says at once that its size is not kept.
            {"read-only launcher-window.ini, the launcher's PLAY", {"launcher_file_unwritable"},
             [](Game& g, Args&, Expected&) {
                 g.launcher = true;
                 g.file("launcher-window.ini", "logical_width=1100\nlogical_height=880\n");
                 fs::permissions(g.dir / "launcher-window.ini", fs::perms(0444), fs::perm_options::replace);
                 g.env = {"ZOV_SCRIPT=wait:3;size:1100x880;wait:5;texts:" + (g.work / "texts.txt").string() +
                          ";click:971,819;wait:5"};
             },
             "software", true,
             [](Game& g) {
                 const std::string texts = read_text(g.work / "texts.txt");
                 EXPECT_NE(texts.find("The launcher window's size cannot be kept for the next start (atomic replace "
                                      "failed: the file is read-only (mode 0444)). File: " +
                                      (g.dir / "launcher-window.ini").string()),
                           std::string::npos)
                     << texts;
             }},
            // A settings.toml the player made read-only: a video setting
            // changed while the game plays holds, and the screen says it is
            // not kept, with the file.
            {"read-only settings.toml, a video setting changed in the game", {"choice_unsaved"},
             [](Game& g, Args&, Expected&) {
                 fs::permissions(g.dir / "settings.toml", fs::perms(0444), fs::perm_options::replace);
             },
             "software", true,
             [](Game& g) {
                 const std::string reply = g.ask(R"("cmd":"video_set","id":9,"internal_resolution":2)");
                 EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
                 const std::string notice = "The video settings cannot be saved (atomic replace failed: the file is "
                                            "read-only (mode 0444)); it holds for this session only. File: " +
                                            (g.dir / "settings.toml").string();
                 std::string shown;
                 EXPECT_TRUE(g.wait_until([&] {
                     shown = g.ask(R"("cmd":"host_osd_shot","id":8,"path":"osd.png")");
                     return shown.find(json_quoted(notice)) != std::string::npos;
                 })) << shown << "\n" << g.output();
                 fs::permissions(g.dir / "settings.toml", fs::perms(0644), fs::perm_options::replace);
             }},
            // Its data track is there, its music cannot be mounted.
            {"cue sheet with a WAVE track", {"cue_sheet_fallback"},
             cue("FILE \"game.iso\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
                 "FILE \"music.wav\" WAVE\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n",
                 "The cue sheet's CD audio tracks are not played; the disc runs from its data file alone. Cue sheet: "
                 "game.cue. Data file: game.iso")},
            // An empty sheet beside the data file: the disc runs from that file,
            // and no music is said to be lost.
            {"cue sheet that names no file", {"cue_sheet_fallback"},
             cue("\n", "The cue sheet names no FILE (it is empty or not a cue sheet); the disc runs from the data file "
                       "beside it. Cue sheet: game.cue. Data file: game.iso")},
            // A card folder in a folder that is not there, a remembered disc
            // moved away (the configuration's disc plays), a key of the game
            // configuration's put in the settings.
            {"settings values it cannot use", {"setting_ignored", "memcard_dir_unused", "remembered_disc_replaced"},
             [](Game& g, Args&, Expected& expected) {
                 const fs::path nowhere = g.work / "no such folder" / "cards", gone = g.work / "moved away" / "my copy.iso";
                 g.file("settings.toml", read_text(g.dir / "settings.toml") + "fullscreen = 7\npost_shader = \"crt.pfx\"\n"
                                             "[netplay]\nplayer_name = \"" +
                                             std::string(5000, 'n') + "\"\n" + std::string(5000, 'k') +
                                             " = 1\n[controller]\np1_mode = \"psychic\"\n[memcard]\ndir = \"" +
                                             nowhere.string() + "\"\n[disc]\npath = \"" + gone.string() + "\"\n");
                 expected = {"settings.toml: [video] fullscreen = 7 is not a value this key takes; 0 (windowed) is used",
                             "settings.toml: [video] post_shader is not a setting of this file; ignored",
                             "settings.toml: [controller] p1_mode = \"psychic\" is not a value this key takes; analog is used",
                             "settings.toml: [netplay] player_name has a value longer than 4096 characters; ignored",
                             "settings.toml: [netplay] a key of 5000 characters (" + std::string(40, 'k') +
                                 "\xE2\x80\xA6) is too long; ignored",
                             "settings.toml: [memcard] dir is not used: the folder it is in does not exist; the cards and "
                             "save states stay in the usual folder. Folder: " + nowhere.string(),
                             "Remembered disc not found; the game configuration's disc is used. Missing: " + gone.string() +
                                 ". Used: " + (g.dir / "disc/game.iso").string()};
             }},
            // A slot to load at the start that is no slot: the game plays
            // from its start.
            {"a load slot that is none", {"load_slot_ignored"},
             [](Game& g, Args&, Expected& expected) {
                 g.env.push_back("PSX_LOAD_SLOT=12");
                 expected.push_back("PSX_LOAD_SLOT=12 ignored (expected 0..11)");
             }},
            // A box of the start no way can show (a display without the
            // font SDL's box draws with): the game's window tells it whole,
            // a notice for each paragraph, and the last is drawn uncut.
            {"a box no way can show", {"message_box_unshown"},
             [](Game& g, Args&, Expected& expected) {
                 g.own_display = std::make_unique<psx_test::XServer>(false, "1280x1024x24",
                                                                     std::vector<std::string>{"-fp", "built-ins"});
                 ASSERT_FALSE(g.own_display->display.empty()) << "Xvfb did not start";
                 g.env.push_back("DISPLAY=" + g.own_display->display);
                 g.unset = {"RECOMP_UI_PICKER_ANSWER", "PSX_FILE_DIALOG_ANSWER"};
                 g.file("settings.toml", "[video\nwindow_width = 640\n");
                 expected = {"Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it were "
                             "ignored this run (renderer, BIOS/disc paths, everything).",
                             "The broken file was preserved as: " + (g.dir / "settings.toml.bad").string(),
                             "Fix the syntax error and restore the file, or set your options again from the launcher "
                             "(a fresh settings.toml will be written)."};
             },
             "software", true,
             [](Game& g) {
                 std::string text;
                 EXPECT_TRUE(g.wait_until([&] {
                     static const std::regex drawn("\"text\":\"((?:[^\"\\\\]|\\\\.)*)\"");
                     const std::string reply = g.ask(R"("cmd":"host_osd_shot","id":9,"path":"osd.png")");
                     std::smatch m;
                     text = std::regex_search(reply, m, drawn) ? m[1].str() : "";
                     // Its lines as drawn, joined (a line breaks after a space or a slash).
                     for (size_t at; (at = text.find("\\u000A")) != std::string::npos;) text.erase(at, 6);
                     return text.find("a fresh settings.toml will be written).") != std::string::npos;
                 })) << text;
                 EXPECT_EQ(text.find("..."), std::string::npos) << text;
             }},
            // No disc to play: the start asks for one (and is given none).
            {"a remembered disc gone, none configured", {"remembered_disc_missing"},
             [&](Game& g, Args&, Expected& expected) {
                 const fs::path gone = g.work / "moved away" / "my copy.iso";
                 without_configured_disc(g);
                 g.file("settings.toml", read_text(g.dir / "settings.toml") + "[disc]\npath = \"" + gone.string() + "\"\n");
                 expected.push_back("Remembered disc not found. Missing: " + gone.string());
             },
             "software", false},
            {"the configuration's disc gone", {"config_disc_missing"},
             [](Game& g, Args&, Expected& expected) {
                 fs::remove(g.dir / "disc/game.iso");
                 expected.push_back("The game configuration's disc was not found. Missing: " + (g.dir / "disc/game.iso").string());
             },
             "software", false},
            // A file where the state folder goes: the log and the reports (the
            // debug server's token too) go beside the program.
            {"a state folder that cannot be made", {"state_folder_refused"},
             [](Game& g, Args&, Expected& expected) {
                 fs::create_directories(g.state);
                 write_text(g.state / "Marrowgate_Recompiled", "x");
                 expected.push_back("The state folder cannot be made (Not a directory); the log and reports are kept beside "
                                    "the program. Folder: " + (g.state / "Marrowgate_Recompiled").string() + ". Kept in: " +
                                    g.dir.string());
             }},
            {"a folder where the log goes", {"log_unavailable"},
             [](Game& g, Args&, Expected& expected) {
                 const fs::path log = g.state / "Marrowgate_Recompiled" / "Marrowgate_Recompiled.log";
                 fs::create_directories(log / "inside");
                 expected.push_back("Messages appear on the terminal only: no log could be made (Is a directory). File: " +
                                    log.string());
             }},
            // Nowhere for the log (nor for the debug server's token): the
            // notice is in the terminal's copy alone.
            {"no state folder and a read-only install", {"log_unavailable_anywhere"},
             [](Game& g, Args&, Expected& expected) {
                 fs::create_directories(g.state);
                 write_text(g.state / "Marrowgate_Recompiled", "x");
                 expected.push_back("Messages appear on the terminal only: no log could be made: the state folder cannot be "
                                    "made (Not a directory), and the program's folder takes none either (Permission "
                                    "denied). Folder: " + (g.state / "Marrowgate_Recompiled").string() + ". File: " +
                                    (g.dir / "Marrowgate_Recompiled.log").string());
                 g.make_read_only();
             },
             "software", false},
            // A save whose slot file cannot be written (a file stands where the
            // slots' folder was): the reply and the log say why, file last.
            {"a save that cannot be written", {"slot_not_written"}, [](Game&, Args&, Expected&) {}, "software", true,
             [](Game& g) {
                 const std::string first = g.ask(R"("cmd":"savestate","id":20,"op":"save","slot":0)");
                 ASSERT_NE(first.find("\"ok\":true"), std::string::npos) << first << "\n" << g.output();
                 fs::path saved;
                 for (const auto& e : fs::recursive_directory_iterator(g.dir))
                     if (e.path().filename().string().find("_slot00.pst") != std::string::npos) saved = e.path();
                 ASSERT_FALSE(saved.empty()) << g.output();
                 const fs::path folder = saved.parent_path(), aside = folder.string() + ".aside";
                 fs::rename(folder, aside);
                 write_text(folder, "x");
                 std::string name = saved.filename().string();
                 name.replace(name.find("_slot00"), 7, "_slot06");
                 const std::string notice = "the slot's file cannot be written (temporary write failed: Not a directory); "
                                            "the slot keeps its previous state. File: " + (folder / name).string();
                 EXPECT_EQ(g.ask(R"("cmd":"savestate","id":21,"op":"save","slot":6)"),
                           "{\"id\":21,\"ok\":false,\"error\":\"save of slot 6 failed: " + notice + "\"}\n");
                 fs::remove(folder);
                 fs::rename(aside, folder);
             }},
        };
    }();
    return cases;
}

class WhatAPlayerLoses : public testing::TestWithParam<size_t> {};

}  // namespace

// What a player loses or what is ignored is on screen (the OSD's record of
// the notices it drew, with the picture) and in the log: cards that cannot
// be written, a --bios not found, a package that did not apply (by package
// and feature name, with the reason), a cue sheet whose audio tracks cannot
// be mounted or that names no file, settings values that are not used as
// written, choices that cannot be kept, a disc that is gone, a state folder
// or a log that cannot be made, a save that cannot be written. (A cue sheet
// whose track files are missing is refused with a message box before the
// game starts.) Every notice of the program's list that names a file or
// folder is brought about by a row, and says its cause first and its paths
// last, each after its label. A start that ends before the game's first
// frame has its notices in the log.
TEST(WhatAPlayerLoses, EveryNoticeOfTheProgramsListHasItsCase) {
    std::set<std::string> brought;
    for (const NoticeCase& c : notice_cases()) brought.insert(c.ids.begin(), c.ids.end());
    ASSERT_FALSE(listed_notices().empty());
    for (const std::string& id : listed_notices()) EXPECT_TRUE(brought.count(id)) << "no row brings about " << id;
    for (const std::string& id : brought)
        EXPECT_NE(std::find(listed_notices().begin(), listed_notices().end(), id), listed_notices().end())
            << id << " is not in the program's list";
}

TEST_P(WhatAPlayerLoses, IsSaidOnScreenAndInTheLog) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    const NoticeCase& c = notice_cases()[GetParam()];
    Game g(c.renderer);
    Args args;
    Expected expected;
    c.make(g, args, expected);
    g.start(args, true);
    auto all_said = [&] {
        const std::string out = g.output();
        for (const std::string& e : expected)
            if (out.find("kestrune: on screen: " + e + "\n") == std::string::npos) return false;
        return true;
    };
    if (!c.plays) {
        // Said before the start ends (or waits for a disc it is not given).
        EXPECT_TRUE(g.wait_until(all_said)) << g.output();
        EXPECT_TRUE(all_said()) << g.output();
        if (::kill(g.child.pid, 0) == 0) g.stop();
        return;
    }
    // Captures go into the program's own state folder.
    std::string reply, last;
    auto all_shown = [&] {
        last = g.ask(R"("cmd":"host_osd_shot","id":8,"path":"osd.png")");
        if (last.find("\"ok\":true") != std::string::npos) reply = last;
        for (const std::string& e : expected)
            if (reply.find(json_quoted(e)) == std::string::npos) return false;
        return true;
    };
    ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100000) > 0 && all_shown(); }))
        << reply << "\n" << last << "\n" << g.output();
    std::error_code ec;
    EXPECT_GT(fs::file_size(g.report_dir() / "osd.png", ec), 0u) << "the OSD's picture was written: " << ec.message();
    EXPECT_TRUE(all_said()) << g.output();
    for (const std::string& e : expected) {
        // The log's own line of a package that did not apply says the
        // same, with where.
        if (e.rfind(kModNotApplied, 0) != 0) continue;
        EXPECT_NE(g.output().find("kestrune: " + e + " at "), std::string::npos) << e << "\n" << g.output();
    }
    if (c.then) c.then(g);
    EXPECT_EQ(g.stop(), 0) << g.output();
}

INSTANTIATE_TEST_SUITE_P(GameEntry, WhatAPlayerLoses, testing::Range<size_t>(0, notice_cases().size()),
                         [](const testing::TestParamInfo<size_t>& i) {
                             std::string n;
                             for (char ch : std::string(notice_cases()[i.param].what))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) n += ch;
                                 else if (!n.empty() && n.back() != '_') n += '_';
                             return n;
                         });

// While the save-state menu, the rewind browser or the in-game menu holds
// the game, the debug server keeps answering: the guest's frame counter
// stands still across its answers, the reply says what is open, and the game
// runs on once the menu is closed by its key.
TEST(GameEntry, TheDebugServerAnswersWhileAMenuHoldsTheGame) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    const struct {
        const char* what;
        const char *open, *close;
        const char* status;  // a request whose reply says the menu is open, with what it says
        const char* open_text;
    } cases[] = {
        {"save-state menu", "F7", "Escape", nullptr, nullptr},
        {"rewind browser", "F8", "F8", R"("cmd":"rewind_status","id":5)", "\"open\":true"},
        // The in-game menu of a game of two discs, held while it is open.
        {"in-game menu", "F10", "F10", R"("cmd":"menu_host","id":5)", "\"open\":1,\"paused\":1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game g;
        g.env = {"PSX_REWIND=1"};
        std::string toml = read_text(g.dir / "game.toml");
        const std::string one = "discs = [\"disc/game.iso\"]";
        toml.replace(toml.find(one), one.size(), "discs = [\"disc/game.iso\", \"disc/game2.iso\"]");
        g.file("game.toml", toml);
        fs::copy_file(g.dir / "disc/game.iso", g.dir / "disc/game2.iso");
        g.start({}, true);
        // A few frames in, so that rewind has its first snapshot.
        ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100000) > 90; })) << g.output();
        const std::string key = std::string(R"("cmd":"host_key","id":4,"name":")") + c.open + "\"";
        ASSERT_NE(g.ask(key).find("\"ok\":true"), std::string::npos) << g.output();
        // Held: the answers see the same frame while the program spends the
        // time of a dozen frames (an unanswered request ends the case at
        // once).
        long long held = -1;
        bool stood = false;
        // (A look that ends without the frame moving on is a hang, said:
        // no more looks.)
        long long before = -2;
        for (int tries = 0; tries < 20 && !stood && (tries == 0 || held >= 0) && held != before; ++tries) {
            before = held;
            stood = psx_test::stays(g.progress(), [&] { return (long long)g.guest_word(0x80100000); },
                                    std::chrono::milliseconds(300), &held);
        }
        ASSERT_GT(held, 0) << "the debug server answers while the " << c.what << " is open\n" << g.output();
        ASSERT_TRUE(stood) << "the game stands still\n" << g.output();
        if (c.status) {
            const std::string reply = g.ask(c.status);
            EXPECT_NE(reply.find(c.open_text), std::string::npos) << reply;
        }
        EXPECT_EQ(g.guest_word(0x80100000), held) << "the game still stands";
        const std::string shut = std::string(R"("cmd":"host_key","id":6,"name":")") + c.close + "\"";
        ASSERT_NE(g.ask(shut).find("\"ok\":true"), std::string::npos) << g.output();
        EXPECT_TRUE(g.wait_until([&] { return g.guest_word(0x80100000) > held; })) << "the game runs on\n" << g.output();
        EXPECT_EQ(g.stop(), 0) << g.output();
    }
}

// The game window's own list of its menus, strips and questions (the debug
// server's `menus`) says what this run offers as opening each one answers:
// at every step, one listed as offered opens when a tool opens it
// (`menu_open`), and one listed as not offered is refused with the reason
// the list gives. A game of one disc without rewind offers neither the
// in-game menu (nor its question), the rewind strip nor the disc menu; one
// of two discs with rewind offers the in-game menu and the strip, and its
// menu provider leaves no disc menu.
TEST(GameEntry, TheMenusListOffersWhatOpeningEachAnswers) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    struct Listed {
        std::string id, why;
        int offered = -2;
    };
    const auto listed = [](const std::string& reply) {
        std::vector<Listed> out;
        static const std::regex surface(
            R"re(\{"id":"([^"]*)","window":"game"[^{}]*"offered":(-?\d+),"why_not":"((?:[^"\\]|\\.)*)")re");
        for (auto it = std::sregex_iterator(reply.begin(), reply.end(), surface); it != std::sregex_iterator(); ++it)
            out.push_back({(*it)[1].str(), (*it)[3].str(), std::stoi((*it)[2].str())});
        return out;
    };
    const struct {
        const char* what;
        bool two_discs, rewind;
        std::set<std::string> not_offered;
    } runs[] = {
        {"one disc, no rewind", false, false, {"ingame_menu", "ingame_question", "rewind_strip", "disc_menu"}},
        {"two discs, rewind", true, true, {"disc_menu"}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        Game g;
        if (run.rewind) g.env = {"PSX_REWIND=1"};
        if (run.two_discs) {
            std::string toml = read_text(g.dir / "game.toml");
            const std::string one = "discs = [\"disc/game.iso\"]";
            toml.replace(toml.find(one), one.size(), "discs = [\"disc/game.iso\", \"disc/game2.iso\"]");
            g.file("game.toml", toml);
            fs::copy_file(g.dir / "disc/game.iso", g.dir / "disc/game2.iso");
        }
        g.start({}, true);
        // A few frames in, so that rewind has its first snapshot.
        ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100000) > 90; })) << g.output();
        const std::vector<Listed> first = listed(g.ask(R"("cmd":"menus","id":1)"));
        ASSERT_FALSE(first.empty()) << g.output();
        std::set<std::string> refused;
        for (const Listed& l : first) {
            EXPECT_NE(l.offered, -1) << l.id << ": the run's own list answers for every one of its surfaces";
            if (l.offered == 0) refused.insert(l.id);
        }
        EXPECT_EQ(refused, run.not_offered);
        // Each opened in the list's order, as the list stands just before.
        int id = 2;
        for (const Listed& in_first : first) {
            SCOPED_TRACE(in_first.id);
            Listed now;
            for (const Listed& l : listed(g.ask(R"("cmd":"menus","id":)" + std::to_string(id++))))
                if (l.id == in_first.id) now = l;
            ASSERT_NE(now.offered, -2) << "still listed";
            const std::string reply = g.ask(R"("cmd":"menu_open","id":)" + std::to_string(id++) + R"(,"menu":")" +
                                            in_first.id + "\"");
            if (now.offered == 1) {
                EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
            } else {
                EXPECT_NE(reply.find("\"ok\":false"), std::string::npos) << reply;
                EXPECT_FALSE(now.why.empty());
                EXPECT_NE(reply.find(now.why), std::string::npos) << reply;
            }
        }
        EXPECT_EQ(g.stop(), 0) << g.output();
    }
}

// The width and the size of a PNG file (0 when it is none).
std::pair<uint32_t, uintmax_t> png_width_and_size(const fs::path& png) {
    const std::vector<uint8_t> b = read_bytes(png);
    if (b.size() < 24 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return {0, 0};
    return {uint32_t(b[16]) << 24 | uint32_t(b[17]) << 16 | uint32_t(b[18]) << 8 | b[19], b.size()};
}

// "Return to launcher" as a player reaches it in a game of two discs (F10,
// System, the item pressed twice: keys from the X server), with the debug
// server listening: the game closes, the launcher's window is drawn again
// in the same process, and its
// PLAY starts the game again with the debug server answering anew; closing
// the launcher after the second return ends the program cleanly. The second
// session starts as the first did (OpenGL with the render thread), although
// the first changed its internal resolution live: the resolution the menu
// compares with is the new session's, and the render thread starts again.
TEST(GameEntry, ReturnToLauncherShowsTheLauncherAndPlayStartsTheGameAgain) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    Game g("opengl");
    std::string toml = read_text(g.dir / "game.toml");
    const std::string one = "discs = [\"disc/game.iso\"]";
    toml.replace(toml.find(one), one.size(), "discs = [\"disc/game.iso\", \"disc/game2.iso\"]");
    g.file("game.toml", toml);
    fs::copy_file(g.dir / "disc/game.iso", g.dir / "disc/game2.iso");
    const fs::path first = g.work / "first.png", again = g.work / "again.png";
    // PLAY at the bottom right of the launcher at 1100 x 880.
    const std::string play = "size:1100x880;wait:5;click:971,819;wait:5;";
    g.env = {"ZOV_SCRIPT=wait:3;size:1100x880;wait:5;shot:" + first.string() + ";" + play + "wait:3;size:1100x880;wait:5;shot:" +
                 again.string() + ";" + play,
             "PSX_RENDER_THREAD=1", "LIBGL_ALWAYS_SOFTWARE=1"};
    g.launcher = true;
    g.start({}, true);
    auto sessions = [&] {
        size_t n = 0;
        const std::string out = g.output();
        for (size_t at = out.find("executing from PC="); at != std::string::npos; at = out.find("executing from PC=", at + 1))
            ++n;
        return n;
    };
    // Each session runs (its debug server answers) and goes back to the
    // launcher through the menu; the second time the launcher, its script
    // done, is closed, which ends the program.
    // What a session starts with: the resolution the menu compares with (and
    // whether a live change failed), and the render thread's state.
    auto start_state = [&] {
        std::string video, thread;
        g.wait_until([&] {
            video = g.ask(R"("cmd":"video_info","id":11)");
            thread = g.ask(R"("cmd":"render_thread","id":12)");
            return json_int(thread, "active") == 1;
        });
        return "applied " + std::to_string(json_int(video, "applied_internal_resolution")) + "/" +
               std::to_string(json_int(video, "applied_supersample")) + " failed " +
               std::to_string(json_int(video, "live_failed")) + ", render thread " +
               std::to_string(json_int(thread, "active"));
    };
    std::string first_start;
    for (size_t session = 1; session <= 2; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        ASSERT_TRUE(g.wait_until([&] { return sessions() == session && g.guest_word(0x80100000) > 0; })) << g.output();
        const std::string start = start_state();
        if (session == 1) {
            first_start = start;
            EXPECT_EQ(start, "applied 0/1000 failed 0, render thread 1") << g.output();
            // The player raises the internal resolution from the menu.
            const std::string changed = g.ask(R"("cmd":"video_set","id":13,"internal_resolution":720)");
            EXPECT_EQ(json_int(changed, "applied_internal_resolution"), 720) << changed << "\n" << g.output();
        } else {
            EXPECT_EQ(start, first_start) << g.output();
        }
        // The player's keys, through the X server (XTEST) into the game
        // window, which has the keyboard focus: each is held, let go and
        // followed by the next once the program took it, with the server's
        // own time stamps (a press that came with its key's release, as
        // events sent to the window without them do, is taken for the key's
        // repeat).
        const unsigned long w = psx_test::shown_window_of(g.child.pid);
        ASSERT_NE(w, 0u) << g.output();
        EXPECT_EQ(walk_back_to_launcher(w, [&](const std::string& body) { return g.ask(body); }, g.progress()), "")
            << "the program did not take it\n"
            << g.output();
    }
    const int code = wait_program(g.child);
    ASSERT_NE(code, -2) << g.output();
    EXPECT_EQ(code, 0) << g.output();
    const std::string out = g.output();
    size_t returns = 0;
    for (size_t at = out.find("game session ended, back to the launcher"); at != std::string::npos;
         at = out.find("game session ended, back to the launcher", at + 1))
        ++returns;
    EXPECT_EQ(returns, 2u) << out;
    EXPECT_NE(out.find("kestrune: launcher closed; exiting."), std::string::npos) << out;
    EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
    for (const fs::path& shot : {first, again}) {
        const auto [width, bytes] = png_width_and_size(shot);
        EXPECT_EQ(width, 1100u) << shot;
        EXPECT_GT(bytes, 20000u) << shot << ": the launcher's screen, not an empty picture";
    }
}

// A disc the tray changes to (here through the debug server's disc choice)
// is the session's disc, and the next start's: settings.toml's [disc] table
// names it, the file's other settings kept.
TEST(GameEntry, AnInsertedDiscIsRememberedForTheNextStart) {
    Game g;
    std::string toml = read_text(g.dir / "game.toml");
    const std::string one = "discs = [\"disc/game.iso\"]";
    ASSERT_NE(toml.find(one), std::string::npos);
    toml.replace(toml.find(one), one.size(), "discs = [\"disc/game.iso\", \"disc/game2.iso\"]");
    g.file("game.toml", toml);
    fs::copy_file(g.dir / "disc/game.iso", g.dir / "disc/game2.iso");
    g.start({}, false);
    ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100000) > 0; })) << g.output();
    const std::string reply = g.ask(R"("cmd":"disc_select","id":3,"n":2)");
    EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    EXPECT_EQ(json_int(reply, "selected"), 2) << reply;
    std::string settings;
    ASSERT_TRUE(g.wait_until([&] {
        settings = read_text(g.dir / "settings.toml");
        return settings.find("selected = 2") != std::string::npos;
    })) << settings << "\n" << g.output();
    EXPECT_NE(settings.find("game2.iso"), std::string::npos) << settings;
    EXPECT_NE(settings.find("window_width = 640"), std::string::npos) << settings;
    EXPECT_EQ(g.stop(), 0) << g.output();
}

// What the game writes on the BIOS's serial console gets out (the port's
// transmitter is always ready) and is the guest's console output, which the
// debug server hands out.
TEST(GameEntry, TheGamesSerialConsoleLineIsConsoleOutput) {
    Game g;
    g.start({}, false);
    ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100000) > 0; })) << g.output();
    const std::string reply = g.ask(R"("cmd":"guest_tty_dump","id":3)");
    std::string expected_hex;
    for (unsigned char c : std::string("serial console up\n")) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", c);
        expected_hex += h;
    }
    EXPECT_NE(reply.find(expected_hex), std::string::npos) << reply;
    EXPECT_EQ(g.stop(), 0) << g.output();
}

// A watchpoint set through the debug server fires when the guest changes the
// watched byte: the run says so and sets the capture mark, which stops the
// recorder rings at that frame. A byte nothing writes (the BIOS ROM's first)
// sets nothing; after a release the next change marks again, and once the
// watch is removed nothing does.
TEST(GameEntry, AWatchedByteThatChangesSetsTheCaptureMark) {
    Game g;
    g.start({}, false);
    ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100000) > 0; })) << g.output();
    auto status = [&] { return g.ask(R"("cmd":"capture_mark","id":9)"); };
    auto frames_pass = [&](int64_t n) {
        const int64_t from = g.guest_word(0x80100000);
        return g.wait_until([&] { return g.guest_word(0x80100000) >= from + n; });
    };

    EXPECT_NE(g.ask(R"("cmd":"watch","id":1,"addr":"BFC00000")").find(R"("slot":0)"), std::string::npos);
    ASSERT_TRUE(frames_pass(30)) << g.output();
    std::string s = status();
    EXPECT_EQ(json_int(s, "frozen"), 0) << s;
    EXPECT_EQ(json_int(s, "count"), 0) << s;

    // The frame counter's low byte changes every frame.
    const int64_t frame_before = json_int(s, "frame");
    EXPECT_NE(g.ask(R"("cmd":"watch","id":2,"addr":"80100000")").find(R"("slot":1)"), std::string::npos);
    ASSERT_TRUE(g.wait_until([&] { return json_int(s = status(), "frozen") == 1; })) << s << "\n" << g.output();
    EXPECT_EQ(json_int(s, "count"), 1) << s;
    EXPECT_GE(json_int(s, "mark_frame"), frame_before) << s;
    EXPECT_NE(g.output().find("kestrune: watchpoint 1 at 0x80100000 changed 0x"), std::string::npos) << g.output();
    EXPECT_EQ(g.output().find("kestrune: watchpoint 0 "), std::string::npos) << g.output();

    EXPECT_EQ(json_int(g.ask(R"("cmd":"capture_mark","id":3,"op":"release")"), "frozen"), 0);
    ASSERT_TRUE(g.wait_until([&] { return json_int(s = status(), "count") == 2; })) << s << "\n" << g.output();
    EXPECT_EQ(json_int(s, "frozen"), 1) << s;

    EXPECT_NE(g.ask(R"("cmd":"unwatch","id":4,"addr":"80100000")").find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(json_int(g.ask(R"("cmd":"capture_mark","id":5,"op":"release")"), "frozen"), 0);
    ASSERT_TRUE(frames_pass(30)) << g.output();
    s = status();
    EXPECT_EQ(json_int(s, "frozen"), 0) << s;
    EXPECT_EQ(json_int(s, "count"), 2) << s;
    EXPECT_EQ(g.stop(), 0) << g.output();
}

// The load speed a player chose applies once the game's own code runs: the
// BIOS boot reads at the drive's real speed, the game's own reads at the
// chosen one (the drive's read bursts, newest first, carry the divisor).
TEST(GameEntry, TheChosenLoadSpeedAppliesToTheGamesOwnReads) {
    disc_test::Bytes data(64 * 1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    const struct {
        const char* speed;
        int divisor;
    } cases[] = {{"2x", 2}, {"4x", 4}, {nullptr, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed ? c.speed : "real speed");
        GameDisc disc;
        disc.exe_path = DISC_READ_GUEST_EXE;
        disc.files = {{"DATA.BIN", data}};
        if (c.speed) disc.runtime_keys = std::string("disc_speed = \"") + c.speed + "\"\n";
        Game g("software", "", disc);
        g.start({}, false);
        ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100008) == 1; })) << g.output();
        EXPECT_EQ(g.guest_word(0x80100004), int64_t(data.size())) << "the game read its file whole";
        const std::string bursts = g.ask(R"("cmd":"cdrom_bursts","id":1,"count":128)");
        std::vector<int> divisors;
        const std::regex divisor("\"divisor\":(\\d+)");
        for (std::sregex_iterator it(bursts.begin(), bursts.end(), divisor), end; it != end; ++it)
            divisors.push_back(std::stoi((*it)[1].str()));
        ASSERT_GE(divisors.size(), 2u) << bursts;
        EXPECT_EQ(divisors.front(), c.divisor) << "the game's read\n" << bursts;
        EXPECT_EQ(divisors.back(), 1) << "the boot's reads\n" << bursts;
        EXPECT_EQ(g.stop(), 0) << g.output();
    }
}

namespace {

// A guest cycle scale a player sets, and how.
struct ScaleCase {
    const char* what;
    const char* timing;  // the game configuration's [timing] table
    const char* env;
    unsigned scale;
    const char* video;  // the settings' [video] keys
};

const ScaleCase kScaleCases[] = {
    {"configured 4", "guest_cycle_scale = 4\n", nullptr, 4, ""},
    {"configured 64", "guest_cycle_scale = 64\n", nullptr, 64, ""},
    {"16 from the environment over the configuration's 1", "guest_cycle_scale = 1\n", "PSX_GUEST_CYCLE_SCALE=16", 16,
     ""},
    // The shell's disc probe finds the disc as well.
    {"configured 4 with the BIOS intro played", "guest_cycle_scale = 4\n", nullptr, 4, "bios_hle = false\n"},
};

class GuestCycleScale : public testing::TestWithParam<size_t> {};

}  // namespace

// A guest CPU run faster than the console's (the guest cycle scale, from
// the game configuration or the environment, up to its greatest) still
// boots the game, with the BIOS intro skipped (as by default) or played:
// the BIOS waits for the drive in the drive's time, so its CD-ROM start
// takes the drive's answer, and the game reads its file whole through the
// BIOS.
TEST_P(GuestCycleScale, BootsTheGame) {
    const ScaleCase& c = kScaleCases[GetParam()];
    disc_test::Bytes data(16 * 1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 5);
    GameDisc disc;
    disc.exe_path = DISC_READ_GUEST_EXE;
    disc.files = {{"DATA.BIN", data}};
    Game g("software", c.video, disc);
    g.file("game.toml", read_text(g.dir / "game.toml") + "[timing]\n" + c.timing);
    if (c.env) g.env.push_back(c.env);
    g.start({}, false);
    ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100008) == 1; })) << g.output();
    EXPECT_EQ(g.guest_word(0x80100004), int64_t(data.size())) << "the game read its file whole";
    EXPECT_NE(g.output().find("[timing] guest_cycle_scale " + std::to_string(c.scale) + " "), std::string::npos)
        << g.output();
    EXPECT_EQ(g.stop(), 0) << g.output();
}

INSTANTIATE_TEST_SUITE_P(GameEntry, GuestCycleScale, testing::Range<size_t>(0, std::size(kScaleCases)),
                         [](const testing::TestParamInfo<size_t>& i) {
                             std::string n;
                             for (char ch : std::string(kScaleCases[i.param].what))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) n += ch;
                                 else if (!n.empty() && n.back() != '_') n += '_';
                             return n;
                         });

// A game that starts the BIOS's CD-ROM file system again itself (A(0x71))
// with root counter 0 as its own timing left it gets through: the start-up's
// waits for the drive count the console's time, which no counter setting
// stops (counter 0 reset at a target of 1) or stretches (counter 0 on the dot
// clock), so the start-up takes as many hblanks as with the counter free and
// the game then reads its file whole.
TEST(GameEntry, ACdRomStartUpGetsThroughWhateverTheGameLeftInCounter0) {
    struct Counter0 {
        const char* what;
        uint32_t mode, target;
    };
    const Counter0 cases[] = {
        {"free", 0, 0},
        {"reset at a target of 1", 0x0008, 1},
        {"on the dot clock", 0x0100, 0},
        {"on the dot clock, reset at a target of 1", 0x0108, 1},
    };
    disc_test::Bytes data(16 * 1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 3);
    int64_t free_hblanks = 0;
    for (const Counter0& c : cases) {
        SCOPED_TRACE(c.what);
        disc_test::Bytes counter0(8);
        for (int b = 0; b < 4; ++b) counter0[b] = uint8_t(c.mode >> (8 * b)), counter0[4 + b] = uint8_t(c.target >> (8 * b));
        GameDisc disc;
        disc.exe_path = CD_START_GUEST_EXE;
        disc.files = {{"CASE.BIN", counter0}, {"DATA.BIN", data}};
        Game g("software", "", disc);
        g.start({}, false);
        ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100008) == 1; })) << g.output();
        EXPECT_EQ(g.guest_word(0x8010000C), 1) << "A(0x71) read the volume";
        EXPECT_EQ(g.guest_word(0x80100004), int64_t(data.size())) << "the game read its file whole";
        const int64_t hblanks = g.guest_word(0x80100010);
        if (!c.mode) {
            free_hblanks = hblanks;
            // The settle alone is 15.5 ms, about 240 hblanks.
            EXPECT_GT(hblanks, 240) << "the start-up's waits";
        } else {
            EXPECT_NEAR(double(hblanks), double(free_hblanks), double(free_hblanks) * 0.03) << "hblanks taken";
        }
        EXPECT_EQ(g.stop(), 0) << g.output();
    }
}

// The shipped "Fast Loading" package switched on: the sound of the frames
// that run accelerated (the boot, the game's own read) is dropped, by the
// turbo-audio sink the package's acceleration switches on, and the log says
// what was selected. Without the package no sound is dropped.
TEST(GameEntry, FastLoadingDropsTheSoundOfTheAcceleratedLoad) {
    disc_test::Bytes data(64 * 1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "Fast Loading on" : "no package");
        GameDisc disc;
        disc.exe_path = DISC_READ_GUEST_EXE;
        disc.files = {{"DATA.BIN", data}};
        Game g("software", "", disc);
        if (on) {
            fs::create_directories(g.dir / "mods");
            fs::copy(fs::path(HOST_PROGRAM_PAL).parent_path() / "mods" / "bundled", g.dir / "mods" / "bundled",
                     fs::copy_options::recursive);
            g.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"psx.enhancement.fast-loading\"\n"
                                      "[[feature]]\npackage_id = \"psx.enhancement.fast-loading\"\nid = \"fast-loading\"\n"
                                      "enabled = true\n[feature.values]\nmultiplier = \"8\"\n");
        }
        g.start({}, false);
        ASSERT_TRUE(g.wait_until([&] { return g.guest_word(0x80100008) == 1; })) << g.output();
        const std::string sink = g.ask(R"("cmd":"turbo_audio_sink","id":1)");
        const std::string turbo = g.ask(R"("cmd":"turbo_loads","id":2)");
        EXPECT_EQ(json_int(sink, "enabled"), on ? 1 : 0) << sink;
        EXPECT_EQ(json_int(turbo, "enabled"), on ? 1 : 0) << turbo;
        if (on)
            EXPECT_GT(json_int(sink, "discarded_spu_frames"), 0) << sink;
        else
            EXPECT_EQ(json_int(sink, "discarded_spu_frames"), 0) << sink;
        EXPECT_EQ(g.output().find("kestrune: mod selected 8x load acceleration (0 release frames)") != std::string::npos,
                  on)
            << g.output();
        EXPECT_EQ(g.stop(), 0) << g.output();
    }
}
