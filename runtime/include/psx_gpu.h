/* The GPU as the rest of the console sees it: the GP0/GP1 ports that the
 * memory bus and DMA channel 2 write, GPUSTAT/GPUREAD, the displayed picture
 * and the VBlank tick. */
#ifndef PSX_GPU_H
#define PSX_GPU_H
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Guest port addresses. */
#define PSX_GPU_GP0_ADDR 0x1F801810u
#define PSX_GPU_GP1_ADDR 0x1F801814u
/* Source address meaning "not known". */
#define PSX_GPU_NO_SOURCE 0xFFFFFFFFu

typedef struct GpuDisplayInfo {
    int32_t vram_x;
    int32_t vram_y;
    int32_t width;
    int32_t height;
    int32_t frame_height;
    int32_t first_line;
    int32_t skip_lines;
    int32_t center_y;
    int32_t is_24bit;
    int32_t blanked;
} GpuDisplayInfo;

typedef void (*GpuVblankCallback)(void);

/* Fills the GPU's row of the I/O routing table (ports and VBlank work). */
void gpu_install_mmio_row(void);

/* Power-on and reset. */
void gpu_set_power_on_video_mode(int pal);
void gpu_init(void);
void gpu_reset_state(int clear_vram);

/* GP0: the guest address of the next word (PSX_GPU_GP0_ADDR for CPU stores,
 * the word's RAM address for DMA, PSX_GPU_NO_SOURCE for none), then the word. */
void gpu_set_gp0_source(uint32_t address);
void gpu_write_gp0(uint32_t word);
int gpu_gp0_command_word_count(int opcode);

/* GP1, GPUSTAT, GPUREAD. */
void gpu_write_gp1(uint32_t word);
uint32_t gpu_read_gpustat(void);
/* Extra VBlanks raised by the GPUSTAT polling work-around. */
uint32_t gpu_pollhack_vblank_count(void);
uint32_t gpu_read_gpuread(void);

/* The displayed picture. */
int gpu_get_display_info(GpuDisplayInfo* out);
int gpu_display_is_depth24(void);
int gpu_set_screen_kind(int kind);
/* The screen-colour model's table as the display readers map 15-bit colours
 * with it (the kind set, or PSX_SCREEN's): 32768 R, G, B triples in the
 * order of the colour words (red in the low bits) written to rgb; 0 when
 * colours are shown as they are (no model, or one that changes nothing). */
int gpu_screen_lut_rgb(uint8_t* rgb);
/* The screen model the read-outs map 15-bit colours with (colour15_argb and
 * its kin), built on the first call after a change; null when colours are
 * shown as they are. Called on the emulation thread. */
struct ColorLut;
const struct ColorLut* gpu_screen_model(void);
void gpu_display_pixel_rgb_in(const uint16_t* vram, const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g,
                              uint8_t* b);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y);
/* The first `rows` rows of the picture, `width` pixels each, as
   gpu_display_pixel_argb gives them, into out (pitch: width). */
void gpu_display_rows_argb(const GpuDisplayInfo* info, uint32_t* out, int width, int rows);
int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, int row_pixels, int limit);
void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, uint32_t* out, int count);
int gpu_depth24_rgb_limit(int x, int width);
void gpu_depth24_upload_span_reset(void);
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);
void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1, int* hres2);
uint16_t* gpu_get_vram(void);

/* VBlank. */
void gpu_set_vblank_callback(GpuVblankCallback fn);
void gpu_vblank_tick(void);
void gpu_vblank_arm_deferred_present(void);
void gpu_vblank_clear_deferred_present(void);
void gpu_vblank_release_present_flush_guard(void);
void gpu_vblank_flush_present(void);

/* The 288-byte register snapshot (VRAM is stored by the caller). */
int gpu_snapshot_bytes(void);
int gpu_snapshot_write(uint8_t* buffer);
int gpu_snapshot_read(const uint8_t* buffer, int size);
/* 1 when gpu_snapshot_read would take the section: each register within
 * what its command sets, the command in progress one that can complete. */
int gpu_snapshot_validate(const uint8_t* buffer, int size);
/* The same check, saying in why (when given) which register holds what the
 * GPU cannot: its name and value. */
int gpu_snapshot_check(const uint8_t* buffer, int size, char* why, size_t why_size);
/* The video standard a section's display mode selects: 1 PAL, 0 NTSC, -1
 * when the section would be refused. */
int gpu_snapshot_video_pal(const uint8_t* buffer, int size);
int gpu_cosim_snapshot_bytes(void);
int gpu_cosim_snapshot_write(uint8_t* buffer);
int gpu_pass_checkpoint_save(void);
int gpu_pass_checkpoint_restore(void);
uint64_t gpu_pass_state_hash(void);
void gpu_cosim_dump(char* buffer, int size);

/* Drawing area and offset as the GPU holds them. */
typedef struct GpuDrawArea {
    int32_t draw_area_left;
    int32_t draw_area_top;
    int32_t draw_area_right;
    int32_t draw_area_bottom;
    int32_t draw_offset_x;
    int32_t draw_offset_y;
} GpuDrawArea;
void gpu_get_draw_area(GpuDrawArea* out);

/* Shaded-quad capture: arming empties it; reading disarms it and returns the
 * record count (at most 32 records of four x, four y and four colours). */
typedef struct GpuShadedQuad {
    int32_t x[4], y[4];
    uint32_t colour[4];
} GpuShadedQuad;
void gpu_arm_shaded_quad_capture(void);
int gpu_get_shaded_quad_capture(const void** buffer);

/* Transfer histories: the first 128 CPU-to-VRAM uploads, and a ring of the
 * last 256 VRAM-to-CPU reads (index 0 is the oldest kept). 0 out of range. */
int gpu_get_a0_count(void);
int gpu_get_a0_history(int i, int* x, int* y, int* w, int* h, uint32_t* word0, uint32_t* word1, uint32_t* count);
int gpu_get_a0_extra(int i, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1, uint32_t* stack);
int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame);
uint64_t gpu_get_c0_total(void);
int gpu_get_c0_count(void);
int gpu_get_c0_history(int i, int* x, int* y, int* w, int* h, uint32_t* func, uint32_t* sp, uint32_t* s1,
                       uint32_t* word0, uint32_t* word1, uint32_t* count);
uint32_t gpu_get_c0_frame(int i);

/* Widescreen primitive census: one record per drawing command while on.
 * The write puts the records of frames [first, last] as CSV into an open
 * file, which it closes, and returns their number: 0 before the census ever
 * ran, -1 without a file. */
int gpu_ws_census_set(int on);
uint64_t gpu_ws_census_seq(void);
int gpu_ws_census_write(int first_frame, int last_frame, FILE* f);

/* Counters read by diagnostics. */
uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy);
uint32_t gpu_get_opcode_count(int op);
uint16_t gpu_vram_peek(int x, int y);


#ifdef __cplusplus
}
#endif
#endif
