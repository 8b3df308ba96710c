// Per-sample voice work: ADPCM block fetch and decode, Gaussian
// interpolation, ADSR envelope, volume sweeps and pitch.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "spu/spu_internal.h"

namespace {

// Prediction weights in 1/64 units for the last and the second to last sample; filter 1, for
// example, adds 60/64 of the last sample.
constexpr int kFilterW1[5] = {0, 60, 115, 98, 122};
constexpr int kFilterW2[5] = {0, 0, -52, -55, -60};

// Loop end without repeat, shift 0, filter 0: a voice that reads outside its
// bank ends at the next fetch instead of reading foreign memory.
constexpr uint8_t kEndBlock[16] = {0x00, 0x01};

// Saturates instead of wrapping, so an overshoot does not flip sign.
inline int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Step and counter increment of an envelope of rate r (shift x 4 + step).
struct EnvStep {
    int32_t step;
    int32_t inc;
};

// m is the current magnitude, 0 to 0x7FFF. The caller adds inc to a counter each sample and
// applies step when bit 15 gets set.
EnvStep env_params(uint32_t r, bool decrease, bool exponential, int32_t m) {
    // Rising steps are 7 to 4 and falling ones -8 to -5, larger for lower rates.
    int32_t step = decrease ? (int32_t)(r & 3) - 8 : (int32_t)((r & 3) ^ 7);
    // Multiplies rather than shifts because step may be negative. Rate 0 gives 7 x 2048 = 14336.
    if (r < 44) step *= 1 << (11 - (r >> 2));
    // From rate 48 on the wait doubles every four rates: rate 48 gives 0x4000, one step in two
    // samples. From rate 108 the shift leaves 0, which the callers handle.
    int32_t inc = r < 48 ? 0x8000 : (0x8000 >> ((r >> 2) - 11));
    if (exponential && decrease) {
        // The fall is proportional to the level: -8 at 0x4000 becomes -4. The shift rounds down,
        // so any level above zero still moves.
        step = (step * m) >> 15;
    } else if (exponential && m >= 0x6000) {
        // Above 0x6000 the rise slows to a quarter. Rates 40 to 43 have steps 14 to 8, not all
        // divisible by four, so step and increment are each halved.
        if (r < 40) {
            step >>= 2;
        } else if (r < 44) {
            step >>= 1;
            inc = 0x4000;
        } else {
            inc >>= 2;
        }
    }
    return {step, inc};
}

void decode_block(SpuVoice& vc, const uint8_t* blk) {
    uint32_t shift = blk[0] & 0x0F;
    if (shift > 12) shift = 12;
    // Header values above 0x4F name filters the five-entry tables lack; they decode as filter 0.
    uint32_t filter = blk[0] > 0x4F ? 0 : (blk[0] >> 4);
    int w1 = kFilterW1[filter], w2 = kFilterW2[filter];
    // Keeps the last three samples of the old block in front of the new ones, because the
    // interpolation looks back three positions.
    vc.s[0] = vc.s[28];
    vc.s[1] = vc.s[29];
    vc.s[2] = vc.s[30];
    int32_t old1 = vc.old1, old2 = vc.old2;
    for (int i = 0; i < 14; ++i) {
        uint8_t b = blk[2 + i];
        for (int n = 0; n < 2; ++n) {
            uint32_t nib = n ? (b >> 4) : (b & 0x0F);
            // Moves the nibble to the top of 16 bits to get its sign: 0xF becomes -4096, and shift
            // 12 makes that -1.
            int32_t s = (int16_t)(uint16_t)(nib << 12);
            int32_t sample = clamp16((s >> shift) + ((w1 * old1 + w2 * old2 + 32) >> 6));
            old2 = old1;
            old1 = sample;
            vc.s[3 + i * 2 + n] = (int16_t)sample;
        }
    }
    vc.old1 = (int16_t)old1;
    vc.old2 = (int16_t)old2;
}

// Acts on the flags of the block just finished, then loads the next one and stores its flags for
// the following call. It also runs for inactive voices, which then record no events.
void fetch_block(uint32_t v, SpuVoice& vc) {
    uint32_t address;
    if (vc.flags & 1) {
        address = vc.rep_addr & 0x7FFFF;
        vc.cur_addr = address;
        if (!(vc.flags & 2)) {
            if (vc.active) spu_record_event(SPU_EV_END, v, address);
            // An end without repeat forces release at level 0, so the same tick outputs silence
            // and clears active.
            vc.adsr_phase = 3;
            vc.adsr_ctr = 0;
            vc.adsr_level = 0;
        } else if (vc.active) {
            spu_record_event(SPU_EV_LOOP, v, address);
        }
    } else {
        address = vc.cur_addr & 0x7FFFF;
    }
    // A block is 16 bytes; 0x7FFF0 is the last address where one fits in sound RAM.
    if (address > 0x7FFF0) address = 0;

    const uint8_t* blk = kEndBlock;
    if (vc.bank == 0) {
        spu_irq_test(address, 16);
        blk = g_spu.ram + address;
    } else if (vc.bank < 32 && g_spu.banks[vc.bank].data && g_spu.banks[vc.bank].length >= address + 16) {
        blk = g_spu.banks[vc.bank].data + address;
    }
    decode_block(vc, blk);
    uint8_t flags = blk[1];
    if (flags & 4) {
        vc.rep_addr = address;
        // Reports the loop start in the repeat register in 8-byte units, so 0x1010 is stored as
        // 0x202. Private voices have no place in this register block.
        if (v < 24) g_spu.regs[v * 8 + 7] = (uint16_t)(address / 8);
    }
    vc.flags = flags;
    vc.pos = 0;
    vc.cur_addr = (address + 16) & 0x7FFFF;
    if (v < 24 && (flags & 1)) g_spu.endx_latch |= 1u << v;
}

// idx may run from -3 to 27; negative values reach the samples kept from the previous block.
inline int32_t sample_at(const SpuVoice& vc, int32_t idx) { return vc.s[3 + idx]; }

}  // namespace

