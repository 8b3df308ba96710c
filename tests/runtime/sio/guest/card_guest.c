/* Reads, writes and checks a memory-card frame through the card protocol as
 * a card driver does: FLAG, checksum and end status. */
#include "sio_guest.h"

static u8 tx[140];
static u8 rx[140];

static u32 card_read(u32 frame) {
    u32 acks;
    tx[0] = 0x81, tx[1] = 0x52, tx[2] = 0, tx[3] = 0;
    tx[4] = (u8)(frame >> 8), tx[5] = (u8)frame;
    for (u32 i = 6; i < 140; ++i) tx[i] = 0;
    sio_transaction(tx, 140, 0, rx, &acks);
    return acks;
}

static u32 card_write(u32 frame, const u8* data, u8 checksum_delta) {
    u32 acks;
    u8 chk = (u8)(frame >> 8) ^ (u8)frame;
    tx[0] = 0x81, tx[1] = 0x57, tx[2] = 0, tx[3] = 0;
    tx[4] = (u8)(frame >> 8), tx[5] = (u8)frame;
    for (u32 i = 0; i < 128; ++i) {
        tx[6 + i] = data[i];
        chk ^= data[i];
    }
    tx[134] = (u8)(chk + checksum_delta);
    tx[135] = tx[136] = tx[137] = 0;
    sio_transaction(tx, 138, 0, rx, &acks);
    return acks;
}

int main(void) {
    static u8 data[128];
    u32 r = 0;
    T_MODE(2) = 0;
    /* Frame 0 of a blank card. */
    card_read(0);
    RESULT[r++] = rx[1];    /* FLAG: 0x08 before any write */
    RESULT[r++] = rx[10] | rx[11] << 8;
    RESULT[r++] = rx[137];  /* data byte 127 */
    RESULT[r++] = rx[138];  /* checksum */
    RESULT[r++] = rx[139];  /* end byte */
    u8 sum = rx[8] ^ rx[9];
    for (u32 i = 0; i < 128; ++i) sum ^= rx[10 + i];
    RESULT[r++] = sum == rx[138];

    /* Write frame 0x40 with a good checksum, then one with a bad one. */
    for (u32 i = 0; i < 128; ++i) data[i] = (u8)(i * 3 + 1);
    card_write(0x40, data, 0);
    RESULT[r++] = rx[1];    /* FLAG still 0x08 during the first write */
    RESULT[r++] = rx[137];  /* end status */
    card_write(0x41, data, 1);
    RESULT[r++] = rx[1];    /* FLAG 0x00 after a completed write */
    RESULT[r++] = rx[137];

    /* Read the written frame back and check it. */
    card_read(0x40);
    u32 same = 1;
    for (u32 i = 0; i < 128; ++i) same &= rx[10 + i] == data[i];
    RESULT[r++] = same;
    RESULT[r++] = rx[139];
    card_read(0x41);
    RESULT[r++] = rx[10];   /* the rejected frame kept its old contents */
    RESULT[r++] = (u32)rx;  /* where the replies were stored */
    return 1;
}
