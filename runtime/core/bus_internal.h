// Bus storage and the inline RAM store path shared by the bus and the
// interpreter.
#pragma once
#include "psx_hot_state.h"

#include <cstdint>
#include <cstring>

#include "psx_bus.h"
#include "psx_code_integrity.h"
#include "psx_cycles.h"

extern "C" {
extern uint8_t psx_ram[PSX_RAM_MAX];
extern uint8_t psx_scratchpad[PSX_SCRATCH_SIZE];
extern uint8_t psx_bios_rom[PSX_BIOS_SIZE];
extern uint32_t psx_cache_ctrl;
extern uint32_t* psx_sr_ptr;
// Observers of other subsystems; null/0 unless they run.
extern uint32_t (*g_ls_read_hook)(uint32_t addr, uint32_t size, uint32_t value);
extern void (*g_ls_write_hook)(uint32_t addr, uint32_t size, uint32_t value);
extern int g_ls_suppress_record;
// The shadow's own notes: a store it cannot replay, an exception entered.
extern void (*g_ls_unreplayable_hook)(void);
extern void (*g_ls_exception_hook)(void);
extern void (*g_ds_note_read)(uint32_t addr, uint32_t size);
extern void (*g_ds_note_write)(uint32_t addr, uint32_t size);
extern void (*g_ds_note_dma_write)(void);
extern void (*g_ram_read_watch)(uint32_t addr, uint32_t value);
extern void (*g_pgxp_invalidate_word)(uint32_t address);
#ifndef PSX_HOT_BLOCK  /* psx_hot_state.h names them */
extern uint8_t in_exception;
#endif
extern uint32_t g_dirty_ram_exec_page_bitmap[64];
}

namespace psx_core {

// While the load/store shadow records, a store it does not see makes the
// recording unreplayable.
inline void ls_note_unreplayable() {
    if (g_ls_mode == 1 && g_ls_unreplayable_hook) g_ls_unreplayable_hook();
}

// Lands the interpreter's pending executed-word marks (interp.cpp).
void interp_flush_exec_marks();
extern "C" uint32_t g_psx_exec_mark_from;
extern "C" uint32_t g_psx_exec_mark_pc;

// Text guard state (code_integrity.cpp) read by the inline store path.
extern const uint8_t* g_text_ref_image;
extern uint32_t g_text_ref_lo, g_text_ref_hi;
extern uint32_t g_overlay_watch_bitmap[64];
// Text pages already known to differ from the reference image.
extern uint32_t g_text_modified_bitmap[64];
// One bit per RAM word of the reference image that compiled code was
// translated from (the whole image until the code ranges are known): only
// a store to such a word can make compiled code stale.
extern uint32_t g_text_code_words[65536];
// One bit per 4 KiB page that holds any of those words, kept with them:
// the quiet-store page test reads one bit rather than the page's 32 words.
extern uint32_t g_text_code_pages[64];

// One bit per RAM word inside a watched overlay range (the words whose CRC
// decides whether a shard may run): data that shares a page with shard code
// is written all the time and cannot change it.
extern uint32_t g_overlay_watch_words[65536];

inline bool text_code_word(uint32_t off) { return (g_text_code_words[(off >> 7) & 0xFFFFu] >> ((off >> 2) & 31)) & 1u; }
inline bool overlay_watch_word(uint32_t off) {
    return (g_overlay_watch_words[(off >> 7) & 0xFFFFu] >> ((off >> 2) & 31)) & 1u;
}

inline bool store_needs_slow_notify(uint32_t off, uint32_t size) {
    const uint32_t page = off >> 12;
    if (off <= 0xFFFF) return true;
    const uint32_t bit = 1u << (page & 31);
    // A code word of a page already marked modified needs no further
    // comparison; stores are aligned, so one word holds them.
    (void)size;
    if (text_code_word(off) && !(g_text_modified_bitmap[page >> 5] & bit)) return true;
    if (g_dirty_ram_exec_page_bitmap[page >> 5] & bit) return true;
    return (g_overlay_watch_bitmap[page >> 5] & bit) && overlay_watch_word(off);
}

inline void ram_notify(uint32_t off, uint32_t value, uint32_t size) {
    if (g_psx_exec_mark_from <= g_psx_exec_mark_pc) interp_flush_exec_marks();
    if (!store_needs_slow_notify(off, size)) return;
    dirty_ram_mark_kernel_write(off);
    text_guard_note_write(off, value, size);
    overlay_watch_note_write(off, size);
}

bool ram_store_filtered(uint32_t off, uint32_t value);
void d44_note(uint32_t off, uint32_t value);

// Everything a store that reaches RAM does before its bytes land; false when
// a store filter drops it.
inline bool ram_store_prologue(uint32_t off, uint32_t value, uint32_t size) {
    if (size == 4 && g_psx_game_started && (off <= 0xF || g_debug_last_store_pc == 0x00001CE4u) &&
        ram_store_filtered(off, value)) {
        ++g_store_filter_drops;
        return false;
    }
    if (g_parity_trace_note_write)
        g_parity_trace_note_write(off, size,
                                  g_dma_exec_depth && g_dma_initiator_pc ? g_dma_initiator_pc : g_debug_last_store_pc);
    if (g_card_data_writes_check) g_card_data_writes_check(off, value, size);
    if (size == 4 && off == 0x79D44u) d44_note(off, value);
    ram_notify(off, value, size);
    return true;
}

// True when a guest store to RAM may take the short path: no observer,
// no render pass, no cache isolation, no shard flush.
inline bool store_fast_ok() {
    return !(g_ls_mode | g_ds_recording | g_psx_render_pass_active) && !g_overlay_flush_pending_cycles &&
           !(psx_sr_ptr && (*psx_sr_ptr & 0x10000u));
}

}  // namespace psx_core
