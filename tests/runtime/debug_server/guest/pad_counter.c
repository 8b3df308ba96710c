/* Polls the pad for ever as a game does, keeping what it read and a running
 * count in RAM where the test looks: RESULT[0] the button word, RESULT[1]
 * the polls so far. */
#include "../../sio/guest/sio_guest.h"

int main(void) {
    static const u8 poll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    u8 out[8];
    u32 acks;
    u32 n = 0;
    for (;;) {
        sio_transaction(poll, 5, 0, out, &acks);
        RESULT[0] = (u32)out[3] | (u32)out[4] << 8;
        RESULT[1] = ++n;
        RESULT[2] = acks;
    }
    return 0;
}
