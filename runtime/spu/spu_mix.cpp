// The SPU mix: lazy catch-up to the guest clock, voices, CD input, capture
// buffers, noise, half-rate reverb, main volume and the output ring.
#include <algorithm>
#include <cstring>

#include "spu/audio_trace.h"
#include "spu/spu_internal.h"
#include "spu/spu_shadow.h"

// Holds finished frames, left in the low 16 bits and right in the high 16. g_spu.out_head is the
// oldest frame and g_spu.out_count the fill, so the write slot is derived from the two and never
// stored.
uint32_t g_spu_out[SPU_OUT_RING_FRAMES];
// Uses the same packing as the output ring, but keeps separate read and write positions plus a
// frame count, because equal positions can mean either empty or full.
uint32_t g_spu_cd_ring[SPU_CD_RING_FRAMES];
SpuOutputGateFn g_spu_output_gate;
SpuPcmOverlayFn g_spu_pcm_overlay;

namespace {

// Upper bound for one mix_chunk call. It sizes s_block, s_voice_mix and s_tap, so spu_catch_up
// must split longer stretches, and the shadow's 2048-entry buffers have to match it.
constexpr uint32_t kChunk = 2048;

int16_t s_block[kChunk * 2];
int16_t s_voice_mix[kChunk * 2];
SpuShadowFrameTap s_tap[kChunk];
uint32_t s_tap_frames;

inline int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Reverb work-area addressing: offsets wrap inside [base, 0x80000).
struct RevArea {
    // MBASE is a 16-bit register times 8, so base is at most 0x7FFF8 and size at least 8; the
    // modulo in addr never divides by zero.
    uint32_t base, size, cur;
    uint32_t addr(int32_t byte_off) const {
        // The C++ remainder keeps the sign, hence the correction below. With base 0x70000, cur
        // 0x70010 and offset -0x20, rel is -0x10, becomes 0xFFF0 after adding size 0x10000, and
        // the result is 0x7FFF0.
        int64_t rel = ((int64_t)cur - base + byte_off) % (int64_t)size;
        if (rel < 0) rel += size;
        return base + (uint32_t)rel;
    }
};

int32_t rev_read(const RevArea& ar, int32_t off) {
    uint32_t a = ar.addr(off);
    // Reverb traffic can hit the interrupt address too; the address is rounded down to its 8-byte
    // unit, the granularity in which that address is compared.
    spu_irq_test(a & ~7u, 1);
    uint32_t w = a & 0x7FFFE;
    return (int16_t)(uint16_t)(g_spu.ram[w] | (g_spu.ram[w + 1] << 8));
}

void rev_write(const RevArea& ar, int32_t off, int32_t value, bool enable) {
    uint32_t a = ar.addr(off);
    spu_irq_test(a & ~7u, 1);
    // The interrupt test comes first on purpose of order: with writes disabled the address is
    // still visited and can still raise the interrupt, only RAM stays unchanged.
    if (!enable) return;
    uint32_t w = a & 0x7FFFE;
    g_spu.ram[w] = (uint8_t)value;
    g_spu.ram[w + 1] = (uint8_t)((uint32_t)value >> 8);
}

inline int32_t rv(uint32_t reg_off) { return (int16_t)g_spu.regs[reg_off / 2]; }
// Reverb offsets are kept in units of 8 bytes and read unsigned, unlike the signed volumes from
// rv: a register value of 0x10 is an offset of 0x80 bytes.
inline int32_t rm(uint32_t reg_off) { return (int32_t)g_spu.regs[reg_off / 2] * 8; }

void reverb_step(int32_t left, int32_t right, bool we, int32_t& out_l, int32_t& out_r) {
    RevArea ar;
    ar.base = (uint32_t)g_spu.regs[SPU_REG_MBASE] * 8;
    ar.size = 0x80000 - ar.base;
    ar.cur = g_spu.rev_cur;
    const int32_t vIIR = rv(0x1C4), vWALL = rv(0x1CE), vAPF1 = rv(0x1D0), vAPF2 = rv(0x1D2);
    const int32_t dAPF1 = rm(0x1C0), dAPF2 = rm(0x1C2);

    auto same_side = [&](uint32_t m_reg, uint32_t d_reg, int32_t in) {
        int32_t m = rm(m_reg);
        // The cursor moves 2 bytes per step, so m - 2 now addresses what the previous step wrote
        // at m. That makes this a one-pole filter: the stored value moves from prev towards input
        // plus wall reflection by the fraction vIIR / 32768.
        int32_t prev = rev_read(ar, m - 2);
        int32_t d = rev_read(ar, rm(d_reg));
        int32_t val = clamp16(prev + ((vIIR * (in + ((vWALL * d) >> 15) - prev)) >> 15));
        rev_write(ar, m, val, we);
    };
    int32_t lin = (rv(0x1FC) * left) >> 15;
    same_side(0x1D4, 0x1E0, lin);
    int32_t rin = (rv(0x1FE) * right) >> 15;
    same_side(0x1D6, 0x1E2, rin);
    // Here the delay registers are swapped against the input side, left with 0x1F2 and right with
    // 0x1F0, so each side's reflection feeds the other.
    same_side(0x1E4, 0x1F2, lin);
    same_side(0x1E6, 0x1F0, rin);

    int32_t c[8];
    // The first four offsets feed the left sum and the last four the right; entries i and i + 4
    // share a gain.
    const uint32_t combs[8] = {0x1D8, 0x1DC, 0x1E8, 0x1EC, 0x1DA, 0x1DE, 0x1EA, 0x1EE};
    for (int i = 0; i < 8; ++i) c[i] = rev_read(ar, rm(combs[i]));
    const int32_t vc1 = rv(0x1C6), vc2 = rv(0x1C8), vc3 = rv(0x1CA), vc4 = rv(0x1CC);
    int32_t cl = ((vc1 * c[0]) >> 15) + ((vc2 * c[1]) >> 15) + ((vc3 * c[2]) >> 15) + ((vc4 * c[3]) >> 15);
    int32_t cr = ((vc1 * c[4]) >> 15) + ((vc2 * c[5]) >> 15) + ((vc3 * c[6]) >> 15) + ((vc4 * c[7]) >> 15);

    const int32_t mLAPF1 = rm(0x1F4), mRAPF1 = rm(0x1F6), mLAPF2 = rm(0x1F8), mRAPF2 = rm(0x1FA);
    int32_t tl = clamp16(cl - ((vAPF1 * rev_read(ar, mLAPF1 - dAPF1)) >> 15));
    rev_write(ar, mLAPF1, tl, we);
    // The delayed sample is read again after the write, not reused. With dAPF1 at zero both
    // addresses coincide, and this read then returns the value just stored.
    int32_t al = rev_read(ar, mLAPF1 - dAPF1);
    int32_t tr = clamp16(cr - ((vAPF1 * rev_read(ar, mRAPF1 - dAPF1)) >> 15));
    rev_write(ar, mRAPF1, tr, we);
    int32_t arr = rev_read(ar, mRAPF1 - dAPF1);
    int32_t ul = clamp16(((vAPF1 * tl) >> 15) + al - ((vAPF2 * rev_read(ar, mLAPF2 - dAPF2)) >> 15));
    rev_write(ar, mLAPF2, ul, we);
    int32_t bl = rev_read(ar, mLAPF2 - dAPF2);
    int32_t ur = clamp16(((vAPF1 * tr) >> 15) + arr - ((vAPF2 * rev_read(ar, mRAPF2 - dAPF2)) >> 15));
    rev_write(ar, mRAPF2, ur, we);
    int32_t br = rev_read(ar, mRAPF2 - dAPF2);

    out_l = (clamp16(bl + ((vAPF2 * ul) >> 15)) * rv(0x184)) >> 15;
    out_r = (clamp16(br + ((vAPF2 * ur) >> 15)) * rv(0x186)) >> 15;
    // Wraps to the start of the work area: from 0x7FFFE the sum is 0x80000, masks to 0, and the
    // max lifts it back to base.
    g_spu.rev_cur = std::max(ar.base, (g_spu.rev_cur + 2) & 0x7FFFE);
}

void capture_write(uint32_t address, int32_t value) {
    spu_irq_test(address, 2);
    g_spu.ram[address] = (uint8_t)value;
    g_spu.ram[address + 1] = (uint8_t)((uint32_t)value >> 8);
}

// Must run before the frame's spu_voice_tick calls, since it copies the position, pitch counter
// and envelope the frame is about to be made from. Clearing the voices first leaves filled at 0
// for those skipped; the caller sets the main volumes and enabled itself.
void record_tap(uint32_t f, uint32_t nvoices, bool voices_ran) {
    SpuShadowFrameTap& t = s_tap[f];
    std::memset(t.voice, 0, sizeof t.voice);
    if (!voices_ran) return;
    for (uint32_t v = 0; v < nvoices; ++v) {
        const SpuVoice& vc = g_spu.voices[v];
        if (!vc.active) continue;
        SpuShadowVoiceTap& e = t.voice[v];
        // The four points run from one before the position to two after it, held inside the 28
        // decoded samples. A position of 28 gives p = 27 and indices 26, 27, 27, 27.
        int32_t p = std::min(vc.pos, 27);
        for (int k = 0; k < 4; ++k) {
            int32_t idx = std::clamp(p - 1 + k, 0, 27);
            e.s[k] = vc.decoded()[idx];
        }
        // 4096 counter steps make one source sample, so a counter of 2048 gives 0.5.
        e.t = (float)vc.pitch_ctr / 4096.0f;
        e.adsr_level = vc.adsr_level;
        const uint16_t* regs = spu_voice_regs(v);
        e.vol_left_half = (int16_t)(spu_side_volume(regs[0], g_spu.sweep_voice[v][0]) / 2);
        e.vol_right_half = (int16_t)(spu_side_volume(regs[1], g_spu.sweep_voice[v][1]) / 2);
        e.filled = 1;
    }
}

void mix_chunk(uint32_t frames, bool push) {
    // One read per chunk is enough because spu_write catches up before it stores a new value, so
    // registers written that way do not change inside a chunk.
    const uint16_t cnt = g_spu.regs[SPU_REG_SPUCNT];
    const uint32_t nvoices = g_spu.private_enabled ? 48 : 24;
    const bool tap_on = spu_shadow_enabled();
    s_tap_frames = 0;

    bool run_voices = false;
    // Decided once for the whole chunk. If no voice needs work, the voice sweeps are not stepped
    // either; otherwise each voice is asked again in every frame, as it may finish midway.
    for (uint32_t v = 0; v < nvoices && !run_voices; ++v) run_voices = spu_voice_needs_work(v);

    const uint32_t reverb_bits = g_spu.regs[SPU_REG_REVERB_LO] | (uint32_t)g_spu.regs[SPU_REG_REVERB_HI] << 16;
    int32_t chunk_peak = 0;

    for (uint32_t f = 0; f < frames; ++f) {
        int16_t* out = &s_block[f * 2];
        // With bit 15 clear the frame is silent and everything below stands still: CD frames stay
        // queued, and the capture position, noise and reverb do not advance.
        if (!(cnt & 0x8000)) {
            out[0] = out[1] = 0;
            s_voice_mix[f * 2] = s_voice_mix[f * 2 + 1] = 0;
            if (tap_on) {
                s_tap[f] = SpuShadowFrameTap{};
                s_tap[f].main_left_half = (int16_t)(spu_side_volume(g_spu.regs[SPU_REG_MAIN_VOL_L], g_spu.sweep_main[0]) / 2);
                s_tap[f].main_right_half = (int16_t)(spu_side_volume(g_spu.regs[SPU_REG_MAIN_VOL_R], g_spu.sweep_main[1]) / 2);
                s_tap[f].enabled = 0;
                s_tap_frames = f + 1;
            }
            continue;
        }
        int32_t main_vol[2];
        for (int s = 0; s < 2; ++s) {
            uint16_t reg = g_spu.regs[SPU_REG_MAIN_VOL_L + s];
            // The level is taken before the sweep steps, so a main volume sweep shows from the
            // next frame on. Voice sweeps are stepped first and then read.
            main_vol[s] = spu_side_volume(reg, g_spu.sweep_main[s]);
            if (reg & 0x8000) sweep_env_step(g_spu.sweep_main[s], reg);
        }

        int32_t dry_l = 0, dry_r = 0, rev_l = 0, rev_r = 0;
        int32_t cap_v1 = 0, cap_v3 = 0;
        if (run_voices) {
            for (uint32_t v = 0; v < nvoices; ++v) {
                const uint16_t* regs = spu_voice_regs(v);
                if (regs[0] & 0x8000) sweep_env_step(g_spu.sweep_voice[v][0], regs[0]);
                if (regs[1] & 0x8000) sweep_env_step(g_spu.sweep_voice[v][1], regs[1]);
            }
            if (tap_on) record_tap(f, nvoices, true);
            for (uint32_t v = 0; v < nvoices; ++v) {
                if (!spu_voice_needs_work(v)) continue;
                int32_t s = spu_voice_tick(v, g_spu.noise_lfsr, nullptr);
                // Capture takes the voice's sample before its left and right volumes; it stays 0
                // when the voice did not tick.
                if (v == 1) cap_v1 = s;
                if (v == 3) cap_v3 = s;
                if (s == 0) continue;
                const uint16_t* regs = spu_voice_regs(v);
                int32_t vl = (spu_side_volume(regs[0], g_spu.sweep_voice[v][0]) * s) >> 15;
                int32_t vr = (spu_side_volume(regs[1], g_spu.sweep_voice[v][1]) * s) >> 15;
                dry_l += vl;
                dry_r += vr;
                // Voices 0 to 23 take their reverb switch from the register pair, private voices
                // from bit 1 of their mode: private voice 2 is v = 26, and mode 3 gives (3 >> 1) &
                // 1 = 1.
                bool rev = v < 24 ? ((reverb_bits >> v) & 1) : ((g_spu.private_modes[v - 24] >> 1) & 1);
                if (rev) {
                    rev_l += vl;
                    rev_r += vr;
                }
            }
        } else if (tap_on) {
            record_tap(f, nvoices, false);
        }
        // Taken before CD and reverb are added, so trace channel 3 carries the voices alone.
        s_voice_mix[f * 2] = (int16_t)clamp16(dry_l);
        s_voice_mix[f * 2 + 1] = (int16_t)clamp16(dry_r);
        if (tap_on) {
            s_tap[f].main_left_half = (int16_t)(main_vol[0] / 2);
            s_tap[f].main_right_half = (int16_t)(main_vol[1] / 2);
            s_tap[f].enabled = 1;
            s_tap_frames = f + 1;
        }

        // CD input: consumed whether or not CD audio is enabled.
        int32_t cd_l = 0, cd_r = 0;
        if (g_spu.cd_frame_count > 0) {
            uint32_t fr = g_spu_cd_ring[g_spu.cd_read_pos];
            cd_l = (int16_t)(fr & 0xFFFF);
            cd_r = (int16_t)(fr >> 16);
            g_spu.cd_read_pos = (g_spu.cd_read_pos + 1) % SPU_CD_RING_FRAMES;
            g_spu.cd_frame_count--;
        } else if ((cnt & 1) && g_spu.cd_push_frames > 0) {
            // An empty ring counts as an underflow only when CD audio is enabled and something was
            // pushed since the last reset, so plain silence is not counted.
            g_spu.cd_underflow_frames++;
        }
        if (cnt & 1) {
            int32_t l = (rv(0x1B0) * cd_l) >> 15, r = (rv(0x1B2) * cd_r) >> 15;
            dry_l += l;
            dry_r += r;
            if (cnt & 4) {
                rev_l += l;
                rev_r += r;
            }
        }

        uint32_t cp = g_spu.capture_pos;
        // CD samples are captured before the CD volume and even when CD audio is off. The four
        // buffers are 0x400 bytes each and share one position, which wraps from 0x3FE to 0.
        capture_write(cp, cd_l);
        capture_write(0x400 + cp, cd_r);
        capture_write(0x800 + cp, cap_v1);
        capture_write(0xC00 + cp, cap_v3);
        g_spu.capture_pos = (cp + 2) & 0x3FF;

        g_spu.noise_timer -= (int32_t)((cnt >> 8) & 3) + 4;
        if (g_spu.noise_timer < 0) {
            uint16_t n = g_spu.noise_lfsr;
            uint16_t bit = ((n >> 15) ^ (n >> 12) ^ (n >> 11) ^ (n >> 10)) & 1;
            // The final XOR inverts the feedback bit, so an all-zero register moves on to 1
            // instead of staying stuck at zero.
            g_spu.noise_lfsr = (uint16_t)(((n << 1) | bit) ^ 1);
            g_spu.noise_timer += 0x20000 >> ((cnt >> 10) & 0xF);
            // At high shifts one period can be shorter than the step: with shift 15 the period is
            // 4, and a step of 7 from 0 gives -7, then -3, so a second refill is needed to reach
            // 1.
            if (g_spu.noise_timer < 0) g_spu.noise_timer += 0x20000 >> ((cnt >> 10) & 0xF);
        }

        int32_t rout_l, rout_r;
        // The reverb runs on every second frame. The first frame of a pair stores its input and
        // repeats the last output; the second averages both inputs, runs the step and returns the
        // midpoint. Going from 100 to 200 is heard as 150, then 200.
        if (g_spu.rev_phase == 0) {
            g_spu.rev_in_hold_l = rev_l;
            g_spu.rev_in_hold_r = rev_r;
            g_spu.rev_phase = 1;
            rout_l = g_spu.rev_out_l;
            rout_r = g_spu.rev_out_r;
        } else {
            int32_t in_l = clamp16((rev_l + g_spu.rev_in_hold_l) >> 1);
            int32_t in_r = clamp16((rev_r + g_spu.rev_in_hold_r) >> 1);
            int32_t old_l = g_spu.rev_out_l, old_r = g_spu.rev_out_r;
            reverb_step(in_l, in_r, cnt & 0x80, g_spu.rev_out_l, g_spu.rev_out_r);
            g_spu.rev_phase = 0;
            rout_l = (old_l + g_spu.rev_out_l) >> 1;
            rout_r = (old_r + g_spu.rev_out_r) >> 1;
        }

        // The sum is clamped before the main volume is applied, so lowering the volume does not
        // undo clipping. The min catches -32768 * -32768 >> 15 = 32768, which does not fit in 16
        // bits.
        int32_t ol = std::min((main_vol[0] * clamp16(dry_l + rout_l)) >> 15, 32767);
        int32_t orr = std::min((main_vol[1] * clamp16(dry_r + rout_r)) >> 15, 32767);
        out[0] = (int16_t)ol;
        out[1] = (int16_t)orr;
        int32_t m = std::max(std::abs(ol), std::abs(orr));
        if (m > 32767) m = 32767;
        if (m > 0) g_spu.nonzero_frames++;
        chunk_peak = std::max(chunk_peak, m);
    }

    // Peaks describe the mix before the shadow or the overlay touches the block.
    g_spu.last_peak = chunk_peak;
    g_spu.peak = std::max(g_spu.peak, chunk_peak);
    if (cnt & 0x8000) audio_trace_pcm(3, s_voice_mix, (int32_t)frames);
    g_spu.render_frames += frames;
    // The shadow judges and may replace the block, so the overlay has to come after it: earlier,
    // it would disturb the comparison or be overwritten. Both run even when the frames are not
    // queued.
    spu_shadow_process(s_block, frames);
    if (g_spu_pcm_overlay) g_spu_pcm_overlay(s_block, frames);
    audio_trace_pcm(0, s_block, (int32_t)frames);
    if (!push) return;
    for (uint32_t f = 0; f < frames; ++f) {
        if (g_spu.out_count == SPU_OUT_RING_FRAMES) {
            // When the ring is full the oldest frame gives way, so a slow reader loses old audio
            // and stays near the present.
            g_spu.out_head = (g_spu.out_head + 1) % SPU_OUT_RING_FRAMES;
            g_spu.out_count--;
            g_spu.out_drops++;
        }
        uint32_t fr = (uint16_t)s_block[f * 2] | ((uint32_t)(uint16_t)s_block[f * 2 + 1] << 16);
        g_spu_out[(g_spu.out_head + g_spu.out_count) % SPU_OUT_RING_FRAMES] = fr;
        g_spu.out_count++;
    }
}

}  // namespace

