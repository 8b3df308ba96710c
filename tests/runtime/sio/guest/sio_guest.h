/* The byte exchange of a pad or card driver: write a byte, wait for the
 * reply, then for the device's acknowledge (interrupt 7). */
#ifndef SIO_GUEST_H
#define SIO_GUEST_H

#include "guest_io.h"

static u32 last_ack_cycles; /* root counter 2 ticks from the write to interrupt 7 */

static u8 sio_xfer(u8 b, u32* acked) {
    u16 t0 = T_VALUE(2);
    SIO_DATA = b;
    while (!(SIO_STAT & 2)) {
    }
    u8 reply = SIO_DATA;
    *acked = 0;
    for (u32 spin = 0; spin < 400; ++spin) {
        if (I_STAT & 0x80) {
            last_ack_cycles = (u16)(T_VALUE(2) - t0);
            *acked = 1;
            break;
        }
    }
    if (*acked) {
        I_STAT = ~0x80u;
        SIO_CTRL = SIO_CTRL | 0x10;
    }
    return reply;
}

/* One whole transaction: replies into out[], acknowledge bits into *ack_bits
 * (bit i for byte i). */
static void sio_transaction(const u8* bytes, u32 n, u32 slot, u8* out, u32* ack_bits) {
    SIO_CTRL = (u16)(0x1003 | (slot ? 0x2000 : 0));
    *ack_bits = 0;
    for (u32 i = 0; i < n; ++i) {
        u32 a;
        out[i] = sio_xfer(bytes[i], &a);
        if (a) *ack_bits |= 1u << (i & 31);
        if (!a) break;
    }
    SIO_CTRL = 0;
}

/* A game's poll of pad 1 (read, command 0x42): the replies into out[9], the
 * acknowledge bits as the result. */
static inline u32 pad_poll(u8* out) {
    static const u8 poll[9] = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
    u32 acks;
    for (u32 i = 0; i < 9; ++i) out[i] = 0;
    sio_transaction(poll, 9, 0, out, &acks);
    return acks;
}

/* A write command of one frame of the card in port 1, each data byte the
 * given value; returns the card's end status (the reply's last byte). */
static __attribute__((unused)) u8 card_write_frame(u32 frame, u8 value) {
    static u8 tx[140], rx[140];
    u32 acks;
    u8 chk = (u8)(frame >> 8) ^ (u8)frame;
    tx[0] = 0x81, tx[1] = 0x57, tx[2] = 0, tx[3] = 0;
    tx[4] = (u8)(frame >> 8), tx[5] = (u8)frame;
    for (u32 i = 0; i < 128; ++i) {
        tx[6 + i] = value;
        chk ^= value;
    }
    tx[134] = chk;
    tx[135] = tx[136] = tx[137] = 0;
    sio_transaction(tx, 138, 0, rx, &acks);
    return rx[137];
}

#endif
