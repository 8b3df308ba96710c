// The children of a program that holds its display (each case runs in a
// process of its own, which holds one on a server of its own): only a child
// that shows something on the display has it, and the wait for one ends when
// the display goes, though the child waits on (as a box does on the next X
// server, which took the display's number).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/display_child.h"
#include "platform/display_hold.h"
#include "platform/display_loss.h"
#include "tests/support/patience.h"
#include "tests/support/x_server.h"

namespace {

bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// A server of the case's own, named by DISPLAY.
struct OwnDisplay {
    psx_test::XServer server{false};
    OwnDisplay() {
        ::setenv("DISPLAY", server.display.c_str(), 1);
        ::unsetenv("SDL_VIDEODRIVER");
    }
};

TEST(DisplayChild, OnlyAChildThatShowsOnTheDisplayHasIt) {
    OwnDisplay own;
    ASSERT_FALSE(own.server.display.empty());
    ::setenv("WAYLAND_DISPLAY", "wayland-7", 1);
    std::string out;
    // A process that holds no display (a test starting a program) gives it on.
    ASSERT_EQ(psx::run_process({"/usr/bin/env"}, &out, int(psx_test::kPatience.count())), 0);
    EXPECT_TRUE(has_line(out, "DISPLAY=" + own.server.display)) << out;
    ASSERT_TRUE(psx_display_hold_open());
    ASSERT_EQ(psx::run_process({"/usr/bin/env"}, &out, int(psx_test::kPatience.count())), 0);
    EXPECT_EQ(("\n" + out).find("\nDISPLAY="), std::string::npos) << out;
    EXPECT_EQ(("\n" + out).find("\nWAYLAND_DISPLAY="), std::string::npos) << out;
    out.clear();
    ASSERT_EQ(psx_display_child_run({"/usr/bin/env"}, &out), 0);
    EXPECT_TRUE(has_line(out, "DISPLAY=" + own.server.display)) << out;
    EXPECT_TRUE(has_line(out, "WAYLAND_DISPLAY=wayland-7")) << out;
    EXPECT_FALSE(psx_display_lost());
}

TEST(DisplayChild, AWaitEndsWithTheDisplayThoughTheChildWaitsOn) {
    OwnDisplay own;
    ASSERT_FALSE(own.server.display.empty());
    ASSERT_TRUE(psx_display_hold_open());
    psx::ChildProcess child;
    // A child that never ends on its own, and one of its own beside it.
    ASSERT_TRUE(psx_display_child_spawn({"/bin/sh", "-c", "sleep 1000 & sleep 1000"}, {}, child, nullptr));
    const pid_t group = child.pid;
    // The server ends; the next takes its number.
    std::unique_ptr<psx_test::XServer> next;
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string display = own.server.display;
        psx::kill_process_group(own.server.server);
        next = std::make_unique<psx_test::XServer>(psx_test::XServer::OnNumber{display});
    });
    int code = -7;
    const PsxDisplayChildEnd end =
        psx_display_child_wait(child, int(psx_test::kPatience.count()), nullptr, nullptr, nullptr, &code);
    ender.join();
    EXPECT_EQ(int(end), int(PsxDisplayChildEnd::DisplayWent));
    EXPECT_EQ(code, -7) << "no status of a child that did not end";
    EXPECT_TRUE(psx_display_lost());
    // Nothing of the child is left.
    EXPECT_TRUE(psx_test::wait_until([&] { return ::kill(-group, 0) != 0; }));
}

TEST(DisplayChild, AChildOnADisplayThatStaysIsWaitedForToItsEnd) {
    OwnDisplay own;
    ASSERT_FALSE(own.server.display.empty());
    ASSERT_TRUE(psx_display_hold_open());
    psx::SpawnOptions o;
    o.capture_stdout = true;
    o.capture_stderr = true;
    psx::ChildProcess child;
    ASSERT_TRUE(psx_display_child_spawn({"/bin/sh", "-c", "sleep 0.3; echo chosen; echo warned >&2; exit 3"}, o, child,
                                        nullptr));
    std::string out, err;
    int code = -1;
    EXPECT_EQ(int(psx_display_child_wait(child, int(psx_test::kPatience.count()), nullptr, &out, &err, &code)),
              int(PsxDisplayChildEnd::Ended));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(out, "chosen\n");
    EXPECT_EQ(err, "warned\n");
    EXPECT_FALSE(psx_display_lost());
}

}  // namespace
