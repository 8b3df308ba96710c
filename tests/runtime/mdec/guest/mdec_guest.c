/* Drives the MDEC as a movie player does, one job at a time: the host puts a
 * command stream and a job record in RAM and sets HOST_GO; the program feeds
 * the stream through the data port (CPU stores) or DMA channel 0, then reads
 * the decoded output back through the data port (CPU loads) or DMA channel 1,
 * and sets JOB_DONE. */
#include "guest_io.h"

#define MDEC_DATA IO32(0xBF801820)
#define MDEC_CTRL IO32(0xBF801824)

/* in address, in words, out address, out words, feed by DMA, read by DMA */
#define JOB ((volatile u32*)0x80000120)
#define JOB_DONE IO32(0x80000108)

static void feed(const u32* in, u32 n, u32 by_dma) {
    if (!by_dma) {
        for (u32 i = 0; i < n; ++i) MDEC_DATA = in[i];
        return;
    }
    DMA_MADR(0) = (u32)in;
    DMA_BCR(0) = (n << 16) | 1;
    BARRIER();
    DMA_CHCR(0) = 0x01000201;
    while (DMA_CHCR(0) & 0x01000000) {
    }
}

static void read_back(u32* out, u32 n, u32 by_dma) {
    if (!by_dma) {
        for (u32 i = 0; i < n; ++i) out[i] = MDEC_DATA;
        return;
    }
    DMA_MADR(1) = (u32)out;
    DMA_BCR(1) = ((n / 16) << 16) | 16;
    BARRIER();
    DMA_CHCR(1) = 0x01000200;
    while (DMA_CHCR(1) & 0x01000000) {
    }
}

int main(void) {
    DPCR = 0x0FFFFFFF;
    for (;;) {
        while (!HOST_GO) {
        }
        HOST_GO = 0;
        MDEC_CTRL = 0x80000000; /* reset */
        MDEC_CTRL = 0x60000000; /* DMA in and out enabled */
        feed((const u32*)JOB[0], JOB[1], JOB[4]);
        read_back((u32*)JOB[2], JOB[3], JOB[5]);
        RESULT[0] = MDEC_CTRL;
        BARRIER();
        JOB_DONE = 1;
    }
    return 0;
}
