/*
 * Rebuilds the voice mix in floating point from the per-frame taps the mixer records, and puts it
 * in place of the integer mix once the two have proved alike. spu_shadow_process renders the taps,
 * feeds both signals to shadow_verifier_judge sample by sample, and overwrites the block only
 * while the verifier has in_use set. The verifier compares slow loudness envelopes over long
 * windows, so it judges likeness rather than equality. CD input bypasses all this and restarts the
 * verifier. The taps must belong to the block just mixed, so processing has to follow directly on
 * each chunk.
 */
#include "spu/spu_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_spu.h"

namespace {

int32_t s_cfg;
// -1 means undecided; spu_shadow_enabled settles it on first use and caches the answer.
int32_t s_enabled = -1;
uint8_t s_cd_bypass;
// CD frames that had left the ring at the last look; a change shows that CD audio is being played
// even when the ring is empty now.
uint64_t s_cd_consumed;
ShadowVerifier s_verifier;
SpuShadowInfo s_info;
float s_shadow_l[2048], s_shadow_r[2048];

constexpr uint32_t kWindow = 1024;
// History points left free at the start so that the shadow can be read up to 56 points earlier
// without going below index 0. Every lag thus compares the same 968 canon points.
constexpr uint32_t kLagStart = 56;

void set_reason(char* dst, const char* text) {
    std::snprintf(dst, 160, "%s", text);
}

// Mean Pearson correlation over both sides at one lag; false when no side counts.
bool lag_correlation(const ShadowVerifier* v, uint32_t d, double* out) {
    double sum = 0;
    int sides = 0;
    const uint32_t n = kWindow - kLagStart;
    for (int s = 0; s < 2; ++s) {
        double mc = 0, ms = 0;
        for (uint32_t i = 0; i < n; ++i) {
            mc += v->canon_hist[kLagStart + i][s];
            ms += v->shadow_hist[kLagStart - d + i][s];
        }
        mc /= n;
        ms /= n;
        double cov = 0, vc = 0, vs = 0;
        for (uint32_t i = 0; i < n; ++i) {
            double a = v->canon_hist[kLagStart + i][s] - mc, b = v->shadow_hist[kLagStart - d + i][s] - ms;
            cov += a * b;
            vc += a * a;
            vs += b * b;
        }
        // A side with an almost constant envelope has no meaningful correlation and would divide
        // by nearly zero, so it is left out of the mean.
        if (vc / n > 1e-12 && vs / n > 1e-12) {
            sum += cov / std::sqrt(vc * vs);
            sides++;
        }
    }
    if (!sides) return false;
    *out = sum / sides;
    return true;
}

}  // namespace

void shadow_verifier_init(ShadowVerifier* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->gain = 1.0f;
    v->passes_required = 1;
}

