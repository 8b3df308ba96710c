/* A picture for the presentation settings: a 320 x 240 display (one source
 * line a window row pair at 640 x 480) cleared to dark blue, with a grey
 * square, a bright bar added to the blue, a shaded triangle, a one-pixel checkerboard and a
 * magnified texture at known places, drawn every frame, and a small square in the middle of the
 * bottom turns black or white every second VBlank (a game at half the
 * display's rate: what the frame blend and the 60 FPS smoothing show as
 * grey in between). Built with PICTURE_24BIT, the same scene on a 24-bit
 * display (a game's movie). */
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

#ifdef PICTURE_24BIT
/* The same scene as a 24-bit display shows a game's movie: the CPU writes
 * each pixel's bytes into VRAM (the GPU draws only 15-bit pixels). */
static u32 scene_pixel(int x, int y) {
    u32 r = 16, g = 32, b = 96;
    if (x >= 40 && x < 120 && y >= 40 && y < 120) r = g = b = 192;
    if (x >= 180 && x < 280 && y >= 40 && y < 70) {
        r += 0xA0, g += 0x78, b += 0xC8;
        if (r > 248) r = 248;
        if (g > 248) g = 248;
        if (b > 248) b = 248;
    }
    /* The triangle (180,140) red, (280,140) green, (230,200) blue: the
     * weights of its corners at the point, out of twice its area. */
    const int area = (280 - 180) * (200 - 140);
    const int w_blue = (y - 140) * 100;
    const int w_green = (x - 180) * 60 - (y - 140) * 50;
    const int w_red = area - w_blue - w_green;
    if (w_blue >= 0 && w_green >= 0 && w_red >= 0) {
        r = (u32)(w_red * 248 / area), g = (u32)(w_green * 248 / area), b = (u32)(w_blue * 248 / area);
    }
    if (x >= 40 && x < 80 && y >= 150 && y < 190 && ((x ^ y) & 1) == 0) r = g = b = 248;
    return r | g << 8 | b << 16;
}

/* Bytes into VRAM: n halfwords from halfword column x of row y. */
static void upload(const u16* h, int x, int y, int n) {
    GP0 = 0xA0000000u;
    GP0 = ((u32)y << 16) | (u32)x;
    GP0 = (1u << 16) | (u32)n;
    for (int i = 0; i < n; i += 2) GP0 = (u32)h[i] | ((u32)(i + 1 < n ? h[i + 1] : 0) << 16);
}

static u16 row[480];

static void put_rgb(u8* bytes, int at, u32 rgb) {
    bytes[at] = (u8)rgb, bytes[at + 1] = (u8)(rgb >> 8), bytes[at + 2] = (u8)(rgb >> 16);
}

int main(void) {
    __asm__ volatile("mtc0 %0, $12" ::"r"(0u));
    gpu_display_setup(0x11); /* 320 x 240, NTSC, 24-bit */
    u8* bytes = (u8*)row;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) put_rgb(bytes, x * 3, scene_pixel(x, y));
        upload(row, 0, y, 480);
    }
    for (u32 frame = 0;; ++frame) {
        /* The square that turns black and white: 20 pixels from x 150, the
         * halfwords 225 to 254 of its rows. */
        const u32 c = (frame & 2) ? 0xF8F8F8u : 0u;
        for (int x = 0; x < 20; ++x) put_rgb(bytes, x * 3, c);
        for (int y = 208; y < 228; ++y) upload(row, 225, y, 30);
        wait_vblank();
    }
    return 0;
}
#else
/* A 4 x 4 texture of red and yellow texels at VRAM (512, 0), outside the
 * display, drawn magnified over a 48 x 48 quad: what texture filtering
 * smooths. */
static void texture_setup(void) {
    GP0 = 0xA0000000u;
    GP0 = (0u << 16) | 512u;
    GP0 = (4u << 16) | 4u;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; x += 2) {
            const u32 a = ((x ^ y) & 1) ? 0x03FFu : 0x001Fu, b = (((x + 1) ^ y) & 1) ? 0x03FFu : 0x001Fu;
            GP0 = a | (b << 16);
        }
}

static void textured_quad(void) {
    GP0 = 0x2D808080u; /* four corners, opaque, the texture's own colours */
    GP0 = (150u << 16) | 96u;
    GP0 = 0x0000u; /* (u, v) = (0, 0) */
    GP0 = (150u << 16) | 144u;
    GP0 = (0x128u << 16) | 0x0003u; /* the page at x 512, 15-bit, additive (as the bar draws) */
    GP0 = (198u << 16) | 96u;
    GP0 = 0x0300u;
    GP0 = (198u << 16) | 144u;
    GP0 = 0x0303u; /* every filtered texel within the texture */
}

int main(void) {
    __asm__ volatile("mtc0 %0, $12" ::"r"(0u)); /* interrupts off: the loop polls VBlank */
    gpu_display_setup(0x01);                    /* 320 x 240, NTSC, 15-bit */
    texture_setup();
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | 319 | (239 << 10);
    GP0 = 0xE5000000u;
    for (u32 frame = 0;; ++frame) {
        GP0 = 0xE1000420u; /* additive semi-transparency */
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
        textured_quad();
        rect((frame & 2) ? 0xF8F8F8u : 0x000000u, 150, 208, 20, 20);
        wait_vblank();
    }
    return 0;
}
#endif
