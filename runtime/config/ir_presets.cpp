/*
 * Matches a text against the preset tokens first and falls back to a strict reading of decimal
 * digits.
 */
#include "config/ir_presets.h"

#include <strings.h>

extern "C" {

const PsxIrPreset k_psx_ir_presets[9] = {
    {"native", "Native", 1},   {"720p", "720p", 720}, {"1080p", "1080p", 1080},
    {"1440p", "1440p", 1440},  {"4k", "4K", 2160},    {"5k", "5K", 2880},
    {"8k", "8K", 4320},        {"display", "Match display", -1}, {"auto", "Auto", -2},
};

bool psx_ir_parse(const char* text, int32_t* out) {
    if (!text) return false;
    for (const auto& p : k_psx_ir_presets)
        if (strcasecmp(text, p.token) == 0) {
            if (out) *out = p.value;
            return true;
        }
    if (*text == '\0') return false;
    int32_t v = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        v = v * 10 + (*c - '0');
        // Tested after each digit, so v stays at or below 86409 and a long number cannot overflow.
        if (v > 8640) return false;
    }
    // The text "1" fails here; native is reached by its token.
    if (v < 2) return false;
    if (out) *out = v;
    return true;
}

}  // extern "C"
