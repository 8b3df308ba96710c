/* Device registers as guest code sees them (uncached KSEG1 addresses). */
#ifndef GUEST_IO_H
#define GUEST_IO_H

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define IO32(a) (*(volatile u32*)(a))
#define IO16(a) (*(volatile u16*)(a))
#define IO8(a) (*(volatile u8*)(a))

#define I_STAT IO32(0xBF801070)
#define I_MASK IO32(0xBF801074)

#define DMA_MADR(ch) IO32(0xBF801080 + 0x10 * (ch))
#define DMA_BCR(ch) IO32(0xBF801084 + 0x10 * (ch))
#define DMA_CHCR(ch) IO32(0xBF801088 + 0x10 * (ch))
#define DPCR IO32(0xBF8010F0)
#define DICR IO32(0xBF8010F4)

#define T_VALUE(i) IO16(0xBF801100 + 0x10 * (i))
#define T_MODE(i) IO16(0xBF801104 + 0x10 * (i))
#define T_TARGET(i) IO16(0xBF801108 + 0x10 * (i))

#define GP0 IO32(0xBF801810)
#define GP1 IO32(0xBF801814)

/* GPU reset, then the display as a game's start-up sets it: the given mode
 * word (GP1 0x08: width, video standard, colour depth), the usual NTSC
 * ranges, the origin at (0, 0), display on. */
static inline void gpu_display_setup(u32 mode) {
    GP1 = 0x00000000;
    GP1 = 0x08000000 | mode;
    GP1 = 0x06C60260;
    GP1 = 0x07040010;
    GP1 = 0x05000000;
    GP1 = 0x03000000;
}

/* Clears the VBlank request and waits for the next one. */
static inline void wait_vblank(void) {
    I_STAT = ~1u;
    while (!(I_STAT & 1)) {
    }
}

#define SIO_DATA IO8(0xBF801040)
#define SIO_STAT IO16(0xBF801044)
#define SIO_CTRL IO16(0xBF80104A)

/* Words the host reads back: results start at 0x80000200. */
#define RESULT ((volatile u32*)0x80000200)
/* A word the host sets to let the program go on. */
#define HOST_GO IO32(0x80000104)

/* Stores to DMA buffers must land before a channel starts. */
#define BARRIER() __asm__ volatile("" ::: "memory")

#endif
