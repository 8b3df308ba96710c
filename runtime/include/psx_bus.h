/* Guest memory map and bus: main RAM (2 or 8 MiB), scratchpad, BIOS ROM,
 * mirrors, the I/O window and the mod arenas. Every guest load and store
 * goes through here. */
#ifndef PSX_BUS_H
#define PSX_BUS_H
#include "psx_hot_state.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_BIOS_SIZE 0x80000u
#define PSX_SCRATCH_SIZE 0x400u
#define PSX_RAM_MAX 0x800000u

/* Reads the BIOS image (first 512 KiB) and clears RAM, scratchpad, the
 * memory-control registers and the code-integrity state. A missing or short
 * file ends the process with status 1. */
void memory_init(const char* bios_path);

/* Instrumented guest accesses (the CPUState callbacks). */
uint32_t psx_read_word(uint32_t addr);
uint32_t psx_read_half(uint32_t addr);
uint32_t psx_read_byte(uint32_t addr);
void psx_write_word(uint32_t addr, uint32_t value);
void psx_write_half(uint32_t addr, uint32_t value);
void psx_write_byte(uint32_t addr, uint32_t value);

/* Raw accesses: decode and tracking only. */
uint32_t psx_read_word_raw(uint32_t addr);
void psx_write_word_raw(uint32_t addr, uint32_t value);
uint32_t psx_peek_word_untraced(uint32_t addr);

/* Host stores into guest memory (full tracking, marked as host stores). */
void psx_host_write_word(uint32_t addr, uint32_t value);
void psx_host_write_half(uint32_t addr, uint32_t value);
void psx_host_write_byte(uint32_t addr, uint32_t value);
/* Side-effect-free aligned read of RAM, scratchpad or ROM; 1 when present. */
int psx_peek_word(uint32_t addr, uint32_t* out);

uint8_t* memory_get_ram_ptr(void);
uint8_t* memory_get_scratchpad_ptr(void);
uint32_t memory_get_ram_bytes(void);
int psx_ram_8mb_active(void);
int psx_mod_set_main_ram_8mb(int on);
void psx_ram_reset_size_request(void);
void psx_ram_apply_size_request(void);
void memory_set_sr_ptr(uint32_t* sr);
uint32_t memory_get_sr(void);
uint32_t memory_get_bios_checksum(void);
void memory_clear_low_boot_scratch(void);

/* Diagnostics and observers. */
#ifndef PSX_HOT_BLOCK  /* psx_hot_state.h names them */
extern uint32_t g_debug_last_store_pc;
#endif
extern int32_t g_host_store_depth;
extern int32_t g_dma_exec_depth;
extern uint32_t g_dma_initiator_pc;
#ifndef PSX_HOT_BLOCK
extern uint64_t g_guest_store_count;
#endif
extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;
#ifndef PSX_HOT_BLOCK
extern int g_psx_track_last_store;
extern uint32_t g_guest_last_store_addr;
extern uint32_t g_guest_last_store_val;
#endif
/* CRC-32 of the active BIOS image (0 until the BIOS backend sets it) and
 * the game-started mark; both gate the BIOS-specific store filters. */
extern uint32_t g_psx_active_bios_crc;
extern int g_psx_game_started;
extern uint64_t g_store_filter_drops;
/* Diagnostic ring of stores to guest word 0x79D44 (debug server). */
typedef struct PsxD44Rec {
    uint32_t old_word, new_value, store_pc, dma_depth, channel, madr, bcr, frame;
} PsxD44Rec;
const PsxD44Rec* memory_get_d44_ring(uint32_t* index, uint32_t* count);
/* Observers owned elsewhere (null when absent): parity trace, memory-card
 * data write check, DMA context for the 0x79D44 ring. */
extern void (*g_parity_trace_note_write)(uint32_t offset, uint32_t size, uint32_t pc);
extern int (*g_card_data_writes_check)(uint32_t offset, uint32_t value, uint32_t size);
extern uint32_t g_dma_current_channel, g_dma_current_madr, g_dma_current_bcr, g_psx_frame_number;
/* Installed by the running shard library; charges its pending cycles before a store. */
extern void (*g_overlay_flush_pending_cycles)(void);

#ifdef __cplusplus
}
#endif

#endif
