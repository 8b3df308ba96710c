/* A game that starts the BIOS's CD-ROM file system again (A(0x71)) with root
 * counter 0 set as its disc's CASE.BIN says (mode word, target word), as a
 * game's own timing may leave it, while counter 1 counts hblanks; then it
 * reads DATA.BIN whole through the BIOS's file layer. */
#include "guest_io.h"

void ExitCriticalSection(void);
int open(const char* path, int mode);
int read(int fd, void* buf, int count);
int close(int fd);
int cd_file_system_start(void);

#define FRAMES IO32(0x80100000)
#define READ_BYTES IO32(0x80100004)
#define READ_DONE IO32(0x80100008)
#define START_RESULT IO32(0x8010000C)
#define START_HBLANKS IO32(0x80100010)

static u8 buf[64 * 1024] __attribute__((aligned(4)));

int main(void) {
    READ_DONE = 0;
    gpu_display_setup(1);
    for (u32 f = 1; f <= 30; ++f) {
        wait_vblank();
        FRAMES = f;
    }
    ExitCriticalSection(); /* the drive's driver answers through interrupts */
    /* The drive reads whole sectors. */
    int fd = open("cdrom:\\CASE.BIN;1", 1);
    if (fd < 0 || read(fd, buf, 2048) < 8) {
        START_RESULT = 0xBAD0;
        READ_DONE = 1;
        for (;;) {
        }
    }
    close(fd);
    const u32* counter0 = (const u32*)buf;
    T_MODE(1) = 0x0100; /* hblanks, free running */
    T_TARGET(0) = (u16)counter0[1];
    T_MODE(0) = (u16)counter0[0];
    const u16 from = T_VALUE(1);
    START_RESULT = (u32)cd_file_system_start();
    START_HBLANKS = (u16)(T_VALUE(1) - from);
    T_MODE(0) = 0;
    fd = open("cdrom:\\DATA.BIN;1", 1);
    READ_BYTES = fd >= 0 ? (u32)read(fd, buf, sizeof buf) : 0xFFFFFFFFu;
    if (fd >= 0) close(fd);
    READ_DONE = 1;
    for (;;) {
    }
    return 0;
}
