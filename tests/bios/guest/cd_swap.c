/* Reads the first sector of a file, stops at the swap point while the host
 * puts another disc in the drive, then reads on: the read fails with 16. */
#include <stdint.h>

void ExitCriticalSection(void);
int open(const char* path, int mode);
int read(int fd, void* buf, int count);

#define OUT ((volatile uint32_t*)0x8000F000u)
#define LAST_ERROR (*(volatile uint32_t*)0x80004BF0u)
#define SWAP_POINT 0x8000E000u /* the host stops here */

static uint8_t buf[2048] __attribute__((aligned(4)));

int main(void) {
    ExitCriticalSection(); /* the boot starts programs with interrupts off */
    volatile uint32_t* stub = (volatile uint32_t*)SWAP_POINT;
    stub[0] = 0x03E00008u; /* jr ra */
    stub[1] = 0;
    int fd = open("cdrom:\\DATA\\FILE.BIN;1", 1);
    OUT[0] = (uint32_t)read(fd, buf, 2048);
    ((void (*)(void))SWAP_POINT)();
    OUT[1] = (uint32_t)read(fd, buf, 2048);
    OUT[2] = LAST_ERROR;
    OUT[3] = 0x600D;
    return 1;
}