void spu_apply_volume_write(SweepEnv& env, uint16_t value) {
    // A fixed volume takes effect at once, doubled: 0x3FFF becomes 0x7FFE. In sweep mode the level
    // is kept, so the sweep starts from where it stands.
    if (!(value & 0x8000)) env.level = (int16_t)(uint16_t)(value * 2);
    env.counter = 0;
}

void sweep_env_step(SweepEnv& env, uint16_t reg) {
    uint32_t r = reg & 0x7F;
    bool negative = reg & 0x1000;
    // Works on the magnitude and restores the sign at the end, so both phases share the same
    // envelope arithmetic.
    int32_t m = negative ? -(int32_t)env.level : env.level;
    m = std::clamp(m, 0, 0x7FFF);
    EnvStep p = env_params(r, reg & 0x2000, reg & 0x4000, m);
    // Slow rates still advance, one step in 32768 calls; rate 127 stands still.
    if (p.inc == 0 && r != 127) p.inc = 1;
    env.counter += p.inc;
    if (env.counter & 0x8000) {
        env.counter = 0;
        m = std::clamp(m + p.step, 0, 0x7FFF);
        env.level = (int16_t)(negative ? -m : m);
    }
}

void spu_adsr_step(SpuVoice& vc, const uint16_t* regs) {
    uint16_t a1 = regs[4], a2 = regs[5];
    // Attack ends on the call after the level reached its maximum.
    if (vc.adsr_phase == 0 && vc.adsr_level == 0x7FFF) vc.adsr_phase = 1;
    uint32_t r;
    bool dec, expo;
    switch (vc.adsr_phase) {
        case 0: r = (a1 >> 8) & 0x7F; dec = false; expo = a1 & 0x8000; break;
        case 1: r = ((a1 >> 4) & 0xF) * 4; dec = true; expo = true; break;
        case 2: r = (a2 >> 6) & 0x7F; dec = a2 & 0x4000; expo = a2 & 0x8000; break;
        default: r = (a2 & 0x1F) * 4; dec = true; expo = a2 & 0x20; break;
    }
    EnvStep p = env_params(r, dec, expo, vc.adsr_level);
    // Rate 127 never moves, and neither does release at its slowest setting, 31 x 4 = 0x7C.
    if (p.inc == 0 && r != 127 && !(vc.adsr_phase == 3 && r == 0x7C)) p.inc = 1;
    vc.adsr_ctr += p.inc;
    if (!(vc.adsr_ctr & 0x8000)) return;
    vc.adsr_ctr = 0;
    int32_t sum = (int32_t)vc.adsr_level + p.step;
    if (vc.adsr_phase == 0) {
        vc.adsr_level = (uint16_t)std::clamp(sum, 0, 0x7FFF);
        return;
    }
    int16_t lvl = (int16_t)(uint16_t)sum;
    // Past 0x7FFF the 16-bit value turns negative just as it does below zero; only a rising
    // sustain can have overflowed, so it alone goes to the top.
    if (lvl < 0) lvl = (vc.adsr_phase == 2 && !dec) ? 0x7FFF : 0;
    vc.adsr_level = (uint16_t)lvl;
    // A sustain field of 15 gives 0x8000, above every level, so decay then ends at its first step.
    if (vc.adsr_phase == 1 && vc.adsr_level < (uint32_t)((a1 & 0xF) + 1) * 0x800) vc.adsr_phase = 2;
}

