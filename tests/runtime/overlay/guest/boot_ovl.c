/* Started by the boot from the test disc: loads OVL.BIN to 0x80100000 and
 * calls into it; results go to RAM at 0x8000F000. */
#include <stdint.h>

void ExitCriticalSection(void);
int open(const char* path, int mode);
int read(int fd, void* buf, int count);
int close(int fd);

#define OUT ((volatile uint32_t*)0x8000F000u)
typedef uint32_t (*ovl_fn)(uint32_t, uint32_t);

int main(void) {
    ExitCriticalSection();
    const int fd = open("cdrom:\\OVL.BIN;1", 1);
    OUT[0] = (uint32_t)read(fd, (void*)0x80100000u, 2048);
    close(fd);
    const ovl_fn f = (ovl_fn)0x80100000u;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 50; ++i) sum = f(sum + i, i == 49 ? 0x10u : 0u);
    OUT[1] = sum;
    OUT[2] = 0x600Du;
#ifdef OVERLAY_SPIN
    for (;;) {}  /* a session runs on until its host ends it */
#endif
    return 0;
}
