/* A guest that works every frame: a pseudo-random walk through RAM, a
 * division (HI/LO), a root-counter read, a fill rectangle in VRAM, then a
 * wait for VBlank. It stops in halt() once its frame count reaches the
 * target the host left at 0x80000104 (0: never). */
#include "guest_io.h"

#define SCRATCH ((volatile u32*)0x80100000)

static u32 lcg = 12345;

void halt(void) __attribute__((noinline));
void halt(void) {
    for (;;) {
        __asm__ volatile("" ::: "memory");
    }
}

int main(void) {
    gpu_display_setup(0x01);
    u32 frame = 0;
    for (;;) {
        for (int i = 0; i < 48; ++i) {
            lcg = lcg * 1103515245u + 12345u;
            SCRATCH[(lcg >> 10) & 0x3FFF] ^= lcg;
        }
        RESULT[1] = lcg / ((frame & 15) + 3);
        RESULT[2] = T_VALUE(0);
        GP0 = 0x02000000 | (lcg & 0x00FFFFFF);
        GP0 = (((frame * 7) & 0x1FF) << 16) | ((frame * 16) & 0x3F0);
        GP0 = 0x00100020;
        wait_vblank();
        RESULT[0] = ++frame;
        if (frame == HOST_GO) halt();
    }
}