int32_t spu_voice_tick(uint32_t v, uint16_t noise, int16_t* raw_out) {
    SpuVoice& vc = g_spu.voices[v];
    const uint16_t* regs = spu_voice_regs(v);
    if (vc.pos > 27) fetch_block(v, vc);

    int32_t raw = 0;
    if (vc.active) {
        bool noise_mode = v < 24 ? ((g_spu.regs[SPU_REG_NOISE_LO] | (uint32_t)g_spu.regs[SPU_REG_NOISE_HI] << 16) >> v) & 1
                                 : (g_spu.private_modes[v - 24] & 1);
        if (noise_mode) {
            raw = (int16_t)noise;
        } else {
            // Bits 4 to 11 of the counter, the fraction between two samples, pick the four
            // weights.
            uint32_t i = (vc.pitch_ctr >> 4) & 0xFF;
            int32_t p = vc.pos;
            int32_t sum = spu_gauss_table[i] * sample_at(vc, p) + spu_gauss_table[0x100 + i] * sample_at(vc, p - 1) +
                          spu_gauss_table[0x1FF - i] * sample_at(vc, p - 2) + spu_gauss_table[0xFF - i] * sample_at(vc, p - 3);
            raw = (int16_t)(uint16_t)(sum >> 15);
        }
    }
    if (raw_out) *raw_out = (int16_t)raw;
    int32_t out = clamp16((raw * (int32_t)vc.adsr_level) >> 15);

    if (vc.active) {
        spu_adsr_step(vc, regs);
        if (vc.adsr_phase == 3 && vc.adsr_level == 0) vc.active = 0;
    }

    vc.pitch_ctr += regs[2] & 0x3FFF;
    if (vc.pitch_ctr >= 0x1000 && vc.pos < 28) {
        // Stops at the end of the block and leaves the excess in the counter: position 27 with
        // 0x2800 moves to 28 and keeps 0x1800.
        uint32_t n = std::min<uint32_t>(vc.pitch_ctr >> 12, (uint32_t)(28 - vc.pos));
        vc.pitch_ctr -= n << 12;
        vc.pos += (int32_t)n;
    }
    return out;
}

void spu_key_on_voice(uint32_t v) {
    SpuVoice& vc = g_spu.voices[v];
    uint32_t bank = vc.next_bank;
    // Clears next_bank and every member declared after it, so member order in SpuVoice matters.
    // The bank was saved above and applies to one key-on only.
    std::memset(&vc.next_bank, 0, sizeof(SpuVoice) - offsetof(SpuVoice, next_bank));
    vc.bank = bank;
    vc.active = 1;
    vc.cur_addr = (uint32_t)(g_spu.regs[v * 8 + 3] & 0xFFFE) * 8;
    vc.rep_addr = (uint32_t)(g_spu.regs[v * 8 + 7] & 0xFFFE) * 8;
    // Marks the block as used up, which makes the next tick fetch from cur_addr.
    vc.pos = 28;
    g_spu.key_on_count++;
    g_spu.endx_latch &= ~(1u << v);
    spu_record_event(SPU_EV_KEY_ON, v, vc.cur_addr);
}
