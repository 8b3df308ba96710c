// The one host audio stream: a thin layer over SDL so that a later move to
// another SDL version touches only this file and its source.
#pragma once

#include <cstdint>

typedef void (*AudioProducerFn)(void* userdata, uint8_t* buffer, int32_t bytes);

struct AudioOpenSpec {
    int32_t sample_rate;
    uint32_t sample_format;  // SDL audio format code; 0x8010 = signed 16-bit little-endian
    uint8_t channels;
    uint16_t buffer_frames;
    int32_t pull;  // 1 when a producer callback is given
    AudioProducerFn producer;
    void* userdata;
};

// Starts SDL's audio subsystem; 0 ok, -1 failure.
int32_t psx_sdl_audio_init(void);
uint32_t psx_sdl_audio_open(const AudioOpenSpec* want, AudioOpenSpec* got);
int32_t psx_sdl_audio_resume(uint32_t device);
void psx_sdl_audio_set_paused(uint32_t device, int32_t paused);
void psx_sdl_audio_close(void);
void psx_sdl_audio_clear(void);
uint32_t psx_sdl_audio_queued_size(void);
int32_t psx_sdl_audio_queue(uint32_t device, const void* bytes, uint32_t length);
