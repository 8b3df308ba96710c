/* A 3D game's frame loop: each frame it reads the pad, turns a grid of cubes
 * by the GTE (rotation matrix, RTPT, NCLIP, AVSZ3), links the visible
 * triangles into an ordering table cleared by DMA channel 6, waits for the
 * GPU, clears the back buffer and sends the table by linked-list DMA on
 * channel 2, waits for VBlank and flips the two display buffers. Every 90
 * frames the scene changes (another number of cubes); every 30 a texture
 * uploaded by the CPU, its copy inside VRAM and a fill are read back through
 * GPUREAD and by DMA.
 * In front of the cubes two sprites are drawn each frame as textured quads
 * whose corners the GTE projects facing the camera: one with all four
 * corner words stored as the GTE gave them, one whose last corner the CPU
 * writes byte by byte (as a game that builds a word from its halves does).
 * RESULT[0] counts frames, RESULT[1] sums the pad words, RESULT[2] the
 * triangles drawn, RESULT[3] the words read back wrong. */
#include "gte_io.h"
#include "../../runtime/sio/guest/sio_guest.h"

#define OT_LEN 256
#define MAX_CUBES 16
#define GPUREAD IO32(0xBF801810)

typedef struct {
    short x, y, z, pad;
} Vec;

static const Vec cube_v[8] = {{-60, -60, -60, 0}, {60, -60, -60, 0}, {60, 60, -60, 0}, {-60, 60, -60, 0},
                              {-60, -60, 60, 0},  {60, -60, 60, 0},  {60, 60, 60, 0},  {-60, 60, 60, 0}};
static const unsigned char cube_t[12][3] = {{0, 1, 2}, {0, 2, 3}, {5, 4, 7}, {5, 7, 6}, {4, 0, 3}, {4, 3, 7},
                                            {1, 5, 6}, {1, 6, 2}, {4, 5, 1}, {4, 1, 0}, {3, 2, 6}, {3, 6, 7}};

static u32 ot[OT_LEN];
static u32 packets[MAX_CUBES * 12][7];
static u32 sprites[2][10];
static u32 texture[32];
static u32 readback[320];
static u8 tx[5] = {0x01, 0x42, 0, 0, 0};
static u8 rx[5];

/* sin of a in degrees, 4.12 fixed point (Bhaskara's approximation). */
static int sin_deg(int a) {
    a %= 360;
    if (a < 0) a += 360;
    const int neg = a >= 180;
    if (neg) a -= 180;
    const int p = a * (180 - a);
    const int s = 4 * p * 4096 / (40500 - p);
    return neg ? -s : s;
}
static int cos_deg(int a) { return sin_deg(a + 90); }

static u32 pack(int lo, int hi) { return (u32)(u16)lo | ((u32)(u16)hi << 16); }

/* Rotation about y by a, then about x by b. */
static void set_rotation(int a, int b) {
    const int ca = cos_deg(a), sa = sin_deg(a), cb = cos_deg(b), sb = sin_deg(b);
    const int m[9] = {ca, 0, sa, (sb * sa) >> 12, cb, -((sb * ca) >> 12), -((cb * sa) >> 12), sb, (cb * ca) >> 12};
    CTC2(pack(m[0], m[1]), 0);
    CTC2(pack(m[2], m[3]), 1);
    CTC2(pack(m[4], m[5]), 2);
    CTC2(pack(m[6], m[7]), 3);
    CTC2(m[8], 4);
}

static void gpu_wait_ready(void) {
    while ((GP1 & 0x14000000u) != 0x14000000u) {
    }
}

static void dma_wait(int ch) {
    while (DMA_CHCR(ch) & 0x01000000u) {
    }
}

static u16 read_pad(void) {
    u32 acks;
    sio_transaction(tx, 5, 0, rx, &acks);
    return (acks & 4) ? (u16)(rx[3] | rx[4] << 8) : 0xFFFF;
}

/* One scene change, as games do it: a texture goes up to VRAM by the CPU,
 * is copied inside VRAM and a rectangle is filled beside it; the texture
 * comes back through GPUREAD, the copy and the fill by DMA channel 2.
 * Returns the words that differ from what was sent (0 when all came back). */