// Ring positions need no reset here, because spu_init clears g_spu before it calls this.
void spu_mix_reset(void) {
    s_tap_frames = 0;
    std::memset(s_block, 0, sizeof s_block);
}

// The first call only records the time, and a clock that went backwards is adopted without
// producing frames.
void spu_catch_up(void) {
    uint64_t now = psx_get_cycle_count();
    if (!g_spu.clock_valid) {
        g_spu.clock = now;
        g_spu.clock_valid = 1;
        return;
    }
    if (now < g_spu.clock) {
        g_spu.clock = now;
        return;
    }
    uint64_t elapsed = now - g_spu.clock;
    // Mixing can call out to the gate, the overlay and the interrupt code; catching_up keeps a
    // register access from there from starting a second mix inside the first.
    if (elapsed < SPU_CYCLES_PER_SAMPLE || g_spu.catching_up) return;
    g_spu.catching_up = 1;
    uint64_t frames = elapsed / SPU_CYCLES_PER_SAMPLE;
    // Advances by whole samples only, so the remainder carries over: after 2.5 samples' worth of
    // cycles two frames are mixed and half a sample stays pending.
    g_spu.clock += frames * SPU_CYCLES_PER_SAMPLE;
    // A missing gate, or one returning 0, lets frames into the output ring. It is asked once per
    // catch-up; a closed gate still mixes, so voices, CD and reverb keep time.
    bool push = !g_spu_output_gate || g_spu_output_gate() == 0;
    while (frames > 0) {
        uint32_t n = (uint32_t)std::min<uint64_t>(frames, kChunk);
        mix_chunk(n, push);
        frames -= n;
    }
    g_spu.catching_up = 0;
}

