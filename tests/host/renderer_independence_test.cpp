// The guest never depends on the renderer: the shipped program runs the same
// 3D game from its disc (GTE, ordering tables cleared and sent by DMA, VBlank
// waits, a VRAM read-back at each scene change) with the same pad input (the
// rollback self-check's seeded button mash) under the software renderer and
// OpenGL, at internal scale 1 and 4, with and without the render and present
// threads and with the debug server listening, and the state digests of
// every frame are the same in all of them.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <fcntl.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "debug_request.h"
#include "install_tree.h"
#include "platform/child_process.h"
#include "tests/support/loopback_client.h"
#include "tests/support/display.h"
#include "tests/support/patience.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

constexpr size_t kFrames = 420;

struct Config {
    const char* name;
    const char* renderer;
    const char* resolution;
    bool threads;
    bool debug_server;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("frame=", 0) == 0) out.push_back(l);
    return out;
}

// A line without the parts named: "av" holds the renderer's own VRAM copy.
std::string without(const std::string& line, const std::vector<std::string>& parts) {
    std::istringstream in(line);
    std::string out, field;
    while (in >> field) {
        bool drop = false;
        for (const std::string& p : parts) drop = drop || field.rfind(p + "=", 0) == 0;
        if (!drop) out += (out.empty() ? "" : " ") + field;
    }
    return out;
}

struct SceneRun {
    std::vector<std::string> frames;
    std::string log;
};

// The scene's install tree and the shipped program started on it with the
// configuration; its output goes to log. False when it did not start.
bool start_scene(const Config& c, const InstallTree& t, const fs::path& log, std::vector<std::string> env,
                 psx::ChildProcess& child, std::string* error) {
    write_bytes(t.dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
    write_bytes(t.dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
    install_disc_game(t, read_bytes(SCENE_GUEST_EXE));
    t.file("settings.toml", "[video]\nwindow_width = 640\n");
    std::vector<std::string> args = {t.program.string(), "--renderer", c.renderer};
    if (c.debug_server) {
        args.push_back("--debug-port");
        args.push_back(std::to_string(loopback::free_port()));
    }
    psx::SpawnOptions o;
    o.working_dir = t.work.string();
    o.stdin_null = true;
    const std::string threads = c.threads ? "1" : "0";
    o.extra_env = {"XDG_STATE_HOME=" + (t.root.path / "state").string(),
                   "SDL_AUDIODRIVER=dummy",
                   "PSX_NO_LAUNCHER=1",
                   "RECOMP_UI_PICKER_ANSWER=",
                   "PSX_FILE_DIALOG_ANSWER=",
                   std::string("PSX_INTERNAL_RESOLUTION=") + c.resolution,
                   "PSX_RENDER_THREAD=" + threads,
                   "PSX_PRESENT_THREAD=" + threads};
    o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    o.stdout_to_fd = fd;
    const bool started = psx::spawn_process(args, o, child, error);
    ::close(fd);
    return started;
}

void stop(psx::ChildProcess& child) { stop_program(child); }

// The first kFrames frames' digests of one run of the shipped program.
SceneRun run_scene(const Config& c) {
    InstallTree t(HOST_PROGRAM_PAL);
    const fs::path trace = t.root.path / "digests.txt";
    const fs::path log = t.root.path / "log.txt";
    psx::ChildProcess child;
    std::string error;
    SceneRun r;
    if (!start_scene(c, t, log,
                     {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_MASH=1", "PSX_RB_SELFCHECK_INTERVAL=1000000",
                      "PSX_RB_SELFCHECK_TRACE=" + trace.string()},
                     child, &error)) {
        r.log = error;
        return r;
    }
    // Until the trace has the frames (llvmpipe at scale 4 is slow), or the
    // program ended or hung.
    psx_test::wait_until(psx_test::Progress(child.pid).output(log),
                         [&] { return lines_of(read_text(trace)).size() >= kFrames; }, std::chrono::milliseconds(50));
    stop(child);
    r.frames = lines_of(read_text(trace));
    if (r.frames.size() > kFrames) r.frames.resize(kFrames);
    r.log = read_text(log);
    return r;
}

// One number of the render thread's report ("render_thread" command).
long long report_number(const std::string& reply, const std::string& key) {
    const size_t at = reply.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoll(reply.c_str() + at + key.size() + 3);
}

}  // namespace

TEST(RendererIndependence, SameDigestsEveryFrameUnderEveryRenderer) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    const Config configs[] = {
        {"software, scale 1", "software", "native", false, false},
        {"software, scale 4", "software", "960", false, false},
        {"software, debug server", "software", "native", false, true},
        {"OpenGL, scale 1, threads", "opengl", "native", true, false},
        {"OpenGL, scale 1, no threads", "opengl", "native", false, false},
        {"OpenGL, scale 4, threads", "opengl", "960", true, false},
        {"OpenGL, scale 4, no threads", "opengl", "960", false, false},
        {"OpenGL, scale 4, threads, debug server", "opengl", "960", true, true},
    };
    const SceneRun reference = run_scene(configs[0]);
    ASSERT_EQ(reference.frames.size(), kFrames) << reference.log;
    // The scene moves: the pad, the cubes and their triangles change RAM.
    EXPECT_NE(without(reference.frames[100], {"frame", "pad"}), without(reference.frames[101], {"frame", "pad"}));
    for (size_t k = 1; k < std::size(configs); ++k) {
        const Config& c = configs[k];
        const SceneRun run = run_scene(c);
        ASSERT_EQ(run.frames.size(), kFrames) << c.name << "\n" << run.log;
        // OpenGL keeps its VRAM copy on the GPU until the guest reads it.
        const bool gl = std::string(c.renderer) == "opengl";
        const std::vector<std::string> skip = gl ? std::vector<std::string>{"av"} : std::vector<std::string>{};
        for (size_t f = 0; f < kFrames; ++f)
            ASSERT_EQ(without(run.frames[f], skip), without(reference.frames[f], skip))
                << c.name << ": the guest first differs at this frame\n"
                << run.log.substr(0, 4000);
    }
}

