/* A game whose entry is not its load address: two words of data open its
 * text (a mod's patch target at the load address), start.S's _start comes
 * after them. main notes the first word as it finds it, writes a line on
 * the serial console, then fills the screen with a new shade after every
 * VBlank and counts the frames. */
#include "guest_io.h"

__asm__(".section .text.start, \"ax\"\n"
        ".globl patch_target\n"
        "patch_target:\n"
        "    .word 0x11111111, 0x22222222\n"
        ".previous\n");
extern const volatile u32 patch_target[2];

#define FRAMES IO32(0x80100000)
#define SEEN_AT_ENTRY IO32(0x80100004)

/* A line on the BIOS's serial console: its device functions, called as the
 * kernel's handle calls reach them (init, open, write). */
typedef int (*console_fn)(u32* record, int op, int arg);
static void console_line(void) {
    static u32 record[11];
    static const char text[] = "serial console up\n";
    ((int (*)(void))0xBFC07968u)();               /* init: the port recorded */
    ((console_fn)0xBFC079C8u)(record, 0, 0);       /* open unit 0 */
    record[0] |= 2;                                 /* writes allowed */
    record[2] = (u32)text;
    record[3] = sizeof text - 2;                    /* a count of n sends n + 1 bytes */
    ((console_fn)0xBFC07A74u)(record, 2, 0);
}

int main(void) {
    SEEN_AT_ENTRY = patch_target[0];
    console_line();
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
