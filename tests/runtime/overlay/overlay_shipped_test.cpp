// The overlay cache of the shipped program, set up as the build lays it out:
// the program with the overlay toolchain and the BIOS beside it, and a game
// configuration that turns the cache on. A first run interprets the overlay
// the game loads and leaves its capture; a second compiles the capture into
// a shard with that toolchain and loads it; a third runs the overlay in the
// shard with the interpreter's results; a fourth, after a widescreen site
// was added to the configuration, takes no shard built without it. What the
// runs do is read through the program's debug server, as tools read it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <regex>
#include <thread>
#include <unistd.h>

#include "debug_request.h"
#include "overlay_disc.h"
#include "platform/child_process.h"
#include "program_runner.h"
#include "support/temp_dir.h"
#include "tests/support/loopback_client.h"

namespace {

namespace fs = std::filesystem;
using host_test::ask_debug_server;
using host_test::read_text;

// The shipped program's folder as the build left it.
const fs::path kBuilt = fs::path(HOST_PROGRAM_PAL).parent_path();

struct ShippedOverlayInstall {
    psx_test::TempDir root{"overlay_shipped"};
    fs::path dir = root.path / "pkg";
    fs::path state = root.path / "state";
    fs::path log = root.path / "log.txt";
    fs::path program = dir / "Marrowgate_Recompiled";
    fs::path disc;
    psx::ChildProcess child;

    ShippedOverlayInstall() {
        host_test::install_program(HOST_PROGRAM_PAL, program);
        fs::copy(kBuilt / "bios", dir / "bios", fs::copy_options::recursive);
        fs::copy(kBuilt / "overlay_toolchain", dir / "overlay_toolchain", fs::copy_options::recursive);
        fs::create_directories(dir / "disc");
        disc = overlay_test::write_disc(dir / "disc");
        host_test::write_text(dir / "game.toml", overlay_test::game_toml());
    }
    ~ShippedOverlayInstall() {
        if (child.pid > 0) psx::kill_process_group(child);
    }
    fs::path report_dir() const { return state / "Marrowgate_Recompiled"; }

    // Headless, with the debug server; the compiler is the system's (g++ on
    // the path), as on a player's machine.
    void start(const std::vector<std::string>& env) {
        psx::SpawnOptions o;
        o.working_dir = root.path.string();
        o.stdin_null = true;
        o.extra_env = {"XDG_STATE_HOME=" + state.string(), "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy",
                       "SDL_AUDIODRIVER=dummy", "RECOMP_UI_PICKER_ANSWER=cancel", "PSX_OVERLAY_CAPTURES=",
                       "PSX_OVERLAY_CAPTURE_ROOT=", "PSX_OVERLAY_AUTOCOMPILE_CMD=", "PSX_OVERLAY_BACKEND="};
        // A variable the test names takes the place of the cleared one.
        for (const std::string& v : env)
            std::erase_if(o.extra_env, [&](const std::string& e) { return e.substr(0, e.find('=')) == v.substr(0, v.find('=')); });
        o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        o.stdout_to_fd = fd;
        o.merge_stderr = true;
        std::error_code ec;
        fs::remove(report_dir() / "psx_debug_token.json", ec);
        std::string error;
        const bool ok = psx::spawn_process({program.string(), "--headless", "--disc", disc.string(), "--debug-port",
                                            std::to_string(loopback::free_port())},
                                           o, child, &error);
        ::close(fd);
        ASSERT_TRUE(ok) << error;
    }
    std::string ask(const std::string& body) const { return ask_debug_server(report_dir(), body); }
    // Asks until the reply holds what `until` looks for, for as long as the
    // program moves (a compile takes a while on a busy machine).
    std::string ask_until(const std::string& body, const std::regex& until) const {
        std::string reply;
        psx_test::wait_until(psx_test::Progress(child.pid).output(log), [&] {
            reply = ask(body);
            return std::regex_search(reply, until);
        }, std::chrono::milliseconds(100));
        return reply;
    }
    // The program's guest results (three words at 0x8000F000) once the
    // third is the "done" mark.
    std::string results() const {
        const std::string reply = ask_until(R"("cmd":"mem_words","id":2,"addr":"8000F000","count":3)",
                                            std::regex("0x0000600D\"\\]"));
        std::smatch m;
        return std::regex_search(reply, m, std::regex("\"words\":\\[([^\\]]*0x0000600D\")\\]")) ? m[1].str() : "";
    }
    // A player's stop: the program ends cleanly (and writes its captures).
    int stop() { return host_test::stop_program(child, 60000); }
};

uint64_t number(const std::string& reply, const std::string& key) {
    std::smatch m;
    return std::regex_search(reply, m, std::regex("\"" + key + "\":(\\d+)")) ? std::stoull(m[1]) : 0;
}

}  // namespace

