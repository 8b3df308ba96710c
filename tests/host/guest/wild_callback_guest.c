/* A game that hands the kernel an event handler at a misaligned address
 * inside its data (as a corrupted function pointer would) and delivers the
 * event: the kernel's call of the handler is a dispatch nothing can take.
 * It marks each step in RAM, and keeps the target where a table would. */
#include "event_call.h"

#define TABLE (*(volatile uint32_t*)0x80100010u)

int main(void) {
    TABLE = 0x80030002u;
    *(volatile uint32_t*)0x80030000u = 0xFC000000u; /* data: no instruction */
    deliver_event_to(0x80030002u);
    return 0;
}
