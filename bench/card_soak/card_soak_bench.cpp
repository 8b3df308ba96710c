// Resident memory of the shipped game program over a long run of a game that
// saves its memory card every three seconds: ten minutes of game time (30,000
// PAL VBlanks, 200 saves) run fast-forwarded. Prints the resident set, whole
// (VmRSS) and its anonymous part (RssAnon: what the program itself writes;
// the file-backed rest is code and data the kernel may drop and fetch again),
// at the first save, at save 20 (game second 60) and at the last. The window
// measured is save 20 to the last: by save 20 the fixed rings that record
// from the start (the 3 MiB runtime event ring above all) are full and stay
// so; from there each save must cost nothing that stays.
// Headless runs are not paced to the display: the game runs as fast as the
// host can.
//
// With --debug-server the program also serves the debug protocol (on a free
// port), to measure what the server keeps while it listens.
//
//   build/bench/card_soak/bench_card_soak [game-seconds, 90 to 600] [--debug-server]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/disc/disc_fixtures.h"
#include "support/loopback_client.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSaveSeconds = 3;  // the guest saves every 150 PAL VBlanks
constexpr uint32_t kWindowFrom = 20;  // the save the measured window starts at

uint32_t word_at(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

bool write(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    return psx::atomic_write_file(p, data, nullptr);
}

struct Resident {
    long kib = 0, anon_kib = 0;  // VmRSS, RssAnon; 0 when unreadable
};

Resident resident(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    Resident r;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) r.kib = std::atol(line.c_str() + 6);
        if (line.rfind("RssAnon:", 0) == 0) r.anon_kib = std::atol(line.c_str() + 8);
    }
    return r;
}