TEST(OverlayShipped, TheBuiltToolchainCompilesAndRunsTheGamesOverlay) {
    ShippedOverlayInstall t;
    // 1: interpreted; the capture is written as the program ends.
    t.start({"PSX_OVERLAY_AUTOCOMPILE_OFF=1"});
    const std::string interpreted = t.results();
    ASSERT_FALSE(interpreted.empty()) << read_text(t.log);
    // The overlay start-up ended before the session committed its mods.
    const std::string timings = t.ask(R"("cmd":"host_launch_timings","id":3)");
    const size_t join = timings.find("\"stage\":\"overlay_join\""), commit = timings.find("\"stage\":\"runtime_commit\"");
    ASSERT_NE(join, std::string::npos) << timings;
    ASSERT_NE(commit, std::string::npos) << timings;
    EXPECT_LT(join, commit) << timings;
    EXPECT_EQ(number(t.ask(R"("cmd":"overlay_loader_status","id":4)"), "dispatch_native"), 0u);
    ASSERT_EQ(t.stop(), 0) << read_text(t.log);
    const std::string capture = read_text(t.dir / "overlay_captures.json");
    EXPECT_NE(capture.find("\"dispatch_entry_pcs\": [\"0x80100000\""), std::string::npos) << read_text(t.log);

    // 2: the capture goes to the autocompile, which uses the toolchain the
    // build put beside the program; the shard lands in the cache and loads.
    t.start({});
    const std::string loaded =
        t.ask_until(R"("cmd":"overlay_loader_status","id":5)", std::regex("\"loads\":[1-9]"));
    const std::string out2 = read_text(t.log);
    EXPECT_NE(out2.find("kestrune: gcc tier using bundled toolchain (" + (t.dir / "overlay_toolchain").string() + ")"),
              std::string::npos)
        << out2;
    ASSERT_GE(number(loaded, "loads"), 1u) << loaded << "\n" << out2;
    ASSERT_EQ(t.stop(), 0) << read_text(t.log);
    bool shard = false;
    for (const auto& e : fs::recursive_directory_iterator(t.dir / "cache"))
        shard = shard || e.path().extension() == ".so";
    EXPECT_TRUE(shard);

    // 3: the overlay runs in the shard; the results are the interpreter's.
    t.start({"PSX_OVERLAY_AUTOCOMPILE_OFF=1"});
    EXPECT_EQ(t.results(), interpreted) << read_text(t.log);
    const std::string status = t.ask(R"("cmd":"overlay_loader_status","id":6)");
    EXPECT_GE(number(status, "dispatch_native"), 50u) << status;
    EXPECT_EQ(t.stop(), 0) << read_text(t.log);

    // 4: a widescreen site added to game.toml: the shard was compiled
    // without it and is not taken; the overlay is interpreted again.
    host_test::write_text(t.dir / "game.toml",
                          overlay_test::game_toml() + "[widescreen.cull]\nslti_sites = [\"0x80100000\"]\n");
    t.start({"PSX_OVERLAY_AUTOCOMPILE_OFF=1"});
    EXPECT_EQ(t.results(), interpreted) << read_text(t.log);
    const std::string stale = t.ask(R"("cmd":"overlay_loader_status","id":7)");
    EXPECT_EQ(number(stale, "loads"), 0u) << stale;
    EXPECT_EQ(number(stale, "dispatch_native"), 0u) << stale;
    EXPECT_EQ(t.stop(), 0) << read_text(t.log);
}

