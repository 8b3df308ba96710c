/* What the last-run report reads besides its own state. The diagnostics
 * library sits below the core and the execution drivers, so the layers
 * above register where their state lives at start-up instead of being
 * linked from here. Every member may be null: the report then writes zero. */
#ifndef PSX_CRASH_SOURCES_H
#define PSX_CRASH_SOURCES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* The overlay loader's state as the report shows it. */
typedef struct PsxOverlayLoaderState {
    uint32_t inprogress;
    int load_freeze, resimulating, loads_allowed, active;
    int valid_count, registered, regions_checked;
    uint32_t last_crc;
    int last_file_found;
    uint32_t loads, invalidations, revalidations;
    uint64_t stale_blocked, disp_native, disp_interp;
} PsxOverlayLoaderState;

typedef struct PsxCrashSources {
    const uint64_t* frame_count;
    const int* dispatch_depth;
    const uint32_t* last_func_addr;
    const uint32_t* last_store_pc;

    /* The dirty-RAM interpreter's last unsupported instruction. */
    const uint64_t* unsupported_midblock;
    const uint32_t* unsupported_pc;
    const uint32_t* unsupported_insn;
    const char* const* unsupported_reason;
    const uint32_t* unsupported_entry;
    const uint32_t* unsupported_entry_ra;
    const uint32_t* unsupported_entry_sp;
    const uint64_t* unsupported_insns;

    /* Guest memory for the peeks. */
    uint8_t* (*ram)(void);
    const uint32_t* ram_size;
    const uint32_t* ram_mask;
    uint8_t* (*scratchpad)(void);

    const uint32_t* overlay_inprogress;
    void (*overlay_loader_state)(PsxOverlayLoaderState* out);

    uint64_t (*segment_miss_total)(void);
    uint32_t (*segment_miss_unique)(void);
    uint32_t (*segment_miss_summary)(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds, uint32_t n);
    const char* (*segment_miss_kind_name)(uint32_t kind);

    /* JSON fragments: the re-entry site objects (members with trailing
     * commas) and the interpreted/native crossing probe (one object). Each
     * returns its length; a result of size - 1 or more means it was cut. */
    int (*reentry_sites_json)(char* buf, int size);
    int (*xprobe_json)(char* buf, int size);
    /* The host stack profile and the call-entry profile (one object each).
     * All four producers format without allocating: a fatal signal's report
     * calls them. */
    int (*stack_profile_json)(char* buf, int size);
    int (*ce_profile_json)(char* buf, int size);
    /* Why the overlay autocompile gave up; null while it has not. */
    const char* (*autocompile_degraded_reason)(void);

    /* 1 while the guest is inside its exception handler. */
    int (*in_exception)(void);
    /* The guest clock. */
    const uint64_t* cycle_count;
} PsxCrashSources;

/* Copies the table (null clears it). */
void psx_crash_trace_set_sources(const PsxCrashSources* sources);
/* The table in force. */
const PsxCrashSources* psx_crash_trace_sources(void);

/* The guest CPU the report and the debug commands show; null when none. */
extern struct CPUState* debug_cpu_ptr;
/* Hands over the guest CPU record and installs the guest cycle profile;
 * answers what that install answers. */
uint32_t debug_server_set_cpu(struct CPUState* cpu);

/* Fills the table from the core, the execution drivers, the overlay loader
 * and the frame counter (in the debug library, which links them all). */
void debug_crash_sources_install(void);

#ifdef __cplusplus
}
#endif

#endif
