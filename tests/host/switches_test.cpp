// Every switch a player or modder is told about, through the shipped program:
// the session switches that game.toml, settings.toml and the environment
// settle in that order, and each documented option, variable and key against
// a run without it. What a row reads is what the switch moves: the guest's
// own projection and pad in its RAM, the picture, the files the program
// writes, or the value the debug server answers for the frame body.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

#define STB_IMAGE_IMPLEMENTATION
#include "runtime/include/psx_game_module.h"
#include "switch_run.h"
#include "tests/support/display.h"
#include "tests/support/png_check.h"
#include "tests/support/x11_windows.h"

namespace fs = std::filesystem;
using namespace host_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The probe vertex's screen x (160 plus 100 units times the projection's
// plane over the depth of 1000).
std::string projected_x(SwitchRun& r) {
    const int64_t sxy = r.word(kSwitchSxy);
    return sxy < 0 ? "?" : std::to_string(int16_t(sxy & 0xFFFF));
}

// Whether the frame body samples input after its wait for the frame's time
// (low-latency input): the latency ring stamps both, frame by frame.
std::string input_after_wait(SwitchRun& r) {
    const std::string reply = r.ask(R"("cmd":"latency","id":7,"raw":1,"count":40)");
    int after = 0, before = 0;
    static const std::regex frame("\"input\":(-?[0-9.]+),\"paced\":(-?[0-9.]+)");
    for (std::sregex_iterator it(reply.begin(), reply.end(), frame), end; it != end; ++it) {
        const double input = std::stod((*it)[1]), paced = std::stod((*it)[2]);
        if (paced <= 0 || input <= 0) continue;
        ++(input >= paced ? after : before);
    }
    if (after + before < 10) return "too few paced frames";
    return after > 3 * before ? "after" : before > 3 * after ? "before" : "mixed";
}

std::string vsync_requested(SwitchRun& r) { return json_value(r.ask(R"("cmd":"display_timing","id":8)"), "vsync_requested"); }

// The game window's height at its width of 640: the display aspect shapes it.
std::string window_height(SwitchRun& r) { return json_value(r.ask(R"("cmd":"video_info","id":9)"), "window_h"); }

bool out_has(SwitchRun& r, const std::string& text) { return r.output().find(text) != std::string::npos; }

// The OpenGL presenter's blending: on or off, and its present rate.
std::string interpolation(SwitchRun& r) {
    const std::string reply = r.ask(R"("cmd":"gl_interp","id":10)");
    return json_value(reply, "enabled") + " at " + json_value(reply, "target_hz");
}

}  // namespace

// The session switches of the settings stage, each read through the running
// program: game.toml's value, settings.toml's over it, the environment's
// over both. Frame interpolation from either file is the mods' and is
// dropped with a word, its variable is not; the 60 FPS smoothing is the
// software present's and says so under OpenGL.
TEST(SessionSwitches, EachLayerWinsOverTheOneBefore) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    SwitchSetup game;
    game.game = {{"video", "fov_scale = 1.5"},        {"video", "aspect_ratio = \"16:9\""},
                 {"video", "low_latency_input = false"}, {"video", "vsync = \"off\""},
                 {"video", "frame_interpolation = true"}, {"video", "frame_interpolation_fps = 240"}};
    SwitchSetup settings = game;
    settings.settings = {{"video", "fov_scale = 2.0"},          {"video", "aspect_ratio = \"21:9\""},
                         {"video", "low_latency_input = true"}, {"video", "vsync = \"vrr\""},
                         {"video", "frame_interpolation = true"}};
    SwitchSetup env = settings;
    env.env = {"PSX_GTE_FOV_SCALE=4", "PSX_ASPECT_RATIO=4:3", "PSX_LOW_LATENCY_INPUT=0", "PSX_VSYNC=0",
               "PSX_SMOOTH_60FPS=1"};
    // The interpolating presenter keeps the cadence itself (the frame body
    // no longer waits): its own run.
    SwitchSetup blend = settings;
    blend.env = {"PSX_FRAME_INTERPOLATION=1", "PSX_FRAME_INTERPOLATION_FPS=120"};
    SwitchSetup display_rate = settings;
    display_rate.env = {"PSX_FRAME_INTERPOLATION=1", "PSX_FRAME_INTERPOLATION_FPS=60"};
    const char* kDropped = "kestrune: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value";
    const char* kNoSmoothing = "kestrune: PSX_SMOOTH_60FPS has no effect with the OpenGL renderer";
    const struct {
        const char* layers;
        const SwitchSetup& setup;
        const char *x, *height, *interp, *input, *vsync;
        bool smoothing_said;
    } cases[] = {
        {"game.toml", game, "226", "360", "0 at 0.000", "before", "0", false},
        {"settings.toml over game.toml", settings, "210", "274", "0 at 0.000", "after", "2", false},
        {"the environment over both", env, "185", "480", "0 at 0.000", "before", "0", true},
        {"frame interpolation from the environment", blend, "210", "274", "1 at 120.000", "", "2", false},
        // A rate below 90 is ignored: the display's (the settings' rate, 0).
        {"an interpolation rate it ignores", display_rate, "210", "274", "1 at display", "", "2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layers);
        SwitchRun run(SwitchMode::OpenGL, c.setup);
        ASSERT_TRUE(run.frames(40)) << run.output();
        if (run.output().find("OpenGL context created") == std::string::npos) GTEST_SKIP() << "no OpenGL here";
        EXPECT_EQ(projected_x(run), c.x);
        EXPECT_EQ(out_has(run, "kestrune: PSX_FRAME_INTERPOLATION_FPS=60 ignored"), &c.setup == &display_rate);
        std::string interp = interpolation(run);
        if (interp.rfind("1 at ", 0) == 0 && interp != "1 at 120.000" && interp != "1 at 60.000") interp = "1 at display";
        EXPECT_EQ(interp, c.interp);
        EXPECT_EQ(window_height(run), c.height);
        if (*c.input) {
            EXPECT_EQ(input_after_wait(run), c.input);
        }
        EXPECT_EQ(vsync_requested(run), c.vsync);
        const std::string out = run.output();
        // game.toml asks for it in every case: it is dropped every time.
        EXPECT_THAT(out, HasSubstr(kDropped));
        EXPECT_EQ(out.find(kNoSmoothing) != std::string::npos, c.smoothing_said) << out;
        EXPECT_EQ(run.stop(), 0) << out;
    }
}

namespace {

// "none" or "some" for a count in a reply.
std::function<std::string(SwitchRun&)> any_of(const std::string& body, const std::string& key) {
    return [=](SwitchRun& r) {
        const std::string v = json_value(r.ask(body), key);
        return v.empty() ? "?" : v == "0" ? "none" : "some";
    };
}

// The physical addresses the frame read recorder kept, each once.
std::string recorded_addresses(SwitchRun& r) {
    const std::string reply = r.ask(R"("cmd":"record_frame_dump","id":20,"count":64)");
    std::set<std::string> seen;
    static const std::regex addr("\"addr\":\"(0x[0-9A-F]+)\"");
    for (std::sregex_iterator it(reply.begin(), reply.end(), addr), end; it != end; ++it) seen.insert((*it)[1]);
    std::string out;
    for (const std::string& a : seen) out += (out.empty() ? "" : ",") + a;
    return out.empty() ? "none" : seen.size() > 1 ? "many" : out;
}

std::string overlay_switch(SwitchRun& r, const std::string& key) {
    const std::string reply = r.ask(R"("cmd":"overlay_loader_status","id":21)");
    return json_value(json_value(reply, "switches") + "}", key);
}
std::function<std::string(SwitchRun&)> overlay(const std::string& key) {
    return [=](SwitchRun& r) { return overlay_switch(r, key); };
}

SwitchSetup env(std::vector<std::string> vars) {
    SwitchSetup s;
    s.env = std::move(vars);
    return s;
}

}  // namespace

