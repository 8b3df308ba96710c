/* A save file on the memory card through the BIOS's card device "bu", as a
 * game keeps one: created with two blocks, written, closed, opened again
 * and read back, listed, renamed and deleted; the errors a game can meet on
 * the way. Results go to RAM 0x8000F000 on. */
#include <stdint.h>

int open(const char* path, int mode);
int lseek(int fd, int offset, int whence);
int read(int fd, void* buf, int n);
int write(int fd, const void* buf, int n);
int close(int fd);
void* firstfile(const char* pattern, void* entry);
void* nextfile(void* entry);
int card_rename(const char* from, const char* to);
int card_delete(const char* path);
int card_init(int pads);
int card_start(void);
int card_stop(void);
int getc_a(int fd);
int getc_b(int fd);
int card_load(int port);
int card_auto_format(int on);
unsigned OpenEvent(unsigned cls, unsigned spec, unsigned mode, void (*fn)(void));
int TestEvent(unsigned ev);
int CloseEvent(unsigned ev);
int EnableEvent(unsigned ev);
void ExitCriticalSection(void);
void EnterCriticalSection(void);

#define OUT ((volatile uint32_t*)0x8000F000u)
enum {
    O_ADD, O_CREATE_FD, O_SIZE, O_FIRST_BLOCK, O_WRITE, O_WRITE_POS, O_CLOSE, O_OPEN, O_READ, O_SAME,
    O_READ_POS, O_BAD_POS, O_BAD_POS_ERR, O_EXISTS, O_EXISTS_ERR, O_MISSING, O_MISSING_ERR, O_FULL,
    O_FULL_ERR, O_NO_CARD, O_NO_CARD_ERR, O_LIST, O_LIST_NAME, O_LIST_NAME2, O_LIST_ATTR, O_LIST_SIZE, O_LIST_FRAME,
    O_LIST_NEXT, O_RENAME, O_RENAMED, O_RENAMED_LAST, O_DELETE, O_AFTER_DELETE, O_GETC_A, O_GETC_B, O_GETC_ERR,
    O_LOAD, O_LOAD_DIR0, O_LOAD_DIR1, O_LOAD_DIR2, O_LOAD_BUSY, O_ASYNC_WRITE, O_ASYNC_WRITE_POS, O_ASYNC_READ,
    O_ASYNC_READ_POS, O_ASYNC_SAME, O_ASYNC_BUSY, O_AUTO_OLD, O_AUTO_NOW,
    O_FORMAT, O_FORMAT_ERR, O_BUSY_TEST, O_LONG_RENAME, O_LONG_NEXT_STATE, O_LONG_LAST, O_LONG_BACK, O_LONG_PATTERN,
    O_PATH_KEPT, O_KEEP, O_LIST_SAVE, O_KEEP_NAME, O_KEEP_FRAME, O_R_OPEN, O_R_READ, O_R_SAME, O_R_LIST, O_R_NEXT,
    O_AFTER_DELETE_NEXT, O_ASYNC_OWN_WRITE, O_ASYNC_OWN_READ, O_REPLACE1, O_REPLACE2, O_MAP0, O_MAP1, O_DONE
};
#define ERROR (*(volatile uint32_t*)0x80004BF0u)
/* Set by the host for the run after a restart, on the card the first left. */
#define RESTART (*(volatile uint32_t*)0x8000EFF0u)
#define O_CREATE 0x200
#define BLOCKS(n) ((n) << 16)

struct dir_entry {
    char name[20];
    uint32_t attr, size, next, frame, spare;
};

#define FRAMES 66 /* a whole block and two frames of the next */
static uint8_t data[FRAMES * 128], back[FRAMES * 128];
static struct dir_entry entry;
static uint8_t data2[256], keep[128], spare[2][128];

/* The card device's frame replacement after a failed write: port value,
 * the frame that failed, its 128 bytes. */
#define card_replace ((int (*)(int, int, const void*))0xBFC0052C)

/* The memory-card event that ends an operation well. */
static unsigned card_done;
static void wait_done(void) {
    while (!TestEvent(card_done)) {
    }
}

/* The "bu" entry of the kernel's device table, wherever the boot's devices
 * put it, or 0. */
static uint8_t* bu_device(void) {
    for (unsigned i = 0; i < 10; ++i) {
        uint8_t* entry = (uint8_t*)(0x80005F18u + 80u * i);
        const char* name = *(const char**)entry;
        if (name && name[0] == 'b' && name[1] == 'u' && name[2] == 0) return entry;
    }
    return 0;
}

/* A device operation (descriptor offset) on a record of port 1. */
static int device_op(int offset, uint32_t* rec) {
    uint8_t* dev = bu_device();
    if (!dev) return -2;
    return (*(int (**)(uint32_t*))(dev + offset))(rec);
}

static uint32_t name_word(const char* s) {
    return (uint8_t)s[0] | (uint8_t)s[1] << 8 | (uint8_t)s[2] << 16 | (uint8_t)s[3] << 24;
}

