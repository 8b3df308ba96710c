/* Programs each root counter in each clock source and interrupt mode and
 * waits for the interrupts by polling I_STAT, as a game's timer driver does.
 * The host records the guest cycle of every raise. */
#include "guest_io.h"

struct Case {
    u32 counter, mode, target, irqs;
};

/* Kept in step with the host's table in timers_guest_test.cpp. */
static const struct Case cases[] = {
    {0, 0x0058, 300, 3},  /* system clock, pulse, repeat, reset at target */
    {0, 0x0158, 40, 3},   /* dot clock */
    {1, 0x0058, 500, 3},  /* system clock */
    {1, 0x0158, 2, 3},    /* scan lines */
    {2, 0x0058, 700, 3},  /* system clock */
    {2, 0x0258, 90, 3},   /* system clock / 8 */
    {2, 0x00D8, 100, 2},  /* toggle: every second target raises */
    {0, 0x0018, 50, 1},   /* one-shot */
    {1, 0x0060, 0, 2},    /* wrap interrupt, repeat */
};

int main(void) {
    u32 n = sizeof cases / sizeof cases[0];
    for (u32 c = 0; c < n; ++c) {
        const struct Case* k = &cases[c];
        u32 bit = 1u << (4 + k->counter);
        I_STAT = ~bit;
        T_TARGET(k->counter) = (u16)k->target;
        T_MODE(k->counter) = (u16)k->mode;
        for (u32 i = 0; i < k->irqs; ++i) {
            while (!(I_STAT & bit)) {
            }
            I_STAT = ~bit;
        }
        if (k->irqs == 1) {
            /* A one-shot stays quiet afterwards. */
            for (volatile u32 spin = 0; spin < 2000; ++spin) {
            }
            RESULT[c] = (I_STAT & bit) ? 0xBAD : (T_MODE(k->counter) & 0x70);
        }
        T_MODE(k->counter) = 0;
    }
    return 1;
}