// The save number the game last published: every frame of its block holds
// it (0 before the first save is on disk, where a blank card holds 0xFF).
uint32_t saves_on_disk(const fs::path& card) {
    std::string image;
    if (!psx::read_file(card, image) || image.size() < 0xC0 * 128) return 0;
    const uint8_t n = uint8_t(image[0x80 * 128]);
    return n == 0xFF ? 0 : n;
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t game_seconds = argc > 1 ? uint32_t(std::clamp(std::atoi(argv[1]), 90, 600)) : 600;
    const uint32_t end_saves = game_seconds / kSaveSeconds;
    std::string exe, rom, rom_pal;
    if (!psx::read_file(CARD_SOAK_GUEST_EXE, exe) || exe.size() < 2048 || !psx::read_file(ZAZERAZI_ROM, rom) ||
        !psx::read_file(ZAZERAZI_PAL_ROM, rom_pal)) {
        std::fprintf(stderr, "cannot read the guest or the BIOS images\n");
        return 1;
    }
    disc_test::TempDir root("bench_card_soak");
    const fs::path dir = root / "pkg", cards = root / "cards", state = root / "state", work = root / "work";
    fs::create_directories(work);
    fs::create_directories(cards);
    const fs::path program = dir / "Marrowgate_Recompiled";
    fs::create_directories(dir);
    fs::copy_file(GAME_PROGRAM, program);
    write(dir / "bios/zazerazi.bin", rom);
    write(dir / "bios/zazerazi_pal.bin", rom_pal);
    char keys[512];
    std::snprintf(keys, sizeof keys,
                  "[game]\nname = \"Marrowgate\"\nid = \"SLES-12345\"\nexe = \"SLES_123.45\"\n"
                  "load_address = \"0x%08X\"\nentry_pc = \"0x%08X\"\ntext_size = \"0x%X\"\n"
                  "stack_base = \"0x801FFFF0\"\ndiscs = [\"disc/game.iso\"]\n[recompiler]\nseeds = \"seeds.txt\"\n",
                  word_at(exe, 0x18), word_at(exe, 0x10), word_at(exe, 0x1C));
    write(dir / "game.toml", keys);
    const disc_test::Bytes iso = disc_test::build_iso(
        "MARROWGATE", {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\SLES_123.45;1\r\nTCB = 4\r\n")},
                       {"SLES_123.45", disc_test::Bytes(exe.begin(), exe.end())}},
        400);
    write(dir / "disc/game.iso", std::string(iso.begin(), iso.end()));

    psx::SpawnOptions o;
    o.working_dir = work.string();
    o.stdin_null = true;
    o.extra_env = {"XDG_STATE_HOME=" + state.string(), "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy",
                   "SDL_AUDIODRIVER=dummy"};
    const fs::path log = root / "log.txt";
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    o.stdout_to_fd = log_fd;
    psx::ChildProcess child;
    std::string error;
    std::vector<std::string> args = {program.string(), "--headless", "--memcard-dir", cards.string()};
    if (argc > 2 && std::string(argv[2]) == "--debug-server") {
        args.push_back("--debug-port");
        args.push_back(std::to_string(loopback::free_port()));
    }
    // A memory profiler's preload for finding what grows: "NAME=value NAME=value".
    if (const char* extra = std::getenv("CARD_SOAK_ENV"); extra && *extra) {
        for (std::string rest = extra; !rest.empty();) {
            const size_t sp = rest.find(' ');
            if (sp) o.extra_env.push_back(rest.substr(0, sp));
            rest = sp == std::string::npos ? "" : rest.substr(sp + 1);
        }
    }
    if (!psx::spawn_process(args, o, child, &error)) {
        std::fprintf(stderr, "cannot start the program: %s\n", error.c_str());
        return 1;
    }
    ::close(log_fd);
    auto fail = [&](const char* what) {
        psx::kill_process_group(child);
        std::string text;
        psx::read_file(log, text);
        std::fprintf(stderr, "%s\n--- program output ---\n%s\n", what, text.substr(text.size() > 4000 ? text.size() - 4000 : 0).c_str());
        return 1;
    };
    const fs::path card = cards / "card1.mcd";
    // The first save on disk: the program is up, the card loaded, the game running.
    uint32_t saves = 0;
    for (int i = 0; i < 1200 && (saves = saves_on_disk(card)) < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (saves < 1) return fail("the game did not save its card");
    const Resident first = resident(child.pid);
    const uint32_t first_saves = saves;
    Resident start;
    uint32_t start_saves = 0;
    const auto t0 = std::chrono::steady_clock::now();
    long peak_kib = 0;
    std::printf("game second   saves   resident MiB   anonymous MiB\n");
    uint32_t next_report = 0;
    // The card holds the save number in a byte: 200 saves fit.
    while (saves < end_saves) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (::kill(child.pid, 0) != 0) return fail("the program ended");
        saves = std::max(saves, saves_on_disk(card));
        const Resident now = resident(child.pid);
        if (!start_saves && saves >= kWindowFrom) start = now, start_saves = saves;
        if (start_saves) peak_kib = std::max(peak_kib, now.kib);
        if (saves >= next_report) {
            std::printf("%11u %7u %14.1f %15.1f\n", saves * kSaveSeconds, saves, now.kib / 1024.0,
                        now.anon_kib / 1024.0);
            std::fflush(stdout);
            next_report += 20;
        }
        if (std::chrono::steady_clock::now() - t0 > std::chrono::minutes(40)) return fail("the run took over 40 minutes");
    }
    const Resident end = resident(child.pid);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ::kill(child.pid, SIGTERM);
    int code = -1;
    if (!psx::wait_process(child, 20000, &code)) psx::kill_process_group(child);
    const uint32_t n = saves - start_saves;
    std::printf("%u game seconds in %.1f s host time; at the first save (save %u) resident %.1f MiB (anonymous %.1f "
                "MiB)\n", saves * kSaveSeconds, seconds, first_saves, first.kib / 1024.0, first.anon_kib / 1024.0);
    std::printf("measured from save %u (game second %u) to save %u (game second %u), %u card saves:\n", start_saves,
                start_saves * kSaveSeconds, saves, saves * kSaveSeconds, n);
    std::printf("resident at start: %.1f MiB (anonymous %.1f MiB), at end: %.1f MiB (anonymous %.1f MiB), peak %.1f "
                "MiB\n", start.kib / 1024.0, start.anon_kib / 1024.0, end.kib / 1024.0, end.anon_kib / 1024.0,
                peak_kib / 1024.0);
    std::printf("growth: %.1f MiB (anonymous %.1f MiB), %.1f KiB per save (anonymous %.1f)\n",
                (end.kib - start.kib) / 1024.0, (end.anon_kib - start.anon_kib) / 1024.0,
                n ? double(end.kib - start.kib) / n : 0.0, n ? double(end.anon_kib - start.anon_kib) / n : 0.0);
    return 0;
}
