/* Talks to pad 1 once each time the host raises its go word, as a game
 * does once per frame: it sends the bytes the host left at 0x80000190 (the
 * count at 0x80000180; none means a 9-byte poll), stores the replies in
 * RESULT[0..8], the acknowledge bits in RESULT[9] and the go value in
 * RESULT[10] when done. */
#include "../../../runtime/sio/guest/sio_guest.h"

#define SEND_COUNT IO32(0x80000180)
#define SEND ((volatile u8*)0x80000190)

int main(void) {
    static const u8 poll[9] = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
    u8 bytes[9];
    u8 out[9];
    u32 seen = 0;
    T_MODE(2) = 0;
    for (;;) {
        while (HOST_GO == seen) {
        }
        seen = HOST_GO;
        if (seen == 0xFFFFFFFFu) break;
        u32 n = SEND_COUNT;
        if (n == 0 || n > 9) {
            n = 9;
            for (u32 i = 0; i < 9; ++i) bytes[i] = poll[i];
        } else {
            for (u32 i = 0; i < n; ++i) bytes[i] = SEND[i];
        }
        for (u32 i = 0; i < 9; ++i) out[i] = 0;
        u32 acks;
        sio_transaction(bytes, n, 0, out, &acks);
        for (u32 i = 0; i < 9; ++i) RESULT[i] = out[i];
        RESULT[9] = acks;
        RESULT[10] = seen;
    }
    return 1;
}