void spu_cd_audio_push(const int16_t* frames, int32_t count) {
    // Frames already due must be mixed against the old ring contents before new ones arrive. This
    // happens even if the arguments are then rejected.
    spu_catch_up();
    if (!frames || count <= 0) return;
    const uint32_t cap = SPU_CD_RING_FRAMES;
    uint32_t n = (uint32_t)count;
    if (n > cap) {
        g_spu.cd_overflow_frames += n - cap;
        // Only the newest frames that fit are kept; two samples are skipped for each dropped
        // frame.
        frames += (size_t)(n - cap) * 2;
        n = cap;
    }
    uint32_t held = (uint32_t)g_spu.cd_frame_count;
    if (held + n > cap) {
        // Makes room by dropping the oldest: with 10 slots free and 30 frames arriving, the read
        // position moves on 20.
        uint32_t excess = held + n - cap;
        g_spu.cd_read_pos = (g_spu.cd_read_pos + excess) % cap;
        g_spu.cd_overflow_frames += excess;
        held -= excess;
    }
    for (uint32_t i = 0; i < n; ++i) {
        g_spu_cd_ring[g_spu.cd_write_pos] = (uint16_t)frames[i * 2] | ((uint32_t)(uint16_t)frames[i * 2 + 1] << 16);
        g_spu.cd_write_pos = (g_spu.cd_write_pos + 1) % cap;
    }
    g_spu.cd_frame_count = (int32_t)(held + n);
    g_spu.cd_push_frames += n;
    audio_trace_pcm(1, frames, (int32_t)n);
    audio_trace_event(7, (int32_t)(uint32_t)psx_get_cycle_count(), (uint32_t)g_spu.cd_frame_count);
}

