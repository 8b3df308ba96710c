/* Shows a 24-bit picture: four pixels uploaded as bytes to the top-left of
 * VRAM (red, green, blue, 0x123456), the display switched to 24-bit colour,
 * then one VBlank. */
#include "guest_io.h"

int main(void) {
    gpu_display_setup(0x11);          /* 320 wide, NTSC, 24-bit */
    GP0 = 0xA0000000;                 /* 6 halfwords = 12 bytes at (0, 0) */
    GP0 = 0x00000000;
    GP0 = 0x00010006;
    GP0 = 0x000000FF;                 /* FF 00 00 | 00 */
    GP0 = 0x000000FF;                 /* FF 00 | 00 00 */
    GP0 = 0x563412FF;                 /* FF | 12 34 56 */
    wait_vblank();
    return 1;
}
