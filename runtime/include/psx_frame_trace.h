/* The frame pipeline trace: one record per frame of the render-pass pipeline
 * (stereo eyes, headset hand-off, HUD capture, game draw phases) with the
 * microseconds of 29 stages, what was drawn and whether the frame was
 * published. Off unless PSX_FRAME_TRACE switches it on; the render-pass layer
 * opens, fills and commits the records, the debug server reads them as JSON,
 * CSV or a trace-event file. */
#ifndef PSX_FRAME_TRACE_H
#define PSX_FRAME_TRACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    FRAME_TRACE_STAGES = 29,
    FRAME_TRACE_SLOTS = 4096,
    FRAME_TRACE_TEXT = 24
};

enum {
    FRAME_TRACE_PUBLISHED = 0x1,
    FRAME_TRACE_STALE = 0x2,
    FRAME_TRACE_SHED = 0x4,
    FRAME_TRACE_FAILED = 0x8,
    FRAME_TRACE_XR_EMPTY = 0x10,
    FRAME_TRACE_SCENE = 0x20,
    FRAME_TRACE_IO = 0x40,
    FRAME_TRACE_NO_TELEMETRY = 0x80,
    FRAME_TRACE_BASELINE_REUSED = 0x100,
    FRAME_TRACE_XR_REPEAT = 0x200
};

typedef struct FrameTraceRecord {
    uint64_t seq, open_ms, guest_frame, guest_cycle, attempt, pair_id, pair_age_ms;
    uint32_t stages_us[FRAME_TRACE_STAGES];
    uint32_t shed, shed_ms;
    uint32_t prims, tex_prims, prims_l, prims_r, tex_prims_l, tex_prims_r;
    uint32_t cycles_l, cycles_r;
    uint32_t vram_leaks;
    uint64_t tex_bytes;
    uint32_t xr_display_delta_us;
    uint32_t flags;
    int32_t eye_failed;
    uint8_t source;
    uint8_t xr_submit_fresh;
    char note[FRAME_TRACE_TEXT];
    char failure[FRAME_TRACE_TEXT];
} FrameTraceRecord;

typedef uint64_t (*FrameTraceClock)(void);

void psx_frame_trace_configure_from_env(void);
void psx_frame_trace_set_clock(FrameTraceClock clock);
int psx_frame_trace_enabled(void);
void psx_frame_trace_reset(void);
int psx_frame_trace_open(void);
void psx_frame_trace_add(unsigned stage, uint64_t us);
void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle);
void psx_frame_trace_attempt(uint64_t attempt, uint32_t shed, uint32_t shed_ms);
void psx_frame_trace_result(int published, uint64_t pair_id, int failed_eye, const char* reason);
void psx_frame_trace_draw(int eye, uint32_t prims, uint32_t tex_prims);
void psx_frame_trace_eye_cycles(int eye, uint32_t cycles);
void psx_frame_trace_gpu(uint64_t tex_bytes, uint32_t leaks);
void psx_frame_trace_flag(uint32_t bits);
void psx_frame_trace_note(const char* text);
void psx_frame_trace_commit(void);

uint32_t psx_frame_trace_capacity(void);
uint64_t psx_frame_trace_committed(void);
uint64_t psx_frame_trace_dropped(void);
uint64_t psx_frame_trace_missing(void);
/* The newest records, oldest first; answers how many were copied. */
/* Documents, formatted like snprintf: as much as fits, always terminated,
 * answering the whole length (a null buffer of size 0 measures). max 0 = all. */
int psx_frame_trace_to_json(char* out, int size, uint32_t max);
int psx_frame_trace_to_chrome_json(char* out, int size, uint32_t max);
/* Flag names in bit order joined by '|'; answers the length written. */
int psx_frame_trace_flag_names(uint32_t flags, char* out, int size);

#ifdef __cplusplus
}
#endif

#endif