void spu_cd_audio_reset(void) {
    g_spu.cd_read_pos = g_spu.cd_write_pos = 0;
    g_spu.cd_frame_count = 0;
    g_spu.cd_push_frames = g_spu.cd_overflow_frames = g_spu.cd_underflow_frames = 0;
}

// A 4-byte count followed by 4 bytes per frame, so 10 queued frames need 44 bytes. The buffer
// given to spu_cd_snapshot_write must be at least this big.
uint32_t spu_cd_snapshot_bytes(void) { return 4 + 4 * (uint32_t)g_spu.cd_frame_count; }

void spu_cd_snapshot_write(void* out) {
    if (!out) return;
    auto* p = static_cast<uint8_t*>(out);
    uint32_t n = (uint32_t)g_spu.cd_frame_count;
    std::memcpy(p, &n, 4);
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(p + 4 + i * 4, &g_spu_cd_ring[(g_spu.cd_read_pos + i) % SPU_CD_RING_FRAMES], 4);
}

int spu_cd_snapshot_read(const void* data, uint32_t size) {
    if (!data || size < 4) return 0;
    uint32_t n;
    std::memcpy(&n, data, 4);
    // The count is bounded first, so 4 + 4 * n cannot overflow. All checks come before any change,
    // and a rejected snapshot leaves the ring as it was.
    if (n > SPU_CD_RING_FRAMES || size != 4 + 4 * n) return 0;
    std::memcpy(g_spu_cd_ring, static_cast<const uint8_t*>(data) + 4, (size_t)n * 4);
    g_spu.cd_read_pos = 0;
    // Frames are restored from slot 0, so a full ring has its write position back at 0.
    g_spu.cd_write_pos = n == SPU_CD_RING_FRAMES ? 0 : n;
    g_spu.cd_frame_count = (int32_t)n;
    return 1;
}

