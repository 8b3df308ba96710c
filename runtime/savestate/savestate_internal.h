// State shared by the slot layer and the poll of the savestate unit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "platform/notice_text.h"

struct CPUState;

struct SavestateState {
    bool configured = false;
    char root[512] = "";
    char dir[512] = "";
    char bios_token[32] = "";
    uint32_t bios_wordsum = 0, entry_pc = 0, zazerazi_wordsum = 0;
    char content_token[71] = "";
    bool content_scope_valid = true;
    bool title_blocked = false;
    int save_pending = -1, load_pending = -1;
    uint8_t* blob = nullptr;
    uint64_t blob_len = 0;
    int save_defer_slot = -1;
    double save_defer_start = 0;
    // When the pending save and load were asked for (savestate_mono_ms).
    double save_asked_at = 0, load_asked_at = 0;
    bool save_failed = false, load_failed = false, load_completed = false;
    uint32_t last_save_pc = 0;
    uint32_t generation = 0;
    int last_ok = 0;
    bool last_op_load = false, status_pending = false;
    int last_slot = -1;
    uint32_t polls = 0;
    char wait[16] = "";
    // Why the last load or save failed ("" after one that succeeded).
    char load_failure[256] = "";
    // Room for the slot file's whole path after the cause.
    char save_failure[4608] = "";
    // Why the last request was refused ("" when it was accepted).
    char refusal[160] = "";
};
extern SavestateState g_ss;

bool savestate_slot_file(unsigned slot, const char* ext, std::string& out);
// Why a slot has no file when savestate_slot_file finds none.
inline constexpr char kSavestateNoSlotFile[] = "the slot has no file name (save states not set up)";
// Reads the slot's state file; false with why (what stands at its name,
// its size) in the words the log, the screen and the debug server give.
bool savestate_read_slot_state(unsigned slot, std::string& path, std::string& bytes, std::string& why);
void savestate_drop_blob();
// Queues a save's files for the writer thread; takes the snapshot (malloc'd).
void savestate_queue_save(int slot, uint32_t pc, uint8_t* snap, size_t len);
// Hooks the poll into the interrupt check (once a request was accepted).
void savestate_install_poll();
// What every load does after the machine state changed (savestate, rewind).
void savestate_after_load(CPUState* cpu);

// The host's side: the frame loop and its on-screen messages.
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_loaded();
void psx_frontend_on_rb_snap_loaded();
void host_osd_show(const psx::NoticeText& text, int ms);
