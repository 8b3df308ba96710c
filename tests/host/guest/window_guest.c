/* A scene for the game window: a 640x480 interlaced display with a clear,
 * Gouraud triangles, flat quads and lines, and one SPU voice looping a
 * square wave of 28 samples (1575 Hz at pitch 0x1000). Then it spins while
 * the host presents frame after frame. */
typedef unsigned int u32;
typedef unsigned short u16;
#define REG(a) (*(volatile u32*)(a))
#define REG16(a) (*(volatile u16*)(a))
#define GP0 REG(0xBF801810)
#define GP1 REG(0xBF801814)
#define SPU(off) REG16(0xBF801C00 + (off))

static void tri(u32 c0, int x0, int y0, u32 c1, int x1, int y1, u32 c2, int x2, int y2) {
    GP0 = 0x30000000 | c0;
    GP0 = (u32)(y0 << 16) | (u32)(x0 & 0xFFFF);
    GP0 = c1;
    GP0 = (u32)(y1 << 16) | (u32)(x1 & 0xFFFF);
    GP0 = c2;
    GP0 = (u32)(y2 << 16) | (u32)(x2 & 0xFFFF);
}

static void play_tone(void) {
    SPU(0x1AA) = 0xC000;           /* SPU on, unmuted */
    SPU(0x180) = 0x3FFF;           /* main volume */
    SPU(0x182) = 0x3FFF;
    SPU(0x1A6) = 0x1000 / 8;       /* sample block at 0x1000 */
    SPU(0x1A8) = 0x0700;           /* shift 0, filter 0; loop start + repeat + end */
    for (int i = 0; i < 7; ++i) SPU(0x1A8) = i < 3 ? 0x4444 : i == 3 ? 0xCC44 : 0xCCCC;
    SPU(0x00) = 0x3FFF;            /* voice 0: volume, pitch, start, envelope */
    SPU(0x02) = 0x3FFF;
    SPU(0x04) = 0x1000;
    SPU(0x06) = 0x1000 / 8;
    SPU(0x08) = 0x00FF;
    SPU(0x0A) = 0x0000;
    SPU(0x188) = 1;                /* key on */
}

int main(void) {
    GP1 = 0x00000000;
    GP1 = 0x08000027;              /* 640 x 480 interlaced, NTSC, 15-bit */
    GP1 = 0x06C60260;
    GP1 = 0x07040010;
    GP1 = 0x05000000;
    GP0 = 0xE1000400;              /* draw to the displayed field too */
    GP0 = 0xE3000000;
    GP0 = 0xE4000000 | 639 | (479 << 10);
    GP0 = 0xE5000000;
    GP0 = 0x02301810;              /* clear */
    GP0 = 0x00000000;
    GP0 = 0x01E00280;
    for (int i = 0; i < 12; ++i) {
        const int x = 20 + i * 50, y = 30 + (i % 4) * 100;
        tri(0x0000FF, x, y, 0x00FF00, x + 90, y + 20, 0xFF0000, x + 30, y + 130);
    }
    GP0 = 0x28C0C0C0;              /* flat quad */
    GP0 = (400u << 16) | 40;
    GP0 = (400u << 16) | 600;
    GP0 = (460u << 16) | 40;
    GP0 = (460u << 16) | 600;
    GP0 = 0x40FFFF00;              /* a line across */
    GP0 = (10u << 16) | 0;
    GP0 = (470u << 16) | 639;
    GP1 = 0x03000000;              /* display on */
    play_tone();
    return 1;
}
