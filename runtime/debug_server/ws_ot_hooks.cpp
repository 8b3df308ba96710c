/*
 * Keeps the last addresses noted for the wood batch and the sibling hint in statics that start at
 * 0 and are never cleared here; the queries only read them back.
 */
#include "psx_ws_ot_hooks.h"

namespace {

uint32_t s_wood_batch_ot, s_wood_batch_ot_code, s_wood_batch_ot_glow, s_wood_batch_ot_box, s_sibling_ot_hint;

// Accepts only word-aligned addresses from 0x800F0000 to 0x800F7FFC: 0x800F0002 and 0x800F8000
// fail, and so does 0, which leaves 0 free to mean unset.
bool in_window(uint32_t addr) { return (addr & ~0x7FFCu) == 0x800F0000u; }

}  // namespace

extern "C" void psx_nd_note_wood_batch_ot(uint32_t addr) {
    if (in_window(addr)) s_wood_batch_ot = addr;
}

extern "C" void psx_nd_note_wood_batch_ot_tagged(uint32_t addr, uint32_t tag) {
    if (!in_window(addr)) return;
    s_wood_batch_ot = addr;
    if (tag == 0x45444F43u) s_wood_batch_ot_code = addr;       // "CODE"
    else if (tag == 0x574F4C47u) s_wood_batch_ot_glow = addr;  // "GLOW"
    else if (tag == 0x5F584F42u) s_wood_batch_ot_box = addr;   // "BOX_"
}

extern "C" uint32_t psx_nd_wood_batch_ot(void) {
    // A tagged address outranks a newer untagged one.
    if (s_wood_batch_ot_code) return s_wood_batch_ot_code;
    if (s_wood_batch_ot_glow) return s_wood_batch_ot_glow;
    if (s_wood_batch_ot_box) return s_wood_batch_ot_box;
    return s_wood_batch_ot;
}

extern "C" void psx_nd_note_sibling_ot_hint(uint32_t addr) {
    if (in_window(addr)) s_sibling_ot_hint = addr;
}

extern "C" uint32_t psx_nd_sibling_ot_hint(void) { return s_sibling_ot_hint; }
