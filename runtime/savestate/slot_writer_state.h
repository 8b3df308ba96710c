// The slot writer's queue and thread, shared with code that looks at a save
// in flight (benchmarks, tests).
#pragma once
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "psx_savestate.h"
#include "savestate/slot_writer.h"

struct SlotWriterDone {
    int slot;
    uint32_t pc;
    bool ok;
    std::string path;
    std::string why;  // a failure's cause, in the words the log gives
};

struct SlotWriter {
    std::mutex m;
    std::condition_variable wake, idle;
    std::deque<SlotWrite> queue;
    std::deque<SlotWriterDone> done;
    std::array<int, SAVESTATE_SLOT_COUNT + 1> outstanding{};  // queued or being written, per slot
    // A held writer waits before its next file; a wait for a slot it holds,
    // or a flush, lets it go.
    bool hold = false, stop = false;
    std::thread thread;

    ~SlotWriter() {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
            hold = false;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }
};
extern SlotWriter g_slot_writer;