namespace {

std::string text(const std::string& reply, const std::string& key) {
    std::smatch m;
    return std::regex_search(reply, m, std::regex("\"" + key + "\":\"([^\"]*)\"")) ? m[1].str() : "";
}

// Members of the reply and the numbers they must hold.
void expect_numbers(const std::string& reply, std::initializer_list<std::pair<const char*, uint64_t>> want) {
    for (const auto& [key, value] : want) EXPECT_EQ(number(reply, key), value) << key << " in " << reply;
}

}  // namespace

// The debug server's autocompile_status gives what holds the capture back as
// the autocapture holds it. The capture's history folder cannot be made (a
// file stands in its place): each snapshot write fails and waits for its
// retry. Once the file is gone the write succeeds, and the snapshot waits for
// an autocompile whose command cannot start, which refuses it time after time.
TEST(OverlayShipped, AutocompileStatusGivesTheCapturesWriteAndHandOver) {
    ShippedOverlayInstall t;
    const fs::path blocked = t.dir / "overlay_captures.json.d";
    host_test::write_text(blocked, "not a folder\n");
    t.start({"PSX_OVERLAY_AUTOCOMPILE_CMD=" + (t.root.path / "missing/compile").string()});
    ASSERT_FALSE(t.results().empty()) << read_text(t.log);
    const std::string status = R"("cmd":"autocompile_status","id":8)";
    const std::string failing = t.ask_until(status, std::regex("\"write_job_attempts\":([2-9]|[1-9][0-9])"));
    expect_numbers(failing, {{"autocapture_enabled", 1}, {"capture_active", 1}, {"write_job_pending", 1},
                             {"provider_pending", 0}, {"provider_attempts", 0}});
    EXPECT_GE(number(failing, "write_job_attempts"), 2u) << failing;
    const std::string gate = text(failing, "gate");
    EXPECT_TRUE(gate == "write-retry" || gate == "write-join") << failing;
    EXPECT_FALSE(fs::is_directory(blocked));

    fs::remove(blocked);
    const std::string refused = t.ask_until(status, std::regex("\"provider_attempts\":([2-9]|[1-9][0-9])"));
    expect_numbers(refused, {{"write_job_pending", 0}, {"write_job_attempts", 0}, {"write_state", 0},
                             {"provider_pending", 1}, {"triggers", 0}});
    EXPECT_GE(number(refused, "provider_attempts"), 2u) << refused;
    EXPECT_EQ(text(refused, "gate"), "provider-pending") << refused;
    bool written = false;
    for (const auto& e : fs::directory_iterator(blocked)) written = written || e.path().extension() == ".json";
    EXPECT_TRUE(written) << "the snapshot is in the history folder";
    EXPECT_EQ(t.stop(), 0) << read_text(t.log);
}

// Without an autocompile the autocapture is off, while the capture itself
// is active once the game's overlay came in: the reply tells the two apart.
TEST(OverlayShipped, AutocompileStatusTellsTheCaptureFromTheAutocapture) {
    ShippedOverlayInstall t;
    t.start({"PSX_OVERLAY_AUTOCOMPILE_OFF=1"});
    ASSERT_FALSE(t.results().empty()) << read_text(t.log);
    const std::string reply = t.ask(R"("cmd":"autocompile_status","id":9)");
    expect_numbers(reply, {{"autocapture_enabled", 0}, {"capture_active", 1}, {"write_job_pending", 0}});
    EXPECT_EQ(text(reply, "gate"), "disabled") << reply;
    EXPECT_EQ(t.stop(), 0) << read_text(t.log);
}