int32_t spu_output_available(void) { return (int32_t)g_spu.out_count; }

// Does not catch up; it hands out only frames already mixed, and may return fewer than asked. A
// null buffer removes nothing.
uint32_t spu_output_pop(uint32_t* out, uint32_t n) {
    if (!out) return 0;
    uint32_t take = std::min(n, g_spu.out_count);
    for (uint32_t i = 0; i < take; ++i) out[i] = g_spu_out[(g_spu.out_head + i) % SPU_OUT_RING_FRAMES];
    spu_output_drop(take);
    return take;
}

void spu_output_drop(uint32_t n) {
    uint32_t take = std::min(n, g_spu.out_count);
    g_spu.out_head = (g_spu.out_head + take) % SPU_OUT_RING_FRAMES;
    g_spu.out_count -= take;
}

void spu_output_flush(void) {
    g_spu.out_head = 0;
    g_spu.out_count = 0;
}

uint64_t spu_output_overflow_drops(void) { return g_spu.out_drops; }
void spu_set_output_gate(SpuOutputGateFn fn) { g_spu_output_gate = fn; }
void spu_set_pcm_overlay(SpuPcmOverlayFn fn) { g_spu_pcm_overlay = fn; }
// Valid until the next mix_chunk, which overwrites it; the count below covers the last chunk, not
// a whole catch-up.
const SpuShadowFrameTap* spu_shadow_tap_buffer(void) { return s_tap; }
uint32_t spu_shadow_tap_count(void) { return s_tap_frames; }