// The debug server's recorders and probes the variables arm when it starts,
// each against a run without them (headless).
TEST(DocumentedSwitches, DiagnosticsTheDebugServerArms) {
    const std::vector<SwitchRow> rows = {
        {"PSX_GCP_PERIOD", env({"PSX_GCP_PERIOD=0"}), reply_value(R"("cmd":"gcp_ring","id":1)", "period"), "4096", "0"},
        {"PSX_DEVTRACE", env({"PSX_DEVTRACE=1"}), any_of(R"("cmd":"devtrace_dump","id":2,"count":1)", "total"), "none",
         "some"},
        {"PSX_PARITY_TRACE", env({"PSX_PARITY_TRACE=1"}), reply_value(R"("cmd":"parity_ctl","id":3)", "armed"), "0", "1"},
        {"PSX_PARITY_TCB", env({"PSX_PARITY_TRACE=1", "PSX_PARITY_TCB=0x80101000"}),
         reply_value(R"("cmd":"parity_ctl","id":3)", "tcb"), "0x00000000", "0x80101000", 1},
        {"PSX_PARITY_TRIGGER", env({"PSX_PARITY_TRIGGER=0x80010040"}), reply_value(R"("cmd":"parity_ctl","id":3)", "trigger"),
         "0x00000000", "0x80010040", 1},
        {"PSX_PARITY_WATCH", env({"PSX_PARITY_WATCH=0x80100000,0x80100004"}),
         reply_value(R"("cmd":"parity_ctl","id":3)", "watch"), "[]", R"(["0x80100000","0x80100004"])", 1},
        // Type 0 presents the pad as digital: the game reads its ID byte.
        {"PSX_DEBUG_INITIAL_PAD_TYPE", env({"PSX_DEBUG_INITIAL_PAD_TYPE=0"}),
         [](SwitchRun& r) { return std::to_string(r.word(kSwitchPadId)); }, "115", "65"},
        {"PSX_RECORD_FRAME", env({"PSX_RECORD_FRAME=20"}), recorded_addresses, "none", "many"},
        // Given in the guest's form: the RESULT word the game reads each frame.
        {"PSX_READ_WATCH", env({"PSX_RECORD_FRAME=70", "PSX_READ_WATCH=0x80100010,0x80100014"}), recorded_addresses,
         "none", "0x00100010", 1},
        {"PSX_PC_PROBE", env({"PSX_PC_PROBE=0x80010008"}), reply_value(R"("cmd":"pc_probe_dump","id":4)", "n_pcs"), "0",
         "1"},
        {"PSX_ND_INTRO_PROBE", env({"PSX_ND_INTRO_PROBE=2"}), reply_value(R"("cmd":"pc_probe_dump","id":4)", "n_pcs"),
         "0", "8", 1},
        {"PSX_CYC_WATCH", env({"PSX_CYC_WATCH=0x80010008"}), reply_value(R"("cmd":"cyc_watch_dump","id":5)", "armed"),
         "0", "1"},
        {"PSX_CYC_WATCH_N", env({"PSX_CYC_WATCH=0x80010008", "PSX_CYC_WATCH_N=3"}),
         reply_value(R"("cmd":"cyc_watch_dump","id":5)", "max_hits"), "16", "3", 1},
        {"PSX_FRAME_TRACE", env({"PSX_FRAME_TRACE=1"}), reply_value(R"("cmd":"frame_trace","id":6)", "enabled"), "0",
         "1"},
        {"PSX_FRAME_TRACE_CAP", env({"PSX_FRAME_TRACE=1", "PSX_FRAME_TRACE_CAP=100"}),
         [](SwitchRun& r) {
             return json_value(r.ask(R"("cmd":"frame_trace","id":6)"), "capacity") +
                    (r.output().find("PSX_FRAME_TRACE_CAP=100 taken as 128 records") != std::string::npos ? " said" : "");
         },
         "2048", "128 said", 1},
    };
    compare_switch_rows(SwitchMode::Headless, rows);
}

// Rewind, the self-check, translations and the freeze watchdog (headless).
TEST(DocumentedSwitches, GameStateAndLanguage) {
    auto rewind = [](const std::string& key) { return reply_value(R"("cmd":"rewind_status","id":1)", key); };
    const std::vector<SwitchRow> rows = {
        {"PSX_REWIND", env({"PSX_REWIND=1"}), rewind("enabled"), "false", "true"},
        // The ring keeps a few cadences only: what it took is said.
        {"PSX_REWIND_INTERVAL",
         env({"PSX_REWIND_INTERVAL=5"}),
         [](SwitchRun& r) {
             return json_value(r.ask(R"("cmd":"rewind_status","id":1)"), "interval") +
                    (r.output().find("PSX_REWIND_INTERVAL=5 taken as 4 frames") != std::string::npos ? " said" : "");
         },
         "15", "4 said", 1},
        {"PSX_REWIND_DEPTH", env({"PSX_REWIND_DEPTH=120"}), rewind("depth"), "50", "100", 1},
        {"PSX_REWIND_FMV_INTERVAL", env({"PSX_REWIND_FMV_INTERVAL=40"}), rewind("fmv_interval"), "4", "16", 1},
        {"PSX_RB_SELFCHECK", env({"PSX_RB_SELFCHECK=1"}), said("kestrune: selfcheck enabled interval=600"),
         "not said", "said"},
        {"PSX_LANG", env({"PSX_LANG=fr"}), [](SwitchRun& r) { return json_value(json_value(r.ask(R"("cmd":"xlate","id":2)"), "xlate") + "}", "lang"); },
         "en", "fr", 1},
        {"PSX_XLATE_CAPTURE", env({"PSX_XLATE_CAPTURE=1"}),
         [](SwitchRun& r) { return json_value(json_value(r.ask(R"("cmd":"xlate","id":2)"), "xlate") + "}", "capture"); },
         "false", "true"},
        {"PSX_FREEZE_HEARTBEAT", env({"PSX_FREEZE_HEARTBEAT=1"}),
         [](SwitchRun& r) {
             const fs::path beat = r.state_folder() / "psx_freeze_heartbeat.json";
             return r.wait_for_effect([&] { return fs::exists(beat); }, 5000) ? "written" : "none";
         },
         "none", "written"},
    };
    compare_switch_rows(SwitchMode::Headless, rows, 30);
}

// The overlay loader's switches for shard code, with the overlay cache on
// (headless): what the loader holds for each.
TEST(DocumentedSwitches, OverlayDiagnostics) {
    // Whether the refusal of assignment was said, and the switch's value.
    auto ignored_count = [](const std::string& assignment, const std::string& expected, const std::string& key) {
        return [=](SwitchRun& r) {
            return said("kestrune: " + assignment + " ignored (expected a whole number of " + expected + " or more)\n")(r) +
                   ", " + overlay_switch(r, key);
        };
    };
    SwitchSetup overlay_on;
    overlay_on.game = {{"runtime", "overlay_cache = true"}};
    const std::vector<SwitchRow> rows = {
        {"PSX_OVERLAY_NATIVE_OFF", env({"PSX_OVERLAY_NATIVE_OFF=1"}), overlay("native_exec"), "1", "0"},
        {"PSX_NATIVE_BLOCK", env({"PSX_NATIVE_BLOCK=0x80010008,0x80010100"}), overlay("native_blocks"), "0", "2"},
        {"PSX_OVERLAY_DIFF", env({"PSX_OVERLAY_DIFF=1"}), overlay("diff_mode"), "0", "1"},
        {"PSX_OVERLAY_DIFF_ADDR", env({"PSX_OVERLAY_DIFF_ADDR=0x80010100"}), overlay("diff_addr"), "0x00000000",
         "0x80010100"},
        {"PSX_OVERLAY_FP_LOG", env({"PSX_OVERLAY_FP_LOG=1"}), overlay("fp_log"), "0", "1"},
        {"PSX_OVERLAY_IRQ_SUPPRESS", env({"PSX_OVERLAY_IRQ_SUPPRESS=1"}), overlay("irq_suppress"), "0", "1"},
        {"PSX_OVERLAY_IRQ_RATELIMIT", env({"PSX_OVERLAY_IRQ_RATELIMIT=4"}), overlay("irq_ratelimit"), "0", "4", 1},
        // Beside suppression the rate has nothing to thin: it is said to be
        // ignored, and every check stays suppressed.
        {"PSX_OVERLAY_IRQ_RATELIMIT with PSX_OVERLAY_IRQ_SUPPRESS=1",
         env({"PSX_OVERLAY_IRQ_SUPPRESS=1", "PSX_OVERLAY_IRQ_RATELIMIT=4"}),
         [](SwitchRun& r) {
             return said("kestrune: PSX_OVERLAY_IRQ_RATELIMIT=4 ignored: PSX_OVERLAY_IRQ_SUPPRESS=1 suppresses every "
                         "native overlay IRQ check\n")(r) +
                    ", suppress " + overlay_switch(r, "irq_suppress") + " every " + overlay_switch(r, "irq_ratelimit");
         },
         "not said, suppress 0 every 0", "said, suppress 1 every 0"},
        // A count the switch cannot take is said and ignored, as if unset.
        {"PSX_OVERLAY_IRQ_RATELIMIT=abc", env({"PSX_OVERLAY_IRQ_RATELIMIT=abc"}),
         ignored_count("PSX_OVERLAY_IRQ_RATELIMIT=abc", "calls, 1", "irq_ratelimit"), "not said, 0", "said, 0", 2},
        {"PSX_OVERLAY_IRQ_RATELIMIT=0", env({"PSX_OVERLAY_IRQ_RATELIMIT=0"}),
         ignored_count("PSX_OVERLAY_IRQ_RATELIMIT=0", "calls, 1", "irq_ratelimit"), "not said, 0", "said, 0", 3},
        {"PSX_OVERLAY_IRQ_BUDGET", env({"PSX_OVERLAY_IRQ_BUDGET=5000"}), overlay("irq_budget"), "0", "5000"},
        {"PSX_OVERLAY_IRQ_BUDGET=5000cycles", env({"PSX_OVERLAY_IRQ_BUDGET=5000cycles"}),
         ignored_count("PSX_OVERLAY_IRQ_BUDGET=5000cycles", "guest cycles, 0", "irq_budget"), "not said, 0",
         "said, 0", 2},
        {"PSX_OVERLAY_IRQ_NO_CDROM", env({"PSX_OVERLAY_IRQ_NO_CDROM=1"}), overlay("irq_no_cdrom"), "0", "1"},
        {"PSX_OVERLAY_IRQ_DEFER_CDROM", env({"PSX_OVERLAY_IRQ_DEFER_CDROM=1"}), overlay("irq_defer_cdrom"), "0", "1"},
        {"PSX_OVERLAY_IRQ_POST_PUMP", env({"PSX_OVERLAY_IRQ_POST_PUMP=1"}), overlay("irq_post_pump"), "0", "1"},
        {"PSX_OVERLAY_UNIT_IRQ_DEFER", env({"PSX_OVERLAY_UNIT_IRQ_DEFER=1"}), overlay("unit_irq_defer"), "0", "1"},
        {"PSX_OVERLAY_CACHE_INVENTORY", env({"PSX_OVERLAY_CACHE_INVENTORY=1"}), said("overlay cache scan:"),
         "not said", "said"},
        {"PSX_OVERLAY_CAPTURES", env({"PSX_OVERLAY_CAPTURES=/elsewhere/captures.json"}),
         said("overlay capture store = /elsewhere/captures.json"), "not said", "said"},
    };
    compare_switch_rows(SwitchMode::Headless, rows, 20, overlay_on);
}

