/* A game that reads its pad as games do, through the kernel's pad service:
 * InitPad and StartPad, then the port's buffer once per VBlank (the VBlank
 * event, tested). It draws a flat picture each frame. RESULT[0] counts the
 * frames, RESULT[1] the buffers the service filled (status 0x00), RESULT[2]
 * those it marked failed, RESULT[3] the frames that found Cross down,
 * RESULT[4] the presses (Cross down after a frame without it), RESULT[5]
 * the last button word, RESULT[6] the pad's identification byte (0x41 a
 * digital pad, 0x73 an analog one). */
#include <stdint.h>

#include "guest_io.h"

unsigned OpenEvent(unsigned cls, unsigned spec, unsigned mode, void (*fn)(void));
int TestEvent(unsigned ev);
int EnableEvent(unsigned ev);
void EnterCriticalSection(void);
void ExitCriticalSection(void);
int InitPad(void* b0, int n0, void* b1, int n1);
int StartPad(void);

__asm__(".set push\n.set noreorder\n.text\n"
        ".globl InitPad\nInitPad:\n    addiu $t2, $zero, 0xB0\n    jr $t2\n    addiu $t1, $zero, 0x12\n"
        ".globl StartPad\nStartPad:\n    addiu $t2, $zero, 0xB0\n    jr $t2\n    addiu $t1, $zero, 0x13\n"
        ".set pop\n");

#define RESULT ((volatile uint32_t*)0x80100000u)

static uint8_t pad0[34], pad1[34];

int main(void) {
    for (int i = 0; i < 8; ++i) RESULT[i] = 0;
    RESULT[5] = 0xFFFF;
    gpu_display_setup(0x01);
    GP0 = 0xE1000400;
    GP0 = 0xE3000000;
    GP0 = 0xE4000000 | 319 | (239 << 10);
    GP0 = 0xE5000000;
    EnterCriticalSection();
    const unsigned vblank = OpenEvent(0xF2000003u, 2, 0x2000, 0);
    EnableEvent(vblank);
    InitPad(pad0, 34, pad1, 34);
    StartPad();
    ExitCriticalSection();
    uint32_t was_down = 0;
    for (;;) {
        GP0 = 0x02603020;
        GP0 = 0x00000000;
        GP0 = 0x00F00140;
        while (!TestEvent(vblank)) {
        }
        RESULT[0] = RESULT[0] + 1;
        if (pad0[0] != 0) {
            RESULT[2] = RESULT[2] + 1;
            was_down = 0;
            continue;
        }
        RESULT[1] = RESULT[1] + 1;
        RESULT[6] = pad0[1];
        const uint32_t buttons = (uint32_t)pad0[2] | (uint32_t)pad0[3] << 8;
        const uint32_t down = !(buttons & 0x4000);
        if (down) RESULT[3] = RESULT[3] + 1;
        if (down && !was_down) RESULT[4] = RESULT[4] + 1;
        was_down = down;
        RESULT[5] = buttons;
    }
    return 0;
}
