// What a session runs around the overlay loader: the start-up task on a
// worker thread the host joins before the guest runs, the per-VBlank work
// (autocapture, then the autocompile's poll) and the shutdown order.
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "psx_host_span.h"
#include "psx_overlay.h"
#include "psx_overlay_autocapture.h"
#include "psx_overlay_autocompile.h"
#include "psx_overlay_session.h"
#include "psx_overlay_startup.h"

namespace {

struct Worker {
    std::thread thread;
    OverlayStartupInputs in;
    OverlayStartupResult result;
    std::string error;
    bool failed = false, ran = false;
};
// Never destroyed: a start-up that ends early (the launcher's quit) must not
// meet a joinable thread in a static destructor.
Worker& W() {
    static Worker& w = *new Worker;
    return w;
}

void worker_main() {
    Worker& w = W();
    try {
        w.result = overlay_startup_run(w.in);
    } catch (const std::exception& e) {
        w.failed = true;
        w.error = e.what();
    } catch (...) {
        w.failed = true;
        w.error = "unknown error";
    }
}

}  // namespace

bool overlay_session_start(const OverlayStartupInputs& in) {
    Worker& w = W();
    if (w.ran) return false;
    w.ran = true;
    w.in = in;
    try {
        w.thread = std::thread(worker_main);
    } catch (const std::exception&) {
        worker_main();  // no thread: the task runs here
    }
    return true;
}

bool overlay_session_join(std::string* error) {
    Worker& w = W();
    if (w.thread.joinable()) w.thread.join();
    if (w.failed) {
        if (error) *error = w.error;
        return false;
    }
    return true;
}

const OverlayStartupResult* overlay_session_result(void) { return W().ran && !W().failed ? &W().result : nullptr; }

void overlay_session_vblank(void) {
    uint64_t span = host_span_begin();
    overlay_autocapture_tick();
    host_span_end(HOST_SPAN_AUTOCAPTURE_TICK, span, 0);
    span = host_span_begin();
    autocompile_poll_main();
    host_span_end(HOST_SPAN_PROVIDER_POLL, span, 0);
}

void overlay_session_shutdown(void) {
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    // What was captured since the last sample, for the next run's compile.
    if (overlay_session_result() && overlay_capture_entry_count() > 0) overlay_capture_write_json();
}
