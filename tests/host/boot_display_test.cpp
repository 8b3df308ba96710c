// The display a game finds at its entry is the one the console's BIOS of
// its region leaves, whether the BIOS intro is played or skipped (the
// default fast boot): both shipped programs, a disc of their region, the
// GPU status word read by the game's first instruction.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

#include "install_tree.h"
#include "tests/support/loopback_client.h"
#include "tests/support/patience.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

struct Region {
    const char* program;
    const char* config;
    const char* serial;
    const char* boot_file;
    bool pal;
};

struct Boot : InstallTree {
    fs::path state = root.path / "state";
    fs::path log = root.path / "log.txt";
    int port = loopback::free_port();
    std::string name;
    psx::ChildProcess child;

    Boot(const Region& r, bool intro) : InstallTree(r.program, fs::path(r.program).filename().string()) {
        name = fs::path(r.program).filename().string();
        write_bytes(dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
        write_bytes(dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
        install_guest_disc(dir, read_bytes(GPUSTAT_GUEST_EXE), r.config, r.serial, r.boot_file);
        // The default settings skip the BIOS intro; bios_hle off plays it.
        file("settings.toml", std::string("[video]\nrenderer = \"software\"\n") + (intro ? "bios_hle = false\n" : ""));
    }
    ~Boot() {
        if (child.pid > 0) psx::kill_process_group(child);
    }
    void start() {
        psx::SpawnOptions o;
        o.working_dir = work.string();
        o.stdin_null = true;
        o.capture_stdout = false;
        o.extra_env = {"XDG_STATE_HOME=" + state.string(), "SDL_AUDIODRIVER=dummy", "DISPLAY=", "WAYLAND_DISPLAY=",
                       "SDL_VIDEODRIVER=dummy", "PSX_NO_LAUNCHER=1", "RECOMP_UI_PICKER_ANSWER=cancel"};
        std::string error;
        ASSERT_TRUE(psx::spawn_process({"/bin/sh", "-c", "exec \"$@\" >\"$0\" 2>&1", log.string(), program.string(),
                                        "--debug-port", std::to_string(port), "--headless"},
                                       o, child, &error))
            << error;
    }
    // One guest word through the debug server, -1 while it does not answer.
    int64_t guest_word(uint32_t address) const {
        const std::string token_file = read_text(state / name / "psx_debug_token.json");
        std::smatch m;
        static const std::regex token_pattern("\"token\":\"([0-9a-f]+)\"");
        if (!std::regex_search(token_file, m, token_pattern)) return -1;
        char body[160];
        std::snprintf(body, sizeof body, R"({"cmd":"mem_words","id":2,"addr":"%08X","count":1,"token":"%s"})", address,
                      m[1].str().c_str());
        const std::string reply = loopback::ask(port, std::string(body) + "\n");
        static const std::regex word_pattern("\"words\":\\[\"0x([0-9A-Fa-f]{8})\"\\]");
        if (!std::regex_search(reply, m, word_pattern)) return -1;
        return int64_t(std::stoul(m[1].str(), nullptr, 16));
    }
    // GPUSTAT as the game read it, or -1 when the game did not get there.
    int64_t gpustat_at_entry() {
        start();
        bool entered = false;
        psx_test::wait_until(
            [&] { return (entered = guest_word(0x80100000) == 0x600D) || ::kill(child.pid, 0) != 0; },
            std::chrono::milliseconds(50));
        return entered ? guest_word(0x80100004) : -1;
    }
    int stop() { return stop_program(child); }
};

// The status bits that follow the beam (the interlace field and the line
// being drawn) depend on when the game reads them, not on the boot.
constexpr uint32_t kBeam = 1u << 13 | 1u << 31;

}  // namespace

TEST(BootDisplay, FastBootAndTheIntroHandTheGameTheSameDisplay) {
    const Region regions[] = {{HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", true},
                              {HOST_PROGRAM_USA, "game_usa.toml", "SLUS-12345", "SLUS_123.45", false}};
    for (const Region& r : regions) {
        SCOPED_TRACE(r.serial);
        int64_t seen[2] = {-1, -1};
        for (int intro = 0; intro < 2; ++intro) {
            SCOPED_TRACE(intro ? "the BIOS intro played" : "fast boot");
            Boot b(r, intro != 0);
            seen[intro] = b.gpustat_at_entry();
            EXPECT_EQ(b.stop(), 0);
            ASSERT_GE(seen[intro], 0) << read_text(b.log);
        }
        char both[64];
        std::snprintf(both, sizeof both, "fast boot %08X, intro %08X", uint32_t(seen[0]), uint32_t(seen[1]));
        EXPECT_EQ(uint32_t(seen[0]) & ~kBeam, uint32_t(seen[1]) & ~kBeam) << both;
        // The region's video standard (bit 20), the display switched on (bit 23 clear).
        EXPECT_EQ((uint32_t(seen[0]) >> 20) & 1, r.pal ? 1u : 0u) << both;
        EXPECT_EQ((uint32_t(seen[0]) >> 23) & 1, 0u) << both;
    }
}
