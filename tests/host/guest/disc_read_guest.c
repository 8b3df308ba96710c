/* A game that reads from its disc a second after it starts (so that the read
 * is not part of the boot's): it opens a file through the BIOS's file layer,
 * reads it whole and notes how much it got. */
#include "guest_io.h"

void ExitCriticalSection(void);
int open(const char* path, int mode);
int read(int fd, void* buf, int count);
int close(int fd);

#define FRAMES IO32(0x80100000)
#define READ_BYTES IO32(0x80100004)
#define READ_DONE IO32(0x80100008)

static u8 buf[64 * 1024] __attribute__((aligned(4)));

int main(void) {
    FRAMES = 0;
    READ_DONE = 0;
    gpu_display_setup(1);
    for (u32 f = 1; f <= 60; ++f) {
        wait_vblank();
        FRAMES = f;
    }
    ExitCriticalSection(); /* the drive's driver answers through interrupts */
    const int fd = open("cdrom:\\DATA.BIN;1", 1);
    READ_BYTES = fd >= 0 ? (u32)read(fd, buf, sizeof buf) : 0xFFFFFFFFu;
    if (fd >= 0) close(fd);
    READ_DONE = 1;
    for (;;) {
    }
    return 0;
}