// Returns 0 while there is no verdict, 1 for a passed window and 2 for a failed one. Each call
// takes one sample pair; a verdict can fall only when the history is full.
int32_t shadow_verifier_judge(ShadowVerifier* v, float cl, float cr, float sl, float sr) {
    // Follows the absolute level, closing 0.75 % of the gap per sample, so waveform detail and
    // phase drop out of the comparison.
    v->canon_env_l += (std::fabs(cl) - v->canon_env_l) * 0.0075f;
    v->canon_env_r += (std::fabs(cr) - v->canon_env_r) * 0.0075f;
    v->shadow_env_l += (std::fabs(sl) - v->shadow_env_l) * 0.0075f;
    v->shadow_env_r += (std::fabs(sr) - v->shadow_env_r) * 0.0075f;
    // One history point per 64 samples and 1024 points per window make 65536 frames, about 1.5
    // seconds at 44.1 kHz.
    if (++v->decim >= 64) {
        v->decim = 0;
        if (v->hist_count < kWindow) {
            v->canon_hist[v->hist_count][0] = v->canon_env_l;
            v->canon_hist[v->hist_count][1] = v->canon_env_r;
            v->shadow_hist[v->hist_count][0] = v->shadow_env_l;
            v->shadow_hist[v->hist_count][1] = v->shadow_env_r;
            v->hist_count++;
        }
    }
    if (v->hist_count < kWindow) return 0;

    double mcl = 0, mcr = 0, msl = 0, msr = 0;
    for (uint32_t i = 0; i < kWindow; ++i) {
        mcl += v->canon_hist[i][0];
        mcr += v->canon_hist[i][1];
        msl += v->shadow_hist[i][0];
        msr += v->shadow_hist[i][1];
    }
    mcl /= kWindow;
    mcr /= kWindow;
    msl /= kWindow;
    msr /= kWindow;
    double c = (mcl + mcr) / 2;
    // A nearly silent window says nothing about likeness and would make the ratio below unstable,
    // so it is discarded without touching strikes or streak.
    if (c < 0.002) {
        v->hist_count = 0;
        return 0;
    }
    double k = (msl + msr) / 2 / c;
    double var = 0;
    for (uint32_t i = 0; i < kWindow; ++i) {
        var += (v->canon_hist[i][0] - mcl) * (v->canon_hist[i][0] - mcl);
        var += (v->canon_hist[i][1] - mcr) * (v->canon_hist[i][1] - mcr);
    }
    var /= kWindow;
    double r;
    if (var <= 1e-10) {
        // A steady canon level gives correlation nothing to work with; taking it as perfect leaves
        // the level ratio to decide.
        r = 1.0;
    } else {
        bool any = false;
        double best = 0;
        // Tries the canon mix as running behind the shadow by 0 to 56 points, up to 3584 frames,
        // and keeps the best match.
        for (uint32_t d = 0; d <= kLagStart; d += 2) {
            double val;
            if (!lag_correlation(v, d, &val)) continue;
            if (!any || val > best) best = val;
            any = true;
        }
        r = any ? best : 0.0;
    }
    v->last_correlation = (float)r;
    v->last_level_ratio = (float)k;
    v->hist_count = 0;

    // A shadow that follows well but at the wrong level is calibrated before it is judged. At most
    // six windows are spent on this; after that the normal verdict applies even without a
    // calibrated gain.
    if (!v->gain_calibrated && r >= 0.7 && k >= 0.2 && k <= 5.0 && (k < 0.85 || k > 1.15) && v->calib_samples <= 5) {
        v->calib[v->calib_samples % 3] = (float)k;
        v->calib_samples++;
        if (v->calib_samples >= 3) {
            float m = (v->calib[0] + v->calib[1] + v->calib[2]) / 3;
            bool close = true;
            // The last three ratios must agree within 10 % of their mean. Ratios 2.0, 2.1 and 1.9
            // have mean 2.0, so a gain of 1.0 becomes 0.5.
            for (float x : v->calib) close = close && std::fabs(x - m) <= 0.1f * m;
            if (close) {
                float g = v->gain / m;
                v->gain = g < 0.25f ? 0.25f : (g > 4.0f ? 4.0f : g);
                v->gain_calibrated = 1;
                v->strikes = 0;
            }
        }
        return 0;
    }

    bool plausible = k >= 0.55 && k <= 1.6;
    bool pass = plausible && r >= 0.5;
    if (v->in_use) {
        if (!pass) {
            // One bad window does not switch the shadow off: strikes rise by one on a failure and
            // fall by one on a pass, and the third ends its use.
            if (++v->strikes >= 3) {
                std::snprintf(v->reason, sizeof v->reason,
                              "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", r, k);
                v->in_use = 0;
                v->pass_streak = 0;
                v->strikes = 0;
                // Each fallback doubles the passes needed in a row before the next use, from 1 to
                // 2, 4, 8 and at most 16, so a poor match does not keep switching back and forth.
                v->passes_required = v->passes_required * 2 > 16 ? 16 : v->passes_required * 2;
                v->fallbacks++;
            }
        } else if (v->strikes) {
            v->strikes--;
        }
    } else if (!pass) {
        v->pass_streak = 0;
    } else if (++v->pass_streak >= v->passes_required) {
        v->in_use = 1;
        v->strikes = 0;
    }
    v->suspect = plausible && r < 0.5;
    return pass ? 1 : 2;
}

void spu_shadow_set_enabled(int32_t on) {
    s_cfg = on;
    // Forces a new decision on the next query; the environment variable still takes precedence
    // over this setting.
    s_enabled = -1;
}

bool spu_shadow_enabled(void) {
    if (s_enabled < 0) {
        const char* env = std::getenv("PSX_AUDIO_SHADOW");
        if (env) {
            // Only the first character counts. strchr also finds the terminating zero, so the
            // second test is needed to make an empty value mean off.
            s_enabled = std::strchr("OTYoty1", env[0]) && env[0] ? 1 : 0;
        } else {
            s_enabled = s_cfg ? 1 : 0;
        }
    }
    return s_enabled == 1;
}

void spu_shadow_reset(void) {
    s_cd_bypass = 0;
    s_cd_consumed = 0;
    shadow_verifier_init(&s_verifier);
    std::memset(&s_info, 0, sizeof s_info);
    s_info.enabled = spu_shadow_enabled();
    s_info.gain = 1.0f;
}

