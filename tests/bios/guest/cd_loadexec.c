/* Started from a test disc: hands the machine to CHILD.EXE by name through
 * the load-and-run call, which never comes back. On a disc that holds
 * LONG.TXT the name is far longer than the call's name buffer: the load
 * fails and the words of this frame (shown at RAM 0x8000F000) stay whole. */
#include <stdint.h>

int printf(const char* fmt, ...);
int open(const char* path, int mode);
int close(int fd);
void ExitCriticalSection(void);
void LoadExec(const char* name, unsigned stack, unsigned size);

#define OUT ((volatile uint32_t*)0x8000F000u)

static const char long_name[] =
    "cdrom:\\CHILDCHILDCHILDCHILDCHILDCHILDCHILDCHILDCHILDCHILDCHILDCHILDCHILDCHILDCHILDCHILDCHILD.EXE";

int main(void) {
    volatile uint32_t canary[8];
    for (int i = 0; i < 8; ++i) canary[i] = 0xC0DE0000u + (uint32_t)i;
    OUT[0] = (uint32_t)canary;
    ExitCriticalSection();
    printf("parent\n");
    const int fd = open("cdrom:\\LONG.TXT;1", 1);
    if (fd >= 0) {
        close(fd);
        LoadExec(long_name, 0x801FFE00u, 0x100u);
    }
    LoadExec("cdrom:\\child.exe", 0x801FFE00u, 0x100u);
    printf("back in the parent\n");
    return 0;
}
