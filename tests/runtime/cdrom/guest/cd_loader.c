/* Reads sectors from the CD-ROM drive into RAM the way a loader without the
 * BIOS does: Setmode, Setloc, ReadN, then for every INT1 a DMA of one sector
 * from the data FIFO. The host fills the request block before the run. */
#define CD(n) (*(volatile unsigned char*)(0xBF801800 + (n)))
#define DPCR (*(volatile unsigned*)0xBF8010F0)
#define D3_MADR (*(volatile unsigned*)0xBF8010B0)
#define D3_BCR (*(volatile unsigned*)0xBF8010B4)
#define D3_CHCR (*(volatile unsigned*)0xBF8010B8)

struct request {
    unsigned lba, sectors, dest, done, status;
};
#define REQ ((volatile struct request*)0x80000200)

static unsigned bcd(unsigned v) { return v + (v / 10) * 6; }

static unsigned wait_irq(void) {
    unsigned f;
    CD(0) = 1;
    do {
        f = CD(3) & 7;
    } while (!f);
    return f;
}

static void ack(void) {
    CD(0) = 1;
    CD(3) = 0x1F;
    CD(0) = 0;
}

static unsigned command(unsigned cmd, const unsigned* params, int n) {
    CD(0) = 0;
    for (int i = 0; i < n; ++i) CD(2) = params[i];
    CD(1) = cmd;
    unsigned f = wait_irq();
    CD(0) = 0;
    unsigned stat = CD(1);
    ack();
    return (f << 8) | stat;
}

int main(void) {
    const unsigned mode = 0x80;
    command(0x0E, &mode, 1);
    const unsigned a = REQ->lba + 150;
    const unsigned loc[3] = {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)};
    command(0x02, loc, 3);
    command(0x06, 0, 0);
    DPCR |= 0x8000;  /* channel 3 on */
    unsigned dest = REQ->dest;
    for (unsigned s = 0; s < REQ->sectors; ++s) {
        if (wait_irq() != 1) {
            REQ->status = 0xBAD0 + s;
            return 1;
        }
        CD(0) = 0;
        CD(3) = 0x80; /* want data */
        D3_MADR = dest;
        D3_BCR = 512;
        D3_CHCR = 0x11000000;
        while (D3_CHCR & 0x01000000) {
        }
        CD(0) = 0;
        CD(3) = 0x00;
        ack();
        dest += 2048;
    }
    command(0x09, 0, 0);
    REQ->done = 1;
    return 0;
}
