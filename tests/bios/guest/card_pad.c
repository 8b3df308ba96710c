/* Pads and memory cards through the BIOS services, as a game uses them.
 * Results go to RAM 0x8000F000 on; the host presses buttons between the two
 * pad phases (the run stops when the program calls host_pause). */
#include <stdint.h>

int InitPad(void* b0, int n0, void* b1, int n1);
int StartPad(void);
int StopPad(void);
int PadInitWord(unsigned mode, volatile uint32_t* word);
int InitCard(int pads);
int StartCard(void);
int StopCard(void);
int CardInfo(int port);
int CardWrite(int port, int frame, void* buf);
int CardRead(int port, int frame, void* buf);
unsigned OpenEvent(unsigned cls, unsigned spec, unsigned mode, void (*fn)(void));
int TestEvent(unsigned ev);
int EnableEvent(unsigned ev);
int CloseEvent(unsigned ev);
void ExitCriticalSection(void);
void EnterCriticalSection(void);
void host_pause(void);
int CardPort(void);
int NewCard(void);

#define OUT ((volatile uint32_t*)0x8000F000u)
enum {
    O_WORD_MODE, O_WORD_A, O_WORD_B, O_BUF_STATUS, O_BUF_ID, O_BUF_LO, O_BUF_HI, O_BUF1_STATUS,
    O_BAD_MODE, O_CARD_INIT, O_READ_OK, O_READ_EVENT, O_HEADER, O_WRITE_OK, O_WRITE_EVENT, O_READ_BACK,
    O_SAME, O_INFO_OK, O_INFO_EVENT, O_NO_CARD_OK, O_NO_CARD_EVENT, O_RANGE, O_BUSY, O_PORT, O_DONE,
    O_FORMAT, O_LOAD, O_DIR0, O_DIR1, O_DIR2, O_DIR3, O_DIR3_NEXT, O_MAP0, O_MAP1_19, O_NEW_CARD_EVENT
};

static uint8_t pad0[34], pad1[34];
static uint8_t frame[128], back[128];
static volatile uint32_t buttons;

static unsigned ev_vblank;
static void wait_frames(int n) {
    for (int seen = 0; seen < n;)
        if (TestEvent(ev_vblank)) ++seen;
}

/* The outcome of a card command: 1 done, 2 error, 3 time-out, 4 new card. */
static unsigned card_events[4];
static int card_wait(void) {
    for (;;)
        for (int i = 0; i < 4; ++i)
            if (TestEvent(card_events[i])) return i + 1;
}

/* The kernel's wait for the end of a port's card operation. */
#define port_wait(p) ((int (*)(int))0x3524)(p)

/* A directory frame: state, size, next block, checksum in byte 127. */
static void dir_frame(int f, unsigned state, int size, int next) {
    for (int i = 0; i < 128; ++i) frame[i] = 0;
    *(uint32_t*)&frame[0] = state;
    *(uint32_t*)&frame[4] = (uint32_t)size;
    *(uint16_t*)&frame[8] = (uint16_t)next;
    frame[10] = 'F';
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= frame[i];
    frame[127] = x;
    port_wait(0);
    CardWrite(0x00, f, frame);
    port_wait(0);
}

int main(void) {
    ExitCriticalSection();
    ev_vblank = OpenEvent(0xF2000003u, 2, 0x2000, 0);
    EnableEvent(ev_vblank);

    /* Pads: the button word of the service with a mode. */
    OUT[O_BAD_MODE] = PadInitWord(0x20000002u, &buttons);
    OUT[O_WORD_MODE] = PadInitWord(0x20000001u, &buttons);
    wait_frames(3);
    OUT[O_WORD_A] = buttons;
    host_pause();
    wait_frames(3);
    OUT[O_WORD_B] = buttons;

    /* The buffer service on the caller's buffers. */
    InitPad(pad0, 34, pad1, 34);
    StartPad();
    wait_frames(3);
    OUT[O_BUF_STATUS] = pad0[0];
    OUT[O_BUF_ID] = pad0[1];
    OUT[O_BUF_LO] = pad0[2];
    OUT[O_BUF_HI] = pad0[3];
    OUT[O_BUF1_STATUS] = pad1[0];
    StopPad();

    /* Cards: port 0x00 has a card, port 0x10 none. */
    static const unsigned specs[4] = {0x0004, 0x8000, 0x0100, 0x2000};
    for (int i = 0; i < 4; ++i) {
        card_events[i] = OpenEvent(0xF0000011u, specs[i], 0x2000, 0);
        EnableEvent(card_events[i]);
    }
    OUT[O_CARD_INIT] = InitCard(1);
    StartCard();
    /* A card never written reports itself new: the read ends with that
     * event until the caller says it knows (B 0x50). */
    OUT[O_NEW_CARD_EVENT] = (CardRead(0x00, 0, frame), card_wait());
    NewCard();
    OUT[O_READ_OK] = CardRead(0x00, 0, frame);
    OUT[O_READ_EVENT] = card_wait();
    NewCard();
    OUT[O_HEADER] = frame[0] | frame[1] << 8;
    for (int i = 0; i < 128; ++i) frame[i] = (uint8_t)(i * 7 + 3);
    OUT[O_WRITE_OK] = CardWrite(0x00, 0x40, frame);
    OUT[O_WRITE_EVENT] = card_wait();
    OUT[O_READ_BACK] = CardRead(0x00, 0x40, back);
    card_wait();
    int same = 1;
    for (int i = 0; i < 128; ++i)
        if (back[i] != frame[i]) same = 0;
    OUT[O_SAME] = same;
    OUT[O_INFO_OK] = CardInfo(0x00);
    OUT[O_INFO_EVENT] = card_wait();
    OUT[O_NO_CARD_OK] = CardRead(0x10, 1, back);
    OUT[O_NO_CARD_EVENT] = card_wait();
    OUT[O_RANGE] = CardRead(0x00, 0x401, back);
    CardRead(0x00, 1, back);
    OUT[O_BUSY] = CardRead(0x00, 2, back);  /* the first is still running */
    card_wait();
    OUT[O_PORT] = CardPort();

    /* The card core of the ROM: a format, then three directory frames by
     * hand (a two-block file in entries 0 and 1, a middle block in entry 3
     * that no file reaches), then the card state set-up loads both ports. */
    port_wait(0); /* the last request on port 1 has ended */
    ((void (*)(void))0xBFC07578)(); /* earlier outcomes forgotten, as the device does */
    OUT[O_FORMAT] = ((int (*)(int))0xBFC006C8)(0x00);
    dir_frame(1, 0x51, 16384, 1);
    dir_frame(2, 0x53, 0, -1);
    dir_frame(4, 0x52, 0, -1);
    OUT[O_LOAD] = ((int (*)(void))0xBFC00C48)();
    volatile uint32_t* dir = (volatile uint32_t*)0x80004E28u;
    OUT[O_DIR0] = dir[0];
    OUT[O_DIR1] = dir[8];
    OUT[O_DIR2] = dir[16];
    OUT[O_DIR3] = dir[24];
    OUT[O_DIR3_NEXT] = dir[26] & 0xFFFF;
    OUT[O_MAP0] = *(volatile uint32_t*)0x80004C88u;
    OUT[O_MAP1_19] = *(volatile uint32_t*)(0x80004CD8u + 4 * 19);
    StopCard();
    OUT[O_DONE] = 0x600D;
    /* Interrupts off for the end: the last exception is this system call,
     * wherever the last interrupt fell. */
    EnterCriticalSection();
    return 1;
}
