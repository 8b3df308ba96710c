/* The overlay loader's diagnostics: the FP log (register fingerprints of
 * calls, on when PSX_OVERLAY_FP_LOG is set), the recent native calls, the
 * hottest native entry and JSON views for the debug server. */
#ifndef PSX_OVERLAY_DIAG_H
#define PSX_OVERLAY_DIAG_H

#include <stdint.h>
#include <stdio.h>

#include "psx_cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

int overlay_fp_enabled(void);
void overlay_regs_snap(uint32_t snap[34], const CPUState* ctx);
/* Appends a record (in_regs = snap, out_regs from ctx); the out CRC. */
uint32_t overlay_fp_log(uint32_t pc, const uint32_t snap[34], const CPUState* ctx, int native);
/* The last 65,536 records, oldest first, as JSON; the count or -1. The
 * stream form writes into a file the caller opened (and closes). */
int overlay_loader_write_fp_file(const char* path);
int overlay_loader_write_fp_stream(FILE* f);
uint64_t overlay_loader_take_hot_native(uint32_t* addr, uint64_t* count);
/* The last resident-shard CRC the dispatcher computed; *out = 0 (addr is not
 * read). Dirty-RAM execution samples it per entry pc. */
uint32_t psx_overlay_resident_crc_at(uint32_t addr, uint32_t* out);
int overlay_loader_dump_candidates_at(uint32_t addr, char* buf, int size);
int overlay_loader_dump_native_ring(char* buf, int size);
/* The lazy manifest records at an address: the region its miss would
 * belong to and, per record, its file and whether that file is loaded. */
int overlay_loader_dump_lazy_at(uint32_t addr, char* buf, int size);
void overlay_loader_get_reload_debug(int32_t* valid_count, uint32_t* selfmod, int32_t* cand_n, int32_t* ndlls,
                                     uint32_t* last_crc, uint32_t* rehashes, uint32_t* rehash_miss, uint32_t* last_crc_again);
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);
uint64_t overlay_loader_gen_fastpath(void);
uint64_t overlay_loader_segment_native(void);
uint64_t overlay_loader_segment_alias_interp(void);
uint32_t overlay_loader_get_inprogress(void);

#ifdef __cplusplus
}
#endif

#endif
