/* A textured scene for the HD texture runs: a 16 x 16 red texture is
 * uploaded once to VRAM (512, 256), then every frame the picture is
 * cleared and the texture drawn raw as a rectangle at (100, 100), as a
 * game draws its sprites. */
#include "guest_io.h"

int main(void) {
    gpu_display_setup(0x01); /* 320 x 240, 15-bit */
    GP0 = 0xE1000000 | 8 | 16 | (2 << 7); /* texture page (512, 256), 15-bit; draw to the display */
    GP0 = 0xE3000000;
    GP0 = 0xE4000000 | 319 | (239 << 10);
    GP0 = 0xE5000000;
    GP0 = 0xA0000000; /* the texture */
    GP0 = (256u << 16) | 512;
    GP0 = (16u << 16) | 16;
    for (int i = 0; i < 128; ++i) GP0 = 0x001F001F;
    for (;;) {
        GP0 = 0x02102010; /* clear */
        GP0 = 0x00000000;
        GP0 = 0x00F00140;
        GP0 = 0x65000000; /* raw textured rectangle */
        GP0 = (100u << 16) | 100;
        GP0 = 0x00000000;
        GP0 = (16u << 16) | 16;
        wait_vblank();
    }
}
