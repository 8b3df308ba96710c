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

#define OUT ((volatile uint32_t*)0x8000F000u)
#define LAST_ERROR (*(volatile uint32_t*)0x80004BF0u) /* the file layer's error word */
enum {
    O_FD, O_R0, O_SEEK, O_R1, O_R2, O_R3, O_SUM, O_MISSING, O_MISSING_ERR, O_BADDIR, O_BADDIR_ERR, O_NODEV,
    O_NODEV_ERR, O_UNALIGNED, O_UNALIGNED_ERR, O_OPENED, O_LIMIT_ERR, O_LOWER, O_INNER, O_CLOSE, O_CLOSED_AGAIN,
    O_LISTED, O_DONE
};

static uint8_t buf[2 * 2048] __attribute__((aligned(4)));

/* The checksum the host computes over the same bytes in the same order. */
static uint32_t mix(uint32_t sum, const uint8_t* p, int n) {
    for (int i = 0; i < n; ++i) sum = sum * 31u + p[i];
    return sum;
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
    for (int h = 0; h < 16; ++h)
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
    OUT[O_DONE] = 0x600D;
    return 1;
}
