/* Draws a small scene the way a game's libraries do: GP1 display set-up,
 * drawing environment and primitives by CPU stores to GP0, a texture upload
 * by DMA channel 2, then waits for one VBlank. */
#include "guest_io.h"

static u32 texels[8];

int main(void) {
    gpu_display_setup(0x01);          /* 320 wide, NTSC, 15-bit */
    GP0 = 0xE3000000;
    GP0 = 0xE4000000 | 319 | (239 << 10);
    GP0 = 0xE5000000;
    GP0 = 0x02202020;                 /* clear to a dark grey */
    GP0 = 0x00000000;
    GP0 = 0x00F00140;
    GP0 = 0x200000F8;                 /* red triangle (0,0) (4,0) (0,4) */
    GP0 = 0x00000000;
    GP0 = 0x00000004;
    GP0 = 0x00040000;
    /* 4x4 texture at (512, 0) by DMA: white texels. */
    for (int i = 0; i < 8; ++i) texels[i] = 0x7FFF7FFF;
    GP0 = 0xA0000000;
    GP0 = 0x00000200;
    GP0 = 0x00040004;
    DPCR = 0x0FFFFFFF;
    DMA_MADR(2) = (u32)texels;
    DMA_BCR(2) = 0x00010008;
    DMA_CHCR(2) = 0x01000201;
    while (DMA_CHCR(2) & 0x01000000) {
    }
    GP0 = 0xE1000108;                 /* page (512, 0), 15-bit */
    GP0 = 0x65808080;                 /* 4x4 raw textured rectangle at (10, 10) */
    GP0 = 0x000A000A;
    GP0 = 0x00000000;
    GP0 = 0x00040004;
    wait_vblank();
    return 1;
}
