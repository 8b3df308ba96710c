/* A game that hands the kernel an event handler at an address the test
 * writes into its image in place of a marker word (a device's registers,
 * the expansion region, as a program may try on purpose) and delivers the
 * event: the kernel's call of the handler is a dispatch to that address. It
 * marks each step in RAM. */
#include "event_call.h"

/* Replaced by the test with the handler's address. */
volatile uint32_t g_target = 0x5CA77E12u;

int main(void) {
    const uint32_t target = g_target;
    deliver_event_to(target);
    return 0;
}
