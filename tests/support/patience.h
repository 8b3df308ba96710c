// Waiting for what a running program, or another thread of the test, brings
// about. A test waits for the event itself; the bound only tells a hang
// from a slow or loaded machine: it lies far above anything a test waits
// for on a busy two-core machine, and below CTest's time-out of the test
// (five minutes unless its CMakeLists says more), so that a test that meets
// it still reports and ends what it started.
#pragma once
#include <chrono>
#include <thread>

namespace psx_test {

inline constexpr std::chrono::milliseconds kPatience{120000};

// Polls done() every `every` until it holds: false when the bound passed
// first (done() is asked once more at the end).
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds every = std::chrono::milliseconds(10),
                std::chrono::milliseconds bound = kPatience) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(every);
    }
    return done();
}

}  // namespace psx_test
