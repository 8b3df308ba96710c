/* The machine-state snapshot ("BXSP"): one format for save slots, rewind and
 * the resimulation self-check. Emulation thread only. */
#ifndef PSX_BOOT_STATE_H
#define PSX_BOOT_STATE_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define BOOT_STATE_MAGIC 0x50535842u
#define BOOT_STATE_VERSION 9u
#define BOOT_STATE_CODEGEN_HASH 0x1BF58ED4u
#define BOOT_STATE_ABI_TAG 34u
#define BOOT_STATE_CODEGEN_VERSION 18u
#define BOOT_STATE_HEADER_BYTES 36u
#define BOOT_STATE_MAX_BYTES 0x4000000u /* 64 MiB */

typedef struct BootStateHeader {
    uint32_t magic, version, bios_checksum, entry_pc, codegen_hash, abi_tag, codegen_version, section_count,
        layout_cookie;
} BootStateHeader;

typedef struct BootStateSection {
    uint32_t id;
    uint32_t encoding; /* 0 stored, 1 zlib; files of earlier builds also 2, stored behind its CRC-32 */
    uint64_t length;
} BootStateSection;

/* Where one write goes: a file when set, else a growable buffer. Raw turns
 * compression off and lets VRAM come from the dirty-row mirror. */
typedef struct BootStateWriter {
    uint8_t* data;
    uint64_t used, capacity;
    int raw;
} BootStateWriter;

int boot_state_save_to(BootStateWriter* w, struct CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
int boot_state_save_buffer(struct CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out,
                           uint64_t* out_len);
int boot_state_save_buffer_raw(struct CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t** out,
                               uint64_t* out_len);
/* The raw variant writing into a buffer the caller hands over (reused
 * memory, grown when too small); *out owns the result either way, and is
 * null on failure (the buffer is then freed). */
int boot_state_save_buffer_raw_into(struct CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc, uint8_t* buffer,
                                    uint64_t capacity, uint8_t** out, uint64_t* out_len);
int boot_state_check_buffer(const uint8_t* data, uint64_t len, uint32_t bios_checksum, uint32_t entry_pc,
                            char* reason, size_t reason_size);
int boot_state_load_buffer(const uint8_t* data, uint64_t len, uint32_t bios_checksum, uint32_t entry_pc,
                           struct CPUState* cpu);
/* The pc a snapshot would resume at (its CPU section), after the same
 * framing checks the loader makes; 0 when the snapshot is malformed. */
int boot_state_peek_pc(const uint8_t* data, uint64_t len, uint32_t* pc);
/* Applies a snapshot, or leaves the machine as it was: on any failure after
 * the first section was applied, the state taken just before is put back. */
int boot_state_load_buffer_atomic(const uint8_t* data, uint64_t len, uint32_t bios_checksum, uint32_t entry_pc,
                                  struct CPUState* cpu);

double boot_state_mono_ms(void);

/* The usable-resume-pc test of savestates, rewind and the self-check: non-zero,
 * word-aligned, no exception vector, dispatchable. */
int psx_state_resume_pc_usable(uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
