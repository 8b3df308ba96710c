/* Sound processor: guest registers, DMA channel 4 side, CD audio input,
 * output ring, host hooks, mod voices, snapshot section and debug views. */
#ifndef PSX_SPU_H
#define PSX_SPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_RAM_BYTES 0x80000u
#define SPU_CYCLES_PER_SAMPLE 768u
#define SPU_OUT_RING_FRAMES 16384u
#define SPU_CD_RING_FRAMES 352800u

/* Returns nonzero to keep the mixed block out of the output ring. */
typedef int (*SpuOutputGateFn)(void);
/* Sees (and may change) every mixed block: interleaved stereo, `frames` frames. */
typedef void (*SpuPcmOverlayFn)(int16_t* block, uint32_t frames);

/* Guest side (each brings the mix up to the present first). */
uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
uint32_t spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
uint32_t spu_ctrl_read(void);

/* Lifecycle and mixing. spu_init also fills the SPU's row of the I/O routing. */
void spu_init(void);
void spu_register_device(void);
void spu_catch_up(void);
void spu_cd_audio_push(const int16_t* frames, int32_t count);
void spu_cd_audio_reset(void);
uint32_t spu_cd_snapshot_bytes(void);
void spu_cd_snapshot_write(void* out);
int spu_cd_snapshot_read(const void* data, uint32_t size);
int32_t spu_output_available(void);
uint32_t spu_output_pop(uint32_t* out, uint32_t n);
void spu_output_drop(uint32_t n);
void spu_output_flush(void);
uint64_t spu_output_overflow_drops(void);
void spu_set_output_gate(SpuOutputGateFn fn);
void spu_set_pcm_overlay(SpuPcmOverlayFn fn);

/* Mod sample banks and private voices. */
int32_t spu_register_sample_bank(uint32_t index, const void* data, uint32_t length);
int32_t spu_bind_next_voice_bank(uint32_t voice, uint32_t bank);
int32_t spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t regs[8], uint32_t mode);
void spu_private_voice_stop(uint32_t mask);
int32_t spu_private_voice_volume(uint32_t voice, int16_t left, int16_t right);
uint32_t spu_private_voice_active(void);

/* Sound RAM. */
uint8_t* spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);
uint32_t spu_ram_peek(uint32_t address, void* out, uint32_t length);

/* Snapshot section. */
uint32_t spu_snapshot_bytes(void);
int spu_snapshot_len_ok(int32_t size);
void spu_snapshot_write(void* out);
int spu_snapshot_read(const void* data, uint32_t size);
/* Why the last spu_snapshot_read refused its section (which field, and its
 * value); empty after one that applied. */
const char* spu_snapshot_refusal(void);

/* Three CRC-32 values over the section spu_snapshot_write gives: the
 * registers (bytes 0..511), the guest voices (512..3247) and the rest (from
 * 3248 to its end). For tools that compare two machines' sound state part
 * by part; all three stay 0 when the section cannot be made. */
typedef struct SpuPartDigests {
    uint32_t registers;
    uint32_t voices;
    uint32_t rest;
} SpuPartDigests;
void spu_snapshot_part_digests(SpuPartDigests* out);

/* Debug views. */
typedef struct SpuVoiceDebug {
    uint32_t active;
    uint16_t vol_left, vol_right, pitch, start_addr, adsr1, adsr2, repeat_reg;
    uint32_t current_addr;
    uint32_t repeat_addr;
    uint8_t block_flags;
    uint8_t position;
    uint16_t pitch_counter;
    uint16_t adsr_level;
    uint8_t adsr_phase;
    int16_t cur_vol_left;
    int16_t cur_vol_right;
} SpuVoiceDebug;

typedef struct SpuGlobalDebug {
    uint16_t spucnt;
    uint16_t main_vol_left, main_vol_right;
    uint32_t kon_latch, koff_latch;
    uint32_t pitch_mod, noise_enable, reverb_enable;
    uint32_t endx;
    uint32_t active_mask;
    uint8_t irq_flag;
    uint8_t reverb_master;
    uint32_t irq_addr;
    uint32_t reverb_base;
    uint32_t reverb_pos;
    uint32_t capture_pos;
    uint16_t noise;
    uint16_t zero;
    uint32_t sweep_left_mask, sweep_right_mask;
    uint32_t main_sweep_mask;
} SpuGlobalDebug;

typedef struct SpuDebugInfo {
    uint16_t spucnt;
    uint32_t active_mask;
    int16_t main_vol_left, main_vol_right;
    int16_t cd_vol_left, cd_vol_right;
    uint32_t key_on_count;
    uint64_t render_frames;
    uint64_t nonzero_frames;
    int32_t last_peak;
    int32_t peak;
    uint32_t cd_frames_buffered;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
} SpuDebugInfo;

typedef struct SpuEvent {
    uint64_t seq;
    uint32_t frame;
    uint8_t type;
    uint8_t voice;
    uint16_t pitch;
    uint32_t address;
    uint16_t adsr1, adsr2;
    uint16_t vol_left, vol_right;
} SpuEvent;

void spu_get_voice_state(uint32_t voice, SpuVoiceDebug* out);
void spu_get_global_state(SpuGlobalDebug* out);
void spu_debug_info(SpuDebugInfo* out);
uint64_t spu_event_total(void);
uint32_t spu_event_get(SpuEvent* out, uint32_t n);
void spu_event_reset(void);

/* Shadow tap records (read by the shadow mixer). */
typedef struct SpuShadowVoiceTap {
    int16_t s[4];
    float t;
    uint16_t adsr_level;
    int16_t vol_left_half;
    int16_t vol_right_half;
    uint8_t filled;
} SpuShadowVoiceTap;

typedef struct SpuShadowFrameTap {
    SpuShadowVoiceTap voice[48];
    int16_t main_left_half;
    int16_t main_right_half;
    uint32_t enabled;
} SpuShadowFrameTap;

const SpuShadowFrameTap* spu_shadow_tap_buffer(void);
uint32_t spu_shadow_tap_count(void);

#ifdef __cplusplus
}
#endif

#endif
