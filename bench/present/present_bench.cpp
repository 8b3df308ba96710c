// Guest frames per second and pictures presented per second of the shipped
// program playing a 3D disc game (the renderer-independence test's scene) in
// a window at the default settings, under the software renderer and OpenGL
// at internal scale 1 and 4,
// OpenGL with and without its render and present threads. The guest should
// keep the console's pace (59.94 frames/s) whatever the renderer; a slow
// rasteriser shows in fewer presented pictures, not in a slower guest.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/present/bench_present [seconds] [name filter] [rounds] [program...]
//
// Under Xvfb OpenGL is Mesa's llvmpipe. The figures are the program's own
// once-a-second readout (PSX_FPS_TELEMETRY), averaged after a warm-up, and
// the CPU time per guest frame of the emulation thread (the program's main
// thread) and of the whole program over the same seconds: on a loaded
// machine a guest that gets less CPU runs slower, so a renderer shows its
// own cost in these. Beside its CPU the emulation thread's frame splits into
// the time it was ready to run but had no core ("ready") and the time it
// slept ("asleep": the frame pacer, or a wait on the renderer); the program's
// own readout splits its waits on the OpenGL renderer per guest frame into
// reading VRAM back for the guest ("read-back"), taking the context from the
// render thread ("borrow") and the render thread being frames behind
// ("behind"; 0 for a build without that readout). With [rounds]
// above 1 the configurations take turns, round after round, so that each sees
// the same load. Further arguments name other builds of the program (the one
// before a change, say): each configuration then runs with this build's
// program and each of those in turn, labelled [0], [1], ...
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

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
    // CPU milliseconds per guest frame: emulation thread, whole program.
    double emu_ms = 0, program_ms = 0;
    // Milliseconds per guest frame the emulation thread was ready but not
    // running (the machine's other work), and asleep (pacing, or waiting on
    // the renderer).
    double ready_ms = 0, asleep_ms = 0;
    // The program's own waits on the renderer, milliseconds per guest frame.
    double readback_ms = 0, borrow_ms = 0, behind_ms = 0;
};

struct ThreadTimes {
    uint64_t cpu_ns = 0, ready_ns = 0, wall_ns = 0;
};

// On-CPU and run-queue nanoseconds of one thread (schedstat), with the
// time they were read; the whole program's CPU (utime + stime in clock
// ticks).
ThreadTimes thread_times(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    ThreadTimes t;
    in >> t.cpu_ns >> t.ready_ns;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    t.wall_ns = uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
    return t;
}

uint64_t program_cpu_ns(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 13; ++i) rest >> field;  // state .. cmajflt
    rest >> utime >> stime;
    return (utime + stime) * 1000000000ull / uint64_t(sysconf(_SC_CLK_TCK));
}

