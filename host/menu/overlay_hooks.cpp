// Draw hooks replaced from one thread while another may be drawing: a
// replacement waits (on a condition variable, not a spin) until no draw of
// the old callback is in flight, except when the replacing thread is itself
// inside a draw (a callback that uninstalls itself).
#include "host/menu/overlay_hooks.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

using DrawFn = void (*)(int, int, void*);

struct Hook {
    std::mutex mu;
    std::condition_variable idle;
    DrawFn fn = nullptr;
    void* user = nullptr;
    int in_flight = 0;
};

Hook g_overlay, g_hud;
thread_local bool t_in_overlay = false, t_in_hud = false;

int (*g_sink)(const HostInputEvent*, void*) = nullptr;
void* g_sink_user = nullptr;
std::atomic<int> g_ui_capture{0};

void set_hook(Hook& h, DrawFn fn, void* user, bool inside) {
    std::unique_lock<std::mutex> lock(h.mu);
    h.fn = fn;
    h.user = user;
    if (!inside) h.idle.wait(lock, [&] { return h.in_flight == 0; });
}

void draw_hook(Hook& h, bool& inside, int w, int height) {
    if (w < 1 || height < 1) return;
    DrawFn fn;
    void* user;
    {
        std::lock_guard<std::mutex> lock(h.mu);
        fn = h.fn;
        user = h.user;
        if (!fn) return;
        ++h.in_flight;
    }
    inside = true;
    fn(w, height, user);
    inside = false;
    std::lock_guard<std::mutex> lock(h.mu);
    if (--h.in_flight == 0) h.idle.notify_all();
}

}  // namespace

void psx_host_overlay_set_draw_cb(DrawFn fn, void* user) { set_hook(g_overlay, fn, user, t_in_overlay); }

void psx_host_overlay_draw(int width, int height) { draw_hook(g_overlay, t_in_overlay, width, height); }
void psx_host_set_hud_draw_cb(DrawFn fn, void* user) { set_hook(g_hud, fn, user, t_in_hud); }
void psx_host_hud_draw(int width, int height) { draw_hook(g_hud, t_in_hud, width, height); }

void psx_host_set_input_sink(int (*fn)(const HostInputEvent*, void*), void* user) {
    g_sink = fn;
    g_sink_user = fn ? user : nullptr;
}

bool psx_host_input_sink_dispatch(const HostInputEvent& event) { return g_sink && g_sink(&event, g_sink_user) != 0; }

void psx_host_set_ui_capture(int flag) { g_ui_capture.store(flag ? 1 : 0, std::memory_order_relaxed); }
int psx_host_ui_capture_active() { return g_ui_capture.load(std::memory_order_relaxed); }
