/* A picture for the presentation settings: a 320 x 240 display (one source
 * line a window row pair at 640 x 480) cleared to dark blue, with a grey
 * square, a bright bar added to the blue, a shaded triangle and a one-pixel checkerboard at
 * known places, drawn every frame, and a small square in the middle of the
 * bottom turns black or white every second VBlank (a game at half the
 * display's rate: what the frame blend and the 60 FPS smoothing show as
 * grey in between). */
#include "guest_io.h"

static void rect(u32 colour, int x, int y, int w, int h) {
    GP0 = 0x60000000u | colour;
    GP0 = ((u32)y << 16) | (u32)x;
    GP0 = ((u32)h << 16) | (u32)w;
}

static void dot(u32 colour, int x, int y) {
    GP0 = 0x68000000u | colour;
    GP0 = ((u32)y << 16) | (u32)x;
}

int main(void) {
    __asm__ volatile("mtc0 %0, $12" ::"r"(0u)); /* interrupts off: the loop polls VBlank */
    gpu_display_setup(0x01);                    /* 320 x 240, NTSC, 15-bit */
    GP0 = 0xE1000420u; /* additive semi-transparency */
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | 319 | (239 << 10);
    GP0 = 0xE5000000u;
    for (u32 frame = 0;; ++frame) {
        /* The whole scene every frame, as a game draws it. */
        GP0 = 0x02602010u; /* clear to (16, 32, 96) */
        GP0 = 0x00000000u;
        GP0 = (240u << 16) | 320u;
        rect(0xC0C0C0u, 40, 40, 80, 80);   /* grey square */
        GP0 = 0x62C878A0u; /* a bar added to the blue (what glows under the bloom) */
        GP0 = (40u << 16) | 180u;
        GP0 = (30u << 16) | 100u;
        GP0 = 0x300000F8u;                 /* shaded triangle: red, green, blue corners */
        GP0 = (140u << 16) | 180u;
        GP0 = 0x0000F800u;
        GP0 = (140u << 16) | 280u;
        GP0 = 0x00F80000u;
        GP0 = (200u << 16) | 230u;
        for (int y = 150; y < 190; ++y) /* checkerboard */
            for (int x = 40; x < 80; ++x)
                if (((x ^ y) & 1) == 0) dot(0xF8F8F8u, x, y);
        rect((frame & 2) ? 0xF8F8F8u : 0x000000u, 150, 208, 20, 20);
        wait_vblank();
    }
    return 0;
}
