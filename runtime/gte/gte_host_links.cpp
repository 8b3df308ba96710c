// Neighbours of the GTE outside the GPU: the host's frame counter.
#include "psx_frame_count.h"
#include "psx_gte_links.h"

extern "C" uint32_t gte_host_frame_count(void) { return uint32_t(s_frame_count); }
