/* What the runtime asks of the debug tools: injected pad input and the other
 * overrides that debug commands set, FMV quiet, the RAM read watch feeding
 * the frame record buffer, the cycle watch and dirty-RAM break, the guest-pc
 * probes, two request parsers commands share, the capture mark, and the trace
 * hooks the core may call. All on the emulation thread. */
#ifndef PSX_DEBUG_HOOKS_H
#define PSX_DEBUG_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

enum {
    DEBUG_REC_CAPACITY = 400000,
    DEBUG_ROUTE_STEPS = 4096,
    DEBUG_CYC_WATCH_RING = 1024,
    DEBUG_PC_PROBES = 16
};

/* ---- override state (written by commands, read by the getters) ---- */
typedef struct DebugRouteStep {
    uint32_t frames;
    uint16_t buttons;
} DebugRouteStep;

extern int32_t s_input_override, s_input_frames;
extern DebugRouteStep s_input_route[DEBUG_ROUTE_STEPS];
extern uint32_t s_input_route_count, s_input_route_index, s_input_route_remaining;
extern uint64_t s_input_route_start_frame;
extern uint8_t s_input_route_active;
extern int32_t s_input_override_p2, s_input_frames_p2;
extern int32_t s_axis_override;
extern uint32_t s_axis_st;
extern uint8_t s_host_layer;
extern uint16_t s_host_buttons;
extern uint32_t s_host_axes;
extern uint8_t s_host_lt, s_host_rt;
extern int32_t s_pad_type_override;
extern int32_t s_pad_connected_override[2];
extern int32_t s_turbo_enabled;
extern int32_t s_trigger_override, s_trigger_lt, s_trigger_rt;

int debug_server_get_input_override(void);
int debug_server_get_input_override_port2(void);
int debug_server_get_axis_override(uint32_t* axes);
int debug_server_get_host_pad(uint16_t* buttons, uint32_t* axes, uint8_t* lt, uint8_t* rt);
int debug_server_get_pad_type_override(void);
int debug_server_get_pad_connected_override(unsigned port);
int debug_server_turbo_enabled(void);
int debug_server_get_trigger_override(int* lt, int* rt);

/* ---- FMV quiet: while set, the frame tick only counts frames ---- */
void debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet(void);
int debug_server_check_watchpoints(void);

/* ---- CPU handle ---- */
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);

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

/* ---- cycle watch and dirty-RAM break ---- */
typedef struct CycWatchHit {
    uint32_t seq, pc;
    uint64_t cycles;
} CycWatchHit;
extern int s_cyc_watch_armed;
extern uint32_t s_cyc_watch_anchor_raw, s_cyc_watch_anchor_phys, s_cyc_watch_end_raw, s_cyc_watch_end_phys;
extern int s_cyc_watch_in_region;
extern uint64_t s_cyc_watch_region_start;
extern uint32_t s_cyc_watch_max_hits, s_cyc_watch_hits;
extern uint32_t s_cyc_watch_last_phys;
extern uint64_t s_cyc_watch_last_cycle;
extern CycWatchHit s_cyc_watch_ring[DEBUG_CYC_WATCH_RING];
/* Resets the watch with an anchor, an end (0: anchor only) and a hit limit
 * (clamped to 1..1024), and arms it. */
void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits);

extern int s_dirty_break_active;
extern uint32_t s_dirty_break_lo, s_dirty_break_hi;
extern uint64_t s_dirty_break_hits;
extern uint32_t s_dirty_break_target, s_dirty_break_ra, s_dirty_break_a0, s_dirty_break_a1, s_dirty_break_a2,
    s_dirty_break_a3, s_dirty_break_sp, s_dirty_break_frame;
/* 1 when the dirty-RAM break trips for pc (the caller pauses). */
int debug_server_dirty_break_maybe_pause(uint32_t pc, const struct CPUState* cpu);

/* ---- guest-pc probes ---- */
typedef struct PcProbe {
    uint32_t pc; /* physical */
    uint32_t hits;
    uint64_t last_cycle;
} PcProbe;
extern PcProbe s_pc_probe[DEBUG_PC_PROBES];
extern int s_pc_probe_n, s_pc_probe_armed;
extern uint32_t s_pc_probe_sample_max;
void pc_probe_parse_list(const char* text);
void pc_probe_arm_nd_intro_defaults(void);
void pc_probe_arm_nd_intro_ot_defaults(void);
void pc_probe_arm_nd_intro_wood_defaults(void);
void pc_probe_arm_nd_intro_depth_defaults(void);
void pc_probe_arm_nd_intro_wood_dl_defaults(void);

/* ---- shared request parsers ---- */
typedef struct DebugRange {
    uint32_t lo, hi; /* [lo, hi), physical */
} DebugRange;
/* "lo,hi;lo,hi": the pair count, -1 for a syntax error, -2 for too many. */
int psx_debug_parse_trace_ranges(const char* text, DebugRange* out, int capacity);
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
void debug_server_log_restore_event(int kind, uint32_t pc, int which);
void debug_server_log_thread_event(int code, const struct CPUState* cpu, uint32_t a, uint32_t b);
void debug_server_log_sio_write(void);
void debug_server_cyc_observe(void);
void debug_server_trace_dispatch(uint32_t pc);
void debug_server_log_call_entry_cpu(void);
void debug_server_trace_write_check(void);
void debug_server_trace_mmio_write(uint32_t address);
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, int width);
void debug_server_wait_if_paused(void);

#ifdef __cplusplus
}
#endif

#endif
