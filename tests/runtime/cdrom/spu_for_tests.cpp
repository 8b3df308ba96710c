// Until the sound unit lands: its CD-audio input for these tests.
#include <cstdint>

extern "C" void spu_cd_audio_push(const int16_t*, int32_t) {}
extern "C" void spu_cd_audio_reset(void) {}
extern "C" void audio_trace_event(int, uint32_t, uint32_t) {}
