/* Polls pad 1 once each time the host raises its go word, as a game does
 * once per frame: the reply bytes go to RESULT[0..8], the acknowledge bits
 * to RESULT[9] and the go value to RESULT[10] when done. */
#include "../../../runtime/sio/guest/sio_guest.h"

int main(void) {
    static const u8 poll[9] = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
    u8 out[9];
    u32 seen = 0;
    T_MODE(2) = 0;
    for (;;) {
        while (HOST_GO == seen) {
        }
        seen = HOST_GO;
        if (seen == 0xFFFFFFFFu) break;
        for (u32 i = 0; i < 9; ++i) out[i] = 0;
        u32 acks;
        sio_transaction(poll, 9, 0, out, &acks);
        for (u32 i = 0; i < 9; ++i) RESULT[i] = out[i];
        RESULT[9] = acks;
        RESULT[10] = seen;
    }
    return 1;
}
