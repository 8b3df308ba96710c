// The door of the windowing library's display functions after a loss: every
// one the platform defines (read from the compiled library, so that one added
// later is a row here) is called once the display connection was lost, and
// none goes on to the library's own, which stands behind the door here as a
// recorder of the calls that reach it; the one exception is the start and
// end of the library's parts other than its video. Before the loss each goes
// on to its own, so that a door that refused everything fails too.
#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/display_loss.h"
#include "tests/support/display.h"
#include "tests/support/x11_windows.h"

// The door's functions, as the platform library defines them.
const struct {
    const char* name;
    void* fn;
} kDoor[] = {
#include "sdl_door_functions/table.inc"
};

extern "C" {
// What reached the recorder behind the door.
std::vector<std::pair<std::string, uintptr_t>>* g_reached = nullptr;
void psx_door_reached(const char* name, uintptr_t first) {
    if (g_reached) g_reached->emplace_back(name, first);
}
}

namespace {

using Call = uintptr_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

// What a call of the door's function reached behind it, with `first` as its
// first argument and the others naught (no pointer the door reads: a window,
// a renderer, an event to fill are none).
std::vector<std::pair<std::string, uintptr_t>> reached_by(const char* name, void* fn, uintptr_t first) {
    std::vector<std::pair<std::string, uintptr_t>> reached;
    g_reached = &reached;
    const uintptr_t answer = reinterpret_cast<Call>(fn)(first, 0, 0, 0, 0, 0);
    g_reached = nullptr;
    // The one answer its caller frees: the clipboard's text.
    if (std::string(name) == "SDL_GetClipboardText") SDL_free(reinterpret_cast<void*>(answer));
    return reached;
}

// After a loss only the library's parts other than its video start and end.
bool allowed_after_a_loss(const std::pair<std::string, uintptr_t>& call) {
    const std::string& n = call.first;
    return (n == "SDL_Init" || n == "SDL_InitSubSystem" || n == "SDL_QuitSubSystem") &&
           (call.second & SDL_INIT_VIDEO) == 0;
}

}  // namespace

TEST(SdlDisplayDoor, NoFunctionReachesTheLibraryAfterALoss) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    std::vector<std::pair<const char*, void*>> door;
    for (const auto& f : kDoor) door.emplace_back(f.name, f.fn);
    ASSERT_GE(door.size(), 40u);
    std::printf("%zu functions of the door\n", door.size());

    // The display there: each goes on to the library's own.
    for (const auto& [name, fn] : door) {
        SCOPED_TRACE(name);
        const auto reached = reached_by(name, fn, 0);
        ASSERT_FALSE(reached.empty()) << "refused with the display there";
        EXPECT_EQ(reached.front().first, name);
    }

    // A connection the program watches, closed by the server (the test's
    // other connection kills its client).
    Display* watched = psx_test::open_x_display();
    ASSERT_TRUE(watched);
    psx_display_loss_watch_x11(watched);
    const Window w = XCreateSimpleWindow(watched, DefaultRootWindow(watched), 0, 0, 1, 1, 0, 0, 0);
    XSync(watched, False);
    ASSERT_TRUE(psx_test::kill_client_of(w));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    XSync(watched, False);
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_TRUE(psx_display_lost()) << said;

    for (const auto& [name, fn] : door) {
        for (const uintptr_t first : {uintptr_t(0), uintptr_t(SDL_INIT_VIDEO)}) {
            SCOPED_TRACE(std::string(name) + (first ? " with its first argument SDL_INIT_VIDEO" : ""));
            for (const auto& call : reached_by(name, fn, first))
                EXPECT_TRUE(allowed_after_a_loss(call))
                    << call.first << " reached the library after the loss (first argument " << call.second << ")";
        }
    }
}