Figures measure(const Config& c, int seconds, const char* program) {
    InstallTree t(program);
    write_bytes(t.dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
    write_bytes(t.dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
    install_disc_game(t, read_bytes(SCENE_GUEST_EXE));
    // The default settings: no settings file, no renderer asked for.
    const bool defaults = c.renderer == nullptr;
    if (!defaults) t.file("settings.toml", "[video]\nwindow_width = 960\n");
    const fs::path log = t.root.path / "log.txt";
    psx::SpawnOptions o;
    o.working_dir = t.work.string();
    o.stdin_null = true;
    o.capture_stderr = true;
    const std::string threads = c.threads ? "1" : "0";
    o.extra_env = {"XDG_STATE_HOME=" + (t.root.path / "state").string(), "SDL_AUDIODRIVER=dummy", "PSX_NO_LAUNCHER=1",
                   "RECOMP_UI_PICKER_ANSWER=", "PSX_FPS_TELEMETRY=1"};
    if (!defaults)
        o.extra_env.insert(o.extra_env.end(), {std::string("PSX_INTERNAL_RESOLUTION=") + c.resolution,
                                               "PSX_RENDER_THREAD=" + threads, "PSX_PRESENT_THREAD=" + threads});
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    o.stdout_to_fd = fd;
    psx::ChildProcess child;
    std::string error;
    Figures f;
    std::vector<std::string> args = {t.program.string()};
    if (!defaults) args.insert(args.end(), {"--renderer", c.renderer});
    const bool started = psx::spawn_process(args, o, child, &error);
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
    unsigned long long frames0 = 0, frames1 = 0;
    ThreadTimes emu0, emu1;
    uint64_t prog0 = 0, prog1 = 0;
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
            ++line_no;
            double readback = 0, borrow = 0, behind = 0;
            if (const char* w = std::strstr(line.c_str(), "renderer waits (ms/s): "))
                std::sscanf(w, "renderer waits (ms/s): read-back %lf, borrow %lf, behind %lf", &readback, &borrow,
                            &behind);
            if (line_no == kWarmup) frames0 = frames, emu0 = thread_times(child.pid), prog0 = program_cpu_ns(child.pid);
            if (line_no <= kWarmup) continue;
            f.guest += game, f.presented += shown, ++f.samples;
            if (game > 0) f.readback_ms += readback / game, f.borrow_ms += borrow / game, f.behind_ms += behind / game;
            frames1 = frames, emu1 = thread_times(child.pid), prog1 = program_cpu_ns(child.pid);
        }
    }
    ::kill(child.pid, SIGTERM);
    int code = 0;
    if (!psx::wait_process(child, 20000, &code)) psx::kill_process_group(child);
    if (f.samples) {
        f.guest /= f.samples, f.presented /= f.samples;
        f.readback_ms /= f.samples, f.borrow_ms /= f.samples, f.behind_ms /= f.samples;
    }
    if (frames1 > frames0) {
        const double n = double(frames1 - frames0);
        const double cpu = double(emu1.cpu_ns - emu0.cpu_ns), ready = double(emu1.ready_ns - emu0.ready_ns);
        f.emu_ms = cpu / 1e6 / n, f.program_ms = double(prog1 - prog0) / 1e6 / n;
        f.ready_ms = ready / 1e6 / n;
        f.asleep_ms = std::max(0.0, double(emu1.wall_ns - emu0.wall_ns) - cpu - ready) / 1e6 / n;
    }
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
        // What a player who changed nothing gets (the software renderer
        // where the only OpenGL is a software rasteriser).
        {"default settings", nullptr, "", false},
        {"software, scale 1", "software", "native", false},
        {"software, scale 4", "software", "960", false},
        {"OpenGL, scale 1, render+present threads", "opengl", "native", true},
        {"OpenGL, scale 1, no threads", "opengl", "native", false},
        {"OpenGL, scale 4, render+present threads", "opengl", "960", true},
        {"OpenGL, scale 4, no threads", "opengl", "960", false},
    };
    const char* only = argc > 2 && *argv[2] ? argv[2] : nullptr;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const size_t n = sizeof configs / sizeof configs[0];
    std::vector<const char*> programs = {PROGRAM_PAL};
    for (int i = 4; i < argc; ++i) programs.push_back(argv[i]);
    std::vector<Figures> sum(n * programs.size());
    auto line = [&](const char* config, size_t program, const Figures& f, const char* note) {
        char name[64];
        if (programs.size() > 1) std::snprintf(name, sizeof name, "[%zu] %s", program, config);
        else std::snprintf(name, sizeof name, "%s", config);
        std::printf("%-46s %8.1f %10.1f %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %12.2f   %s\n", name, f.guest,
                    f.presented, f.emu_ms, f.ready_ms, f.asleep_ms, f.readback_ms, f.borrow_ms, f.behind_ms,
                    f.program_ms, note);
        std::fflush(stdout);
    };
    std::printf("%-46s %8s %10s %10s %10s %10s %10s %10s %10s %12s\n", "configuration", "guest/s", "presented",
                "emu ms/fr", "ready", "asleep", "read-back", "borrow", "behind", "program ms/fr");
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < n; ++i) {
            if (only && !std::strstr(configs[i].name, only)) continue;
            for (size_t p = 0; p < programs.size(); ++p) {
                const Figures f = measure(configs[i], seconds, programs[p]);
                char note[32];
                std::snprintf(note, sizeof note, "(round %d, %d s)", r + 1, f.samples);
                line(configs[i].name, p, f, note);
                Figures& m = sum[i * programs.size() + p];
                m.guest += f.guest, m.presented += f.presented, m.emu_ms += f.emu_ms;
                m.ready_ms += f.ready_ms, m.asleep_ms += f.asleep_ms;
                m.readback_ms += f.readback_ms, m.borrow_ms += f.borrow_ms, m.behind_ms += f.behind_ms;
                m.program_ms += f.program_ms, ++m.samples;
            }
        }
    if (rounds > 1) {
        std::printf("mean of %d rounds:\n", rounds);
        for (size_t i = 0; i < n; ++i)
            for (size_t p = 0; p < programs.size(); ++p) {
                Figures& m = sum[i * programs.size() + p];
                if (!m.samples) continue;
                m.guest /= m.samples, m.presented /= m.samples, m.emu_ms /= m.samples, m.program_ms /= m.samples;
                m.ready_ms /= m.samples, m.asleep_ms /= m.samples;
                m.readback_ms /= m.samples, m.borrow_ms /= m.samples, m.behind_ms /= m.samples;
                line(configs[i].name, p, m, "");
            }
    }
    return 0;
}