namespace {

SwitchSetup settings(std::vector<std::pair<std::string, std::string>> keys) {
    SwitchSetup s;
    s.settings = std::move(keys);
    return s;
}

// The names of the X display's windows, joined.
std::string window_titles() {
    std::string all;
    for (const std::string& n : psx_test::window_names()) all += n + "\n";
    return all;
}

// Whether the program named keys as kept for older files only.
std::function<std::string(SwitchRun&)> kept_only(const std::string& keys) {
    return [=](SwitchRun& r) {
        const std::string out = r.output();
        const size_t at = out.find("kept for older files only");
        const size_t line = at == std::string::npos ? at : out.rfind('\n', at);
        return at != std::string::npos && out.substr(line + 1, at - line).find(keys) != std::string::npos ? "said"
                                                                                                         : "not said";
    };
}

// Which of the two games on the install's discs plays.
std::string game_playing(SwitchRun& r) {
    const int64_t w = r.word(kSwitchSxy);
    return w < 0 ? "?" : w == 0x11111111 ? "the other disc's" : "the game disc's";
}

// The software renderer's draw threads of the running program (besides the
// emulation thread, which draws too), by their names: the other threads
// come and go with the machine's pace.
std::string draw_thread_count(SwitchRun& r) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(r.child.pid) + "/task", ec);
         !ec && it != fs::directory_iterator(); ++it) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name.rfind("psx-draw-", 0) == 0;
    }
    return std::to_string(n);
}

// Whether what was presented holds shades the game never drew: the game
// changes its flat shade (a green of a multiple of 32) every second frame,
// and the 60 FPS smoothing blends a new frame with the repeated one: every
// second present is blended. Shots taken at one steady pace can keep to the
// other presents of a slowed game, so the pause before each shot varies.
std::string presented_shades(SwitchRun& r) {
    bool blended = false;
    for (int i = 0; i < 24 && !blended; ++i) {
        psx_test::pause_for(std::chrono::milliseconds(i * 37 % 90));
        const std::string name = "shade" + std::to_string(i) + ".png";
        const std::string seq = json_value(r.ask(R"("cmd":"present_shot_seq","id":30)"), "seq");
        r.ask(R"("cmd":"present_shot","id":31,"path":")" + name + "\"");
        r.wait_until([&] { return json_value(r.ask(R"("cmd":"present_shot_seq","id":30)"), "seq") != seq; });
        psx_test::Rgb shot;
        if (!r.wait_until([&] { return psx_test::load_png((r.state_folder() / name).string(), shot); })) return "no shot";
        blended = shot.at(shot.w / 2, shot.h / 2)[1] % 32 != 0;
    }
    return blended ? "blended" : "as drawn";
}

}  // namespace

namespace {

// Which of Smooth motion's words the start said: the render thread's (it
// helps under OpenGL), the software renderer's (nothing helps), both or none.
std::string smooth_motion_words(SwitchRun& r) {
    const std::string out = r.output();
    const bool thread = out.find("Smooth motion (frame generation) needs the render thread") != std::string::npos;
    const bool software =
        out.find("is drawn by the OpenGL renderer's render thread only; the software renderer") != std::string::npos;
    return thread && software ? "both" : thread ? "the render thread's" : software ? "software renderer's" : "none";
}

}  // namespace

