#include "host/present_worker.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "gpu_gl/gl_platform.h"
#include "host/sdl/sdl_host.h"
#include "platform/display_loss.h"

namespace {

struct Worker {
    std::mutex mu;
    std::condition_variable cv;
    std::thread thread;
    void (*fn)(void*) = nullptr;
    void* arg = nullptr;
    bool busy = false, stopping = false;
    // Stopped for good by a display loss that came inside the driver
    // (see psx_display_loss_thread_draws): it never finishes its present.
    std::atomic<bool> parked{false};
};

// Whether the worker is done with its present, or will never be.
bool idle(Worker* w) { return !w->busy || w->parked.load(); }

// Waits until the worker is idle; a parked worker cannot say so through the
// condition, so after a loss the wait looks again now and then.
void wait_idle(Worker* w, std::unique_lock<std::mutex>& lock) {
    while (!w->cv.wait_for(lock, std::chrono::milliseconds(20), [w] { return idle(w); })) {
    }
}

// Made once and never destroyed: a process that exits without the shut-down
// path leaves an idle thread behind rather than a joinable std::thread to a
// static destructor.
Worker* s_worker = nullptr;

void worker_main(Worker* w) {
    psx_display_loss_thread_draws(true, &w->parked);
    std::unique_lock<std::mutex> lock(w->mu);
    for (;;) {
        w->cv.wait(lock, [w] { return w->busy || w->stopping; });
        if (w->busy) {
            void (*fn)(void*) = w->fn;
            void* arg = w->arg;
            lock.unlock();
            // Nothing is drawn once the display is gone.
            if (!psx_display_lost()) {
                fn(arg);
                // The renderer's context goes back to whoever presents next.
                host_sdl_gl_release_current();
            }
            lock.lock();
            w->busy = false;
            w->cv.notify_all();
            continue;
        }
        // The software present drew through SDL on this thread.
        lock.unlock();
        gl_platform_thread_done();
        return;
    }
}

}  // namespace

void present_worker_join() {
    Worker* w = s_worker;
    if (!w) return;
    std::unique_lock<std::mutex> lock(w->mu);
    wait_idle(w, lock);
}

void present_worker_run(void (*fn)(void*), void* arg) {
    present_worker_join();
    if (!s_worker) s_worker = new Worker;
    Worker* w = s_worker;
    if (!w->thread.joinable()) {
        w->stopping = false;
        try {
            w->thread = std::thread(worker_main, w);
            pthread_setname_np(w->thread.native_handle(), "psx-present");
            std::printf("kestrune: software present on its own thread\n");
            std::fflush(stdout);
        } catch (...) {
            fn(arg);
            return;
        }
    }
    host_sdl_gl_release_current();
    std::lock_guard<std::mutex> lock(w->mu);
    w->fn = fn;
    w->arg = arg;
    w->busy = true;
    w->cv.notify_all();
}

void present_worker_stop() {
    Worker* w = s_worker;
    if (!w || !w->thread.joinable()) return;
    {
        std::unique_lock<std::mutex> lock(w->mu);
        wait_idle(w, lock);
        // A parked worker stays to the process's end, which runs no
        // library's destructors after a loss.
        if (w->parked.load()) {
            w->thread.detach();
            return;
        }
        w->stopping = true;
        w->cv.notify_all();
    }
    w->thread.join();
}