// The render thread's report once it has produced `warmup` frames, and again
// `span` frames later (for as long as the program moves).
template <typename Ask>
void render_thread_reports(Ask& ask, long long warmup, long long span, std::string& first, std::string& last) {
    psx_test::wait_until([&] {
        first = ask(R"("cmd":"render_thread","id":1)");
        return report_number(first, "frames_produced") >= warmup;
    }, std::chrono::milliseconds(50));
    last = first;
    if (report_number(first, "frames_produced") < warmup) return;
    psx_test::wait_until([&] {
        last = ask(R"("cmd":"render_thread","id":2)");
        return report_number(last, "frames_produced") >= report_number(first, "frames_produced") + span;
    }, std::chrono::milliseconds(50));
}

// With the debug server listening, its frame tick keeps the displayed VRAM
// of every frame without holding the frame: the read-back runs in the render
// thread's turn, so the game thread borrows the renderer only where the
// guest itself reads VRAM (the scene's read-backs, every 30 frames), not
// every frame as it did (twice a frame, the whole VRAM).
TEST(RendererIndependence, TheDebugServersFrameTickDoesNotWaitForTheRenderer) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(HOST_PROGRAM_PAL);
    const fs::path log = t.root.path / "log.txt";
    psx::ChildProcess child;
    std::string error;
    ASSERT_TRUE(start_scene({"OpenGL, threads, debug server", "opengl", "native", true, true}, t, log, {}, child,
                            &error))
        << error;
    const fs::path state = t.root.path / "state" / "Marrowgate_Recompiled";
    auto ask = [&](const std::string& body) { return ask_debug_server(state, body); };
    // From a report once the game runs, until 240 frames later.
    std::string first, last;
    render_thread_reports(ask, 120, 240, first, last);
    ASSERT_GE(report_number(first, "frames_produced"), 120) << first << read_text(log);
    // The ring holds the pictures all the same: a recent frame's picture
    // comes back whole.
    const std::string frame_reply = ask(R"("cmd":"frame","id":3)");
    const long long now = report_number(frame_reply, "frame");
    const fs::path png = state / "ring.png";  // captures go below the report folder
    const std::string ring =
        ask(R"("cmd":"display_ring_get","id":4,"frame":)" + std::to_string(now - 8) + R"(,"path":"ring.png")");
    stop(child);
    EXPECT_NE(ring.find("\"ok\":true"), std::string::npos) << frame_reply << "\n" << ring;
    EXPECT_NE(ring.find("\"width\":320,\"height\":240"), std::string::npos) << ring;
    EXPECT_GT(fs::exists(png) ? fs::file_size(png) : 0, 100u);
    const long long frames = report_number(last, "frames_produced") - report_number(first, "frames_produced");
    const long long borrows = report_number(last, "acquires") - report_number(first, "acquires");
    ASSERT_GE(frames, 240) << last;
    EXPECT_LT(borrows, frames / 4) << "borrows " << borrows << " in " << frames << " frames\n" << last;
    EXPECT_NE(read_text(log).find("window closed (signal_sigterm)"), std::string::npos) << read_text(log);
    // An offline session: OpenGL owns VRAM (no dual raster), so the render
    // thread may run at all.
    EXPECT_NE(read_text(log).find("kestrune: GL GPU pipeline ready (internal scale 1x,"), std::string::npos)
        << read_text(log);
}

