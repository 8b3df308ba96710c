// Floating-point shadow mix of the SPU voices with a statistical verifier
// that lets it replace the console mix only while the two agree.
#pragma once

#include <stdint.h>

extern "C" {

typedef struct ShadowVerifier {
    float canon_env_l, canon_env_r;
    float shadow_env_l, shadow_env_r;
    float canon_hist[1024][2];
    float shadow_hist[1024][2];
    uint32_t hist_count;
    uint32_t decim;
    uint32_t strikes;
    float gain;
    uint8_t gain_calibrated;
    float calib[3];
    uint32_t calib_samples;
    uint8_t in_use;
    uint32_t passes_required;
    uint32_t pass_streak;
    uint64_t fallbacks;
    char reason[160];
    float last_correlation;
    float last_level_ratio;
    uint8_t suspect;
} ShadowVerifier;

typedef struct SpuShadowInfo {
    uint32_t enabled;
    uint32_t in_use;
    uint64_t fallbacks;
    float correlation;
    float level_ratio;
    float gain;
    char reason[160];
} SpuShadowInfo;

void spu_shadow_set_enabled(int32_t on);
bool spu_shadow_enabled(void);
void spu_shadow_reset(void);
void spu_shadow_process(int16_t* block, uint32_t frames);
void spu_shadow_get_info(SpuShadowInfo* out);
void shadow_verifier_init(ShadowVerifier* v);
int32_t shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r);
}
