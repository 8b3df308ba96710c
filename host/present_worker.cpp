#include "host/present_worker.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "gpu_gl/gl_platform.h"
#include "host/sdl/sdl_host.h"

namespace {

struct Worker {
    std::mutex mu;
    std::condition_variable cv;
    std::thread thread;
    void (*fn)(void*) = nullptr;
    void* arg = nullptr;
    bool busy = false, stopping = false;
};

// Made once and never destroyed: a process that exits without the shut-down
// path leaves an idle thread behind rather than a joinable std::thread to a
// static destructor.
Worker* s_worker = nullptr;

void worker_main(Worker* w) {
    std::unique_lock<std::mutex> lock(w->mu);
    for (;;) {
        w->cv.wait(lock, [w] { return w->busy || w->stopping; });
        if (w->busy) {
            void (*fn)(void*) = w->fn;
            void* arg = w->arg;
            lock.unlock();
            fn(arg);
            // The renderer's context goes back to whoever presents next.
            host_sdl_gl_release_current();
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
    w->cv.wait(lock, [w] { return !w->busy; });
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
        w->cv.wait(lock, [w] { return !w->busy; });
        w->stopping = true;
        w->cv.notify_all();
    }
    w->thread.join();
}
