/* What generated code calls at the widescreen sites its game configuration
 * names: the runtime's widescreen value and site functions (in an overlay
 * shard, definitions that go through the loader's callback table), and the
 * packed-x test, which has no function of its own. */
#ifndef PSX_CODEGEN_WS_H
#define PSX_CODEGEN_WS_H

#include <stdint.h>

#include "psx_ws.h"
#include "psx_ws_cull.h"

/* x in the high half of rs, the screen width in the high half of rt:
 * 0 <= x < width, widened by the margin. */
static inline int psx_gen_ws_packed_x(uint32_t rs, uint32_t rt) {
    const int m = psx_ws_x_margin();
    if (m > 0 && rt >= 1u && rt <= 0x0400FFFFu && !(rs & 0xFFFFu) && !(rt & 0xFFFFu)) {
        const int x = (int32_t)rs >> 16;
        return -m <= x && x < (int)(rt >> 16) + m;
    }
    return rs < rt;
}

#endif
