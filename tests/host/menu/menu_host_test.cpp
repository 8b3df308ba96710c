/*
 * Checks the host side of the menu and the built-in menu that runs on it. The first half calls the
 * real host table, the draw and input hooks and the relaunch, including what happens when a hook
 * is replaced during a draw. The second half attaches the built-in provider to a fake table, feeds
 * it key and pad events, and reads the fake's static fields to see what the menu asked for. Hooks
 * and provider are shared by the process, so tests remove or detach what they installed.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/input/sdl_input.h"
#include "host/menu/builtin_menu.h"
#include "host/menu/menu_host.h"
#include "host/menu/overlay_hooks.h"
#include "host/menu/pause_stack.h"
#include "host/menu/relaunch.h"
#include "psx_cdrom.h"
#include "recomp_runtime_ui.h"
#include "tests/support/host_menu_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/patience.h"

namespace {

TEST(MenuHost, ProviderVersionExitAndDiscRequests) {
    PsxMenuProvider bad{};
    bad.version = 2;
    EXPECT_EQ(psx_menu_set_provider(&bad), 0);
    EXPECT_EQ(psx_menu_provider(), nullptr);
    const PsxMenuHost* host = psx_menu_host_table();
    ASSERT_EQ(host->version, 1u);
    // What is stored is what the provider is told.
    const int cases[][2] = {{0, 1}, {1, 2}, {2, 3}, {7, 1}, {-1, 1}};
    // The exit kinds 0, 1 and 2 come back as 1, 2 and 3. A value outside that range is handled as
    // 0, so 7 and -1 both give 1.
    for (const auto& c : cases) EXPECT_EQ(host->request_exit(c[0]), c[1]) << c[0];
    cdrom_disc_roster_set(nullptr, 0, 0);
    EXPECT_EQ(host->disc_insert(0), -1);
    EXPECT_EQ(host->disc_insert(2), -1);  // no roster
    EXPECT_EQ(host->video_apply(nullptr), 0);
}

// The result of video_apply is a set of bits for changes that need a restart: 1 for the renderer,
// 2 for the internal resolution, 4 for the render thread, and 0 when the change applies live. Each
// request starts again from a copy of cur, so one field differs at a time and one bit is expected.
TEST(MenuHost, RestartBitsAgainstStartUpAndCurrent) {
    mh_refresh_snapshot();
    const PsxMenuHost* host = psx_menu_host_table();
    PsxHostVideoSettings cur{};
    host->video_get(&cur);
    PsxHostVideoSettings req = cur;
    req.renderer = cur.renderer ^ 1;
    EXPECT_EQ(host->video_apply(&req), 1);
    req = cur;
    req.fullscreen = 1;
    EXPECT_EQ(host->video_apply(&req), 0);  // applies live
    req = cur;
    req.render_thread = 1;
    EXPECT_EQ(host->video_apply(&req), 4);
    req = cur;
    req.internal_res = 960;
    EXPECT_EQ(host->video_apply(&req), 2);  // this back end cannot rescale live
}

TEST(OverlayHooks, SelfUninstallAndWaitForInFlightDraw) {
    static std::atomic<int> calls{0};
    psx_host_overlay_set_draw_cb(
        [](int, int, void*) {
            ++calls;
            // Removing a callback normally waits for a draw in flight. Here that draw is the
            // caller itself, so waiting would never end.
            psx_host_overlay_set_draw_cb(nullptr, nullptr);  // returns at once
        },
        nullptr);
    psx_host_overlay_draw(0, 10);
    EXPECT_EQ(calls, 0);
    psx_host_overlay_draw(10, 10);
    EXPECT_EQ(calls, 1);

    static std::atomic<bool> inside{false}, release{false};
    psx_host_set_hud_draw_cb(
        [](int, int, void*) {
            inside = true;
            psx_test::wait_until([] { return release.load(); }, std::chrono::milliseconds(1));  // held by the test
        },
        nullptr);
    std::thread drawer([] { psx_host_hud_draw(4, 4); });
    // The callback must be running before the replacer starts. Otherwise it could be removed
    // before the draw reaches it, and inside would never become true.
    psx_test::wait_until([] { return inside.load(); }, std::chrono::milliseconds(1));
    std::atomic<bool> replaced{false};
    std::thread replacer([&] {
        // From another thread this call returns only after the running callback has finished, so a
        // caller may then free what the callback used.
        psx_host_set_hud_draw_cb(nullptr, nullptr);
        replaced = true;
    });
    psx_test::pause_for(std::chrono::milliseconds(30));  // the time the replacer has to go wrong
    EXPECT_FALSE(replaced);  // waits for the draw in flight
    // Must come before the joins: the drawer waits for this flag, and the replacer waits for the
    // drawer.
    release = true;
    drawer.join();
    replacer.join();
    EXPECT_TRUE(replaced);
}

TEST(OverlayHooks, InputSinkAndCapture) {
    const HostInputEvent event{};
    EXPECT_FALSE(psx_host_input_sink_dispatch(event));
    static int answer = 1;
    psx_host_set_input_sink([](const HostInputEvent*, void* user) { return *static_cast<int*>(user); }, &answer);
    EXPECT_TRUE(psx_host_input_sink_dispatch(event));
    psx_host_set_input_sink(nullptr, nullptr);
    psx_host_set_ui_capture(5);
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    psx_host_set_ui_capture(0);
}

// The relaunched program is this test program again: the child test writes
// the command line it received.
TEST(Relaunch, PassesTheArgumentVectorUnchanged) {
    // Set only in the relaunched process, which takes this branch instead of forking again. It
    // reads /proc/self/cmdline because GoogleTest removes the flags it recognises from argv.
    const char* out = std::getenv("MENU_RELAUNCH_OUT");
    if (out) {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::ofstream(out, std::ios::binary) << in.rdbuf();
        return;
    }
    psx_test::TempDir dir{"psx_relaunch"};
    const std::string file = (dir.path / "argv").string();
    // The filter makes the relaunched program run this test alone. The space, quotes, trailing
    // backslashes and empty last argument would be changed or lost if the arguments were joined
    // into one command line and split again.
    const std::vector<std::string> args = {"menu_tests", "--gtest_filter=Relaunch.*", "a b", "say \"hi\"", "end\\\\", ""};
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("MENU_RELAUNCH_OUT", file.c_str(), 1);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        psx_relaunch_self(int(args.size()), argv.data());
        // Reached only if the relaunch returns. The status 99 fails the parent's check, and _exit
        // keeps the forked copy from running the rest of the tests or the exit handlers.
        _exit(99);
    }
    EXPECT_EQ(psx_test::wait_exit(pid), 0);
    std::ifstream in(file, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string want;
    // The kernel ends each argument with a zero byte, so the empty one still adds a byte to the
    // expected text.
    for (const auto& a : args) want += a + '\0';
    EXPECT_EQ(got, want);
}

// The built-in provider against a host table of the test's own.
struct FakeHost {
    // Static because the table holds plain function pointers, which cannot carry an object. The
    // values last from one test to the next, so a test sets those it depends on.
    static int discs, mounted, paused_calls, exits, last_exit, inserted;
    static PsxHostVideoSettings video, applied;
    static PsxMenuHost table(uint32_t builtin) {
        PsxMenuHost h{};
        h.version = 1;
        h.builtin = builtin;
        h.set_paused = [](int p) { return ++paused_calls, p ? 1 : 1; };
        h.video_get = [](PsxHostVideoSettings* v) { *v = video; };
        h.video_apply = [](const PsxHostVideoSettings* v) {
            applied = *v;
            // Compares with video, which apply never updates. Turning the render thread on
            // therefore gives 4, and turning it off again gives 0, as if video were the start-up
            // state.
            return v->render_thread != video.render_thread ? 4 : 0;
        };
        h.request_exit = [](int how) { return ++exits, last_exit = how, how + 1; };
        h.disc_count = [] { return discs; };
        h.disc_mounted = [] { return mounted; };
        h.disc_insert = [](int d) { return inserted = d, 0; };
        return h;
    }
};
int FakeHost::discs, FakeHost::mounted, FakeHost::paused_calls, FakeHost::exits, FakeHost::last_exit,
    FakeHost::inserted;
PsxHostVideoSettings FakeHost::video, FakeHost::applied;

using In = rui_psx::Input;
// A key press with Ctrl held or not (SDL's KMOD_LCTRL).
void key(int scancode, bool ctrl = false) { rui_psx::input_event(In{In::KeyDown, scancode, ctrl ? 0x0040u : 0u, false, 0}); }

TEST(BuiltinMenu, AttachRefusesSingleDiscAsDefault) {
    const PsxMenuProvider* p = recomp_ui_psx_menu_provider();
    EXPECT_STREQ(p->name, "dezazo-du");
    FakeHost::discs = 1;
    static PsxMenuHost h = FakeHost::table(1);
    EXPECT_EQ(p->attach(p->user, nullptr, nullptr, &h), 0);
    // With the builtin flag at 0 the single disc no longer matters, and the same provider
    // attaches.
    static PsxMenuHost mod = FakeHost::table(0);  // registered explicitly: any game
    EXPECT_EQ(p->attach(p->user, nullptr, nullptr, &mod), 1);
    p->detach(p->user);
}

TEST(BuiltinMenu, RenderThreadRelaunchesOnlyWhenStillChanged) {
    const PsxMenuProvider* p = recomp_ui_psx_menu_provider();
    FakeHost::discs = 2;
    FakeHost::mounted = 1;
    FakeHost::video = PsxHostVideoSettings{};
    FakeHost::exits = 0;
    static PsxMenuHost h = FakeHost::table(1);
    ASSERT_EQ(p->attach(p->user, nullptr, nullptr, &h), 1);
    key(41 /* Escape */);
    EXPECT_EQ(p->is_open(p->user), 0);  // closed: not consumed, nothing opens
    key(67 /* F10 */);
    ASSERT_EQ(p->is_open(p->user), 1);
    // Sections: Display, System, Graphics, Disc.
    key(81 /* Down */), key(81), key(40 /* Return */);
    key(40);  // Render thread on
    // The setting reaches the host at once, but the exit request waits until the menu closes.
    EXPECT_EQ(FakeHost::applied.render_thread, 1);
    key(15 /* L */, true);  // Ctrl+L closes
    EXPECT_EQ(p->is_open(p->user), 0);
    EXPECT_EQ(FakeHost::exits, 1);
    EXPECT_EQ(FakeHost::last_exit, 2);

    // The fake's video still has the render thread off, so this second visit starts from off
    // again. On and then off leaves nothing to restart for, and the exit count stays at 1.
    key(67);
    key(81), key(81), key(40);
    key(40);  // on
    key(40);  // and back off before closing
    key(67);
    EXPECT_EQ(FakeHost::exits, 1);
    p->detach(p->user);
}

