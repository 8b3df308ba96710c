// The parallel runner both pack kinds preload with: items are handed out
// one at a time in index order to the calling thread and up to T-1 more.
#pragma once
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace psx_texpreload {

// Joins every joinable thread it holds, also when an exception leaves.
struct Joiner {
    std::vector<std::thread>& threads;
    ~Joiner() {
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
};

// Runs f(i) for i in [0, count); returns how many calls threw.
uint64_t run(uint64_t count, uint32_t max_threads, const std::function<void(uint64_t)>& f);

}  // namespace psx_texpreload

// Lowers the calling thread to below-normal priority (nice +5), best effort.
void hd_texture_lower_thread_priority();
