/* A game that reads pad 1 at VBlank, as games do: it draws a flat 320 x 240
 * picture each frame and polls the pad through the serial port after every
 * VBlank, or after every RESULT[4]-th one (a game on its own slower tick;
 * the host sets it, 0 is every one). RESULT[0] counts the polls that found
 * Cross down, RESULT[1] all polls, RESULT[2] holds the last button word,
 * RESULT[3] counts the presses seen (a poll with Cross down after one
 * without), RESULT[5] the polls that found Start down. Every poll is kept
 * by button too: RESULT[16 + b] counts the polls that found bit b of the
 * button word down (0 Select ... 3 Start ... 14 Cross, 15 Square), and
 * RESULT[32 + n % 32] holds the word of poll n. */
#include "../../runtime/sio/guest/sio_guest.h"

#undef RESULT
#define RESULT ((volatile u32*)0x80100000)

int main(void) {
    u8 out[9];
    T_MODE(2) = 0;
    RESULT[0] = RESULT[1] = RESULT[3] = RESULT[5] = 0;
    RESULT[2] = 0xFFFF;
    for (u32 b = 0; b < 16; ++b) RESULT[16 + b] = 0;
    u32 was_down = 0;
    gpu_display_setup(0x01);
    GP0 = 0xE1000400;
    GP0 = 0xE3000000;
    GP0 = 0xE4000000 | 319 | (239 << 10);
    GP0 = 0xE5000000;
    for (;;) {
        GP0 = 0x02603020; /* clear, as a game draws each frame */
        GP0 = 0x00000000;
        GP0 = 0x00F00140;
        const u32 every = RESULT[4] ? RESULT[4] : 1;
        for (u32 v = 0; v < every; ++v) wait_vblank();
        const u32 acks = pad_poll(out);
        const u32 answered = (acks & 0x0F) == 0x0F;
        const u32 buttons = (u32)out[3] | (u32)out[4] << 8;
        const u32 down = answered && !(buttons & 0x4000);
        if (down) RESULT[0] = RESULT[0] + 1;
        if (down && !was_down) RESULT[3] = RESULT[3] + 1;
        was_down = down;
        if (answered && !(buttons & 0x0008)) RESULT[5] = RESULT[5] + 1;
        if (answered)
            for (u32 b = 0; b < 16; ++b)
                if (!(buttons & (1u << b))) RESULT[16 + b] = RESULT[16 + b] + 1;
        RESULT[32 + (RESULT[1] & 31)] = answered ? buttons : 0x10000;
        RESULT[1] = RESULT[1] + 1;
        RESULT[2] = buttons;
    }
    return 0;
}
