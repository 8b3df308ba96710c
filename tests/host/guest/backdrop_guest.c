/* A 2D backdrop for the native-wide runs: every frame two flat rectangles
 * cover the 320x240 picture, red left of column 80 and blue from there on,
 * so that where the colours meet in the wide picture shows how the backdrop
 * was stretched. Then a shaded triangle (a 3D primitive: the backdrop phase
 * of the frame ends) low in the centre and a green panel over the top left,
 * drawn after it, which no backdrop classification stretches. */
#include "guest_io.h"

static void rect(u32 colour, int x, int y, int w, int h) {
    GP0 = 0x60000000u | colour;
    GP0 = ((u32)y << 16) | (u32)x;
    GP0 = ((u32)h << 16) | (u32)w;
}

static void shaded_triangle(void) {
    GP0 = 0x30FFFFFFu;
    GP0 = (200u << 16) | 150u;
    GP0 = 0x00FFFFFFu;
    GP0 = (200u << 16) | 170u;
    GP0 = 0x00FFFFFFu;
    GP0 = (220u << 16) | 160u;
}

int main(void) {
    __asm__ volatile("mtc0 %0, $12" ::"r"(0u)); /* interrupts off: the loop polls VBlank */
    gpu_display_setup(0x01);
    GP0 = 0xE1000000u;
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | 319 | (239 << 10);
    GP0 = 0xE5000000u;
    for (;;) {
        rect(0x0000FFu, 0, 0, 80, 240);
        rect(0xFF0000u, 80, 0, 240, 240);
        shaded_triangle();
        rect(0x00FF00u, 0, 10, 40, 20);
        wait_vblank();
    }
    return 0;
}