static u32 upload_and_read_back(u32 seed) {
    const int y = 300 + (int)(seed & 7);
    for (int i = 0; i < 32; ++i) texture[i] = (seed * 2654435761u + (u32)i * 0x10001u) & 0x7FFF7FFFu;
    gpu_wait_ready();
    GP0 = 0xA0000000u;
    GP0 = pack(640, y);
    GP0 = pack(8, 8);
    for (int i = 0; i < 32; ++i) GP0 = texture[i];
    gpu_wait_ready();
    GP0 = 0x80000000u;
    GP0 = pack(640, y);
    GP0 = pack(704, y);
    GP0 = pack(8, 8);
    const u32 fill = ((seed & 0x1F) << 3) | ((seed >> 5 & 0x1F) << 11) | (0x40u << 16);
    GP0 = 0x02000000u | fill;
    GP0 = pack(768, y);
    GP0 = pack(16, 8);
    gpu_wait_ready();
    GP0 = 0xC0000000u;
    GP0 = pack(640, y);
    GP0 = pack(8, 8);
    while (!(GP1 & 0x08000000u)) {
    }
    u32 bad = 0;
    for (int i = 0; i < 32; ++i) bad += GPUREAD != texture[i];
    /* The copy and the fill: one 24 x 8 read, 12 words a row, by DMA. */
    gpu_wait_ready();
    GP1 = 0x04000003u;
    GP0 = 0xC0000000u;
    GP0 = pack(704, y);
    GP0 = pack(80, 8);
    BARRIER();
    DMA_MADR(2) = (u32)readback & 0xFFFFFF;
    DMA_BCR(2) = (8u << 16) | 40u;
    DMA_CHCR(2) = 0x01000200u;
    dma_wait(2);
    GP1 = 0x04000002u;
    const u32 fill15 = (seed & 0x1F) | (seed >> 5 & 0x1F) << 5 | (0x40u >> 3) << 10;
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < 4; ++i) bad += readback[row * 40 + i] != texture[row * 4 + i];
        for (int i = 32; i < 40; ++i) bad += readback[row * 40 + i] != (fill15 | fill15 << 16);
    }
    return bad;
}

/* Sprite k: a camera-facing square projected by RTPT and RTPS, its four
 * corners an axis-aligned screen rectangle, textured from the uploaded
 * texture (15-bit page at 640,256), linked at the front of the table. */
static void link_sprite(int k) {
    /* Corners that land a quarter pixel or so past a whole one: precise
     * positions within the half-pixel tolerance of the integer ones. */
    const int x0 = k ? 38 : -97, x1 = x0 + 54, y0 = -34, y1 = 29;
    set_rotation(0, 0);
    MTC2(pack(x0, y0), 0);
    MTC2(0, 1);
    MTC2(pack(x1, y0), 2);
    MTC2(0, 3);
    MTC2(pack(x0, y1), 4);
    MTC2(0, 5);
    COP2(0x0280030); /* RTPT */
    u32* p = sprites[k];
    p[1] = 0x2C808080u;
    p[2] = MFC2(12);
    p[3] = 44u << 8;
    p[4] = MFC2(13);
    p[5] = (0x11Au << 16) | (44u << 8) | 7u;
    p[6] = MFC2(14);
    p[7] = 51u << 8;
    MTC2(pack(x1, y1), 0);
    MTC2(0, 1);
    COP2(0x0180001); /* RTPS */
    const u32 last = MFC2(14);
    if (k) {
        volatile u8* b = (volatile u8*)&p[8];
        b[0] = (u8)last;
        b[1] = (u8)(last >> 8);
        b[2] = (u8)(last >> 16);
        b[3] = (u8)(last >> 24);
    } else {
        p[8] = last;
    }
    p[9] = (51u << 8) | 7u;
    BARRIER();
    p[0] = (9u << 24) | (ot[0] & 0xFFFFFF);
    ot[0] = (u32)p & 0xFFFFFF;
}