void spu_shadow_get_info(SpuShadowInfo* out) {
    if (out) *out = s_info;
}

void spu_shadow_process(int16_t* block, uint32_t frames) {
    if (!spu_shadow_enabled() || !block || frames < 1) return;
    SpuGlobalDebug g;
    SpuDebugInfo d;
    spu_get_global_state(&g);
    spu_debug_info(&d);
    uint64_t consumed = d.cd_push_frames - d.cd_frames_buffered;
    // The taps hold voices only, so a mix with CD audio could not match. The block is left
    // untouched, and the verifier is reset once on entry, so the shadow must earn its use again
    // afterwards.
    if ((g.spucnt & 1) && (d.cd_frames_buffered > 0 || consumed != s_cd_consumed)) {
        s_cd_consumed = consumed;
        if (!s_cd_bypass) {
            shadow_verifier_init(&s_verifier);
            s_info.in_use = 0;
            s_info.correlation = 0;
            s_info.level_ratio = 0;
            s_info.gain = 1.0f;
            set_reason(s_info.reason, "CD/XA input uses the complete canonical mix");
            std::fputs("[spu_shadow] CD/XA input: canonical mix immediately\n", stderr);
            s_cd_bypass = 1;
        }
        return;
    }
    s_cd_bypass = 0;
    s_cd_consumed = consumed;

    const SpuShadowFrameTap* tap = spu_shadow_tap_buffer();
    uint32_t n = spu_shadow_tap_count();
    if (n > frames) n = frames;
    if (n > 2048) n = 2048;
    for (uint32_t i = 0; i < n; ++i) {
        const SpuShadowFrameTap& f = tap[i];
        float l = 0, r = 0;
        if (f.enabled) {
            for (const SpuShadowVoiceTap& e : f.voice) {
                if (!e.filled) continue;
                float s0 = e.s[0], s1 = e.s[1], s2 = e.s[2], s3 = e.s[3], t = e.t;
                // A cubic through four neighbouring samples that yields s1 at t = 0 and s2 at t =
                // 1, then scaled by the envelope level.
                float v = ((((1.5f * s1 - 0.5f * s0 - 1.5f * s2 + 0.5f * s3) * t + (s0 - 2.5f * s1 + 2 * s2 - 0.5f * s3)) * t +
                            (0.5f * s2 - 0.5f * s0)) * t + s1) * e.adsr_level / 32768.0f;
                // The tap stores halved volumes, so 16384 stands for full scale here.
                l += v * e.vol_left_half / 16384.0f;
                r += v * e.vol_right_half / 16384.0f;
            }
            l = l * f.main_left_half / 16384.0f * s_verifier.gain / 32768.0f;
            r = r * f.main_right_half / 16384.0f * s_verifier.gain / 32768.0f;
        }
        s_shadow_l[i] = l;
        s_shadow_r[i] = r;
    }
    // Remembered before judging, since the verdict may change in the middle of this block.
    bool was_in_use = s_verifier.in_use;
    for (uint32_t i = 0; i < n; ++i)
        shadow_verifier_judge(&s_verifier, block[i * 2] / 32768.0f, block[i * 2 + 1] / 32768.0f, s_shadow_l[i], s_shadow_r[i]);
    s_info.enabled = 1;
    s_info.in_use = s_verifier.in_use;
    s_info.fallbacks = s_verifier.fallbacks;
    s_info.correlation = s_verifier.last_correlation;
    s_info.level_ratio = s_verifier.last_level_ratio;
    s_info.gain = s_verifier.gain;
    if (was_in_use && !s_verifier.in_use && s_verifier.reason[0]) {
        set_reason(s_info.reason, s_verifier.reason);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", s_verifier.reason);
        // Emptied after reporting so that the same fallback is not announced again.
        s_verifier.reason[0] = 0;
    }
    // The state after the last sample decides for the whole block; there is no switch in the
    // middle of it.
    if (!s_verifier.in_use) return;
    for (uint32_t i = 0; i < n; ++i) {
        float l = s_shadow_l[i] * 32768.0f, r = s_shadow_r[i] * 32768.0f;
        // Clamped before the cast, because converting a float outside the range of int16_t is
        // undefined.
        block[i * 2] = (int16_t)(l < -32768.f ? -32768.f : (l > 32767.f ? 32767.f : l));
        block[i * 2 + 1] = (int16_t)(r < -32768.f ? -32768.f : (r > 32767.f ? 32767.f : r));
    }
}
