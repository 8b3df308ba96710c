/* A game that saves once: frame 0x40 of the card in port 1, every byte 0x5A.
 * RESULT (0x80100000) becomes 0x100 plus the end status the card answered
 * ("G" 0x47, "N" 0x4E). Then the game starts reading the card and stays in
 * the middle of that command for ever, so the card is never idle again: a
 * save that is in the card file got there before the end status. */
#include "../../runtime/sio/guest/sio_guest.h"

#define RESULT ((volatile u32*)0x80100000)

static u8 tx[140];
static u8 rx[140];

int main(void) {
    T_MODE(2) = 0;
    *RESULT = 0;
    u32 acks;
    u8 chk = 0x00 ^ 0x40;
    tx[0] = 0x81, tx[1] = 0x57, tx[2] = 0, tx[3] = 0, tx[4] = 0x00, tx[5] = 0x40;
    for (u32 i = 0; i < 128; ++i) {
        tx[6 + i] = 0x5A;
        chk ^= 0x5A;
    }
    tx[134] = chk;
    tx[135] = tx[136] = tx[137] = 0;
    sio_transaction(tx, 138, 0, rx, &acks);
    *RESULT = 0x100u | rx[137];

    SIO_CTRL = 0x1003;  /* a read of frame 0 that never ends */
    sio_xfer(0x81, &acks);
    sio_xfer(0x52, &acks);
    for (;;) {
    }
    return 0;
}
