/* A small 3D scene the way a game draws one: the GTE projects triangles
 * (RTPT), back faces and triangles off the screen's sides are culled (NCLIP
 * and the game's own 0..319 screen-x test), the rest are linked into the
 * back slot of a two-slot ordering table sent by DMA, the front slot holds
 * a HUD panel in the bottom-right corner, and a 16x16 HUD sprite sits in
 * the top-right corner. Results: the projected screen x of every vertex, and the number
 * of triangles drawn. */
#include "gte_io.h"

typedef struct {
    short x, y, z;
} Vec;

/* Four triangles at depth 1000: one in the middle, one back-facing, one
 * just beyond the right edge of a 4:3 picture and one beyond the left. */
static const Vec tris[4][3] = {
    {{-60, -40, 1000}, {60, -40, 1000}, {0, 60, 1000}},
    {{-20, -20, 1000}, {0, 20, 1000}, {20, -20, 1000}},
    {{180, -30, 1000}, {230, -30, 1000}, {200, 30, 1000}},
    {{-230, -30, 1000}, {-180, -30, 1000}, {-200, 30, 1000}},
};

static u32 packets[4][5];
static u32 end_word = 0x00FFFFFF;
static u32 ot[2];
static u32 panel[4];

static u32 pack(const Vec* v) { return (u32)(u16)v->x | ((u32)(u16)v->y << 16); }

int main(void) {
    scene_setup(0x101010, 0);

    /* Front slot: a 50x16 green panel at 260..309, 200..215. */
    panel[0] = (3u << 24) | ((u32)&end_word & 0xFFFFFF);
    panel[1] = 0x6000F800;
    panel[2] = (200u << 16) | 260;
    panel[3] = (16u << 16) | 50;
    ot[1] = (u32)panel & 0xFFFFFF;
    u32 link = (u32)&ot[1];
    int drawn = 0;
    for (int t = 0; t < 4; ++t) {
        const Vec* v = tris[t];
        MTC2(pack(&v[0]), 0);
        MTC2((u32)(u16)v[0].z, 1);
        MTC2(pack(&v[1]), 2);
        MTC2((u32)(u16)v[1].z, 3);
        MTC2(pack(&v[2]), 4);
        MTC2((u32)(u16)v[2].z, 5);
        COP2(0x0280030);
        COP2(0x1400006);
        const int area = (int)MFC2(24);
        const u32 s0 = MFC2(12), s1 = MFC2(13), s2 = MFC2(14);
        RESULT[3 * t] = s0;
        RESULT[3 * t + 1] = s1;
        RESULT[3 * t + 2] = s2;
        if (area <= 0) continue;
        /* The game's screen test: a triangle whose vertices all lie off
         * one side is not drawn. */
        const int x0 = (short)s0, x1 = (short)s1, x2 = (short)s2;
        if (x0 >= 320 && x1 >= 320 && x2 >= 320) continue;
        if (x0 < 0 && x1 < 0 && x2 < 0) continue;
        u32* p = packets[t];
        p[0] = (4u << 24) | (link & 0xFFFFFF);
        p[1] = 0x2000C0E0 | (u32)(t * 0x20);
        p[2] = s0;
        p[3] = s1;
        p[4] = s2;
        link = (u32)p;
        ++drawn;
    }
    ot[0] = link & 0xFFFFFF;
    link = (u32)&ot[0];
    RESULT[12] = (u32)drawn;
    BARRIER();
    DPCR = 0x0FFFFFFF;
    GP1 = 0x04000002;
    DMA_MADR(2) = link & 0xFFFFFF;
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401;
    while (DMA_CHCR(2) & 0x01000000) {
    }
    /* HUD: a 16x16 white sprite against the right edge. */
    GP0 = 0x78FFFFFF;
    GP0 = (8u << 16) | 304;
    wait_vblank();
    return 1;
}
