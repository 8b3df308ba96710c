/*
 * Owns one SDL output device in either of two modes, fixed when it is opened. With a producer,
 * SDL's thread calls feed, which pulls from it; without one, callers push bytes through the queue
 * functions, and s_producer being null is what marks that mode. The device opens paused, so
 * psx_sdl_audio_resume must follow a successful open.
 */
#include "audio/sdl_audio.h"

#include <SDL.h>

namespace {

SDL_AudioDeviceID s_device;
AudioProducerFn s_producer;
void* s_userdata;

// SDL's audio thread asks for bytes; the producer fills them at most 16 KiB at a time.
void feed(void*, Uint8* stream, int len) {
    while (len > 0) {
        AudioProducerFn fn = s_producer;
        if (!fn) {
            SDL_memset(stream, 0, (size_t)len);
            return;
        }
        int n = len < 0x4000 ? len : 0x4000;
        fn(s_userdata, stream, n);
        stream += n;
        len -= n;
    }
}

}  // namespace

int32_t psx_sdl_audio_init(void) { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 ? 0 : -1; }

uint32_t psx_sdl_audio_open(const AudioOpenSpec* want, AudioOpenSpec* got) {
    // A second open is refused until psx_sdl_audio_close has run.
    if (!want || s_device) return 0;
    if (got) *got = AudioOpenSpec{};
    SDL_AudioSpec spec{};
    spec.freq = want->sample_rate;
    spec.format = (SDL_AudioFormat)want->sample_format;
    spec.channels = want->channels;
    spec.samples = want->buffer_frames;
    // The producer is stored before the device exists because feed reads it from another thread.
    // Leaving the callback null selects SDL's queue mode.
    if (want->pull && want->producer) {
        s_producer = want->producer;
        s_userdata = want->userdata;
        spec.callback = feed;
    }
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to the device's own format for us.
    s_device = SDL_OpenAudioDevice(nullptr, 0, &spec, &have, 0);
    if (!s_device) {
        s_producer = nullptr;
        s_userdata = nullptr;
        return 0;
    }
    if (got) {
        got->sample_rate = want->sample_rate;
        got->sample_format = want->sample_format;
        got->channels = want->channels;
        got->buffer_frames = want->buffer_frames;
    }
    return s_device;
}

int32_t psx_sdl_audio_resume(uint32_t device) {
    if (!s_device || device != s_device) return -1;
    SDL_PauseAudioDevice(s_device, 0);
    return 0;
}

void psx_sdl_audio_set_paused(uint32_t device, int32_t paused) {
    if (s_device && device == s_device) SDL_PauseAudioDevice(s_device, paused ? 1 : 0);
}

void psx_sdl_audio_close(void) {
    // Closing comes first: SDL stops the callback before returning, so the producer is not cleared
    // under a running pull.
    if (s_device) SDL_CloseAudioDevice(s_device);
    s_device = 0;
    s_producer = nullptr;
    s_userdata = nullptr;
}

void psx_sdl_audio_clear(void) {
    if (s_device && !s_producer) SDL_ClearQueuedAudio(s_device);
}

uint32_t psx_sdl_audio_queued_size(void) { return s_device && !s_producer ? SDL_GetQueuedAudioSize(s_device) : 0; }

int32_t psx_sdl_audio_queue(uint32_t device, const void* bytes, uint32_t length) {
    // SDL rejects queueing on a callback device, so pull mode fails here.
    if (!s_device || device != s_device || s_producer) return -1;
    return SDL_QueueAudio(s_device, bytes, length) == 0 ? 0 : -1;
}
