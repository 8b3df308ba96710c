/* A game that gets stuck: after its first frames its VBlank handler, which
 * the kernel calls inside the interrupt, turns the interrupts off and waits
 * for ever on a word nothing writes: a wait with no interrupt it could
 * take. FRAMES counts the handler's calls. */
#include <stdint.h>

#include "guest_io.h"

int OpenEvent(uint32_t cls, uint32_t spec, uint32_t mode, void* fn);
int EnableEvent(uint32_t event);
int StartRCnt(uint32_t counter);
void EnterCriticalSection(void);
void ExitCriticalSection(void);

#define FRAMES (*(volatile uint32_t*)0x80100000u)
#define NEVER (*(volatile uint32_t*)0x80100004u)

static void on_vblank(void) {
    if (++FRAMES < 60) return;
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12" ::"r"(sr & ~0x401u));
    while (NEVER == 0) {
    }
}

int main(void) {
    gpu_display_setup(1);
    GP0 = 0x02000080u;
    GP0 = 0;
    GP0 = (240u << 16) | 320u;
    FRAMES = 0;
    NEVER = 0;
    EnterCriticalSection();
    EnableEvent((uint32_t)OpenEvent(0xF2000003u, 2u, 0x1000u, (void*)on_vblank));
    StartRCnt(0xF2000003u);
    ExitCriticalSection();
    for (;;) {
    }
    return 0;
}
