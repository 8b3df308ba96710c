/*
 * Defines the 64-bit frame counter with C linkage, starting at zero.
 */
#include "psx_frame_count.h"

extern "C" {
uint64_t s_frame_count = 0;
}
