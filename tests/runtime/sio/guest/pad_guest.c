/* Polls the controller as a game does: a digital poll, then (after the host
 * plugs in an analog pad) an analog poll and a switch into configuration
 * mode. */
#include "sio_guest.h"

static u8 out[16];

static void store(u32 at, u32 n, u32 acks) {
    for (u32 i = 0; i < n; ++i) RESULT[at + i] = out[i];
    RESULT[at + n] = acks;
}

int main(void) {
    static const u8 poll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    static const u8 poll9[9] = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
    static const u8 config[9] = {0x01, 0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    u32 acks;
    T_MODE(2) = 0; /* free-running system clock as a stopwatch */
    sio_transaction(poll, 5, 0, out, &acks);
    store(0, 5, acks);
    RESULT[6] = last_ack_cycles;
    while (!HOST_GO) {
    }
    sio_transaction(poll9, 9, 0, out, &acks);
    store(8, 9, acks);
    sio_transaction(config, 9, 0, out, &acks);
    store(20, 9, acks);
    sio_transaction(poll9, 9, 0, out, &acks);
    store(32, 9, acks);
    return 1;
}