// Picture and presentation variables and the settings the game window
// reads, in a window with the software renderer.
TEST(DocumentedSwitches, TheSoftwareWindow) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    const int asked_threads = 3;
    auto timing = [](const std::string& key) { return reply_value(R"("cmd":"display_timing","id":1)", key); };
    auto video = [](const std::string& key) { return reply_value(R"("cmd":"video_info","id":2)", key); };
    auto card = [](const char* slot, const char* key) {
        return [=](SwitchRun& r) {
            return json_value(json_value(r.ask(R"("cmd":"mc_status","id":3)"), slot) + "}", key);
        };
    };
    auto card_file = [&](const char* slot) {
        return [=](SwitchRun& r) {
            return fs::path(json_value(json_value(r.ask(R"("cmd":"mc_status","id":3)"), slot) + "}", "path"))
                .lexically_relative(r.tree.dir)
                .string();
        };
    };
    std::vector<SwitchRow> rows = {
        {"PSX_PRESENT_IMAGE_RING", env({"PSX_PRESENT_IMAGE_RING=0"}),
         any_of(R"("cmd":"present_image_ring_stats","id":4)", "count"), "some", "none"},
        {"PSX_DISPLAY_RING", env({"PSX_DISPLAY_RING=0"}), any_of(R"("cmd":"display_ring_stats","id":5)", "valid"), "some",
         "none"},
        {"PSX_FPS_TELEMETRY", env({"PSX_FPS_TELEMETRY=1"}),
         [](SwitchRun& r) {
             return r.wait_for_effect([] { return window_titles().find("[Game ") != std::string::npos; }, 5000) ? "readout"
                                                                                                          : "plain";
         },
         "plain", "readout"},
        {"PSX_VSYNC", env({"PSX_VSYNC=0"}), timing("vsync_requested"), "1", "0"},
        {"PSX_LOW_LATENCY_INPUT", env({"PSX_LOW_LATENCY_INPUT=0"}), input_after_wait, "after", "before"},
        {"PSX_SMOOTH_60FPS", env({"PSX_SMOOTH_60FPS=1"}), presented_shades, "as drawn", "blended"},
        // A wide 2D picture is shown at 4:3, unsmoothed: apart from the smoothing.
        {"PSX_ASPECT_RATIO", env({"PSX_ASPECT_RATIO=16:9"}), video("window_h"), "480", "360", 2},
        // Drawing threads besides the emulation thread: as many as asked.
        {"PSX_SW_THREADS", env({"PSX_SW_THREADS=" + std::to_string(asked_threads)}), draw_thread_count, "",
         std::to_string(asked_threads - 1), 1},
        // settings.toml, [video]
        {"[video] renderer", settings({{"video", "renderer = \"opengl\""}}), video("backend"), "software", "opengl", 2},
        {"[video] window_width", settings({{"video", "window_width = 800"}}), video("window_w"), "640", "800", 4},
        {"[video] fullscreen", settings({{"video", "fullscreen = 1"}}), video("window_w"), "640", "1280", 3},
        {"[video] aspect_ratio", settings({{"video", "aspect_ratio = \"21:9\""}}), video("window_h"), "480", "274", 1},
        {"[video] vsync", settings({{"video", "vsync = \"vrr\""}}), timing("vsync_requested"), "1", "2", 1},
        {"[video] low_latency_input", settings({{"video", "low_latency_input = false"}}), input_after_wait, "after",
         "before", 1},
        {"[video] bios_hle", settings({{"video", "bios_hle = false"}}), reply_value(R"("cmd":"hle_dump","id":6)", "boot_skip"),
         "1", "0", 1},
        {"[video] auto_skip_fmv", settings({{"video", "auto_skip_fmv = true"}}),
         said("kestrune: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value"), "not said", "said"},
        {"[video] turbo_loads", settings({{"video", "turbo_loads = true"}}),
         said("turbo_loads = true is DEPRECATED and ignored"), "not said", "said"},
        {"[video] frame_interpolation", settings({{"video", "frame_interpolation = true"}}),
         said("kestrune: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value"),
         "not said", "said"},
        {"[video] frame_interpolation_fps", settings({{"video", "frame_interpolation_fps = 120"}}),
         said("kestrune: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value"),
         "not said", "said", 1},
        {"[video] render_thread", settings({{"video", "render_thread = true"}}),
         said("kestrune: render thread requested but not started"), "not said", "said"},
        {"[video] present_thread", settings({{"video", "present_thread = true"}}),
         said("kestrune: the present thread needs the render thread"), "not said", "said", 1},
        // Smooth motion's words are the software renderer's, with the render
        // thread asked for or not (it cannot help here).
        {"[video] frame_generation", settings({{"video", "frame_generation = true"}}), smooth_motion_words, "none",
         "software renderer's", 1},
        {"PSX_FRAME_GEN", env({"PSX_FRAME_GEN=1"}), smooth_motion_words, "none", "software renderer's"},
        {"[video] adaptive_view", settings({{"video", "adaptive_view = true"}}),
         kept_only("[video] adaptive_view"), "not said", "said"},
        // [hotkeys]: the speed and the mode; the pad codes need a controller (below).
        {"[hotkeys] fast_forward_speed", settings({{"hotkeys", "fast_forward_speed = 2.25"}}), timing("fast_forward_target"),
         "4.0", "2.3"},
        {"[hotkeys] fast_forward_mode", settings({{"hotkeys", "fast_forward_mode = \"toggle\""}}),
         timing("fast_forward_toggle_mode"), "0", "1"},
        // [launcher], [netplay], [tembrel_timing]
        {"[launcher] freeze_heartbeat", settings({{"launcher", "freeze_heartbeat = true"}}),
         [](SwitchRun& r) {
             const fs::path beat = r.state_folder() / "psx_freeze_heartbeat.json";
             return r.wait_for_effect([&] { return fs::exists(beat); }, 5000) ? "written" : "none";
         },
         "none", "written"},
        {"[netplay] lobby_url", settings({{"netplay", "lobby_url = \"http://127.0.0.1:9/\""}}),
         kept_only("[netplay] lobby_url"), "not said", "said"},
        {"[tembrel_timing] mode, extra_early, extra_late",
         settings({{"tembrel_timing", "mode = \"easy\""}, {"tembrel_timing", "extra_early = 2"},
                   {"tembrel_timing", "extra_late = 3"}}),
         kept_only("[tembrel_timing] mode, [tembrel_timing] extra_early, [tembrel_timing] extra_late"),
         "not said", "said"},
        // [bios], [disc]
        {"[bios] path", settings({{"bios", "path = \"bios/zazerazi.bin\""}}),
         reply_value(R"("cmd":"bios_info","id":7)", "image_id"), "ZAZERAZI-PAL", "ZAZERAZI", 1},
        {"[disc] path", settings({{"disc", "path = \"disc/other.iso\""}}), game_playing, "the game disc's",
         "the other disc's", 2},
        // [memcard]
        {"[memcard] dir", settings({{"memcard", "dir = \"cards\""}}), card_file("slot0"), "card1.mcd", "cards/card1.mcd", 1},
        {"[memcard] card1", settings({{"memcard", "card1 = \"mine.mcd\""}}), card_file("slot0"), "card1.mcd", "mine.mcd", 2},
        {"[memcard] card2", settings({{"memcard", "card2 = \"yours.mcd\""}}), card_file("slot1"), "card2.mcd",
         "yours.mcd", 3},
        {"[memcard] enable1", settings({{"memcard", "enable1 = false"}}), card("slot0", "present"), "true", "false", 3},
        {"[memcard] enable2", settings({{"memcard", "enable2 = false"}}), card("slot1", "present"), "true", "false", 1},
        // [controller], [localization]
        {"[controller] p1_mode", settings({{"controller", "p1_mode = \"digital\""}}),
         [](SwitchRun& r) { return std::to_string(r.word(kSwitchPadId)); }, "115", "65"},
        {"[controller] p1_device", settings({{"controller", "p1_device = \"none\""}}),
         [](SwitchRun& r) {
             return json_value(json_value(r.ask(R"("cmd":"pad_status","id":8)"), "slot0") + "}", "connected");
         },
         "true", "false", 1},
        {"[controller] p2_device, p2_mode, p2_deadzone (to p5)",
         settings({{"controller", "p2_device = \"keyboard\""}, {"controller", "p2_mode = \"digital\""},
                   {"controller", "p2_deadzone = 100"}}),
         kept_only("[controller] p2_device, [controller] p2_mode, [controller] p2_deadzone"),
         "not said", "said"},
        {"[controller] multitap_analog", settings({{"controller", "multitap_analog = false"}}),
         said("[controller] multitap_analog has no effect: this program emulates no multitap"), "not said", "said"},
        {"[controller] jogcon_force_feedback", settings({{"controller", "jogcon_force_feedback = true"}}),
         said("kestrune: EXPERIMENTAL JogCon wheel force feedback on (player setting)"), "not said", "said"},
        {"[localization] language", settings({{"localization", "language = \"de\""}}),
         [](SwitchRun& r) { return json_value(json_value(r.ask(R"("cmd":"xlate","id":9)"), "xlate") + "}", "lang"); },
         "en", "de"},
    };
    compare_switch_rows(SwitchMode::Software, rows, 40);
}

// fast_boot skips the BIOS shell where the BIOS HLE does not.
TEST(DocumentedSwitches, FastBootSkipsTheShellWithoutTheBiosHle) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    compare_switch_rows(SwitchMode::Software,
                        {{"[video] fast_boot", settings({{"video", "fast_boot = true"}}),
                          reply_value(R"("cmd":"hle_dump","id":6)", "boot_skip"), "0", "1"}},
                        40, settings({{"video", "bios_hle = false"}}));
}

// Variables and settings of the OpenGL renderer and its threads, in a window
// with the OpenGL renderer (Mesa's rasteriser).
TEST(DocumentedSwitches, TheOpenGLWindow) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    auto video = [](const std::string& key) { return reply_value(R"("cmd":"video_info","id":2)", key); };
    auto thread = [](SwitchRun& r) { return json_value(r.ask(R"("cmd":"render_thread","id":3)"), "active"); };
    auto present_thread = [](SwitchRun& r) {
        return json_value(json_value(r.ask(R"("cmd":"render_thread","id":3)"), "present_thread") + "}", "active");
    };
    auto generation = reply_value(R"("cmd":"frame_gen","id":4)", "enabled");
    const std::vector<SwitchRow> rows = {
        {"PSX_BLOOM", env({"PSX_BLOOM=1.5"}), reply_value(R"("cmd":"bloom","id":5)", "strength"), "0.000", "1.500"},
        {"PSX_AA_MODE", env({"PSX_AA_MODE=fxaa"}), reply_value(R"("cmd":"post_aa","id":6)", "mode"), "0", "1"},
        {"PSX_POST_SHADER",
         [] {
             SwitchSetup s = env({"PSX_POST_SHADER=../pkg/chain.pfx"});
             s.files = {{"chain.pfx", "pfx 1\npass inv\nshader builtin:fxaa\ninput u_tex source\n"}};
             return s;
         }(),
         reply_value(R"("cmd":"post_shader","id":7)", "loaded"), "0", "1"},
        {"PSX_GL_MAX_DIM", env({"PSX_GL_MAX_DIM=4096"}), video("gl_max_dim"), "16384", "4096"},
        {"PSX_GL_VRAM_BUDGET_MB", env({"PSX_GL_VRAM_BUDGET_MB=64"}), video("gl_budget_mib"), "2048", "64"},
        {"PSX_GL_WIDE_QUEUE", env({"PSX_GL_WIDE_QUEUE=0"}), reply_value(R"("cmd":"gl_wide_fast","id":8)", "queue"), "1",
         "0"},
        {"PSX_GL_WIDE_STENCIL_FULL", env({"PSX_GL_WIDE_STENCIL_FULL=1"}),
         reply_value(R"("cmd":"gl_wide_fast","id":8)", "full_stencil"), "0", "1"},
        {"PSX_SMOOTH_60FPS", env({"PSX_SMOOTH_60FPS=1"}),
         said("kestrune: PSX_SMOOTH_60FPS has no effect with the OpenGL renderer"), "not said", "said"},
        {"PSX_FRAME_INTERPOLATION", env({"PSX_FRAME_INTERPOLATION=1"}), interpolation, "0 at 0.000", "", 1},
        {"PSX_FRAME_INTERPOLATION_FPS", env({"PSX_FRAME_INTERPOLATION=1", "PSX_FRAME_INTERPOLATION_FPS=240"}),
         interpolation, "0 at 0.000", "1 at 240.000", 2},
        {"PSX_RENDER_THREAD", env({"PSX_RENDER_THREAD=1"}), thread, "0", "1", 3},
        {"[video] render_thread", settings({{"video", "render_thread = true"}}), thread, "0", "1", 4},
        {"[video] present_thread", settings({{"video", "render_thread = true"}, {"video", "present_thread = true"}}),
         present_thread, "0", "1", 4},
        {"[video] frame_generation", settings({{"video", "render_thread = true"}, {"video", "frame_generation = true"}}),
         generation, "0", "1", 4},
        {"[video] frame_generation", settings({{"video", "frame_generation = true"}}), smooth_motion_words, "none",
         "the render thread's", 1},
    };
    compare_switch_rows(SwitchMode::OpenGL, rows, 40);
}