// A frame in which the guest reads VRAM back (the scene's read-backs, every
// 30 frames) takes the context from the render thread only for the read: the
// rest of that frame, its present included, goes back to the render thread,
// so the emulation thread does not draw and present it itself, waiting for
// the rasteriser. The read-back's own wait is counted.
TEST(RendererIndependence, AFrameThatReadsVramBackIsStillPresentedByTheRenderThread) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    for (const char* resolution : {"native", "960"}) {
        SCOPED_TRACE(resolution);
        InstallTree t(HOST_PROGRAM_PAL);
        const fs::path log = t.root.path / "log.txt";
        psx::ChildProcess child;
        std::string error;
        ASSERT_TRUE(start_scene({"OpenGL, threads, debug server", "opengl", resolution, true, true}, t, log, {}, child,
                                &error))
            << error;
        const fs::path state = t.root.path / "state" / "Marrowgate_Recompiled";
        auto ask = [&](const std::string& body) { return ask_debug_server(state, body); };
        std::string first, last;
        render_thread_reports(ask, 60, 180, first, last);
        ASSERT_GE(report_number(first, "frames_produced"), 60) << first << read_text(log);
        stop(child);
        const auto moved = [&](const char* key) { return report_number(last, key) - report_number(first, key); };
        ASSERT_GE(moved("frames_produced"), 180) << last;
        // Six read-backs or more, each a borrow of the context.
        EXPECT_GE(moved("acquires"), 6) << last;
        EXPECT_GE(moved("early_releases"), 6) << last;
        EXPECT_EQ(moved("presents_held"), 0) << "presents the emulation thread drew itself\n" << last;
        EXPECT_GE(moved("presents"), 170) << last;
        EXPECT_GT(std::atof(last.c_str() + last.find("\"readback_wait_ms\":") + 19), 0.0) << last;
    }
}

