// The slot files' publisher: a background thread that writes a save's slot,
// thumbnail and texture-residency files (each atomically, durable before the
// rename), so the emulation thread pays only for the snapshot itself. Saves
// are published in the order they were queued; a read of a slot waits for the
// slot's queued writes; the outcome reaches the emulation thread through
// slot_writer_drain.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};

struct SlotWrite {
    int slot = -1;
    uint32_t pc = 0;
    std::string pst_path, thumb_path, hdres_path;  // an empty path: no such file
    std::unique_ptr<uint8_t, MallocFree> pst;
    size_t pst_len = 0;
    std::string thumb;
    std::unique_ptr<uint8_t, MallocFree> hdres;  // none: the residency file is removed
    size_t hdres_len = 0;
};

void slot_writer_submit(SlotWrite&& job);
// True while a queued save is unwritten or its outcome undrained.
bool slot_writer_busy();
// Blocks until every save queued for the slot (any slot: -1) is on disk or failed.
void slot_writer_wait(int slot);
// Hands finished saves, oldest first, to savestate_save_published. Emulation thread.
void slot_writer_drain();

// What the emulation thread does once a save was published or failed.
// why: a failure's cause (empty for a success).
void savestate_save_published(int slot, uint32_t pc, bool ok, const std::string& path, const std::string& why = "");
