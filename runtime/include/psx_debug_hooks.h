/* What the runtime asks of the debug tools: injected pad input and the other
 * overrides that debug commands set, FMV quiet, the RAM read watch feeding
 * the frame record buffer, the cycle watch and dirty-RAM break, the guest-pc
 * probes, two request parsers commands share, the capture mark, and the trace
 * hooks the core may call. All on the emulation thread. */
#ifndef PSX_DEBUG_HOOKS_H
#define PSX_DEBUG_HOOKS_H

#include <stdint.h>

#include "psx_debug_overrides.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

enum { DEBUG_REC_CAPACITY = 400000 };

/* Pad injection, turbo, the cycle watch, the dirty-RAM break and the probe
 * list: psx_debug_overrides.h (a library the devices link on their own). */
/* ---- CPU handle ---- */
uint32_t debug_guest_ra(void);

/* ---- frame record buffer and the RAM read watch ---- */
typedef struct DebugRecord {
    uint8_t kind;
    uint32_t addr, val, pc, ra;
    uint64_t cyc;
} DebugRecord;
extern DebugRecord* s_rec_buf; /* DEBUG_REC_CAPACITY records, made on first need */
extern uint32_t s_rec_count, s_rec_overflow;
extern int64_t s_rec_frame;
extern uint32_t s_rwatch_lo, s_rwatch_hi;
extern int g_ram_read_watch_active;
void debug_server_trace_ram_read_watch(uint32_t address, uint32_t value);

/* ---- shared request parsers ---- */
typedef struct DebugRange {
    uint32_t lo, hi; /* [lo, hi), physical */
} DebugRange;
/* The keys of the function-trace dump commands; answers the count after its
 * lower clamp only. */
int fn_dump_parse(const char* request, uint64_t* seq_lo, uint64_t* seq_hi, uint32_t* addr_lo, uint32_t* addr_hi,
                  int* count);

/* ---- capture mark ---- */
extern uint8_t s_capture_frozen;
extern uint64_t s_capture_mark_frame, s_capture_mark_count;
extern char s_capture_wide_path[512];
extern int s_capture_wide_ok;
/* Saves the displayed frame with its widescreen margins as a PNG at path,
 * relative to the state folder (no "..", no links). Null on success, else
 * the reason. */
const char* write_wide_png(const char* path, unsigned* out_width, unsigned* out_height);
/* Freezes the diagnostic rings at the current frame, after saving the wide
 * picture (under the state folder) as capture_mark_<frame>_wide.png. */
void debug_server_capture_mark(void);

/* ---- start-up switches of the debug server (environment) ---- */
void debug_server_overrides_start(void);

/* ---- trace hooks of the core: each returns at once ---- */
void debug_server_log_probe(void);
void debug_server_trace_dispatch(uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