// Above the native scale: the high-resolution tiles forced where the whole
// of VRAM would fit, and dynamic resolution.
TEST(DocumentedSwitches, AboveTheNativeScale) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    compare_switch_rows(SwitchMode::OpenGL,
                        {{"PSX_GL_HIRES_WINDOW", env({"PSX_GL_HIRES_WINDOW=1"}),
                          reply_value(R"("cmd":"video_info","id":2)", "windowed"), "0", "1"},
                         // Between the native lines and the internal resolution's.
                         {"PSX_DYNRES", env({"PSX_DYNRES=1", "PSX_DYNRES_MIN=240"}),
                          reply_value(R"("cmd":"dynres","id":9)", "enabled"), "0", "1", 1},
                         // A texture limit under the asked scale: the scale comes down, saying why.
                         {"PSX_GL_MAX_DIM under the scale", env({"PSX_GL_MAX_DIM=1000"}),
                          said("kestrune: GL internal scale 2x clamped to 1x: at 2x VRAM is 2048 pixels wide, and the "
                               "largest texture this GPU takes is 1000\n"),
                          "not said", "said", 2}},
                        40, env({"PSX_INTERNAL_RESOLUTION=480"}));
}

namespace {

// What a start comes to: the game playing, the launcher (its script closed
// it), or the program's end with its status.
std::string start_outcome(SwitchRun& r) {
    r.wait_until([&] { return r.word(kSwitchFrames) > 0; });
    if (r.running()) return "the game";
    const int code = r.wait_exit();
    if (r.output().find("kestrune: launcher closed; exiting.") != std::string::npos) return "the launcher";
    return "ended " + std::to_string(code);
}

SwitchSetup args(std::vector<std::string> a) {
    SwitchSetup s;
    s.args = std::move(a);
    return s;
}

SwitchSetup with_env(SwitchSetup s, std::vector<std::string> vars) {
    s.env.insert(s.env.end(), vars.begin(), vars.end());
    return s;
}

// One start per case, each with what it shows.
struct StartCase {
    std::string doc;
    SwitchMode mode;
    SwitchSetup setup;
    std::function<std::string(SwitchRun&)> probe;
    std::string expected;
    bool switched = true;  // false: the run without the switch
};

void run_starts(const std::vector<StartCase>& cases) {
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.doc);
        SwitchRun run(c.mode, c.setup);
        run.switched = c.switched;
        EXPECT_EQ(c.probe(run), c.expected) << run.output();
        if (run.running()) run.stop();
    }
}

// Whether the program's game window is on the display, shown or not.
std::string game_window(SwitchRun& r) {
    if (!r.wait_until([&] { return r.word(kSwitchFrames) > 10; })) return "no game";
    Display* d = psx_test::open_x_display();
    if (!d) return "no display";
    XErrorHandler previous = XSetErrorHandler(psx_test::ignore_x_error);
    std::string found = "no window";
    std::function<void(Window)> walk = [&](Window w) {
        std::string name;
        if (psx_test::window_name(d, w, name) && name == "Marrowgate Recompiled") {
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, w, &a)) found = a.map_state == IsViewable ? "shown" : "not shown";
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
        for (unsigned i = 0; i < n; ++i) walk(children[i]);
        if (children) XFree(children);
    };
    walk(DefaultRootWindow(d));
    XSync(d, False);
    XSetErrorHandler(previous);
    psx_test::close_x_display(d);
    return found;
}

}  // namespace

// Whether the launcher comes first: the variable, the options, the setting
// and game mode. A launcher that is shown is closed by its script.
TEST(DocumentedSwitches, TheLauncherFirstOrNot) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    const SwitchSetup closes = env({"ZOV_SMOKE_FRAMES=5"});
    auto skip = [&](const SwitchSetup& s) {
        SwitchSetup out = closes;
        out.add(s);
        return out;
    };
    const SwitchSetup skip_setting = settings({{"launcher", "skip_launcher = true"}});
    run_starts({
        {"no PSX_NO_LAUNCHER", SwitchMode::Launcher, closes, start_outcome, "the launcher"},
        {"PSX_NO_LAUNCHER=1", SwitchMode::Launcher, skip(env({"PSX_NO_LAUNCHER=1"})), start_outcome, "the game"},
        {"PSX_NO_LAUNCHER=0", SwitchMode::Launcher, skip(env({"PSX_NO_LAUNCHER=0"})), start_outcome, "the launcher"},
        {"PSX_NO_LAUNCHER empty", SwitchMode::Launcher, skip(env({"PSX_NO_LAUNCHER="})), start_outcome, "the game"},
        {"--no-launcher", SwitchMode::Launcher, skip(args({"--no-launcher"})), start_outcome, "the game"},
        {"--launcher over PSX_NO_LAUNCHER=1", SwitchMode::Launcher,
         skip(with_env(args({"--launcher"}), {"PSX_NO_LAUNCHER=1"})), start_outcome, "the launcher"},
        {"[launcher] skip_launcher", SwitchMode::Launcher, skip(skip_setting), start_outcome, "the game"},
        {"--launcher over skip_launcher", SwitchMode::Launcher,
         [&] {
             SwitchSetup s = skip(skip_setting);
             s.args = {"--launcher"};
             return s;
         }(),
         start_outcome, "the launcher"},
        // Game mode plays a disc that is set up, full screen.
        {"PSX_GAME_MODE", SwitchMode::Launcher, skip(env({"PSX_GAME_MODE=1"})),
         [](SwitchRun& r) {
             const std::string outcome = start_outcome(r);
             return outcome + ", " + json_value(r.ask(R"("cmd":"video_info","id":2)"), "window_w") + " wide";
         },
         "the game, 1280 wide"},
        {"--game-mode", SwitchMode::Launcher, skip(args({"--game-mode"})), start_outcome, "the game"},
        {"--no-game-mode over PSX_GAME_MODE", SwitchMode::Launcher,
         skip(with_env(args({"--no-game-mode"}), {"PSX_GAME_MODE=1"})), start_outcome, "the launcher"},
        {"--hidden-window", SwitchMode::Launcher, skip(args({"--hidden-window"})), game_window, "not shown"},
        {"--headless", SwitchMode::Launcher, skip(args({"--headless"})), game_window, "no window"},
        {"a window", SwitchMode::Software, {}, game_window, "shown"},
    });
}

namespace {

// The program's end: its status and whether it printed what it should.
std::function<std::string(SwitchRun&)> ends_saying(const std::string& text) {
    return [=](SwitchRun& r) {
        const int code = r.wait_exit();
        return std::to_string(code) + (r.output().find(text) != std::string::npos ? " said" : " not said");
    };
}

std::string bios_image(SwitchRun& r) {
    r.frames(1);
    return json_value(r.ask(R"("cmd":"bios_info","id":7)"), "image_id");
}

std::string first_card(SwitchRun& r) {
    r.frames(1);
    return fs::path(json_value(json_value(r.ask(R"("cmd":"mc_status","id":3)"), "slot0") + "}", "path"))
        .lexically_relative(r.tree.dir)
        .string();
}

std::string which_game(SwitchRun& r) {
    r.frames(5);
    return game_playing(r);
}

}  // namespace

