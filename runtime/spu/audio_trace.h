// Audio trace: frame counters at four taps along the audio path and an
// event ring, fed by the SPU, DMA, CD-ROM and the host pump.
#pragma once

#include <stdint.h>

extern "C" {

typedef struct AudioTraceEvent {
    uint64_t seq;
    uint64_t tap0_frames;
    uint32_t frame;
    uint16_t type;
    uint16_t zero;
    int32_t value;
    uint32_t extra;
} AudioTraceEvent;

typedef struct AudioTraceStats {
    uint64_t frames[4];
    uint64_t nonzero_frames[4];
    uint64_t loud_frames[4];
    int32_t peak[4];
    uint64_t pump_calls;
    uint64_t pump_skips;
    uint64_t underruns;
    uint32_t queue_hiwater;
    uint32_t queue_lowater;
    uint64_t mute_events;
    uint64_t unmute_events;
    uint64_t events;
} AudioTraceStats;

void audio_trace_init(void);
void audio_trace_set_tap_rate(uint32_t tap, int32_t rate);
int32_t audio_trace_tap_rate(uint32_t tap);
void audio_trace_note_frame(int32_t frame);
uint32_t audio_trace_noted_frame(void);
void audio_trace_pcm(uint32_t tap, const int16_t* frames, int32_t count);
void audio_trace_event(uint16_t type, int32_t value, uint32_t extra);
/* Starts the event ring (the debug server does when it starts); until then
 * events move only the counters. */
void audio_trace_record_events(void);
void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(uint32_t tap);
uint64_t audio_trace_events_total(void);
uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t n);
}
