/* A quad made of two triangles that share an edge, projected by the GTE at
 * a depth where one world unit is a quarter pixel and moved sideways by the
 * world x the host leaves at 0x80000180. The projected positions are stored
 * straight into the packets (SWC2), as games do, and the ordering table is
 * sent by DMA. */
#include "gte_io.h"

static u32 tri[2][5];
static u32 end_word = 0x00FFFFFF;

static u32 xy(int x, int y) { return (u32)(u16)x | ((u32)(u16)y << 16); }

int main(void) {
    const int shift = (int)IO32(0x80000180);
    scene_setup(0, shift);

    /* Corners at depth 4000: (-159, -123) (165, -121) (-163, 125) (161, 127),
     * a slightly skewed quad so that its diagonal crosses pixels at odd
     * places. A quarter-pixel move never crosses a whole pixel. */
    const int z = 4000;
    for (int t = 0; t < 2; ++t) {
        MTC2(xy(t ? 165 : -159, t ? -121 : -123), 0);
        MTC2(z, 1);
        MTC2(xy(t ? -163 : 165, t ? 125 : -121), 2);
        MTC2(z, 3);
        MTC2(xy(t ? 161 : -163, t ? 127 : 125), 4);
        MTC2(z, 5);
        COP2(0x0280030);
        u32* p = tri[t];
        p[0] = (4u << 24) | ((t ? (u32)&end_word : (u32)tri[1]) & 0xFFFFFF);
        p[1] = 0x20F0F0F0;
        SWC2(12, &p[2]);
        SWC2(13, &p[3]);
        SWC2(14, &p[4]);
    }
    BARRIER();
    DPCR = 0x0FFFFFFF;
    GP1 = 0x04000002;
    DMA_MADR(2) = (u32)tri[0] & 0xFFFFFF;
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401;
    while (DMA_CHCR(2) & 0x01000000) {
    }
    wait_vblank();
    return 1;
}
