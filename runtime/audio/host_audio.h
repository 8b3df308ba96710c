// Host audio output: the pump that moves the SPU's mixed frames to the host
// device, the output gate the SPU consults, and start-up and shut-down.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "audio/rab_buffer.h"

extern uint32_t sdl_audio_device;
extern RabBuffer s_drc;
extern std::atomic<int32_t> s_drc_ready;
extern int32_t s_audio_gate;  // 0 play, 1 muted, 2 drain
extern int32_t sdl_audio_fadein_left;
extern uint8_t g_audio_cycle_resync;
extern int32_t g_audio_unmute_resync;
extern int32_t g_audio_host_rate;
extern uint64_t g_turbo_audio_sink_frames;
extern uint64_t g_legacy_underruns;
// Frames the pump holds back while the device pulls (the pump never waits).
extern uint32_t s_staged_count;
// The guard the device's pull holds; the pump only ever tries it.
extern std::mutex s_ring_lock;

// KESTRUNE_AUDIO_LEGACY: legacy push mode when set, not empty and not starting with 0.
bool audio_legacy_switch(const char* value);
bool audio_legacy_mode(void);
void sdl_audio_pump(bool drain);
void sdl_audio_pump_midframe(void);
extern "C" int spu_output_suppressed(void);
void sdl_drc_callback(void* userdata, uint8_t* buffer, int32_t bytes);
int32_t psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows, double* correction,
                            int32_t* legacy, int32_t* host_rate);

// Start-up binding: trace, SDL audio, device, ring, gate and mid-frame pump.
// buffer_ms is the game configuration's audio buffer length (180 without one).
void host_audio_startup(double buffer_ms);
void host_audio_shutdown(void);
// Hands a block of stereo frames to the device as the pump does (a fade-out
// written by the frame loop): queued in legacy mode, else into the ring.
void host_audio_push_block(const int16_t* frames, uint32_t n);
