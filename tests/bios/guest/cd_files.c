/* Started by the boot from the test disc: reads a file in pieces with seeks,
 * lists a folder, and meets the file layer's errors. Results go to RAM at
 * 0x8000F000 on; the text it prints goes to the debug port. */
#include <stdint.h>

int printf(const char* fmt, ...);
void ExitCriticalSection(void);
int open(const char* path, int mode);
int lseek(int fd, int offset, int origin);
int read(int fd, void* buf, int count);
int close(int fd);

struct DirEntry {
    char name[20];
    uint32_t attr;
    uint32_t size;
    struct DirEntry* next;
    uint32_t head;
    char system[4];
};
struct DirEntry* firstfile(const char* pattern, struct DirEntry* e);
struct DirEntry* nextfile(struct DirEntry* e);
int write(int fd, const void* buf, int count);
int ioctl(int fd, int command, int argument);
int isatty(int fd);
int format(const char* device);
int AddDevice(const uint32_t* descriptor);
int RemoveDevice(const char* name);
void PrintInstalledDevices(void);
void FlushCache(void);
int AddConsole(void);

#define OUT ((volatile uint32_t*)0x8000F000u)
#define LAST_ERROR (*(volatile uint32_t*)0x80004BF0u) /* the file layer's error word */
enum {
    O_FD, O_R0, O_SEEK, O_R1, O_R2, O_R3, O_SUM, O_MISSING, O_MISSING_ERR, O_BADDIR, O_BADDIR_ERR, O_NODEV,
    O_NODEV_ERR, O_UNALIGNED, O_UNALIGNED_ERR, O_OPENED, O_LIMIT_ERR, O_LOWER, O_INNER, O_CLOSE, O_CLOSED_AGAIN,
    O_LISTED, O_STD_WRITE, O_ISATTY_CON, O_ISATTY_FILE, O_IOCTL, O_IOCTL_MODE, O_IOCTL_DEV, O_SEEK_HERE, O_SEEK_BAD,
    O_SEEK_BAD_ERR, O_CD_WRITE, O_CD_WRITE_ERR, O_FORMAT, O_FORMAT_ERR, O_REMOVED, O_NO_TTY, O_NO_TTY_ERR, O_READDED,
    O_BLK_ADDED, O_BLK_READ, O_BLK_COUNT, O_BLK_BUF, O_BLK_POS, O_BLK_OFF, O_BLK_WRITE, O_BLK_OP, O_TRACKS,
    O_TN_FIRST, O_TN_LAST, O_TD, O_SWAP_READ, O_SWAP_ERR, O_SWAP_REREAD, O_SWAP_REREAD_ERR, O_SWAP_AGAIN,
    O_SWAP_AGAIN_ERR, O_SECOND, O_DONE
};
#define FILE_MODE(h) (*(volatile uint32_t*)(0x80006238u + 44u * (uint32_t)(h)))
#define CD_STATE (*(volatile uint32_t*)0x80005F10u) /* the kernel driver's command state */
#define CD_REG ((volatile uint8_t*)0xBF801800u)

static uint8_t buf[2 * 2048] __attribute__((aligned(4)));

/* The checksum the host computes over the same bytes in the same order. */
static uint32_t mix(uint32_t sum, const uint8_t* p, int n) {
    for (int i = 0; i < n; ++i) sum = sum * 31u + p[i];
    return sum;
}

/* A block device of the test's own: it remembers what the file layer asks
 * of its transfer function and answers two blocks. */
static uint32_t blk_buf_seen, blk_count_seen, blk_op_seen;
static int blk_transfer(const uint32_t* record, int op) {
    blk_buf_seen = record[2];
    blk_count_seen = record[3];
    blk_op_seen = (uint32_t)op;
    return 4096;
}
static int blk_zero(void) { return 0; }
static const char blk_name[] = "blk";
static uint32_t blk_desc[20];

