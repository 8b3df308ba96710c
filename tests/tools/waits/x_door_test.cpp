// A test's requests about a window another client owns (the program's,
// which it may close or replace at any moment) survive the window's going:
// the error comes back on the test's own connection, opened through its
// door, and is the test's to see. An error on a connection the test did not
// open there still reaches the handler that was in place.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <vector>

#include "tests/support/display.h"
#include "tests/support/window_grab.h"
#include "tests/support/x11_windows.h"

namespace {

// A window of another client's, gone by the time the test asks about it.
unsigned long a_window_that_went() {
    Display* owner = psx_test::open_x_display();
    if (!owner) return 0;
    const Window w = XCreateSimpleWindow(owner, DefaultRootWindow(owner), 0, 0, 64, 48, 0, 0, 0);
    XMapWindow(owner, w);
    XSync(owner, False);
    XDestroyWindow(owner, w);
    XSync(owner, False);
    psx_test::close_x_display(owner);
    return w;
}

int other_errors = 0;
int count_other(Display*, XErrorEvent*) {
    ++other_errors;
    return 0;
}

TEST(TestXDoor, RequestsAboutAWindowThatWentEndNothing) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    const unsigned long w = a_window_that_went();
    ASSERT_NE(w, 0u);
    const unsigned long before = psx_test::test_x_connections().errors;
    // What the tests do with the program's windows: resize, read, press a
    // key into, look for its pixels.
    EXPECT_TRUE(psx_test::resize_x_window(w, 320, 240));
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    EXPECT_FALSE(psx_test::read_x_window(w, rgb, width, height));
    Display* d = psx_test::open_x_display();
    ASSERT_NE(d, nullptr);
    XResizeWindow(d, Window(w), 100, 100);
    XSync(d, False);
    EXPECT_EQ(psx_test::pixels_like(d, Window(w), 0xFFFFFF), -1);
    psx_test::close_x_display(d);
    // The errors came, on the test's connections, and were the test's.
    EXPECT_GE(psx_test::test_x_connections().errors, before + 2);
}

TEST(TestXDoor, AnErrorOnAnotherConnectionReachesItsHandler) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    const unsigned long w = a_window_that_went();
    ASSERT_NE(w, 0u);
    // Another connection (SDL's, in a test that opens windows itself) with
    // the handler of its own in place before the test's door was first used.
    XSetErrorHandler(count_other);
    Display* mine = psx_test::open_x_display();
    ASSERT_NE(mine, nullptr);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    other_errors = 0;
    XResizeWindow(other, Window(w), 100, 100);
    XSync(other, False);
    EXPECT_EQ(other_errors, 1);
    XResizeWindow(mine, Window(w), 100, 100);
    XSync(mine, False);
    EXPECT_EQ(other_errors, 1) << "the test's own error is the test's";
    XCloseDisplay(other);
    psx_test::close_x_display(mine);
}

}  // namespace
