// What the drive uses of its neighbours: the guest clock, the interrupt
// controller, the sound unit's CD-audio input, DMA channel 3, the disc image
// interface and the diagnostic rings.
#pragma once
#include <cstdint>

#include "psx_cycles.h"
#include "psx_event_ring.h"
#include "psx_frame_count.h"
#include "psx_irq.h"
#include "psx_netplay.h"
#include "psx_savestate_scope.h"

extern "C" {
extern uint32_t g_debug_current_func_addr;
extern uint32_t g_debug_last_store_pc;

int dma_cdrom_transfer_active(void);
void spu_cd_audio_push(const int16_t* frames, int32_t count);
void spu_cd_audio_reset(void);
void audio_trace_event(int type, uint32_t value, uint32_t extra);

void* iso_open(const char* path);
void iso_close(void* handle);
int iso_read_sector(void* handle, int32_t lba, uint8_t* out, uint32_t length);
int iso_read_raw_sector(void* handle, int32_t lba, uint8_t* out, uint32_t length);
uint32_t iso_sector_count(void* handle);
int iso_track_count(void* handle);
int32_t iso_track_start_lba(void* handle, int track);
int iso_cdda_track_count(void* handle);
int32_t iso_cdda_track_start_lba(void* handle, int track);
int32_t iso_cdda_track_pregap_lba(void* handle, int track);
int iso_cdda_track_is_audio(void* handle, int track);
uint32_t iso_cdda_sector_count(void* handle);
int iso_read_cdda_sector(void* handle, int32_t lba, uint8_t* out, uint32_t length);
}

inline uint64_t cd_now() { return psx_cycle_count; }
