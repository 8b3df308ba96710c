// The audio trace (audio_trace.cpp): nothing recorded.
#include "spu/audio_trace.h"
#include "sink_record.h"

void audio_trace_event(uint16_t, int32_t, uint32_t) {}