// The options of both programs, each in a start of its own; what the start
// without the option shows is the first case.
TEST(DocumentedSwitches, TheProgramsOptions) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    SwitchSetup other_game = args({"--game", "../pkg/other/game.toml"});
    other_game.files = {{"other/game.toml",
                         "[game]\nname = \"Marrowgate\"\nid = \"SLES-12345\"\nexe = \"SLES_123.45\"\n"
                         "load_address = \"0x80010000\"\ntext_size = \"0x1000\"\ndiscs = [\"../disc/other.iso\"]\n"
                         "[recompiler]\nseeds = \"seeds.txt\"\n"}};
    // The same, its one disc named by "disc =": taken from the
    // configuration's folder too, not from the folder the program runs in.
    SwitchSetup other_game_disc = args({"--game", "../pkg/other/game.toml"});
    other_game_disc.files = {{"other/game.toml",
                              "[game]\nname = \"Marrowgate\"\nid = \"SLES-12345\"\nexe = \"SLES_123.45\"\n"
                              "load_address = \"0x80010000\"\ntext_size = \"0x1000\"\ndisc = \"../disc/other.iso\"\n"
                              "[recompiler]\nseeds = \"seeds.txt\"\n"}};
    SwitchSetup usa = args({"--setup-selfcheck"});
    usa.program = HOST_PROGRAM_USA;
    SwitchSetup no_server = args({});
    no_server.debug_server = false;
    run_starts({
        {"(no option)", SwitchMode::Headless, {}, which_game, "the game disc's"},
        {"--disc", SwitchMode::Headless, args({"--disc", "../pkg/disc/other.iso"}), which_game, "the other disc's"},
        {"--game", SwitchMode::Headless, other_game, which_game, "the other disc's"},
        {"--game, its disc named by disc =", SwitchMode::Headless, other_game_disc, which_game, "the other disc's"},
        {"(no option)", SwitchMode::Headless, {}, bios_image, "ZAZERAZI-PAL"},
        {"--bios", SwitchMode::Headless, args({"--bios", "../pkg/bios/zazerazi.bin"}), bios_image, "ZAZERAZI"},
        {"[BIOS image]", SwitchMode::Headless, args({"../pkg/bios/zazerazi.bin"}), bios_image, "ZAZERAZI"},
        {"(no option)", SwitchMode::Headless, {}, first_card, "card1.mcd"},
        {"--memcard-dir", SwitchMode::Headless, args({"--memcard-dir", "elsewhere"}), first_card, "elsewhere/card1.mcd"},
        {"(no option)", SwitchMode::Software, {},
         [](SwitchRun& r) {
             r.frames(5);
             return json_value(r.ask(R"("cmd":"video_info","id":2)"), "backend");
         },
         "software"},
        {"--renderer", SwitchMode::Software, args({"--renderer", "opengl"}),
         [](SwitchRun& r) {
             r.frames(5);
             return json_value(r.ask(R"("cmd":"video_info","id":2)"), "backend");
         },
         "opengl"},
        {"--headless-opengl", SwitchMode::Software, args({"--headless-opengl"}),
         [](SwitchRun& r) {
             r.frames(5);
             const std::string v = r.ask(R"("cmd":"video_info","id":2)");
             return json_value(v, "backend") + ", window " + json_value(v, "window_w");
         },
         "opengl, window 0"},
        {"--window-title", SwitchMode::Software, args({"--window-title", "Switch Test"}),
         [](SwitchRun& r) {
             r.frames(5);
             return window_titles().find("Switch Test\n") != std::string::npos ? "titled" : "not titled";
         },
         "titled"},
        {"--debug-port", SwitchMode::Headless, no_server,
         [](SwitchRun& r) {
             r.wait_until([&] { return r.output().find("executing from PC=") != std::string::npos; });
             return fs::exists(r.state_folder() / "psx_debug_token.json") ? "listening" : "not listening";
         },
         "not listening"},
        {"--launcher-disc-check", SwitchMode::Headless, args({"--launcher-disc-check"}), ends_saying("SLES-12345"),
         "0 said"},
        {"--launcher-disc-check without a disc", SwitchMode::Headless,
         [] {
             SwitchSetup s = args({"--launcher-disc-check"});
             s.game = {{"game", "discs = []"}};
             return s;
         }(),
         ends_saying("kestrune: --launcher-disc-check has no disc to check: name it with --disc FILE"), "1 said"},
        {"--audit-mod-plugins", SwitchMode::Headless, args({"--audit-mod-plugins", "../pkg"}),
         ends_saying("mod plugin audit: FAIL"), "1 said"},
        {"--setup-selfcheck", SwitchMode::Headless, args({"--setup-selfcheck"}), ends_saying("project root not found"),
         "1 said"},
        {"--setup-selfcheck (USA program)", SwitchMode::Headless, usa,
         [](SwitchRun& r) {
             r.wait_until([&] { return r.output().find("ignoring unknown option") != std::string::npos; });
             return said("kestrune: ignoring unknown option: --setup-selfcheck")(r);
         },
         "said"},
        {"--regional-probe", SwitchMode::Headless, args({"--regional-probe"}),
         ends_saying("kestrune: --regional-probe needs a regional catalog"), "1 said"},
        {"--regional-select-only", SwitchMode::Headless, args({"--regional-select-only"}),
         ends_saying("kestrune: --regional-select-only needs a regional catalog"), "1 said"},
        {"--version", SwitchMode::Headless, args({"--version"}), ends_saying("PAL release, commit"), "0 said"},
        {"--help", SwitchMode::Headless, args({"--help"}), ends_saying("Usage: "), "0 said"},
        {"-h", SwitchMode::Headless, args({"-h"}), ends_saying("Usage: "), "0 said"},
        // The disc dialog answered: the game plays the disc chosen.
        {"RECOMP_UI_PICKER_ANSWER", SwitchMode::Software,
         [] {
             SwitchSetup s = env({"RECOMP_UI_PICKER_ANSWER=../pkg/disc/other.iso"});
             s.game = {{"game", "discs = [\"disc/missing.iso\"]"}};
             return s;
         }(),
         which_game, "the other disc's"},
    });
}

namespace {

// A launcher start whose script does what is given, then quits.
SwitchSetup launcher_script(const std::string& steps) {
    return env({"ZOV_SCRIPT=wait:3;size:1100x880;wait:5;" + steps + "quit"});
}

// What the launcher showed in the frame its script's "texts:" step wrote.
std::function<std::string(SwitchRun&)> launcher_shows(const std::string& text) {
    return [=](SwitchRun& r) {
        r.wait_exit();
        return read_text(r.tree.root.path / "texts.txt").find(text) != std::string::npos ? "shown" : "not shown";
    };
}

}  // namespace

// The launcher's automation switches, and the keys of the shipped game.toml
// the launcher shows (name, region, id against the disc).
TEST(DocumentedSwitches, TheLaunchersAutomationAndTheShippedGameKeys) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    auto shot_written = [](const char* name) {
        return [=](SwitchRun& r) {
            r.wait_exit();
            return fs::exists(r.tree.root.path / name) ? "written" : "none";
        };
    };
    // The focus ring on a button the player clicked.
    auto focus_ring = [](SwitchRun& r) {
        r.wait_exit();
        psx_test::Rgb shot;
        if (!psx_test::load_png((r.tree.root.path / "ring.png").string(), shot)) return std::string("no shot");
        return std::string(shot.at(461, 292)[1] > 150 ? "ring" : "no ring");
    };
    const std::string texts = "texts:../texts.txt;";
    SwitchSetup renamed = launcher_script(texts);
    renamed.game = {{"game", "name = \"Otherworld\""}};
    SwitchSetup region = launcher_script(texts);
    region.game = {{"game", "region = \"NTSC-U\""}};
    SwitchSetup other_id = launcher_script(texts);
    other_id.game = {{"game", "id = \"SLUS-99999\""}};
    SwitchSetup nav = launcher_script("click:609,292;wait:5;shot:../ring.png;");
    nav.env.push_back("ZOV_NAV_ALWAYS=1");
    // No disc chosen: the set-up's "Browse Disc" opens the launcher's own
    // browser (the dialogs' answers unset, no zenity or kdialog in these
    // tests' environment), at the hint when there is one.
    SwitchSetup browse = launcher_script("click:530,480;wait:10;" + texts);
    browse.game = {{"game", "discs = []"}};
    browse.unset = {"RECOMP_UI_PICKER_ANSWER"};
    browse.files = {{"hintdir/hinted_disc.iso", "not a disc"}};
    SwitchSetup hinted = with_env(browse, {"RECOMP_DISC_HINT=../pkg/hintdir/hinted_disc.iso"});
    // A zenity or kdialog would open a real dialog in place of the browser.
    bool dialog_program = false;
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
        for (const char* name : {"zenity", "kdialog"}) dialog_program = dialog_program || fs::exists(fs::path(dir) / name);
    if (!dialog_program)
        run_starts({
            {"(without RECOMP_DISC_HINT)", SwitchMode::Launcher, browse, launcher_shows("hinted_disc.iso"), "not shown"},
            {"RECOMP_DISC_HINT", SwitchMode::Launcher, hinted, launcher_shows("hinted_disc.iso"), "shown"},
        });
    run_starts({
        {"ZOV_SCRIPT", SwitchMode::Launcher, launcher_script("shot:../shot.png;"), shot_written("shot.png"), "written"},
        {"(without ZOV_SMOKE_FRAMES)", SwitchMode::Launcher, launcher_script("wait:30;shot:../late.png;"),
         shot_written("late.png"), "written"},
        {"ZOV_SMOKE_FRAMES", SwitchMode::Launcher,
         with_env(launcher_script("wait:30;shot:../late.png;"), {"ZOV_SMOKE_FRAMES=5"}), shot_written("late.png"),
         "none"},
        {"(without ZOV_NAV_ALWAYS)", SwitchMode::Launcher, launcher_script("click:609,292;wait:5;shot:../ring.png;"),
         focus_ring, "no ring"},
        {"ZOV_NAV_ALWAYS", SwitchMode::Launcher, nav, focus_ring, "ring"},
        {"[game] name (as shipped)", SwitchMode::Launcher, launcher_script(texts), launcher_shows("Marrowgate"), "shown"},
        {"[game] name", SwitchMode::Launcher, renamed, launcher_shows("Otherworld"), "shown"},
        {"[game] region (none: from the serial)", SwitchMode::Launcher, launcher_script(texts), launcher_shows("(Europe)"),
         "shown"},
        {"[game] region", SwitchMode::Launcher, region, launcher_shows("NTSC-U"), "shown"},
        {"[game] id (the disc's)", SwitchMode::Launcher, launcher_script(texts), launcher_shows("Disc verified"), "shown"},
        {"[game] id", SwitchMode::Launcher, other_id, launcher_shows("Disc verification failed"), "shown"},
    });
}

