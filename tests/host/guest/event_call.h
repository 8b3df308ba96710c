/* The kernel's call of an event handler: the guests that hand the kernel a
 * handler at an address no function is at open an event with it, enable it
 * and deliver it, marking each step in RAM. */
#pragma once
#include <stdint.h>

int OpenEvent(uint32_t cls, uint32_t spec, uint32_t mode, void* fn);
int EnableEvent(uint32_t event);
int DeliverEvent(uint32_t cls, uint32_t spec);

#define STEP (*(volatile uint32_t*)0x80100000u)

static void deliver_event_to(uint32_t handler) {
    STEP = 1;
    const int event = OpenEvent(0xF0000009u, 0x20u, 0x1000u, (void*)handler);
    EnableEvent((uint32_t)event);
    STEP = 2;
    DeliverEvent(0xF0000009u, 0x20u);
    STEP = 3; /* never: the dispatch ends the run */
    for (;;) {
    }
}
