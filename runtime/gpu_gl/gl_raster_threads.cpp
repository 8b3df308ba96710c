/*
 * Recognises a software OpenGL rasteriser by its renderer name and lowers the priority of its
 * threads. Detection stores its answer in a file-wide flag and makes a first pass over the
 * process's threads; later passes return at once unless that flag is set. The ids of lowered
 * threads are remembered, so repeated calls change only threads not handled before.
 */
#include "gpu_gl/gl_raster_threads.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu_gl/gl_internal.h"

bool renderer_name_is_software_rasteriser(const char* gl_renderer) {
    if (!gl_renderer) return false;
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (std::strstr(gl_renderer, name)) return true;
    return false;
}

namespace {

bool s_software = false;
bool s_logged = false;
std::vector<long> s_lowered;

// Mesa names llvmpipe's rasteriser threads "llvmpipe-<n>".
bool is_rasteriser_thread(long tid) {
    // A thread can end between the directory listing and this open; it then counts as no
    // rasteriser thread.
    char path[64], comm[32] = {};
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/comm", tid);
    FILE* f = std::fopen(path, "re");
    if (!f) return false;
    const bool got = std::fgets(comm, sizeof comm, f) != nullptr;
    std::fclose(f);
    return got && std::strncmp(comm, "llvmpipe-", 9) == 0;
}

}  // namespace

void gl_raster_threads_detect(const char* gl_renderer) {
    s_software = renderer_name_is_software_rasteriser(gl_renderer);
    if (s_software) gl_raster_threads_lower();
}

void gl_raster_threads_lower() {
    if (!s_software) return;
    DIR* d = opendir("/proc/self/task");
    if (!d) return;
    // The emulation thread is the process's first thread; the nice value
    // belongs to each thread on Linux, and raising one needs no privilege.
    const int emulation_nice = getpriority(PRIO_PROCESS, id_t(getpid()));
    // 19 is the weakest priority Linux has: an emulation thread at 16 gives 19, not 21.
    const int nice_value = std::min(emulation_nice + kRasterThreadNiceAbove, 19);
    int lowered = 0;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long tid = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end) continue;
        if (std::find(s_lowered.begin(), s_lowered.end(), tid) != s_lowered.end()) continue;
        if (!is_rasteriser_thread(tid)) continue;
        // A thread whose change fails stays out of the list, so the next call tries it again.
        if (setpriority(PRIO_PROCESS, id_t(tid), nice_value) != 0) continue;
        s_lowered.push_back(tid);
        ++lowered;
    }
    closedir(d);
    if (lowered && !s_logged) {
        s_logged = true;
        glr::log("OpenGL is a software rasteriser: its %d drawing thread(s) run at nice %d, below the emulation "
                 "thread, so the guest keeps its pace and pictures the rasteriser cannot draw in time are dropped",
                 lowered, nice_value);
    }
}