// The keys of the shipped game.toml that lay out the boot executable: its
// name on the disc (or beside the configuration) and its text image.
TEST(DocumentedSwitches, TheShippedGameKeysOfTheExecutable) {
    // The executable beside the configuration is the one guarded.
    SwitchSetup local;
    local.game = {{"game", "exe = \"LOCAL.EXE\""}};
    const std::vector<uint8_t> exe = read_bytes(SWITCH_GUEST_EXE);
    local.files = {{"LOCAL.EXE", std::string(exe.begin(), exe.end())}};
    SwitchSetup larger;
    larger.game = {{"game", "text_size = \"0x3000\""}};
    SwitchSetup higher;
    higher.game = {{"game", "load_address = \"0x80020000\""}};
    auto floor_said = [](SwitchRun& r) {
        r.frames(1);
        const std::string out = r.output();
        const size_t at = out.find("overlay_region_floor = ");
        return at == std::string::npos ? std::string("?") : out.substr(at, out.find('\n', at) - at);
    };
    run_starts({
        {"[game] exe", SwitchMode::Headless, local,
         [](SwitchRun& r) {
             r.wait_until([&] { return r.output().find("text image guard") != std::string::npos; });
             return said("text image guard armed (0x80010000..0x80010800, local EXE)")(r);
         },
         "said"},
        {"[game] exe (on the disc only)", SwitchMode::Headless, {},
         [](SwitchRun& r) {
             r.wait_until([&] { return r.output().find("text image guard") != std::string::npos; });
             return said("text image guard armed (0x80010000..0x80010800, disc SLES_123.45)")(r);
         },
         "said"},
        {"[game] text_size", SwitchMode::Headless, larger, floor_said,
         "overlay_region_floor = 0x13000 (game text end), text_image_lo = 0x10000"},
        {"[game] load_address", SwitchMode::Headless, higher, floor_said,
         "overlay_region_floor = 0x21000 (game text end), text_image_lo = 0x20000"},
        {"[game] load_address, text_size (as the executable's header gives them)", SwitchMode::Headless, {}, floor_said,
         "overlay_region_floor = 0x11000 (game text end), text_image_lo = 0x10000"},
    });
}

// The set-up's variables (the PAL program's code generation host): where
// the project is, where the game module is built, and the wizard forced.
TEST(DocumentedSwitches, TheSetupsVariables) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    // A project folder elsewhere: a game configuration and the generator.
    SwitchSetup project;
    project.files = {{"elsewhere/game.toml", "[game]\n"}, {"elsewhere/tools/psx_codegen", "#!/bin/sh\n"}};
    auto root_of = [](SwitchRun& r) {
        r.wait_exit();
        const std::string out = r.output();
        const size_t at = out.find("\"project_root\": \"");
        if (at == std::string::npos) return out.find("project root not found") != std::string::npos ? "none" : "?";
        const size_t b = at + 17;
        std::error_code ec;
        return fs::equivalent(r.tree.work / out.substr(b, out.find('"', b) - b), r.tree.dir / "elsewhere", ec)
                   ? "elsewhere"
                   : "another";
    };
    SwitchSetup pointed = with_env(project, {"MARROWGATERECOMP_PROJECT_ROOT=../pkg/elsewhere"});
    pointed.args = {"--setup-selfcheck"};
    SwitchSetup not_a_project = with_env(project, {"MARROWGATERECOMP_PROJECT_ROOT=../pkg/disc"});
    not_a_project.args = {"--setup-selfcheck"};
    SwitchSetup unpointed = project;
    unpointed.args = {"--setup-selfcheck"};
    // The program's folder as a built project: the game's code is there.
    SwitchSetup built;
    built.files = {{"tools/psx_codegen", "#!/bin/sh\n"}, {"generated/SLES_099.17_dispatch.cpp", "\n"}};
    SwitchSetup wizard = launcher_script("texts:../texts.txt;");
    wizard.add(built);
    SwitchSetup forced = with_env(wizard, {"MARROWGATERECOMP_FORCE_SETUP=1"});
    // A game module in another build folder: the program finds it there (and
    // refuses this one, which is no module).
    char leaf[96];
    std::snprintf(leaf, sizeof leaf, "cache/game/linux-x64/gm%u_%08x/SLES_099.17.so", PSX_GAME_MODULE_ABI,
                  PSX_CODEGEN_INTERFACE_HASH);
    SwitchSetup module = built;
    module.files.push_back({std::string("modules/") + leaf, "not a module"});
    SwitchSetup module_elsewhere = with_env(module, {"MARROWGATERECOMP_BUILD_DIR=../pkg/modules"});
    auto module_refused = [](SwitchRun& r) {
        r.frames(1);
        return said("/modules/cache/game/linux-x64/")(r);
    };
    run_starts({
        {"(without MARROWGATERECOMP_PROJECT_ROOT)", SwitchMode::Headless, unpointed, root_of, "none"},
        {"MARROWGATERECOMP_PROJECT_ROOT", SwitchMode::Headless, pointed, root_of, "elsewhere"},
        {"MARROWGATERECOMP_PROJECT_ROOT naming no project", SwitchMode::Headless, not_a_project,
         [](SwitchRun& r) {
             r.wait_exit();
             return said("kestrune: MARROWGATERECOMP_PROJECT_ROOT=../pkg/disc is not a project folder")(r);
         },
         "said"},
        {"(without MARROWGATERECOMP_FORCE_SETUP)", SwitchMode::Launcher, wizard, launcher_shows("First-run setup"),
         "not shown"},
        {"MARROWGATERECOMP_FORCE_SETUP", SwitchMode::Launcher, forced, launcher_shows("First-run setup"), "shown"},
        {"(without MARROWGATERECOMP_BUILD_DIR)", SwitchMode::Headless, module, module_refused, "not said"},
        {"MARROWGATERECOMP_BUILD_DIR", SwitchMode::Headless, module_elsewhere, module_refused, "said"},
    });
}

