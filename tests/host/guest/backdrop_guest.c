/* A 2D backdrop for the native-wide runs: every frame two flat rectangles
 * cover the 320x240 picture, red left of column 80 and blue from there on,
 * so that where the colours meet in the wide picture shows how the backdrop
 * was stretched. */
#include "guest_io.h"

static void rect(u32 colour, int x, int w) {
    GP0 = 0x60000000u | colour;
    GP0 = (u32)x;
    GP0 = (240u << 16) | (u32)w;
}

int main(void) {
    __asm__ volatile("mtc0 %0, $12" ::"r"(0u)); /* interrupts off: the loop polls VBlank */
    gpu_display_setup(0x01);
    GP0 = 0xE1000000u;
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | 319 | (239 << 10);
    GP0 = 0xE5000000u;
    for (;;) {
        rect(0x0000FFu, 0, 80);
        rect(0xFF0000u, 80, 240);
        wait_vblank();
    }
    return 0;
}
