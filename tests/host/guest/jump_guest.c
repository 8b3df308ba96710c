/* A game that hands the kernel an event handler at an address the test
 * writes into its image in place of a marker word (a device's registers,
 * the expansion region, as a program may try on purpose) and delivers the
 * event: the kernel's call of the handler is a dispatch to that address. It
 * marks each step in RAM. */
#include <stdint.h>

int OpenEvent(uint32_t cls, uint32_t spec, uint32_t mode, void* fn);
int EnableEvent(uint32_t event);
int DeliverEvent(uint32_t cls, uint32_t spec);

#define STEP (*(volatile uint32_t*)0x80100000u)

/* Replaced by the test with the handler's address. */
volatile uint32_t g_target = 0x5CA77E12u;

int main(void) {
    const uint32_t target = g_target;
    STEP = 1;
    const int event = OpenEvent(0xF0000009u, 0x20u, 0x1000u, (void*)target);
    EnableEvent((uint32_t)event);
    STEP = 2;
    DeliverEvent(0xF0000009u, 0x20u);
    STEP = 3; /* never: the dispatch ends the run */
    for (;;) {
    }
    return 0;
}
