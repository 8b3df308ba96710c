/* Calls every slot the test lists at RAM 0x80180000 (table letter, function
 * number or operation offset, descriptor address; a 0 letter ends the list):
 * A, B and C through the call vectors, D through the device table's copy of
 * the descriptor when the device is installed, else the descriptor itself.
 * Returns the number of calls. */
#include <stdint.h>

struct Slot {
    uint32_t table, number, descriptor;
};

void slot_call(uint32_t target, uint32_t number);

#define SLOTS ((const volatile struct Slot*)0x80180000u)
#define DEVICE(n) ((const volatile uint32_t*)(0x80005F18u + 80u * (n)))

static const volatile uint32_t* installed(const volatile uint32_t* d) {
    for (int i = 0; i < 10; ++i) {
        const volatile uint32_t* e = DEVICE(i);
        if (e[0] == d[0] && e[1] == d[1] && e[2] == d[2] && e[3] == d[3]) return e;
    }
    return d;
}

int main(void) {
    int calls = 0;
    for (const volatile struct Slot* s = SLOTS; s->table; ++s, ++calls) {
        if (s->table == 'D')
            slot_call(installed((const volatile uint32_t*)s->descriptor)[s->number / 4], s->number);
        else
            slot_call(s->table == 'A' ? 0xA0 : s->table == 'B' ? 0xB0 : 0xC0, s->number);
    }
    return calls;
}
