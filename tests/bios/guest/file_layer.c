/* The kernel's file layer as the boot leaves it and at its limits: the
 * tables and devices of the kernel table set-up, handle numbers, the 0x5F14
 * word, the console restart, the kernel abort, and paths whose device part
 * does not fit. Results go to RAM 0x8000F000 on. */
#include <stdint.h>

int open(const char* path, int mode);
int close(int fd);
int abort_probe(int value);

#define OUT ((volatile uint32_t*)0x8000F000u)
enum {
    O_DEVICES, O_DEV_BU, O_OPEN_FD, O_OPEN_POS, O_CLOSE_FD, O_WORD_BOOT, O_WORD_SET, O_WORD_GET, O_RESTART,
    O_RESTART_ARG, O_RESTART_FREED, O_RESTART_STD, O_ABORT, O_LONG_FD, O_LONG_ERR, O_PARSE, O_PARSE_SLOT,
    O_PARSE_UNIT, O_PARSE_REST, O_PARSE_LONG, O_PARSE_LONG_SLOT, O_PARSE_LONG_UNIT, O_SPACES_FD, O_BARE_FD,
    O_DONE
};
#define ERROR (*(volatile uint32_t*)0x80004BF0u)
#define RECORD(n) ((volatile uint32_t*)(0x80006238u + 44u * (n)))
#define DEVICE(n) ((volatile uint32_t*)(0x80005F18u + 80u * (n)))
#define A_TABLE ((volatile uint32_t*)0x80000200u)

typedef int (*call0)(void);
typedef int (*call1)(int);
typedef int (*parse_fn)(const char*, uint32_t*, uint32_t*);

static int same(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

/* The device names in table order, one letter each ('t', 'c', 'b'). */
static uint32_t device_letters(void) {
    uint32_t w = 0;
    for (int i = 0; i < 10; ++i)
        if (DEVICE(i)[0]) w = w << 8 | (uint8_t)*(const char*)DEVICE(i)[0];
    return w;
}

static int exit_arg;
static int fake_exit(int a0) {
    exit_arg = a0;
    return a0 + 0x100;
}

/* Longer than the parser's 32-byte buffer: without a bound it would run
 * over the saved registers of its frame. */
static const char long_path[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQR:FILE";

int main(void) {
    OUT[O_DEVICES] = device_letters();
    OUT[O_DEV_BU] = 0;
    for (int i = 0; i < 10; ++i)
        if (DEVICE(i)[0] && same((const char*)DEVICE(i)[0], "bu")) OUT[O_DEV_BU] = DEVICE(i)[2];

    /* Open answers the record's handle number, whatever the record's place. */
    RECORD(2)[10] = 0x1234;
    RECORD(2)[4] = 77;
    OUT[O_OPEN_FD] = (uint32_t)open("tty00:", 2);
    OUT[O_OPEN_POS] = RECORD(2)[4];
    RECORD(2)[10] = 2;
    OUT[O_CLOSE_FD] = (uint32_t)close(2);

    OUT[O_WORD_BOOT] = (uint32_t)((call0)0xBFC0414C)();
    OUT[O_WORD_SET] = (uint32_t)((call1)0xBFC0415C)(0x12345678);
    OUT[O_WORD_GET] = (uint32_t)((call0)0xBFC0414C)();
    ((call1)0xBFC0415C)(0);

    /* The console restart: every handle closed, the console back on 0 and
     * 1, then A-function 0x3A with the argument (a stand-in here). */
    const uint32_t old_exit = A_TABLE[0x3A];
    A_TABLE[0x3A] = (uint32_t)fake_exit;
    open("tty00:", 2);
    open("tty00:", 2);
    OUT[O_RESTART] = (uint32_t)((call1)0xBFC04538)(0x55);
    A_TABLE[0x3A] = old_exit;
    OUT[O_RESTART_ARG] = (uint32_t)exit_arg;
    OUT[O_RESTART_FREED] = RECORD(2)[0] == 0 && RECORD(3)[0] == 0;
    OUT[O_RESTART_STD] = RECORD(0)[0] << 8 | RECORD(1)[0];

    /* The abort resumes the context at 0xAE58 (the boot's, put back after). */
    uint32_t boot_context[12];
    for (int i = 0; i < 12; ++i) boot_context[i] = ((volatile uint32_t*)0x8000AE58u)[i];
    OUT[O_ABORT] = (uint32_t)abort_probe(7);
    for (int i = 0; i < 12; ++i) ((volatile uint32_t*)0x8000AE58u)[i] = boot_context[i];

    /* Paths: a device part too long for the parser's buffer names no
     * device, and the program goes on. */
    ERROR = 0;
    OUT[O_LONG_FD] = (uint32_t)open(long_path, 1);
    OUT[O_LONG_ERR] = ERROR;
    uint32_t slot = 0xFFFFFFFFu, unit = 0xFFFFFFFFu;
    const char* path = "bu10:SAVE";
    const char* rest = (const char*)((parse_fn)0xBFC043D0)(path, &slot, &unit);
    OUT[O_PARSE] = rest == path + 5;
    OUT[O_PARSE_SLOT] = slot;
    OUT[O_PARSE_UNIT] = unit;
    OUT[O_PARSE_REST] = (uint8_t)*rest;
    slot = unit = 0xFFFFFFFFu;
    OUT[O_PARSE_LONG] = (uint32_t)((parse_fn)0xBFC043D0)(long_path, &slot, &unit);
    OUT[O_PARSE_LONG_SLOT] = slot;
    OUT[O_PARSE_LONG_UNIT] = unit;
    int fd = open("  tty00:", 1);
    OUT[O_SPACES_FD] = (uint32_t)fd;
    close(fd);
    fd = open("tty", 1);
    OUT[O_BARE_FD] = (uint32_t)fd;
    close(fd);

    OUT[O_DONE] = 0x600D;
    return 1;
}