int main(void) {
    __asm__ volatile("mtc0 %0, $12" ::"r"(0x40000000u)); /* GTE usable, interrupts off */
    scene_setup(0x202020, 0);
    CTC2(pack(0, 0), 5);
    CTC2(0, 6);
    CTC2(900, 7);
    CTC2(85, 29);  /* ZSF3: OTZ = (SZ1 + SZ2 + SZ3) / 48 */
    DPCR = DPCR | 0x08000800u;
    T_MODE(2) = 0;
    u32 frame = 0, buffer = 0;
    int angle = 0, tilt = 20, speed = 2, cubes = 4;
    for (;;) {
        const u16 pad = read_pad();
        RESULT[1] += pad;
        if (!(pad & 0x0020)) ++speed;   /* right */
        if (!(pad & 0x0080)) --speed;   /* left */
        if (!(pad & 0x0010)) tilt += 3; /* up */
        if (!(pad & 0x0040)) tilt -= 3; /* down */
        angle += speed;
        set_rotation(angle, tilt);

        DMA_MADR(6) = (u32)&ot[OT_LEN - 1] & 0xFFFFFF;
        DMA_BCR(6) = OT_LEN;
        DMA_CHCR(6) = 0x11000002u;
        dma_wait(6);

        int n = 0;
        for (int c = 0; c < cubes; ++c) {
            const int ox = (c % 4) * 150 - 225, oy = (c / 4) * 150 - 225;
            for (int t = 0; t < 12; ++t) {
                const Vec* a = &cube_v[cube_t[t][0]];
                const Vec* b = &cube_v[cube_t[t][1]];
                const Vec* d = &cube_v[cube_t[t][2]];
                MTC2(pack(a->x + ox, a->y + oy), 0);
                MTC2((u32)(u16)a->z, 1);
                MTC2(pack(b->x + ox, b->y + oy), 2);
                MTC2((u32)(u16)b->z, 3);
                MTC2(pack(d->x + ox, d->y + oy), 4);
                MTC2((u32)(u16)d->z, 5);
                COP2(0x0280030); /* RTPT */
                COP2(0x1400006); /* NCLIP */
                if ((int)MFC2(24) <= 0) continue;
                COP2(0x158002D); /* AVSZ3 */
                u32 z = MFC2(7);
                if (z >= OT_LEN) z = OT_LEN - 1;
                u32* p = packets[n++];
                const u32 shade = 0x40 + (u32)t * 12;
                p[1] = 0x30000000u | (shade << 16) | ((u32)c * 40 << 8) | 0x80;
                p[2] = MFC2(12);
                p[3] = (shade << 8) | 0x40;
                p[4] = MFC2(13);
                p[5] = shade;
                p[6] = MFC2(14);
                BARRIER();
                p[0] = (6u << 24) | (ot[z] & 0xFFFFFF);
                ot[z] = (u32)p & 0xFFFFFF;
            }
        }
        RESULT[2] += (u32)n;
        link_sprite(0);
        link_sprite(1);

        /* The back buffer: drawing area, offset and a clear. */
        const u32 y0 = buffer ? 256 : 0;
        gpu_wait_ready();
        GP0 = 0xE3000000u | (y0 << 10);
        GP0 = 0xE4000000u | 319 | ((y0 + 239) << 10);
        GP0 = 0xE5000000u | (y0 << 11);
        GP0 = 0x02202020u;
        GP0 = y0 << 16;
        GP0 = pack(320, 240);
        gpu_wait_ready();
        BARRIER();
        GP1 = 0x04000002u;
        DMA_MADR(2) = (u32)&ot[OT_LEN - 1] & 0xFFFFFF;
        DMA_BCR(2) = 0;
        DMA_CHCR(2) = 0x01000401u;
        dma_wait(2);

        wait_vblank();
        GP1 = 0x05000000u | (y0 << 10);
        buffer ^= 1;
        RESULT[0] = ++frame;
        if (frame % 30 == 0) RESULT[3] += upload_and_read_back(frame);
        if (frame % 90 == 0) {
            cubes = cubes % MAX_CUBES + 3;
            if (cubes > MAX_CUBES) cubes = MAX_CUBES;
        }
    }
    return 0;
}
