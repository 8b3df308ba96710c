// Automatic recognition of screen-x cull code over a copy of guest code: a
// function that compares against both a screen-width and a screen-height
// immediate culls on screen x, and a BLTZ next to such a width test is its
// left edge. The interpreter asks per pc over the live window around it;
// the code generator asks over the words of the image it translates.
#include <cstdint>

#include "psx_ws_cull.h"

namespace {

bool is_slti(uint32_t w) { return (w >> 26) == 0x0A || (w >> 26) == 0x0B; }

bool listed(uint32_t imm, const uint32_t* list, int n) {
    for (int i = 0; i < n; ++i)
        if (list[i] == imm) return true;
    return false;
}

bool slti_width(uint32_t w, const uint32_t* widths, int wn) { return is_slti(w) && listed(w & 0xFFFF, widths, wn); }

}  // namespace

extern "C" {

int psx_ws_scan_screen_cull(const uint32_t* words, int n, const uint32_t* widths, int wn, const uint32_t* heights,
                            int hn) {
    bool w = false, h = false;
    for (int i = 0; i < n; ++i) {
        if (!is_slti(words[i])) continue;
        const uint32_t imm = words[i] & 0xFFFF;
        if (listed(imm, widths, wn))
            w = true;
        else if (listed(imm, heights, hn))
            h = true;
        if (w && h) return 1;
    }
    return 0;
}

int psx_ws_scan_bltz_at(const uint32_t* words, int n, int k, const uint32_t* widths, int wn) {
    if (k < 0 || k >= n || (words[k] & 0xFC1F0000) != 0x04000000) return 0;
    if (k + 1 < n && slti_width(words[k + 1], widths, wn)) return 1;
    if (k <= 0 || k + 1 >= n) return 0;
    const uint32_t add = words[k - 1];
    if ((add >> 26) != 0 || (add & 0x3F) != 0x21 || ((add >> 11) & 31) != ((words[k] >> 21) & 31)) return 0;
    for (int i = k + 1; i <= k + 4 && i < n; ++i) {
        const uint32_t s = words[i];
        if ((s >> 26) == 0 && (s & 0x3F) == 0x23 && (s >> 16) == (add >> 16) && i + 1 < n)
            return slti_width(words[i + 1], widths, wn) || (i + 2 < n && slti_width(words[i + 2], widths, wn));
    }
    return 0;
}

}  // extern "C"
