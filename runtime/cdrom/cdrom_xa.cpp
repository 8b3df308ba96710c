/*
 * Turns raw XA sectors into 44,100 Hz stereo and passes them to the sound unit. Each sector is
 * decoded, resampled, put through the volume matrix, traced and pushed, in that order. The
 * predictor history lives in g_cd and carries from one sector to the next, so sectors of a stream
 * must arrive in order. A change of file, channel or coding, or a reset, starts again from zero
 * history.
 */
#include "cdrom/cdrom_xa.h"

#include <cstring>

#include "cdrom/cdrom_internal.h"

namespace {

// The largest output of one sector: 18 groups * 8 units * 28 samples = 4032 mono frames, and 4032
// * 44100 / 18900 = 9408.
constexpr int kMaxOut = 9408;
constexpr int kFilterPos[4] = {0, 60, 115, 98};
constexpr int kFilterNeg[4] = {0, 0, -52, -55};

int16_t clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// One sound unit of 28 samples with the given history pair.
void decode_unit(const uint8_t* group, int unit, int32_t hist[2], int16_t* out, int stride) {
    const uint8_t p = group[4 + unit];
    // A range of 4 gives a shift of 8, so nibble 15, read as -1, contributes -256. Ranges 13 to 15
    // would go negative and are held at 0.
    int shift = 12 - (p & 15);
    if (shift < 0) shift = 0;
    const int filter = (p >> 4) & 3;
    const int c0 = kFilterPos[filter], c1 = kFilterNeg[filter];
    for (int j = 0; j < 28; ++j) {
        // Units are interleaved: each 4-byte row holds one sample of all eight, even units in the
        // low nibble and odd ones in the high.
        const uint8_t byte = group[16 + j * 4 + unit / 2];
        int nibble = (unit & 1) ? byte >> 4 : byte & 15;
        if (nibble & 8) nibble -= 16;
        const int32_t v = (nibble << shift) + ((hist[0] * c0 + hist[1] * c1 + 32) >> 6);
        const int16_t s = clamp16(v);
        // History keeps the clamped sample, so later predictions build on what was actually
        // output.
        hist[1] = hist[0];
        hist[0] = s;
        out[j * stride] = s;
    }
}

void note_zero_runs(const int16_t* frames, int count, int32_t lba, uint32_t add) {
    int run = 0, start = 0;
    auto flush = [&](void) {
        if (run > 63) {
            // Length sits in the low 14 bits and start in the next 14, leaving bit 28 for the
            // caller's tag. A run of 100 from frame 28 gives 0x70064.
            const uint32_t v = uint32_t(run < 0x3FFF ? run : 0x3FFF) | ((uint32_t(start) << 14) & 0x0FFFC000u);
            audio_trace_event(9, int32_t(lba), v + add);
        }
        run = 0;
    };
    for (int i = 0; i < count; ++i) {
        if (frames[2 * i] == 0 && frames[2 * i + 1] == 0) {
            if (run == 0) start = i;
            ++run;
        } else {
            flush();
        }
    }
    // Reports a run that reaches the end of the block.
    flush();
}

}  // namespace

void cd_reset_xa() {
    g_cd.xa_active = 0;
    g_cd.xa_file = g_cd.xa_channel = g_cd.xa_coding = 0xFF;
    g_cd.xa_hist_l[0] = g_cd.xa_hist_l[1] = g_cd.xa_hist_r[0] = g_cd.xa_hist_r[1] = 0;
}

