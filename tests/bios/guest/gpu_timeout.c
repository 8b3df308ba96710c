/* The CPU image upload while the GPU holds back its ready-for-commands bit
 * (the test host holds it off while the word at 0x8000EFF0 is 1): the
 * upload reports the wait once and goes on when the bit comes back. */
#include <stdint.h>

void gpu_upload(int x, int y, int w, int h, const void* pixels);
unsigned gpu_status(void);

#define OUT ((volatile uint32_t*)0x8000F000u)
#define HOLD (*(volatile uint32_t*)0x8000EFF0u)

int main(void) {
    static const uint16_t pixels[4] = {0x1234, 0x5678, 0x7FFF, 0x0421};
    HOLD = 1;
    gpu_upload(16, 8, 2, 2, pixels);
    HOLD = 0;
    OUT[0] = (gpu_status() >> 26) & 1;
    OUT[1] = 0x600D;
    return 1;
}
