/* A game whose entry is not its load address: two words of data open its
 * text (a mod's patch target at the load address), start.S's _start comes
 * after them. main notes the first word as it finds it, then fills the
 * screen with a new shade after every VBlank and counts the frames. */
#include "guest_io.h"

__asm__(".section .text.start, \"ax\"\n"
        ".globl patch_target\n"
        "patch_target:\n"
        "    .word 0x11111111, 0x22222222\n"
        ".previous\n");
extern const volatile u32 patch_target[2];

#define FRAMES IO32(0x80100000)
#define SEEN_AT_ENTRY IO32(0x80100004)

int main(void) {
    SEEN_AT_ENTRY = patch_target[0];
    FRAMES = 0;
    gpu_display_setup(1);
    for (u32 f = 1;; ++f) {
        wait_vblank();
        GP0 = 0x02000000u | ((f * 5) & 0xFF) << 8 | 0x40;
        GP0 = 0;
        GP0 = (240u << 16) | 320u;
        FRAMES = f;
    }
    return 0;
}
