// The background publisher of slot files. One thread, one queue: saves are
// published in order, and a later save of a slot never lands under an
// earlier one. The thread is started by the first save and finishes every
// queued save before the program ends.
#include "savestate/slot_writer.h"
#include "savestate/slot_writer_state.h"

#include <cstdio>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/file_removal.h"
#include "platform/read_only.h"
#include "platform/notice_text.h"
#include "psx_savestate.h"

namespace {

// Said in the log, the debug server's reply and on screen (where the file is
// named as the slot's).
const psx::Notice kSlotNotWritten("slot_not_written", {"File"});

size_t slot_index(int slot) { return slot >= 0 && slot < SAVESTATE_SLOT_COUNT ? size_t(slot) : SAVESTATE_SLOT_COUNT; }

// A slot is its file and the side files beside it: one of them that the
// player made read-only keeps the whole slot as it is (a new state beside
// the old picture or HD residency would be a slot of two saves).
bool slot_kept(const SlotWrite& job, std::string& error, std::string& file) {
    for (const std::string* path : {&job.pst_path, &job.thumb_path, &job.hdres_path}) {
        if (path->empty()) continue;
        std::string why;
        if (!psx::kept_read_only(*path, &why)) continue;
        error = "atomic replace failed: " + why;
        file = *path;
        return true;
    }
    return false;
}

// The slot file first: only once it is durable do its side files follow, so a
// failed save leaves the previous slot with its own thumbnail.
bool publish(const SlotWrite& job, std::string& why) {
    std::string error, file = job.pst_path;
    const std::string_view pst(reinterpret_cast<const char*>(job.pst.get()), job.pst_len);
    if (slot_kept(job, error, file) || !psx::atomic_write_file(job.pst_path, pst, &error)) {
        std::fprintf(stderr, "savestate: write_slot('%s') failed: %s; the slot keeps its previous state\n",
                     file.c_str(), error.c_str());
        why = psx::notice_text(kSlotNotWritten,
                               "the slot's file cannot be written (" + error + "); the slot keeps its previous state",
                               {file});
        return false;
    }
    if (!job.thumb_path.empty()) psx::atomic_write_file(job.thumb_path, job.thumb, nullptr);
    if (!job.hdres_path.empty()) {
        const std::string_view hd(reinterpret_cast<const char*>(job.hdres.get()), job.hdres_len);
        if (!job.hdres || !psx::atomic_write_file(job.hdres_path, hd, nullptr)) psx::remove_file(job.hdres_path);
    }
    return true;
}

void run(SlotWriter& w) {
    std::unique_lock<std::mutex> lock(w.m);
    for (;;) {
        w.wake.wait(lock, [&] { return (!w.queue.empty() && !w.hold) || (w.stop && w.queue.empty()); });
        if (w.queue.empty()) return;
        SlotWrite job = std::move(w.queue.front());
        w.queue.pop_front();
        lock.unlock();
        std::string why;
        const bool ok = publish(job, why);
        SlotWriterDone d{job.slot, job.pc, ok, job.pst_path, std::move(why)};
        job = SlotWrite{};  // the snapshot's memory goes back before the next wait
        lock.lock();
        w.done.push_back(std::move(d));
        --w.outstanding[slot_index(d.slot)];
        w.idle.notify_all();
    }
}

}  // namespace

SlotWriter g_slot_writer;

void slot_writer_submit(SlotWrite&& job) {
    SlotWriter& w = g_slot_writer;
    {
        std::lock_guard<std::mutex> lock(w.m);
        ++w.outstanding[slot_index(job.slot)];
        w.queue.push_back(std::move(job));
        if (!w.thread.joinable()) w.thread = std::thread(run, std::ref(w));
    }
    w.wake.notify_one();
}

bool slot_writer_busy() {
    SlotWriter& w = g_slot_writer;
    std::lock_guard<std::mutex> lock(w.m);
    return !w.queue.empty() || !w.done.empty() || [&] {
        for (int n : w.outstanding)
            if (n) return true;
        return false;
    }();
}

void slot_writer_wait(int slot) {
    SlotWriter& w = g_slot_writer;
    std::unique_lock<std::mutex> lock(w.m);
    if (w.hold && slot < 0) w.hold = false;  // a flush never waits on a held writer
    if (slot >= 0 && w.hold && w.outstanding[slot_index(slot)]) w.hold = false;
    w.wake.notify_all();
    w.idle.wait(lock, [&] {
        if (slot >= 0) return w.outstanding[slot_index(slot)] == 0;
        for (int n : w.outstanding)
            if (n) return false;
        return true;
    });
}

void slot_writer_drain() {
    SlotWriter& w = g_slot_writer;
    for (;;) {
        SlotWriterDone d;
        {
            std::lock_guard<std::mutex> lock(w.m);
            if (w.done.empty()) return;
            d = std::move(w.done.front());
            w.done.pop_front();
        }
        savestate_save_published(d.slot, d.pc, d.ok, d.path, d.why);
    }
}

extern "C" void savestate_flush_writes(void) {
    slot_writer_wait(-1);
    slot_writer_drain();
}