// With geometry correction on, the GPU's triangle set-up records every
// triangle of the scene in the PGXP triangle ring: the debug server's
// "pgxp_tri_ring" gives back the guest's own triangles (GP0 flat or shaded
// triangle commands sent from guest RAM by DMA) with their vertex words,
// and its store ring stamps each tracked store with the frame.
TEST(RendererIndependence, GeometryCorrectionRecordsTheScenesTriangles) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    InstallTree t(HOST_PROGRAM_PAL);
    const fs::path log = t.root.path / "log.txt";
    psx::ChildProcess child;
    std::string error;
    ASSERT_TRUE(start_scene({"software, debug server", "software", "native", false, true}, t, log,
                            {"PSX_GEOMETRY_CORRECTION=1"}, child, &error))
        << error;
    const fs::path state = t.root.path / "state" / "Marrowgate_Recompiled";
    auto ask = [&](const std::string& body) { return ask_debug_server(state, body); };
    std::string ring;
    psx_test::wait_until([&] {
        ring = ask(R"("cmd":"pgxp_tri_ring","id":1,"count":4)");
        return report_number(ring, "total") >= 100;
    }, std::chrono::milliseconds(50));
    // The stores of the projected positions carry the frame they fell in.
    const std::string stores = ask(R"("cmd":"pgxp_store_ring","id":2,"count":4)");
    stop(child);
    ASSERT_GE(report_number(ring, "total"), 100) << ring << read_text(log);
    ASSERT_GE(report_number(stores, "count"), 1) << stores;
    const std::regex zero_frame("\"f\":0,");
    EXPECT_FALSE(std::regex_search(stores, zero_frame)) << stores;
    EXPECT_EQ(report_number(ring, "count"), 4) << ring;
    // Each record names a triangle command and the guest RAM it came from.
    const std::regex record("\"a\":\"0x(80|00)[0-9A-F]{6}\",\"op\":\"0x(2|3)[0-9A-F]\"");
    EXPECT_EQ(std::distance(std::sregex_iterator(ring.begin(), ring.end(), record), std::sregex_iterator()), 4)
        << ring;
}


// The scene's two sprites are textured quads that form screen rectangles.
// With geometry or texture correction on, the one whose four corner words
// all carry the GTE's precise positions stays two triangles so that the
// correction reaches it, and the one with a corner the CPU wrote byte by
// byte is drawn as a rectangle: the debug server's geometry report counts
// one of each a frame. Without a correction nothing is probed and both are
// rectangles, over more frames than the corrected runs needed.
TEST(RendererIndependence, PreciseSpritesStayTrianglesUnderTheCorrections) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Case {
        const char* name;
        std::vector<std::string> env;
        bool counted;
    };
    const Case cases[] = {
        {"geometry correction", {"PSX_GEOMETRY_CORRECTION=1"}, true},
        {"texture correction", {"PSX_PERSPECTIVE_TEXTURING=1"}, true},
        {"no correction", {}, false},
    };
    long long counted_by = -1;  // the host frame by which a corrected run counted 100 of each
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTree t(HOST_PROGRAM_PAL);
        const fs::path log = t.root.path / "log.txt";
        psx::ChildProcess child;
        std::string error;
        ASSERT_TRUE(start_scene({"software, debug server", "software", "native", false, true}, t, log, c.env, child,
                                &error))
            << error;
        const fs::path state = t.root.path / "state" / "Marrowgate_Recompiled";
        auto ask = [&](const std::string& body) { return ask_debug_server(state, body); };
        auto frame = [&] { return report_number(ask(R"("cmd":"frame","id":1)"), "frame"); };
        std::string before, report;
        long long at = -1;
        psx_test::wait_until([&] {
            at = frame();
            report = ask(R"("cmd":"geom_correction","id":2)");
            if (c.counted ? report_number(report, "rect_partial") >= 100 : at >= counted_by + 60) return true;
            before = report;
            return false;
        }, std::chrono::milliseconds(50));
        // A second report a few frames on: the counts move together.
        const long long start = frame();
        std::string later;
        psx_test::wait_until([&] { return frame() >= start + 10; }, std::chrono::milliseconds(20));
        later = ask(R"("cmd":"geom_correction","id":3)");
        const long long end = frame();
        stop(child);
        const long long bypass = report_number(report, "rect_bypass"), partial = report_number(report, "rect_partial");
        if (c.counted) {
            ASSERT_GE(partial, 100) << report << read_text(log);
            counted_by = at;
            // One of each a frame: the two counts stay within a frame of each other.
            EXPECT_LE(std::llabs(bypass - partial), 1) << report;
            const long long moved = report_number(later, "rect_bypass") - bypass;
            EXPECT_GE(moved, 8) << later;
            EXPECT_LE(moved, end - at + 2) << later;
        } else {
            ASSERT_GE(at, counted_by + 60) << report << read_text(log);
            EXPECT_EQ(bypass, 0) << report;
            EXPECT_EQ(partial, 0) << report;
            EXPECT_EQ(report_number(later, "rect_bypass"), 0) << later;
        }
    }
}
