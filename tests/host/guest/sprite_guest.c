/* A textured scene with sound, for the HD texture and the audio runs: a
 * 16 x 16 red texture is uploaded once to VRAM (512, 256), then every frame
 * the picture is cleared and the texture drawn raw as a rectangle at
 * (100, 100), as a game draws its sprites. One SPU voice loops a square
 * wave of 28 samples whose volume steps between loud and soft every 16
 * frames, so that the sound has an envelope to follow. */
#include "guest_io.h"

#define SPU(off) IO16(0xBF801C00 + (off))

static void play_tone(void) {
    SPU(0x1AA) = 0xC000;     /* SPU on, unmuted */
    SPU(0x180) = 0x3FFF;     /* main volume */
    SPU(0x182) = 0x3FFF;
    SPU(0x1A6) = 0x1000 / 8; /* sample block at 0x1000 */
    SPU(0x1A8) = 0x0700;     /* shift 0, filter 0; loop start + repeat + end */
    for (int i = 0; i < 7; ++i) SPU(0x1A8) = i < 3 ? 0x4444 : i == 3 ? 0xCC44 : 0xCCCC;
    SPU(0x00) = 0x3FFF;      /* voice 0: volume, pitch, start, envelope */
    SPU(0x02) = 0x3FFF;
    SPU(0x04) = 0x1000;
    SPU(0x06) = 0x1000 / 8;
    SPU(0x08) = 0x00FF;
    SPU(0x0A) = 0x0000;
    SPU(0x188) = 1;          /* key on */
}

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
    play_tone();
    for (unsigned frame = 0;; ++frame) {
        const u16 volume = (frame / 16) & 1 ? 0x0C00 : 0x3FFF;
        SPU(0x00) = volume;
        SPU(0x02) = volume;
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
