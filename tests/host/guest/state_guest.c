/* A game whose whole state follows guest time alone, for the save-state
 * tests: the same machine state always runs on to the same end. Each frame
 * it waits for the VBlank by polling the interrupt status (counting its
 * polls, then acknowledging it), samples the three root counters (counter
 * 1 counts lines), fills a rectangle of VRAM and keeps a running hash of all of it; the record of
 * frame f is at RECORDS + 16 f. With CARD it also writes a memory-card
 * frame each frame, starting fifteen lines before the next VBlank, which
 * then falls inside the transaction and waits for its end; with PAL the
 * display is PAL (50 frames a second). After FRAMES frames the hash goes to DONE and main
 * returns (the start-up code spins): every interrupt is masked, so nothing
 * changes RAM, VRAM or the registers from then on. */
#include "../../runtime/sio/guest/sio_guest.h"

#ifndef FRAMES
#define FRAMES 60
#endif
#ifdef PAL
#define LINES 314
#else
#define LINES 263
#endif

#define RECORDS ((volatile u32*)0x80100000)
/* The hash once the last frame is recorded, 0 before; the frames begun. */
#define DONE IO32(0x800FFFF0)
#define FRAME IO32(0x800FFFF4)

static u32 mix(u32 h, u32 v) { return (h ^ v) * 16777619u + 0x9E3779B9u; }

int main(void) {
    DONE = 0;
    FRAME = 0;
    I_MASK = 0;
    T_MODE(0) = 0;
    T_MODE(1) = 0x100; /* counts lines */
    T_MODE(2) = 0;
#ifdef PAL
    gpu_display_setup(0x09);
#else
    gpu_display_setup(0x01);
#endif
    u32 hash = 0x811C9DC5u;
    for (u32 f = 0; f < FRAMES; ++f) {
        u32 polls = 0;
        FRAME = f + 1;
        while (!(I_STAT & 1)) ++polls;
        I_STAT = ~1u;
        const u32 t0 = T_VALUE(0), t1 = T_VALUE(1), t2 = T_VALUE(2);
        while (!(GP1 & 0x04000000u)) {
        }
        GP0 = 0x02000000u | ((f * 0x010203u) & 0xFFFFFFu);
        GP0 = ((f % 16u) * 16u << 16) | ((f % 20u) * 16u);
        GP0 = (16u << 16) | 16u;
#ifdef CARD
        /* Fifteen lines before the next VBlank: the frame's write runs
         * past it. */
        while ((u16)(T_VALUE(1) - t1) < LINES - 15) {
        }
        card_write_frame(0x40 + (f & 15), (u8)f);
#endif
        hash = mix(mix(mix(mix(hash, polls), t0), t1), t2);
        RECORDS[4 * f] = polls;
        RECORDS[4 * f + 1] = t0 | t1 << 16;
        RECORDS[4 * f + 2] = t2;
        RECORDS[4 * f + 3] = hash;
    }
    DONE = hash | 1u;
    return (int)(hash | 1u);
}