static void handles_and_devices(void) {
    OUT[O_STD_WRITE] = (uint32_t)write(1, "console line\n", 13);
    OUT[O_ISATTY_CON] = (uint32_t)isatty(1);
    int fd = open("cdrom:\\DATA\\OTHER.DAT;1", 1);
    OUT[O_ISATTY_FILE] = (uint32_t)isatty(fd);
    OUT[O_IOCTL] = (uint32_t)ioctl(fd, 0x6601, 5);
    OUT[O_IOCTL_MODE] = FILE_MODE(fd);
    ioctl(fd, 0x6601, 0);
    OUT[O_IOCTL_DEV] = (uint32_t)ioctl(fd, 0x1234, 0);
    lseek(fd, 3, 0);
    OUT[O_SEEK_HERE] = (uint32_t)lseek(fd, 99, 2);
    OUT[O_SEEK_BAD] = (uint32_t)lseek(fd, 0, 3);
    OUT[O_SEEK_BAD_ERR] = LAST_ERROR;
    OUT[O_CD_WRITE] = (uint32_t)write(fd, buf, 2048);
    OUT[O_CD_WRITE_ERR] = LAST_ERROR;
    close(fd);
    OUT[O_FORMAT] = (uint32_t)format("cdrom:");
    OUT[O_FORMAT_ERR] = LAST_ERROR;

    PrintInstalledDevices();
    OUT[O_REMOVED] = (uint32_t)RemoveDevice("tty");
    OUT[O_NO_TTY] = (uint32_t)open("tty00:", 2);
    OUT[O_NO_TTY_ERR] = LAST_ERROR;
    AddConsole();
    int con = open("tty00:", 2);
    OUT[O_READDED] = (uint32_t)write(con, "again\n", 6);
    close(con);

    blk_desc[0] = (uint32_t)blk_name;
    blk_desc[1] = 4; /* a block device */
    blk_desc[2] = 2048;
    blk_desc[3] = (uint32_t)blk_name;
    blk_desc[4] = blk_desc[5] = blk_desc[7] = blk_desc[8] = (uint32_t)blk_zero;
    blk_desc[6] = (uint32_t)blk_transfer;
    OUT[O_BLK_ADDED] = (uint32_t)AddDevice(blk_desc);
    int b = open("blk:", 3);
    OUT[O_BLK_READ] = (uint32_t)read(b, buf, 5000);
    OUT[O_BLK_COUNT] = blk_count_seen;
    OUT[O_BLK_BUF] = blk_buf_seen == (uint32_t)buf;
    OUT[O_BLK_POS] = (uint32_t)lseek(b, 0, 1);
    lseek(b, 100, 0);
    OUT[O_BLK_OFF] = (uint32_t)read(b, buf, 2048);
    lseek(b, 0, 0);
    OUT[O_BLK_WRITE] = (uint32_t)write(b, buf, 2048);
    OUT[O_BLK_OP] = blk_op_seen;
    close(b);
    RemoveDevice("blk");
}

/* The drive's track count and the first track's position, through the
 * kernel driver's own response handling. */
static void tracks(void) {
    CD_STATE = 0x13;
    CD_REG[0] = 0;
    CD_REG[1] = 0x13;
    for (int i = 0; i < 2000000 && CD_STATE != 0xFFFF; ++i) {
    }
    OUT[O_TRACKS] = CD_STATE;
    OUT[O_TN_FIRST] = *(volatile uint8_t*)0x80005EE1u;
    OUT[O_TN_LAST] = *(volatile uint8_t*)0x80005EE2u;
    OUT[O_TD] = (uint32_t)(*(volatile uint8_t*)0x80000003u << 8 | *(volatile uint8_t*)0x80000004u);
}

/* A file stays open while the test may swap the disc; with another disc
 * every read of it fails with 16, and the new disc's files open. */
