// What the drive uses of its neighbours: the guest clock, the interrupt
// controller, the sound unit's CD-audio input, DMA channel 3, the disc image
// interface and the diagnostic rings.
#pragma once
#include "psx_hot_state.h"
#include <cstdint>

#include "psx_cycles.h"
#include "psx_event_ring.h"
#include "psx_frame_count.h"
#include "psx_irq.h"
#include "psx_iso.h"
#include "dma/dma.h"
#include "psx_netplay.h"
#include "psx_savestate_scope.h"
#include "psx_spu.h"
#include "spu/audio_trace.h"

extern "C" {
extern uint32_t g_debug_current_func_addr;
#ifndef PSX_HOT_BLOCK  /* psx_hot_state.h names them */
extern uint32_t g_debug_last_store_pc;
#endif

}

inline uint64_t cd_now() { return psx_cycle_count; }
