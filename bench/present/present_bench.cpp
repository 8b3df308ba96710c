// Guest frames per second and pictures presented per second of the shipped
// program playing a 3D disc game (the renderer-independence test's scene) in
// a window, under the software renderer and OpenGL at internal scale 1 and 4,
// OpenGL with and without its render and present threads. The guest should
// keep the console's pace (59.94 frames/s) whatever the renderer; a slow
// rasteriser shows in fewer presented pictures, not in a slower guest.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/present/bench_present [seconds] [name filter]
//
// Under Xvfb OpenGL is Mesa's llvmpipe. The figures are the program's own
// once-a-second readout (PSX_FPS_TELEMETRY), averaged after a warm-up.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "install_tree.h"
#include "platform/child_process.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

std::vector<uint8_t> read_bytes(const char* p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Config {
    const char* name;
    const char* renderer;
    const char* resolution;
    bool threads;
};

struct Figures {
    double guest = 0, presented = 0;
    int samples = 0;
};

Figures measure(const Config& c, int seconds) {
    InstallTree t(PROGRAM_PAL);
    write_bytes(t.dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
    write_bytes(t.dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
    install_disc_game(t, read_bytes(SCENE_GUEST_EXE));
    t.file("settings.toml", "[video]\nwindow_width = 960\n");
    const fs::path log = t.root.path / "log.txt";
    psx::SpawnOptions o;
    o.working_dir = t.work.string();
    o.stdin_null = true;
    o.capture_stderr = true;
    const std::string threads = c.threads ? "1" : "0";
    o.extra_env = {"XDG_STATE_HOME=" + (t.root.path / "state").string(), "SDL_AUDIODRIVER=dummy", "PSX_NO_LAUNCHER=1",
                   "RECOMP_UI_PICKER_ANSWER=", "PSX_FPS_TELEMETRY=1",
                   std::string("PSX_INTERNAL_RESOLUTION=") + c.resolution, "PSX_RENDER_THREAD=" + threads,
                   "PSX_PRESENT_THREAD=" + threads};
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    o.stdout_to_fd = fd;
    psx::ChildProcess child;
    std::string error;
    Figures f;
    const bool started = psx::spawn_process({t.program.string(), "--renderer", c.renderer}, o, child, &error);
    ::close(fd);
    if (!started) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return f;
    }
    // The readout's lines until enough were seen; the first few are the
    // BIOS and the boot.
    constexpr int kWarmup = 4;
    std::string pending;
    int line_no = 0;
    char buf[4096];
    while (f.samples < seconds) {
        const ssize_t n = ::read(child.stderr_fd, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, size_t(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
            const std::string line = pending.substr(0, nl);
            double game = 0, speed = 0, shown = 0;
            unsigned long long frames = 0;
            if (std::sscanf(line.c_str(), "[FPS] game: %lf fps (%lfx) | frames: %llu | presented: %lf fps", &game,
                            &speed, &frames, &shown) != 4)
                continue;
            if (++line_no <= kWarmup) continue;
            f.guest += game, f.presented += shown, ++f.samples;
        }
    }
    ::kill(child.pid, SIGTERM);
    int code = 0;
    if (!psx::wait_process(child, 20000, &code)) psx::kill_process_group(child);
    if (f.samples) f.guest /= f.samples, f.presented /= f.samples;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs a display: run under xvfb-run\n");
        return 1;
    }
    const Config configs[] = {
        {"software, scale 1", "software", "native", false},
        {"software, scale 4", "software", "960", false},
        {"OpenGL, scale 1, render+present threads", "opengl", "native", true},
        {"OpenGL, scale 1, no threads", "opengl", "native", false},
        {"OpenGL, scale 4, render+present threads", "opengl", "960", true},
        {"OpenGL, scale 4, no threads", "opengl", "960", false},
    };
    std::printf("%-42s %14s %18s\n", "configuration", "guest frames/s", "presented frames/s");
    const char* only = argc > 2 ? argv[2] : nullptr;
    for (const Config& c : configs) {
        if (only && !std::strstr(c.name, only)) continue;
        const Figures f = measure(c, seconds);
        std::printf("%-42s %14.1f %18.1f   (%d s)\n", c.name, f.guest, f.presented, f.samples);
        std::fflush(stdout);
    }
    return 0;
}