// The pad shortcuts and the deadzone of settings.toml, with a controller
// held down as a player holds it (the window test program, whose ROM boots
// the switch guest, plugs in a virtual controller).
TEST(DocumentedSwitches, ThePadShortcutsAndTheDeadzone) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    SwitchSetup common = env({"PSX_REWIND=1"});
    common.program = SWITCH_PAD_PROGRAM;
    common.settings = {{"controller", "p1_device = \"gamepad\""}};
    // Back with A (code 1) for each shortcut in turn.
    auto holding = [&](std::vector<std::pair<std::string, std::string>> keys, const std::string& hold) {
        SwitchSetup s = common;
        s.settings.insert(s.settings.end(), keys.begin(), keys.end());
        s.env.push_back("WINDOW_TEST_HOLD=" + hold);
        return s;
    };
    auto after_hold = [](std::function<std::string(SwitchRun&)> probe) {
        return [=](SwitchRun& r) {
            if (!r.frames(20)) return std::string("no game");
            return probe(r);
        };
    };
    auto fast_forward = after_hold([](SwitchRun& r) {
        std::string v;
        r.wait_for_effect(
            [&] { return (v = json_value(r.ask(R"("cmd":"display_timing","id":1)"), "fast_forward")) == "1"; }, 3000);
        return "fast forward " + v;
    });
    auto rewind_open = after_hold([](SwitchRun& r) {
        std::string v;
        r.wait_for_effect([&] { return (v = json_value(r.ask(R"("cmd":"rewind_status","id":2)"), "open")) == "true"; },
                          3000);
        return "rewind open " + v;
    });
    // The save-state menu holds the game: its frames stand still while the
    // program spends the time of a dozen of them and answers every read (the
    // menu opens a moment after the hold: a few such looks). A program that
    // stands still or stops answering holds nothing: its hang is said, and
    // the looks end.
    auto game_held = after_hold([](SwitchRun& r) {
        bool held = false;
        for (int tries = 0; tries < 10 && !held; ++tries) {
            const long long before = r.word(kSwitchFrames);
            long long seen = -1;
            held = psx_test::stays(psx_test::Progress(r.child.pid).output(r.log),
                                   [&] { return (long long)r.word(kSwitchFrames); }, std::chrono::milliseconds(400),
                                   &seen);
            if (!held && (seen < 0 || seen == before)) return std::string(seen < 0 ? "no answer" : "hung");
        }
        return std::string(held ? "held" : "running");
    });
    auto stick_x = after_hold([](SwitchRun& r) { return std::to_string((r.word(0x80100014) >> 16) & 0xFF); });
    const std::string back_a = "back+a@20:0";
    run_starts({
        {"(default shortcuts)", SwitchMode::Software, holding({}, back_a), fast_forward, "fast forward 0", false},
        {"[hotkeys] fast_forward_pad", SwitchMode::Software, holding({{"hotkeys", "fast_forward_pad = 1"}}, back_a),
         fast_forward, "fast forward 1"},
        {"[hotkeys] fast_forward_toggle_pad", SwitchMode::Software,
         holding({{"hotkeys", "fast_forward_toggle_pad = 1"}}, back_a), fast_forward, "fast forward 1"},
        {"(default shortcuts)", SwitchMode::Software, holding({}, back_a), rewind_open, "rewind open false", false},
        {"[hotkeys] rewind_pad", SwitchMode::Software, holding({{"hotkeys", "rewind_pad = 1"}}, back_a), rewind_open,
         "rewind open true"},
        {"(default shortcuts)", SwitchMode::Software, holding({}, back_a), game_held, "running"},
        {"[hotkeys] save_state_menu_pad", SwitchMode::Software,
         holding({{"hotkeys", "save_state_menu_pad = 1"}}, back_a), game_held, "held"},
        // A stick a fifth of the way over: past the default deadzone of a
        // tenth (what lies beyond it spread over the stick's range), inside
        // one of a half.
        {"(default deadzone)", SwitchMode::Software, holding({}, "start@20:6500"), stick_x, "141"},
        {"[controller] deadzone", SwitchMode::Software,
         holding({{"controller", "deadzone = 16000"}}, "start@20:6500"), stick_x, "128"},
        {"[controller] p1_deadzone", SwitchMode::Software,
         holding({{"controller", "p1_deadzone = 16000"}}, "start@20:6500"), stick_x, "128"},
    });
}

// Where the reports go, and a save-state slot loaded at start: the game
// goes on from the frame it was saved at.
TEST(DocumentedSwitches, TheStateFolderAndASlotLoadedAtStart) {
    SwitchSetup no_state;
    no_state.unset = {"XDG_STATE_HOME"};
    auto token_in = [](SwitchRun& r) {
        r.frames(1);
        if (fs::exists(r.state / "Marrowgate_Recompiled" / "psx_debug_token.json")) return "the state folder";
        return fs::exists(r.tree.dir / "psx_debug_token.json") ? "beside the program" : "nowhere";
    };
    run_starts({
        {"(without XDG_STATE_HOME)", SwitchMode::Headless, no_state, token_in, "beside the program"},
        {"XDG_STATE_HOME", SwitchMode::Headless, {}, token_in, "the state folder"},
    });

    // A slot saved a hundred frames in, carried into a fresh install.
    SwitchSetup with_slot;
    int64_t saved_at = 0;
    {
        SwitchRun first(SwitchMode::Headless, {});
        ASSERT_TRUE(first.frames(100)) << first.output();
        // The slot holds this count or a later one.
        saved_at = first.word(kSwitchFrames);
        const std::string reply = first.ask(R"("cmd":"savestate","id":40,"slot":3,"op":"save")");
        ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply << "\n" << first.output();
        EXPECT_EQ(first.stop(), 0) << first.output();
        for (const auto& e : fs::recursive_directory_iterator(first.tree.dir / "zazerazi")) {
            if (!e.is_regular_file()) continue;
            const std::vector<uint8_t> b = read_bytes(e.path());
            with_slot.files.push_back({e.path().lexically_relative(first.tree.dir).string(), std::string(b.begin(), b.end())});
        }
    }
    ASSERT_FALSE(with_slot.files.empty()) << "the slot file";
    // The game counts on from the saved frame, where a fresh start counts
    // from 0 (in a window, at the display's pace: the first count seen is a
    // few frames in).
    if (!have_display()) return;
    auto counts_from = [&](SwitchRun& r) {
        r.frames(1);
        const int64_t first_seen = r.word(kSwitchFrames);
        return std::string(first_seen >= saved_at ? "the saved frame" : first_seen < 50 ? "the start" : "?");
    };
    SwitchSetup loads = with_slot;
    loads.env = {"PSX_LOAD_SLOT=3"};
    run_starts({
        {"(without PSX_LOAD_SLOT)", SwitchMode::Software, with_slot, counts_from, "the start"},
        {"PSX_LOAD_SLOT", SwitchMode::Software, loads, counts_from, "the saved frame"},
    });
}

// The keyboard's pad on a fresh install (no file names its mode): the
// launcher's controller panel lights the mode the game then reads from the
// pad (its ID byte), PLAY writes that mode, and the next start, without the
// launcher, reads the same from the file. With "D-Pad" pressed, the digital
// pad all the way through.
TEST(KeyboardPadMode, TheLaunchersModeIsTheOneTheGameReadsAndTheFileKeeps) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    // At 1100 x 880 the panel's "Analog" and "D-Pad" buttons (a spot beside
    // each label), and PLAY.
    struct Button {
        const char* label;
        int x, y;
    } const buttons[] = {{"Analog", 480, 282}, {"D-Pad", 775, 282}};
    const struct {
        const char* what;
        std::string steps;
        const char *lit, *written;
        int64_t pad_id;
    } cases[] = {{"as it opens", "", "Analog", "p1_mode   = \"analog\"", 0x73},
                 {"D-Pad pressed", "click:905,289;wait:3;", "D-Pad", "p1_mode   = \"digital\"", 0x41}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchRun r(SwitchMode::Launcher,
                    env({"ZOV_SCRIPT=wait:3;size:1100x880;wait:5;" + c.steps + "shot:../panel.png;click:971,819;wait:5"}));
        ASSERT_TRUE(r.frames(30)) << r.output();
        const int64_t played = r.word(kSwitchPadId);
        EXPECT_EQ(r.stop(), 0) << r.output();
        psx_test::Rgb shot;
        ASSERT_TRUE(psx_test::load_png((r.tree.root.path / "panel.png").string(), shot)) << r.output();
        std::string lit;
        for (const Button& b : buttons)
            if (shot.at(b.x, b.y)[2] > 200) lit += std::string(lit.empty() ? "" : ", ") + b.label;
        EXPECT_EQ(lit, c.lit) << "the mode the panel lights";
        EXPECT_EQ(played, c.pad_id) << "the pad the game read after PLAY\n" << r.output();
        const std::string written = read_text(r.tree.dir / "settings.toml");
        EXPECT_THAT(written, HasSubstr(c.written));

        // The next start plays with the file as the launcher left it.
        SwitchSetup next;
        next.files = {{"settings.toml", written}};
        SwitchRun again(SwitchMode::Software, next);
        ASSERT_TRUE(again.frames(30)) << again.output();
        EXPECT_EQ(again.word(kSwitchPadId), c.pad_id) << "the pad the next start's game read\n" << again.output();
        EXPECT_EQ(again.stop(), 0) << again.output();
    }
}
