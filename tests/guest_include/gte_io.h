/* GTE access from guest C, and the set-up the 3D scene tests share. */
#ifndef GTE_IO_H
#define GTE_IO_H

#include "guest_io.h"

#define CTC2(v, r) __asm__ volatile("ctc2 %0, $" #r ::"r"(v))
#define MTC2(v, r) __asm__ volatile("mtc2 %0, $" #r ::"r"(v))
#define MFC2(r) ({ u32 _v; __asm__ volatile("mfc2 %0, $" #r "\n nop" : "=r"(_v)); _v; })
#define COP2(op) __asm__ volatile("nop\n nop\n c2 " #op)
#define SWC2(r, p) __asm__ volatile("swc2 $" #r ", 0(%0)" ::"r"(p) : "memory")

/* A 320x240 display cleared to `clear` (a GP0 colour), and a camera with
 * identity rotation, translation x `trx`, projection plane 1000 (a world
 * unit is a pixel at depth 1000) and centre (160, 120). */
static inline void scene_setup(u32 clear, int trx) {
    gpu_display_setup(0x01);
    GP0 = 0xE1000000;
    GP0 = 0xE3000000;
    GP0 = 0xE4000000 | 319 | (239 << 10);
    GP0 = 0xE5000000;
    GP0 = 0x02000000 | clear;
    GP0 = 0x00000000;
    GP0 = 0x00F00140;
    CTC2(0x1000, 0);
    CTC2(0, 1);
    CTC2(0x1000, 2);
    CTC2(0, 3);
    CTC2(0x1000, 4);
    CTC2(trx, 5);
    CTC2(0, 6);
    CTC2(0, 7);
    CTC2(160 << 16, 24);
    CTC2(120 << 16, 25);
    CTC2(1000, 26);
}

#endif
