/* A game that stops itself: after a few frames of a plain fill it gives the
 * GTE a command word it does not know, which halts the emulation. */
#include "gte_io.h"

int main(void) {
    __asm__ volatile("mtc0 %0, $12" ::"r"(0x40000000u)); /* GTE usable, interrupts off */
    gpu_display_setup(1);
    GP0 = 0x02000080u;
    GP0 = 0;
    GP0 = (240u << 16) | 320u;
    for (int i = 0; i < 30; ++i) wait_vblank();
    COP2(0x0000000);
    for (;;) {
    }
    return 0;
}