static void swapped(void) {
    int fd = open("cdrom:\\DATA\\FILE.BIN;1", 1);
    volatile uint32_t* mark = (volatile uint32_t*)0x8000E000u;
    mark[0] = 0x03E00008u; /* jr ra: the test watches this address */
    mark[1] = 0;
    FlushCache();
    ((void (*)(void))0x8000E000u)();
    OUT[O_SWAP_READ] = (uint32_t)read(fd, buf, 4096);
    OUT[O_SWAP_ERR] = LAST_ERROR;
    if ((int)OUT[O_SWAP_READ] < 0) {
        for (volatile int i = 0; i < 7000000; ++i) {
        } /* the lid closes two seconds later */
        OUT[O_SWAP_REREAD] = (uint32_t)read(fd, buf, 2048);
        OUT[O_SWAP_REREAD_ERR] = LAST_ERROR;
        OUT[O_SWAP_AGAIN] = (uint32_t)read(fd, buf, 2048);
        OUT[O_SWAP_AGAIN_ERR] = LAST_ERROR;
        int second = open("cdrom:\\SECOND.TXT;1", 1);
        int n = read(second, buf, 2048);
        OUT[O_SECOND] = (uint32_t)n;
        buf[n > 0 ? n : 0] = 0;
        printf("second %s\n", (char*)buf);
        close(second);
    }
    close(fd);
}

int main(void) {
    ExitCriticalSection(); /* the boot starts programs with interrupts off */
    uint32_t sum = 0;
    int fd = open("cdrom:\\DATA\\FILE.BIN;1", 1);
    OUT[O_FD] = (uint32_t)fd;
    /* Sector 0, then sectors 2-3, back to sector 2, then the short tail. */
    int n = read(fd, buf, 2048);
    OUT[O_R0] = (uint32_t)n;
    sum = mix(sum, buf, n);
    OUT[O_SEEK] = (uint32_t)lseek(fd, 4096, 0);
    n = read(fd, buf, 4096);
    OUT[O_R1] = (uint32_t)n;
    sum = mix(sum, buf, n);
    lseek(fd, -4096, 1);
    n = read(fd, buf, 2048);
    OUT[O_R2] = (uint32_t)n;
    sum = mix(sum, buf, n);
    lseek(fd, 8192, 0);
    n = read(fd, buf, 4096);
    OUT[O_R3] = (uint32_t)n;
    sum = mix(sum, buf, n);
    OUT[O_SUM] = sum;
    printf("checksum %08x\n", sum);

    /* A read at a position inside a sector. */
    lseek(fd, 100, 0);
    OUT[O_UNALIGNED] = (uint32_t)read(fd, buf, 2048);
    OUT[O_UNALIGNED_ERR] = LAST_ERROR;

    OUT[O_MISSING] = (uint32_t)open("cdrom:\\DATA\\NOPE.BIN;1", 1);
    OUT[O_MISSING_ERR] = LAST_ERROR;
    OUT[O_BADDIR] = (uint32_t)open("cdrom:\\NODIR\\FILE.BIN;1", 1);
    OUT[O_BADDIR_ERR] = LAST_ERROR;
    OUT[O_NODEV] = (uint32_t)open("tape:\\FILE.BIN;1", 1);
    OUT[O_NODEV_ERR] = LAST_ERROR;

    /* Lower case and no version: the driver adds both. */
    int lower = open("cdrom:\\data\\sub\\deep\\inner.txt", 1);
    OUT[O_LOWER] = (uint32_t)lower;
    n = read(lower, buf, 2048);
    OUT[O_INNER] = (uint32_t)n;
    buf[n > 0 ? n : 0] = 0;
    printf("inner %s\n", (char*)buf);
    close(lower);

    /* Every file record in use: the next open fails with 24. */
    int opened = 0;
    while (opened < 20 && open("cdrom:\\DATA\\FILE.BIN;1", 1) >= 0) ++opened;
    OUT[O_OPENED] = (uint32_t)opened;
    OUT[O_LIMIT_ERR] = LAST_ERROR;
    for (int h = 2; h < 16; ++h) /* 0 and 1 are the console's */
        if (h != fd) close(h);
    OUT[O_CLOSE] = (uint32_t)close(fd);
    OUT[O_CLOSED_AGAIN] = (uint32_t)close(fd);

    /* The folder's entries. */
    static struct DirEntry e;
    int listed = 0;
    for (struct DirEntry* p = firstfile("cdrom:\\DATA\\*", &e); p; p = nextfile(&e)) {
        printf("entry %s %d\n", e.name, (int)e.size);
        ++listed;
    }
    OUT[O_LISTED] = (uint32_t)listed;
    handles_and_devices();
    tracks();
    swapped();
    OUT[O_DONE] = 0x600D;
    return 1;
}
