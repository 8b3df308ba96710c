/* A guest for the mod run: it first copies the word at 0x80102000 (where a
 * mod's RAM plan writes at the entry) to 0x80102004, hands a text to a
 * function that copies what it is given to 0x80100000 (where a translation
 * shows), reads sector 16 of the mounted disc through the CD-ROM registers
 * into 0x80101000, and keeps the answers to GetTN and GetTD of track 2 at
 * 0x80102010 and 0x80102020. Then it marks the end at 0x80000100 and counts
 * at 0x80102040 for as long as it runs, so a restored snapshot shows as an
 * earlier count. */
typedef unsigned int u32;
typedef unsigned char u8;
#define CD(n) (*(volatile u8*)(0xBF801800 + (n)))

static const char greeting[] = "ABCD";

__attribute__((noinline)) void show_text(const char* s) {
    volatile u8* out = (volatile u8*)0x80100000;
    int i = 0;
    while (s[i] && i < 64) {
        out[i] = (u8)s[i];
        ++i;
    }
    out[i] = 0;
}

static volatile u8* s_answer;

static int wait_irq(void) {
    int kind = 0;
    for (int spin = 0; spin < 2000000 && !kind; ++spin) {
        CD(0) = 1;
        kind = CD(3) & 7;
    }
    CD(0) = 1;
    CD(3) = 0x1F; /* acknowledge */
    while (CD(0) & 0x20) { /* drain responses, kept when asked */
        const u8 b = CD(1);
        if (s_answer) *s_answer++ = b;
    }
    return kind;
}

static void command(u8 cmd, const u8* params, int n) {
    CD(0) = 0;
    for (int i = 0; i < n; ++i) CD(2) = params[i];
    CD(0) = 0;
    CD(1) = cmd;
}

int main(void) {
    *(volatile u32*)0x80102004 = *(volatile u32*)0x80102000;
    show_text(greeting);

    static const u8 loc[3] = {0x00, 0x02, 0x16}; /* LBA 16 */
    command(0x01, 0, 0); /* GetStat */
    wait_irq();
    command(0x02, loc, 3); /* SetLoc */
    wait_irq();
    command(0x06, 0, 0); /* ReadN */
    wait_irq();          /* acknowledged */
    if (wait_irq() == 1) {
        CD(0) = 0;
        CD(3) = 0x80; /* want data */
        volatile u8* dst = (volatile u8*)0x80101000;
        for (int i = 0; i < 2048; ++i) dst[i] = CD(2);
    }
    command(0x09, 0, 0); /* Pause */
    wait_irq();
    wait_irq();

    s_answer = (volatile u8*)0x80102010;
    command(0x13, 0, 0); /* GetTN */
    wait_irq();
    static const u8 track2[1] = {0x02};
    s_answer = (volatile u8*)0x80102020;
    command(0x14, track2, 1); /* GetTD */
    wait_irq();
    s_answer = 0;
    *(volatile u32*)0x80000100 = 1;
    for (;;) ++*(volatile u32*)0x80102040;
}
