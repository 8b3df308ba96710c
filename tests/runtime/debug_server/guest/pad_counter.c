/* Shows a full-screen fill of the colour the host leaves at HOST_GO (red
 * until then) and polls the pad for ever as a game does, keeping what it
 * read in RAM where the test looks: RESULT[0] the button word, RESULT[1] the
 * polls so far, RESULT[3] the colour shown, RESULT[4] the polls that saw a
 * button down, RESULT[5] how often the word changed and RESULT[8..23] the
 * last sixteen words it changed to (change n at 8 + n % 16): a word the host
 * holds for a few polls only is on record however late the test looks. */
#include "../../sio/guest/sio_guest.h"

static void show(u32 bgr) {
    while (!(GP1 & 0x04000000u)) {
    }
    GP0 = 0x02000000u | (bgr & 0xFFFFFFu);
    GP0 = 0;
    GP0 = (240u << 16) | 320u;
}

int main(void) {
    static const u8 poll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    u8 out[8];
    u32 acks;
    u32 n = 0, down = 0, changes = 0, last = 0xFFFFu;
    gpu_display_setup(1); /* 320 x 240, 15-bit */
    u32 shown = 0xFFFFFFFFu;
    for (;;) {
        u32 colour = HOST_GO ? HOST_GO : 0x0000F8u;
        if (colour != shown) {
            show(colour);
            shown = colour;
            RESULT[3] = colour;
        }
        sio_transaction(poll, 5, 0, out, &acks);
        const u32 word = (u32)out[3] | (u32)out[4] << 8;
        if (word != 0xFFFFu) ++down;
        if (word != last) {
            RESULT[8 + (changes & 15u)] = word;
            RESULT[5] = ++changes;
            last = word;
        }
        RESULT[0] = word;
        RESULT[4] = down;
        RESULT[1] = ++n;
        RESULT[2] = acks;
    }
    return 0;
}
