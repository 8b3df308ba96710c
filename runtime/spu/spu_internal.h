// State shared by the SPU's source files (one module, split by concern).
#pragma once

#include <cstdint>

#include "psx_spu.h"
#include "spu/device_links.h"

struct SpuVoice {
    int32_t active;
    uint32_t cur_addr;
    uint32_t rep_addr;
    uint32_t bank;
    uint32_t next_bank;
    // The last three samples of the previous block (oldest first), then the
    // current block: one array so that interpolation never branches.
    int16_t s[31];
    int32_t pos;
    uint32_t pitch_ctr;
    int16_t old1, old2;
    uint8_t flags;
    uint16_t adsr_level;
    int32_t adsr_ctr;
    uint8_t adsr_phase;

    int16_t* hist() { return s; }
    int16_t* decoded() { return s + 3; }
    const int16_t* hist() const { return s; }
    const int16_t* decoded() const { return s + 3; }
};

struct SweepEnv {
    int16_t level;
    int32_t counter;
};

struct SpuSampleBank {
    uint8_t* data;
    uint32_t length;
};

struct SpuState {
    uint8_t ram[SPU_RAM_BYTES];
    uint16_t regs[256];
    SpuVoice voices[48];
    SweepEnv sweep_voice[48][2];
    SweepEnv sweep_main[2];
    SpuSampleBank banks[32];
    uint16_t private_regs[24][8];
    uint8_t private_modes[24];
    uint8_t private_enabled;
    uint32_t kon_latch, koff_latch, endx_latch;
    uint8_t irq_flag;
    uint32_t key_on_count;
    uint32_t transfer_addr;

    // Mixer.
    uint64_t clock;
    uint8_t clock_valid;
    uint8_t catching_up;
    uint32_t out_head, out_count;
    uint64_t out_drops;
    uint32_t cd_read_pos, cd_write_pos;
    int32_t cd_frame_count;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r;
    int32_t rev_out_l, rev_out_r;
    uint32_t capture_pos;
    uint64_t render_frames, nonzero_frames;
    int32_t last_peak, peak;
};

extern SpuState g_spu;
extern uint32_t g_spu_out[SPU_OUT_RING_FRAMES];
extern uint32_t g_spu_cd_ring[SPU_CD_RING_FRAMES];
extern const int16_t spu_gauss_table[512];
extern SpuOutputGateFn g_spu_output_gate;
extern SpuPcmOverlayFn g_spu_pcm_overlay;

enum : uint32_t {
    SPU_REG_MAIN_VOL_L = 0x180 / 2,
    SPU_REG_MAIN_VOL_R = 0x182 / 2,
    SPU_REG_REV_VOL_L = 0x184 / 2,
    SPU_REG_REV_VOL_R = 0x186 / 2,
    SPU_REG_KON_LO = 0x188 / 2,
    SPU_REG_KON_HI = 0x18A / 2,
    SPU_REG_KOFF_LO = 0x18C / 2,
    SPU_REG_KOFF_HI = 0x18E / 2,
    SPU_REG_PMON_LO = 0x190 / 2,
    SPU_REG_NOISE_LO = 0x194 / 2,
    SPU_REG_NOISE_HI = 0x196 / 2,
    SPU_REG_REVERB_LO = 0x198 / 2,
    SPU_REG_REVERB_HI = 0x19A / 2,
    SPU_REG_ENDX_LO = 0x19C / 2,
    SPU_REG_ENDX_HI = 0x19E / 2,
    SPU_REG_MBASE = 0x1A2 / 2,
    SPU_REG_IRQ_ADDR = 0x1A4 / 2,
    SPU_REG_XFER_ADDR = 0x1A6 / 2,
    SPU_REG_XFER_FIFO = 0x1A8 / 2,
    SPU_REG_SPUCNT = 0x1AA / 2,
    SPU_REG_XFER_CTRL = 0x1AC / 2,
    SPU_REG_STATUS = 0x1AE / 2,
    SPU_REG_CD_VOL_L = 0x1B0 / 2,
    SPU_REG_CD_VOL_R = 0x1B2 / 2,
    SPU_REG_CUR_MAIN_L = 0x1B8 / 2,
    SPU_REG_CUR_MAIN_R = 0x1BA / 2,
};

// Event types of the SPU event ring.
enum : uint8_t { SPU_EV_KEY_ON = 1, SPU_EV_KEY_OFF = 2, SPU_EV_END = 3, SPU_EV_LOOP = 4, SPU_EV_IRQ = 5 };

// Interrupt-address test over [address, address + length).
void spu_irq_test_slow(uint32_t address, uint32_t length);
inline void spu_irq_test(uint32_t address, uint32_t length) {
    if ((g_spu.regs[0x1AA / 2] & 0x40) && !g_spu.irq_flag) spu_irq_test_slow(address, length);
}
void spu_record_event(uint8_t type, uint32_t voice, uint32_t address);

// Voice registers: guest voices read spu_regs, private voices their own block.
inline const uint16_t* spu_voice_regs(uint32_t v) {
    return v < 24 ? &g_spu.regs[v * 8] : g_spu.private_regs[v - 24];
}
// Current volume of a side: the sweep level in sweep mode, else register x 2.
inline int16_t spu_side_volume(uint16_t reg, const SweepEnv& env) {
    return (reg & 0x8000) ? env.level : (int16_t)(uint16_t)(reg * 2);
}
void spu_apply_volume_write(SweepEnv& env, uint16_t value);
void sweep_env_step(SweepEnv& env, uint16_t reg);
// True when the voice needs per-sample work.
inline bool spu_voice_needs_work(uint32_t v) {
    const SpuVoice& vc = g_spu.voices[v];
    if (vc.active) return true;
    if (v >= 24) return false;
    return (g_spu.regs[v * 8 + 2] & 0x3FFF) != 0 || vc.pos > 27;
}
// The per-sample voice work; returns the voice's sample after the envelope.
int32_t spu_voice_tick(uint32_t v, uint16_t noise, int16_t* raw_out);
void spu_adsr_step(SpuVoice& vc, const uint16_t* regs);
void spu_key_on_voice(uint32_t v);

void spu_mix_reset(void);