TEST(BuiltinMenu, DiscInsertAndPadChord) {
    const PsxMenuProvider* p = recomp_ui_psx_menu_provider();
    FakeHost::discs = 3;
    FakeHost::mounted = 1;
    static PsxMenuHost h = FakeHost::table(1);
    ASSERT_EQ(p->attach(p->user, nullptr, nullptr, &h), 1);
    // Back + left stick toggles; then the d-pad and South drive the menu.
    EXPECT_EQ(rui_psx::input_event(In{In::PadDown, 0, 0u, false, 4 /* Back */}), 0);
    EXPECT_EQ(rui_psx::input_event(In{In::PadDown, 0, 0u, false, 7 /* LeftStick */}), 1);
    ASSERT_EQ(p->is_open(p->user), 1);
    // Both chord buttons are released first, so that the presses below act as plain menu input.
    rui_psx::input_event(In{In::PadUp, 0, 0u, false, 4});
    rui_psx::input_event(In{In::PadUp, 0, 0u, false, 7});
    auto pad = [](int b) {
        rui_psx::input_event(In{In::PadDown, 0, 0u, false, b});
        rui_psx::input_event(In{In::PadUp, 0, 0u, false, b});
    };
    pad(11 /* up */);  // wraps to Disc
    pad(0 /* South */);
    // The choice starts at the mounted disc, so two steps go from 1 to 2 to 3.
    pad(14 /* right */), pad(14);  // disc 3
    pad(12 /* down */), pad(0);    // Insert disc and resume
    EXPECT_EQ(FakeHost::inserted, 3);
    EXPECT_EQ(p->is_open(p->user), 0);
    p->detach(p->user);
}

}  // namespace
