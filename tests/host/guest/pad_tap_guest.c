/* A game that reads pad 1 once a frame, as games do at VBlank: it draws a
 * flat 320 x 240 picture each frame and, after each VBlank, polls the pad through the
 * serial port. RESULT[0] counts the polls that found Cross down, RESULT[1]
 * all polls, RESULT[2] holds the last button word. */
#include "../../runtime/sio/guest/sio_guest.h"

#undef RESULT
#define RESULT ((volatile u32*)0x80100000)

int main(void) {
    u8 out[9];
    T_MODE(2) = 0;
    RESULT[0] = RESULT[1] = 0;
    RESULT[2] = 0xFFFF;
    gpu_display_setup(0x01);
    GP0 = 0xE1000400;
    GP0 = 0xE3000000;
    GP0 = 0xE4000000 | 319 | (239 << 10);
    GP0 = 0xE5000000;
    for (;;) {
        GP0 = 0x02603020; /* clear, as a game draws each frame */
        GP0 = 0x00000000;
        GP0 = 0x00F00140;
        wait_vblank();
        const u32 acks = pad_poll(out);
        const u32 buttons = (u32)out[3] | (u32)out[4] << 8;
        if ((acks & 0x0F) == 0x0F && !(buttons & 0x4000)) RESULT[0] = RESULT[0] + 1;
        RESULT[1] = RESULT[1] + 1;
        RESULT[2] = buttons;
    }
    return 0;
}
