/* Draws a small scene the way a game's libraries do: GP1 display set-up,
 * drawing environment and primitives by CPU stores to GP0, a texture upload
 * by DMA channel 2, then waits for one VBlank. */
typedef unsigned int u32;
#define REG(a) (*(volatile u32*)(a))
#define GP0 REG(0xBF801810)
#define GP1 REG(0xBF801814)
#define DPCR REG(0xBF8010F0)
#define MADR2 REG(0xBF8010A0)
#define BCR2 REG(0xBF8010A4)
#define CHCR2 REG(0xBF8010A8)
#define I_STAT REG(0xBF801070)

static u32 texels[8];

int main(void) {
    GP1 = 0x00000000;                 /* reset */
    GP1 = 0x08000001;                 /* 320 wide, NTSC, 15-bit */
    GP1 = 0x06C60260;
    GP1 = 0x07040010;
    GP1 = 0x05000000;                 /* display at (0, 0) */
    GP1 = 0x03000000;                 /* display on */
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
    MADR2 = (u32)texels;
    BCR2 = 0x00010008;
    CHCR2 = 0x01000201;
    while (CHCR2 & 0x01000000) {
    }
    GP0 = 0xE1000108;                 /* page (512, 0), 15-bit */
    GP0 = 0x65808080;                 /* 4x4 raw textured rectangle at (10, 10) */
    GP0 = 0x000A000A;
    GP0 = 0x00000000;
    GP0 = 0x00040004;
    I_STAT = 0;
    while (!(I_STAT & 1)) {
    }
    return 1;
}