/* After a restart: the file kept is there with its bytes, and only it. */
static void after_restart(void) {
    for (int i = 0; i < 128; ++i) keep[i] = (uint8_t)('K' + i);
    int fd = open("bu00:KEEP", 1);
    OUT[O_R_OPEN] = (uint32_t)fd;
    OUT[O_R_READ] = (uint32_t)read(fd, back, 128);
    int same = 1;
    for (int i = 0; i < 128; ++i)
        if (back[i] != keep[i]) same = 0;
    OUT[O_R_SAME] = (uint32_t)same;
    close(fd);
    OUT[O_R_LIST] = firstfile("bu00:*", &entry) == &entry ? name_word(entry.name) : 0;
    OUT[O_R_NEXT] = (uint32_t)nextfile(&entry);
}

int main(void) {
    ExitCriticalSection();
    card_init(1);
    card_start();
    OUT[O_ADD] = bu_device() != 0; /* the boot added the device */
    if (RESTART) {
        after_restart();
        goto end;
    }

    /* The device's format and busy test, as the kernel's format by name and
     * a game's busy poll reach them. */
    static uint32_t fake[11];
    fake[6] = 99;
    OUT[O_FORMAT] = (uint32_t)device_op(0x3C, fake);
    OUT[O_FORMAT_ERR] = fake[6];
    OUT[O_BUSY_TEST] = (uint32_t)device_op(0x4C, fake);

    /* A one-block file that stays. */
    for (int i = 0; i < 128; ++i) keep[i] = (uint8_t)('K' + i);
    int fd = open("bu00:KEEP", O_CREATE | BLOCKS(1) | 3);
    OUT[O_KEEP] = (uint32_t)write(fd, keep, sizeof keep);
    close(fd);

    for (int i = 0; i < FRAMES * 128; ++i) data[i] = (uint8_t)(i * 13 + (i >> 7));
    fd = open("bu00:SAVE01", O_CREATE | BLOCKS(2) | 3);
    uint8_t* rec = (uint8_t*)(0x80006238u + 44u * (unsigned)fd);
    OUT[O_CREATE_FD] = (uint32_t)fd;
    if (fd < 0) { /* nothing further makes sense */
        OUT[O_SIZE] = ERROR;
        EnterCriticalSection();
        return 1;
    }
    OUT[O_SIZE] = *(uint32_t*)(rec + 32);
    OUT[O_FIRST_BLOCK] = *(uint32_t*)(rec + 36);
    OUT[O_WRITE] = (uint32_t)write(fd, data, sizeof data);
    OUT[O_WRITE_POS] = *(uint32_t*)(rec + 16);
    OUT[O_CLOSE] = (uint32_t)close(fd);

    fd = open("bu00:SAVE01", 1);
    rec = (uint8_t*)(0x80006238u + 44u * (unsigned)fd);
    OUT[O_OPEN] = (uint32_t)fd;
    OUT[O_READ] = (uint32_t)read(fd, back, sizeof back);
    int same = 1;
    for (int i = 0; i < FRAMES * 128; ++i)
        if (back[i] != data[i]) same = 0;
    OUT[O_SAME] = (uint32_t)same;
    OUT[O_READ_POS] = *(uint32_t*)(rec + 16);
    lseek(fd, 100, 0);
    OUT[O_BAD_POS] = (uint32_t)read(fd, back, 128);
    OUT[O_BAD_POS_ERR] = ERROR;
    close(fd);

    /* Without waiting: the directory loads while the program goes on; a
     * write and a read of two frames end with the event. */
    card_done = OpenEvent(0xF4000001u, 4, 0x2000, 0);
    EnableEvent(card_done);
    TestEvent(card_done); /* what the operations before left */
    OUT[O_LOAD] = (uint32_t)card_load(0x00);
    wait_done();
    volatile uint32_t* dir = (volatile uint32_t*)0x80004E28u;
    OUT[O_LOAD_DIR0] = dir[0];
    OUT[O_LOAD_DIR1] = dir[8];
    OUT[O_LOAD_DIR2] = dir[16];
    OUT[O_LOAD_BUSY] = *(volatile uint32_t*)0x80004BA4u;
    for (int i = 0; i < 256; ++i) data2[i] = (uint8_t)(255 - i);
    fd = open("bu00:SAVE01", 0x8000 | 3);
    rec = (uint8_t*)(0x80006238u + 44u * (unsigned)fd);
    /* The file's own event: its handle number as the class. */
    unsigned own = OpenEvent((unsigned)fd, 4, 0x2000, 0);
    EnableEvent(own);
    OUT[O_ASYNC_WRITE] = (uint32_t)write(fd, data2, sizeof data2);
    wait_done();
    OUT[O_ASYNC_OWN_WRITE] = (uint32_t)TestEvent(own);
    OUT[O_ASYNC_WRITE_POS] = *(uint32_t*)(rec + 16);
    lseek(fd, 0, 0);
    OUT[O_ASYNC_READ] = (uint32_t)read(fd, back, sizeof data2);
    wait_done();
    OUT[O_ASYNC_OWN_READ] = (uint32_t)TestEvent(own);
    CloseEvent(own);
    OUT[O_ASYNC_READ_POS] = *(uint32_t*)(rec + 16);
    same = 1;
    for (int i = 0; i < 256; ++i)
        if (back[i] != data2[i]) same = 0;
    OUT[O_ASYNC_SAME] = (uint32_t)same;
    OUT[O_ASYNC_BUSY] = *(volatile uint32_t*)0x80004BA4u;
    close(fd);
    OUT[O_AUTO_OLD] = (uint32_t)card_auto_format(1);
    OUT[O_AUTO_NOW] = (uint32_t)card_auto_format(0);

    OUT[O_EXISTS] = (uint32_t)open("bu00:SAVE01", O_CREATE | BLOCKS(1) | 3);
    OUT[O_EXISTS_ERR] = ERROR;
    OUT[O_MISSING] = (uint32_t)open("bu00:NOPE", 1);
    OUT[O_MISSING_ERR] = ERROR;
    OUT[O_FULL] = (uint32_t)open("bu00:BIG", O_CREATE | BLOCKS(14) | 3);
    OUT[O_FULL_ERR] = ERROR;
    OUT[O_NO_CARD] = (uint32_t)open("bu10:SAVE01", 1);
    OUT[O_NO_CARD_ERR] = ERROR;

    OUT[O_LIST] = firstfile("bu00:*", &entry) == &entry;
    OUT[O_KEEP_NAME] = name_word(entry.name);
    OUT[O_KEEP_FRAME] = entry.frame;
    OUT[O_LIST_SAVE] = nextfile(&entry) == &entry;
    OUT[O_LIST_NAME] = name_word(entry.name);
    OUT[O_LIST_NAME2] = name_word(entry.name + 4);
    OUT[O_LIST_ATTR] = entry.attr;
    OUT[O_LIST_SIZE] = entry.size;
    OUT[O_LIST_FRAME] = entry.frame;
    OUT[O_LIST_NEXT] = (uint32_t)nextfile(&entry);

    /* A new name longer than the entry's 20 bytes is cut, the next entry
     * untouched; a pattern longer than 20 characters keeps to its buffer. */
    OUT[O_LONG_RENAME] = (uint32_t)card_rename("bu00:SAVE01", "bu00:ABCDEFGHIJKLMNOPQRSTUVWXY");
    OUT[O_LONG_NEXT_STATE] = dir[16];
    OUT[O_LONG_LAST] = *(volatile uint8_t*)(0x80004E28u + 32 + 10 + 19);
    OUT[O_LONG_BACK] = (uint32_t)card_rename("bu00:ABCDEFGHIJKLMNOPQRST", "bu00:SAVE01");
    volatile uint32_t* path = (volatile uint32_t*)0x80005208u;
    uint32_t before = path[1];
    OUT[O_LONG_PATTERN] = (uint32_t)firstfile("bu00:SAVE01XXXXXXXXXXXXXXXXXXXXXXXX", &entry);
    OUT[O_PATH_KEPT] = path[1] == before;

    OUT[O_RENAME] = (uint32_t)card_rename("bu00:SAVE01", "bu00:SAVE02");
    OUT[O_RENAMED] = firstfile("bu00:SAVE0?", &entry) == &entry;
    OUT[O_RENAMED_LAST] = (uint8_t)entry.name[5];
    OUT[O_DELETE] = (uint32_t)card_delete("bu00:SAVE02");
    OUT[O_AFTER_DELETE] = firstfile("bu00:*", &entry) ? name_word(entry.name) : 0;
    OUT[O_AFTER_DELETE_NEXT] = (uint32_t)nextfile(&entry);
    /* The character calls on a handle that is not open. */
    OUT[O_GETC_A] = (uint32_t)getc_a(20);
    OUT[O_GETC_B] = (uint32_t)getc_b(15);
    OUT[O_GETC_ERR] = ERROR;
    /* Frames whose writes failed: each goes to the next unused replacement
     * frame, the earlier one kept. */
    for (int i = 0; i < 128; ++i) spare[0][i] = (uint8_t)(0x30 + i), spare[1][i] = (uint8_t)(0xC0 - i);
    OUT[O_REPLACE1] = (uint32_t)card_replace(0x00, 200, spare[0]);
    OUT[O_REPLACE2] = (uint32_t)card_replace(0x00, 201, spare[1]);
    OUT[O_MAP0] = *(volatile uint32_t*)0x80004C88u;
    OUT[O_MAP1] = *(volatile uint32_t*)0x80004C8Cu;
end:
    card_stop();
    OUT[O_DONE] = 0x600D;
    EnterCriticalSection();
    return 1;
}
