/* A guest for the mod run: it first copies the word at 0x80102000 (where a
 * mod's RAM plan writes at the entry) to 0x80102004, hands a text to a
 * function that copies what it is given to 0x80100000 (where a translation
 * shows), reads sector 16 of the mounted disc through the CD-ROM registers
 * into 0x80101000, and keeps the answers to GetTN and GetTD of track 2 at
 * 0x80102010 and 0x80102020. Then it marks the end at 0x80000100 and counts
 * at 0x80102040 for as long as it runs, so a restored snapshot shows as an
 * earlier count.
 * For the host setter runs it also uploads a 2 x 2 checker texture (red and
 * blue) and draws it stretched over a 64 x 64 quad at (0, 0), so that a
 * texture filter shows as colours between red and blue; and every frame it
 * hands the MDEC one (empty) macroblock to decode, as a movie player does,
 * and reads the pad: RESULT[0] keeps the pad's ID byte, RESULT[1] its
 * buttons, RESULT[2] counts frames with Start held, RESULT[3] counts
 * frames and RESULT[4] keeps the four bytes after the buttons. The movie's number lies at MOVIE_ID and its frame-total table at
 * MOVIE_TOTALS, where a configured movie skip writes. */
#include "guest_io.h"
#include "../../runtime/sio/guest/sio_guest.h"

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

#define MDEC0 IO32(0xBF801820)
#define MOVIE_ID IO8(0x80000300)
#define MOVIE_TOTALS ((volatile u16*)0x80000310)

static void draw_checker(void) {
    GP0 = 0xE1000000 | 8 | 16 | (2 << 7); /* texture page (512, 256), 15-bit */
    GP0 = 0xE3000000;                     /* drawing area from (0, 0) */
    GP0 = 0xE4000000 | (239u << 10) | 319u;
    GP0 = 0xE5000000;
    GP0 = 0xA0000000; /* CPU to VRAM: 2 x 2 at (512, 256) */
    GP0 = (256u << 16) | 512u;
    GP0 = (2u << 16) | 2u;
    GP0 = (0x7C00u << 16) | 0x001Fu; /* red, blue */
    GP0 = (0x001Fu << 16) | 0x7C00u; /* blue, red */
    GP0 = 0x2D000000;                /* raw textured quad */
    GP0 = 0x00000000;                /* (0, 0) */
    GP0 = 0x00000000;                /* uv (0, 0) */
    GP0 = 64u;                       /* (64, 0) */
    GP0 = ((0x8u | 0x10u | 0x100u) << 16) | 2u; /* uv (2, 0), texture page */
    GP0 = 64u << 16;                 /* (0, 64) */
    GP0 = 2u << 8;                   /* uv (0, 2) */
    GP0 = (64u << 16) | 64u;         /* (64, 64) */
    GP0 = (2u << 8) | 2u;            /* uv (2, 2) */
}

/* The pad's ID byte, its buttons, and in *extra the four bytes after them
 * (the sticks, or a NeGcon's steering, I, II and L), first byte lowest. */
static u16 read_pad(u8* id, u32* extra) {
    static const u8 poll[9] = {0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    u8 reply[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    u32 acks;
    sio_transaction(poll, 9, 0, reply, &acks);
    *id = reply[1];
    *extra = (u32)reply[5] | ((u32)reply[6] << 8) | ((u32)reply[7] << 16) | ((u32)reply[8] << 24);
    return (u16)(reply[3] | (reply[4] << 8));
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

    /* 320 x 240, 15-bit, without a GPU reset: the software rasteriser's
     * texture filter, as the host set it, lasts until the GPU is reset. */
    GP1 = 0x08000001;
    GP1 = 0x06C60260;
    GP1 = 0x07040010;
    GP1 = 0x05000000;
    GP1 = 0x03000000;
    draw_checker();
    MOVIE_ID = 3;
    for (int i = 0; i < 8; ++i) MOVIE_TOTALS[i] = 100;
    for (;;) {
        I_STAT = ~1u;
        while (!(I_STAT & 1)) ++*(volatile u32*)0x80102040;
        MDEC0 = 0x30000001u; /* decode one word: two end codes */
        MDEC0 = 0xFE00FE00u;
        u8 id = 0;
        u32 extra = 0;
        const u16 buttons = read_pad(&id, &extra);
        RESULT[0] = id;
        RESULT[4] = extra;
        RESULT[1] = buttons;
        if (!(buttons & 0x0008)) ++RESULT[2];
        ++RESULT[3];
    }
}
