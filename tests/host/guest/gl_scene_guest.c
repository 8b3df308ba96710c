/* A 3D scene for the OpenGL window: every frame the GTE projects two
 * overlapping quads (two triangles each, sharing an edge) at depths 3000
 * and 5000, the projected positions are stored straight into the packets
 * (SWC2) and the ordering table goes out by DMA, as games do. The display
 * is 24-bit, as while a movie plays. */
#include "gte_io.h"

static u32 tri[4][5];
static u32 end_word = 0x00FFFFFF;

static u32 xy(int x, int y) { return (u32)(u16)x | ((u32)(u16)y << 16); }

static void project(int t, int dx, int z, u32 colour, u32 next) {
    const int a = t & 1;
    MTC2(xy(a ? 165 + dx : -159 + dx, a ? -121 : -123), 0);
    MTC2(z, 1);
    MTC2(xy(a ? -163 + dx : 165 + dx, a ? 125 : -121), 2);
    MTC2(z, 3);
    MTC2(xy(a ? 161 + dx : -163 + dx, a ? 127 : 125), 4);
    MTC2(z, 5);
    COP2(0x0280030);
    u32* p = tri[t];
    p[0] = (4u << 24) | (next & 0xFFFFFF);
    p[1] = 0x20000000 | colour;
    SWC2(12, &p[2]);
    SWC2(13, &p[3]);
    SWC2(14, &p[4]);
}

int main(void) {
    scene_setup(0x202020, 0);
    GP1 = 0x08000011; /* 320 wide, 24-bit */
    DPCR = 0x0FFFFFFF;
    for (;;) {
        GP0 = 0x02202020; /* clear */
        GP0 = 0x00000000;
        GP0 = 0x00F00140;
        /* The far quad first, then the near one across it. */
        project(0, 80, 5000, 0x00F08040, (u32)tri[1]);
        project(1, 80, 5000, 0x00F08040, (u32)tri[2]);
        project(2, -80, 3000, 0x004080F0, (u32)tri[3]);
        project(3, -80, 3000, 0x004080F0, (u32)&end_word);
        BARRIER();
        GP1 = 0x04000002;
        DMA_MADR(2) = (u32)tri[0] & 0xFFFFFF;
        DMA_BCR(2) = 0;
        DMA_CHCR(2) = 0x01000401;
        while (DMA_CHCR(2) & 0x01000000) {
        }
        wait_vblank();
    }
}
