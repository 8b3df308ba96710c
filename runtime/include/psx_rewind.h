/* Rewind: a ring of in-memory snapshots taken every few frames, a browser
 * over their thumbnails, and its overlay strip. Emulation thread only. */
#ifndef PSX_REWIND_H
#define PSX_REWIND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;


/* ---- Snapshot ring ---- */
typedef struct RewindSnapEntry {
    uint32_t used, tick;
    void* buffer;
    uint64_t length;
} RewindSnapEntry;

typedef struct RewindSnapRing {
    RewindSnapEntry* entries;
    uint32_t depth, count, next;
} RewindSnapRing;

typedef struct RewindSnapCallbacks {
    void* user;
    int (*save)(void* user, uint32_t tick, void** buffer, uint64_t* length);
    int (*load)(void* user, uint32_t tick, const void* buffer, uint64_t length);
} RewindSnapCallbacks;

RewindSnapRing* rbe_snap_ring_create(uint32_t depth);
void rbe_snap_ring_destroy(RewindSnapRing* ring);
void rbe_snap_ring_clear(RewindSnapRing* ring);
uint32_t rbe_snap_ring_depth(const RewindSnapRing* ring);
uint32_t rbe_snap_ring_count(const RewindSnapRing* ring);
int rbe_snap_ring_has(const RewindSnapRing* ring, uint32_t tick);
/* Takes ownership of buffer whenever ring, buffer and length are valid. */
int rbe_snap_ring_store(RewindSnapRing* ring, uint32_t tick, void* buffer, uint64_t length);
const void* rbe_snap_ring_peek(const RewindSnapRing* ring, uint32_t tick, uint64_t* length);
int rbe_snap_ring_save(RewindSnapRing* ring, uint32_t tick, const RewindSnapCallbacks* cb);
int rbe_snap_ring_load(RewindSnapRing* ring, uint32_t tick, const RewindSnapCallbacks* cb);
int rbe_snap_ring_drop_tick(RewindSnapRing* ring, uint32_t tick);
uint32_t rbe_snap_ring_drop_after(RewindSnapRing* ring, uint32_t tick);
uint32_t rbe_snap_ring_oldest_tick(const RewindSnapRing* ring);
uint32_t rbe_snap_ring_newest_tick(const RewindSnapRing* ring);
/* Takes the held buffer of a tick out of the ring (the caller owns it). */
void* rbe_snap_ring_take(RewindSnapRing* ring, uint32_t tick, uint64_t* length);
/* Stores an uncompressed snapshot of the machine under tick, shrunk to its
 * length; when the ring is full the oldest snapshot's memory is reused. */
int rbe_snap_ring_capture(RewindSnapRing* ring, uint32_t tick, struct CPUState* cpu, uint32_t bios_checksum,
                          uint32_t entry_pc);

/* ---- Rewind ---- */
void psx_rewind_set_enabled(int on);
void psx_rewind_set_depth(uint32_t depth);
void psx_rewind_set_interval(uint32_t interval);
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_shutdown(void);
int psx_rewind_discard_history(void);
int psx_rewind_set_title_blocked(int blocked);
int psx_rewind_title_blocked(void);
int psx_rewind_enabled(void);
int psx_rewind_snap_count(void);
/* Frames between snapshots (and during video), and snapshots kept, as taken. */
void psx_rewind_cadence(uint32_t* interval, uint32_t* fmv_interval, uint32_t* depth);
int psx_rewind_is_open(void);
void psx_rewind_note_frame(void);
void psx_rewind_present_tick(uint32_t now_ms);
int psx_rewind_needs_present(void);
float psx_rewind_slide(void);
void psx_rewind_poll(struct CPUState* cpu, uint32_t hint);
int psx_rewind_toggle(void);
int psx_rewind_cancel(void);
int psx_rewind_accept(void);
void psx_rewind_move(int step);
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms);

/* What the overlay strip reads of the browser. */
typedef struct PsxRewindView {
    int open, count, selection, panel_dirty;
    float slide;
    const uint32_t* ticks;
    const uint32_t* thumbs; /* count entries of 128 x 96 pixels */
} PsxRewindView;
void psx_rewind_view(PsxRewindView* out);
void psx_rewind_panel_clean(void);

/* ---- Overlay strip: 640 x 176 pixels while the slide is above 0.01 ---- */
int psx_rewind_overlay_image(uint32_t** pixels, int* width, int* height);

#ifdef __cplusplus
}
#endif

#endif
