/* Runs each DMA channel mode as a game's libraries do: ordering-table clear,
 * GPU block (immediate), GPU sync blocks, GPU linked list, SPU sync blocks,
 * each completion checked through DICR and interrupt 3. */
#include "guest_io.h"

static u32 ot[8];
static u32 packets[16];
static u32 block[12];
static u32 spu_words[32];

/* Waits for a channel to finish; returns its DICR flag and acknowledges it
 * and interrupt 3. */
static u32 wait_channel(u32 ch) {
    while (DMA_CHCR(ch) & 0x01000000) {
    }
    while (!(I_STAT & 0x8)) {
    }
    u32 flags = DICR;
    DICR = 0x00FF0000 | 0x00800000 | (1u << (24 + ch));  /* acknowledge this channel's flag */
    I_STAT = ~0x8u;
    return flags;
}

int main(void) {
    u32 r = 0;
    DPCR = 0x0FFFFFFF;
    DICR = 0x00FF0000 | 0x00800000;

    /* Ordering-table clear: 8 entries ending at ot[7]. */
    DMA_MADR(6) = (u32)&ot[7];
    DMA_BCR(6) = 8;
    BARRIER();
    DMA_CHCR(6) = 0x11000002;
    RESULT[r++] = wait_channel(6);
    BARRIER();
    RESULT[r++] = ot[7] - ((u32)&ot[6] & 0xFFFFFF);
    RESULT[r++] = ot[0];

    /* GPU block, immediate: 3 words. */
    block[0] = 0x02000000;
    block[1] = 0x00100010;
    block[2] = 0x00200020;
    DMA_MADR(2) = (u32)block;
    DMA_BCR(2) = 3;
    BARRIER();
    DMA_CHCR(2) = 0x01000001;
    RESULT[r++] = wait_channel(2);

    /* GPU sync blocks: 2 blocks of 4 words. */
    for (u32 i = 0; i < 8; ++i) block[i] = 0xE1000000 | i;
    DMA_MADR(2) = (u32)block;
    DMA_BCR(2) = 0x00020004;
    BARRIER();
    DMA_CHCR(2) = 0x01000201;
    RESULT[r++] = wait_channel(2);
    RESULT[r++] = DMA_MADR(2) - ((u32)block & 0xFFFFFF);

    /* GPU linked list: the cleared ordering table with two packets hung on
     * entries 5 and 2. */
    packets[0] = (ot[5] & 0xFFFFFF) | 0x02000000;
    packets[1] = 0xAA000001;
    packets[2] = 0xAA000002;
    ot[5] = ((u32)&packets[0] & 0xFFFFFF);
    packets[4] = (ot[2] & 0xFFFFFF) | 0x01000000;
    packets[5] = 0xBB000003;
    ot[2] = ((u32)&packets[4] & 0xFFFFFF);
    DMA_MADR(2) = (u32)&ot[7];
    DMA_BCR(2) = 0;
    BARRIER();
    DMA_CHCR(2) = 0x01000401;
    /* The CPU is held until the walk ends: busy is already clear here. */
    RESULT[r++] = DMA_CHCR(2) & 0x01000000;
    RESULT[r++] = wait_channel(2);
    RESULT[r++] = DMA_MADR(2);

    /* SPU sync blocks: 4 blocks of 4 words, timed with root counter 2. */
    for (u32 i = 0; i < 16; ++i) spu_words[i] = 0x5000 + i;
    T_MODE(2) = 0;
    DMA_MADR(4) = (u32)spu_words;
    DMA_BCR(4) = 0x00040004;
    u32 t0 = T_VALUE(2);
    BARRIER();
    DMA_CHCR(4) = 0x01000201;
    while (!(I_STAT & 0x8)) {
    }
    u32 t1 = T_VALUE(2);
    RESULT[r++] = (t1 - t0) & 0xFFFF;
    RESULT[r++] = wait_channel(4);
    RESULT[r++] = DICR;
    return 1;
}
