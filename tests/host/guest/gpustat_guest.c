/* A game that notes the GPU's status word as its first act, before it
 * touches the GPU (the state the BIOS handed over), then marks that it did
 * and waits. */
#include "guest_io.h"

#define SEEN IO32(0x80100000)
#define GPUSTAT_AT_ENTRY IO32(0x80100004)

int main(void) {
    GPUSTAT_AT_ENTRY = GP1;
    SEEN = 0x600Du;
    for (;;) {
    }
    return 0;
}
