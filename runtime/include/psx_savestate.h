/* The twelve save slots: files, requests, status, and the poll that performs
 * requests at a safe point of the interrupt check. Emulation thread only. */
#ifndef PSX_SAVESTATE_H
#define PSX_SAVESTATE_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define SAVESTATE_SLOT_COUNT 12

/* Slots are 0 to 11 wherever a program names one: the files ("_slot00" is
 * the first slot's), the debug server's requests and replies, PSX_LOAD_SLOT
 * and the log lines the save and load steps print. What a person reads of
 * the host (the menu, the notices, the log lines that name a slot's file
 * for the player) numbers them from 1, as the menu shows them. */
static inline int savestate_slot_number(int slot) { return slot + 1; }
/* Whether n names one of the twelve slots. */
static inline int savestate_slot_valid(long long n) { return n >= 0 && n < SAVESTATE_SLOT_COUNT; }
#define SAVESTATE_THUMB_W 128
#define SAVESTATE_THUMB_H 96

typedef struct SavestateStatus {
    uint32_t generation;
    int32_t pending;
    int32_t last_ok;
    int32_t last_op; /* 1 load, 0 save */
    int32_t last_slot;
} SavestateStatus;

void savestate_configure(const char* dir, uint32_t bios_wordsum, uint32_t entry_pc, const char* bios_token,
                         uint32_t zazerazi_wordsum);
int savestate_set_content_scope(const char* digest);
int savestate_set_title_blocked(int blocked);
int savestate_title_blocked(void);

int savestate_slot_exists(unsigned slot);
int savestate_slot_mtime(unsigned slot, time_t* out);
int savestate_read_thumb(unsigned slot, uint32_t* pixels, int width, int height);
void savestate_read_hd_residency(unsigned slot);
/* 128 x 96 nearest samples of the display, alpha 0xFF; the display-off
 * colour fills a blanked screen. */
void savestate_sample_display(uint32_t* pixels, uint32_t blank_colour);

int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const void* data, size_t len);

int savestate_pending(void);
/* A save was asked for and its snapshot is not taken yet. */
int savestate_save_waiting(void);
void savestate_get_status(SavestateStatus* out);
/* Why the last load failed, as the log and the screen say it ("section 13
 * (serial port): ..."); empty after a load that applied. */
const char* savestate_last_load_failure(void);
/* Why the last save failed, as the log says it (the file that could not be
 * written and the system's reason, or no resume point in time); empty after
 * a save that was written. */
const char* savestate_last_save_failure(void);
/* Why the last save or load request was refused, in the words the log and
 * the screen gave; empty when it was accepted. */
const char* savestate_last_refusal(void);
void savestate_status_json(char* buf, size_t size);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
uint32_t savestate_last_save_pc(void);

void savestate_poll(struct CPUState* cpu, uint32_t hint);
/* Once a frame, outside the interrupt check: a save or load that no poll
 * has finished 2 s after it was asked for (a guest waiting with no
 * interrupt it can take never reaches the poll) fails as a save with no
 * resume point does, with its answer. cpu may be null. */
void savestate_expire_unpolled(const struct CPUState* cpu);
double savestate_mono_ms(void);
/* The first usable resume pc of the candidates the runtime knows now. */
uint32_t savestate_pick_resume_pc(const struct CPUState* cpu, uint32_t hint);
/* Waits until every queued save is on disk (or failed) and reports them;
 * the program calls it before it quits. */
void savestate_flush_writes(void);

/* ---- Save-state menu overlay: 640 x 480 pixels while open ---- */
void psx_savestate_menu_set_state(int open, int selected);
void psx_savestate_menu_note_slots_changed(void);
int psx_savestate_menu_needs_present(void);
int psx_savestate_menu_overlay_image(uint32_t** pixels, int* width, int* height);

#ifdef __cplusplus
}
#endif

#endif
