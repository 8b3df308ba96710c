/* Shows a 24-bit picture: four pixels uploaded as bytes to the top-left of
 * VRAM (red, green, blue, 0x123456), the display switched to 24-bit colour,
 * then one VBlank. */
typedef unsigned int u32;
#define REG(a) (*(volatile u32*)(a))
#define GP0 REG(0xBF801810)
#define GP1 REG(0xBF801814)
#define I_STAT REG(0xBF801070)

int main(void) {
    GP1 = 0x00000000;                 /* reset */
    GP1 = 0x08000011;                 /* 320 wide, NTSC, 24-bit */
    GP1 = 0x06C60260;
    GP1 = 0x07040010;
    GP1 = 0x05000000;                 /* display at (0, 0) */
    GP1 = 0x03000000;                 /* display on */
    GP0 = 0xA0000000;                 /* 6 halfwords = 12 bytes at (0, 0) */
    GP0 = 0x00000000;
    GP0 = 0x00010006;
    GP0 = 0x000000FF;                 /* FF 00 00 | 00 */
    GP0 = 0x000000FF;                 /* FF 00 | 00 00 */
    GP0 = 0x563412FF;                 /* FF | 12 34 56 */
    I_STAT = 0;
    while (!(I_STAT & 1)) {
    }
    return 1;
}
