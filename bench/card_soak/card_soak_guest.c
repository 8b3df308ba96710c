/* A game that saves its card every few seconds: every SAVE_EVERY VBlanks it
 * writes one 8 KiB block (64 frames) of the card in port 1, each frame all
 * one byte (the save number). SAVES counts the saves finished, FRAMES the
 * VBlanks seen; the host reads both to follow the game's time. */
#include "../../tests/runtime/sio/guest/sio_guest.h"

#define SAVES ((volatile u32*)0x80100000)
#define FRAMES ((volatile u32*)0x80100004)
#define SAVE_EVERY 150u /* three seconds at 50 Hz */


int main(void) {
    T_MODE(2) = 0;
    gpu_display_setup(1);
    GP0 = 0x02000080u;
    GP0 = 0;
    GP0 = (240u << 16) | 320u;
    *SAVES = 0;
    *FRAMES = 0;
    for (;;) {
        for (u32 f = 0x80; f < 0xC0; ++f) card_write_frame(f, (u8)(*SAVES + 1));
        *SAVES = *SAVES + 1;
        for (u32 v = 0; v < SAVE_EVERY; ++v) {
            wait_vblank();
            *FRAMES = *FRAMES + 1;
        }
    }
    return 0;
}
