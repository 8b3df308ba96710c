/* A game that saves for ever: frames 0x40..0x4F of the card in port 1 are
 * written over and over, each frame all one byte (the pass number), so a
 * card image whose frame is not uniform was torn. RESULT[0] counts the
 * frames written. The display shows a fill so that frames are presented. */
#include "../../runtime/sio/guest/sio_guest.h"

#define WRITTEN ((volatile u32*)0x80100000)


int main(void) {
    T_MODE(2) = 0;
    gpu_display_setup(1);
    while (!(GP1 & 0x04000000u)) {
    }
    GP0 = 0x02000080u;
    GP0 = 0;
    GP0 = (240u << 16) | 320u;
    u32 pass = 0;
    *WRITTEN = 0;
    for (;;) {
        ++pass;
        for (u32 f = 0x40; f < 0x50; ++f) {
            card_write_frame(f, (u8)(pass & 0xFF));
            *WRITTEN = *WRITTEN + 1;
        }
    }
    return 0;
}
