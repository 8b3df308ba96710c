// The interpreter's view of backdrop scroll code: which instruction at a pc
// is one of the bound additions the recognition finds (gpu_ws_bd_idiom.cpp),
// cached per pc while the code it was found in stays the same.
#include <cstdint>

#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"
#include "psx_bus.h"
#include "psx_code_integrity.h"
#include "psx_ws_cull.h"

using namespace gpu::ws;

namespace {

constexpr uint32_t kRamBytes = 0x200000;

struct BdEntry {
    uint32_t pc, gen, word;
    int kind;
    uint32_t value;
    bool valid;
};
BdEntry bd_cache[4096];

}  // namespace

int gpu::ws::ws_backdrop_site_kind(uint32_t pc, uint32_t* value) {
    BdEntry& e = bd_cache[(pc >> 2) & 4095];
    const uint32_t phys = pc & 0x1FFFFFFC & (kRamBytes - 1);
    const uint32_t live = psx_read_word(0x80000000 | phys);
    if (!(e.valid && e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == live)) {
        uint32_t words[257];
        int k = 0;
        const int n = ws_guest_window(pc, words, &k);
        const uint32_t lo = phys - 4 * uint32_t(k);
        PsxWsBackdropSite sites[32];
        const int m = psx_ws_backdrop_scan(words, n, lo, sites, 32);
        e = BdEntry{pc, g_dirty_ram_code_gen, live, 0, 0, true};
        for (int i = 0; i < m; ++i)
            if (sites[i].address == phys) e.kind = sites[i].kind, e.value = sites[i].value;
    }
    *value = e.value;
    return e.kind;
}
