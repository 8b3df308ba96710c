// Internal-resolution values: 1 native, -1 match the display, -2 automatic,
// 2..8640 that many lines. Menus list the presets; configurations write the
// tokens or a plain number of lines.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxIrPreset {
    const char* token;
    const char* label;
    int32_t value;
} PsxIrPreset;

extern const PsxIrPreset k_psx_ir_presets[9];

// True and *out set for a preset token (any letter case) or a number 2..8640;
// false (out untouched) otherwise, also for a null text.
bool psx_ir_parse(const char* text, int32_t* out);

#ifdef __cplusplus
}
#endif