// Always fills 18 groups: 2016 frames in stereo, 4032 in mono, so out needs room for 8064 samples.
int cd_xa_decode(const uint8_t* raw, int16_t* out) {
    const bool stereo = raw[19] & 1;
    int frames = 0;
    for (int g = 0; g < 18; ++g) {
        const uint8_t* group = raw + 24 + g * 128;
        if (!stereo) {
            for (int u = 0; u < 8; ++u) {
                int16_t mono[28];
                decode_unit(group, u, g_cd.xa_hist_l, mono, 1);
                for (int j = 0; j < 28; ++j) out[2 * (frames + j)] = out[2 * (frames + j) + 1] = mono[j];
                frames += 28;
            }
        } else {
            for (int pair = 0; pair < 4; ++pair) {
                decode_unit(group, pair * 2, g_cd.xa_hist_l, out + 2 * frames, 2);
                decode_unit(group, pair * 2 + 1, g_cd.xa_hist_r, out + 2 * frames + 1, 2);
                frames += 28;
            }
        }
    }
    if (!stereo) {
        g_cd.xa_hist_r[0] = g_cd.xa_hist_l[0];
        g_cd.xa_hist_r[1] = g_cd.xa_hist_l[1];
    }
    return frames;
}

int cd_xa_resample(const int16_t* in, int n, int rate, int16_t* out, int max_out) {
    int produced = 0, i = 0, phase = 0;
    while (i < n && produced < max_out) {
        for (int c = 0; c < 2; ++c) {
            const int32_t a = in[2 * i + c];
            // The last frame has no successor and is held instead of reading past the input.
            const int32_t b = (i + 1 < n) ? in[2 * (i + 1) + c] : a;
            out[2 * produced + c] = int16_t(a + (b - a) * phase / 44100);
        }
        ++produced;
        // Phase counts in 1/44100ths of an input frame. At 18900 it runs 0, 18900, 37800, then
        // 12600 on the next input frame.
        phase += rate;
        while (phase >= 44100) {
            phase -= 44100;
            ++i;
        }
    }
    return produced;
}

void cd_apply_volume(int16_t* f, int count) {
    const uint8_t* v = g_cd.vol_applied;
    if (v[0] == 0x80 && v[1] == 0 && v[2] == 0 && v[3] == 0x80) return;
    for (int i = 0; i < count; ++i) {
        const int32_t l = f[2 * i], r = f[2 * i + 1];
        // 0x80 is unity and 0x40 halves. The two products can sum beyond 16 bits, hence the clamp.
        f[2 * i] = clamp16(((l * v[0]) >> 7) + ((r * v[2]) >> 7));
        f[2 * i + 1] = clamp16(((l * v[1]) >> 7) + ((r * v[3]) >> 7));
    }
}

void cd_xa_play_sector(const uint8_t* raw, int32_t lba) {
    const uint8_t file = raw[16], chan = raw[17], coding = raw[19];
    if (!g_cd.xa_active || file != g_cd.xa_file || chan != g_cd.xa_channel || coding != g_cd.xa_coding) {
        g_cd.xa_hist_l[0] = g_cd.xa_hist_l[1] = g_cd.xa_hist_r[0] = g_cd.xa_hist_r[1] = 0;
        g_cd.xa_file = file;
        g_cd.xa_channel = chan;
        g_cd.xa_coding = coding;
        g_cd.xa_active = 1;
    }
    // Static buffers are shared by all calls, so this function must not run concurrently with
    // itself.
    static int16_t decoded[2 * 4032];
    static int16_t out[2 * kMaxOut];
    const int n = cd_xa_decode(raw, decoded);
    const int rate = ((coding >> 2) & 3) ? 18900 : 37800;
    const int frames = cd_xa_resample(decoded, n, rate, out, kMaxOut);
    cd_apply_volume(out, frames);
    // Traced before and after processing, so silence introduced by the volume matrix shows only in
    // the tagged second pass.
    note_zero_runs(decoded, n, lba, 0);
    note_zero_runs(out, frames, lba, 0x10000000u);
    spu_cd_audio_push(out, frames);
    cd_trace('A', 0,
             int32_t(uint32_t(file) << 24 | uint32_t(chan) << 16 | uint32_t(coding) << 8 | ((frames / 32) & 0xFF)), 0);
}
