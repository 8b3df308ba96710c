// The overlay loader in a headless run, as a game session starts it. Apart
// from the runner's core so that a program that never starts overlays does
// not link the disc-load-aware autocapture.
#include "psx_overlay_session.h"
#include "runner.h"

namespace psx_runner {

bool start_overlays(const OverlayStartupInputs& in, std::string* error) {
    if (!overlay_session_start(in)) {
        if (error) *error = "the overlay start-up ran already in this process";
        return false;
    }
    if (!overlay_session_join(error)) return false;
    g_runner_vblank_work = overlay_session_vblank;
    return true;
}

}  // namespace psx_runner
