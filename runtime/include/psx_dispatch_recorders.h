/* Two always-present recorders of guest control transfers: dispatches to an
 * address without compiled code, and calls into the BIOS function tables.
 * Each keeps the last 65,536 events and a per-target count. Emulation
 * thread only. */
#ifndef PSX_DISPATCH_RECORDERS_H
#define PSX_DISPATCH_RECORDERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { DISPATCH_RECORDER_RING = 65536, UNKNOWN_UNIQUE_SLOTS = 1024, BIOSCALL_UNIQUE_SLOTS = 2048 };

typedef struct UnknownDispatchEntry {
    uint64_t seq;
    uint32_t addr, phys, ra, a0, a1, frame;
} UnknownDispatchEntry;

typedef struct BiosCallEntry {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
    uint8_t in_exc;
} BiosCallEntry;

typedef struct UnknownDispatchCount {
    uint32_t phys;
    uint64_t count;
} UnknownDispatchCount;

typedef struct BiosCallCount {
    uint32_t table, index;
    uint64_t count;
} BiosCallCount;

/* The guest address of the last generated function entered. */
extern uint32_t g_psx_last_fn_entry;

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
UnknownDispatchEntry* crash_trace_unknown_get(UnknownDispatchEntry* out, unsigned index);
uint64_t crash_trace_unknown_seq_get(void);
int crash_trace_unknown_unique_count(void);
const UnknownDispatchCount* crash_trace_unknown_unique(void);
/* Empties the per-address counts and recounts the ring's retained entries. */
void crash_trace_unknown_summary_rebuild(void);
/* No general dispatch ring is kept: 0, and 0 for every entry. */
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(unsigned index);

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra);
BiosCallEntry* psx_bioscall_get(BiosCallEntry* out, unsigned index);
uint64_t psx_bioscall_seq_get(void);
int psx_bioscall_unique_count(void);
const BiosCallCount* psx_bioscall_unique(void);

/* The call-entry profile, which is not collected: a fixed empty document. */
int ce_profile_json(char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
