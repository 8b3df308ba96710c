/* Helpers of the generated BIOS units beyond the common ones: the guard on
 * the kernel's patch ranges. */
#ifndef PSX_CODEGEN_BIOS_H
#define PSX_CODEGEN_BIOS_H

#include "psx_codegen_inline.h"

/* Nonzero at the first word of [lo, lo + 4n) that differs from the image's:
 * a game has patched the range, and its instructions must run elsewhere. */
static inline int psx_gen_patch_range_differs(CPUState* ctx, uint32_t lo, const uint32_t* words, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (ctx->read_word(lo + 4u * i) != words[i]) return 1;
    return 0;
}

#endif
