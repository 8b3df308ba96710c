/* A game that saves its card every few seconds: every SAVE_EVERY VBlanks it
 * writes one 8 KiB block (64 frames) of the card in port 1, each frame all
 * one byte (the save number). SAVES counts the saves finished, FRAMES the
 * VBlanks seen; the host reads both to follow the game's time. */
#include "../../tests/runtime/sio/guest/sio_guest.h"

#define SAVES ((volatile u32*)0x80100000)
#define FRAMES ((volatile u32*)0x80100004)
#define SAVE_EVERY 150u /* three seconds at 50 Hz */

static u8 tx[140];
static u8 rx[140];

static void card_write(u32 frame, u8 value) {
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
}

int main(void) {
    T_MODE(2) = 0;
    gpu_display_setup(1);
    GP0 = 0x02000080u;
    GP0 = 0;
    GP0 = (240u << 16) | 320u;
    *SAVES = 0;
    *FRAMES = 0;
    for (;;) {
        for (u32 f = 0x80; f < 0xC0; ++f) card_write(f, (u8)(*SAVES + 1));
        *SAVES = *SAVES + 1;
        for (u32 v = 0; v < SAVE_EVERY; ++v) {
            wait_vblank();
            *FRAMES = *FRAMES + 1;
        }
    }
    return 0;
}
