/* A game that hands the kernel an event handler at a misaligned address
 * inside its data (as a corrupted function pointer would) and delivers the
 * event: the kernel's call of the handler is a dispatch nothing can take.
 * It marks each step in RAM, and keeps the target where a table would. */
#include <stdint.h>

int OpenEvent(uint32_t cls, uint32_t spec, uint32_t mode, void* fn);
int EnableEvent(uint32_t event);
int DeliverEvent(uint32_t cls, uint32_t spec);

#define STEP (*(volatile uint32_t*)0x80100000u)
#define TABLE (*(volatile uint32_t*)0x80100010u)

int main(void) {
    TABLE = 0x80030002u;
    *(volatile uint32_t*)0x80030000u = 0xFC000000u; /* data: no instruction */
    STEP = 1;
    const int event = OpenEvent(0xF0000009u, 0x20u, 0x1000u, (void*)0x80030002u);
    EnableEvent((uint32_t)event);
    STEP = 2;
    DeliverEvent(0xF0000009u, 0x20u);
    STEP = 3; /* never: the dispatch ends the run */
    for (;;) {
    }
    return 0;
}
