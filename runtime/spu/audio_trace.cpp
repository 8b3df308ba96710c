/*
 * Keeps running statistics on stereo 16-bit audio at four taps and a log of typed events. PCM
 * blocks passed to audio_trace_pcm add to their tap's frame, nonzero, loud and peak figures.
 * Events move pump, underrun and mute counters and, once recording is switched on, also enter a
 * ring stamped with the last noted frame and tap 0's frame total, which ties them to a place in
 * the audio. Readers take a snapshot of the counters or copy out the newest events.
 */
#include "spu/audio_trace.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kRing = 524288;

// Tap 2 is written on the host's audio thread: each tap has one writer and
// relaxed atomics let the other threads read it.
struct Tap {
    std::atomic<uint64_t> frames, nonzero, loud;
    std::atomic<int32_t> peak;
};
constexpr auto kRelaxed = std::memory_order_relaxed;

int32_t s_tap_rate[4] = {44100, 44100, 44100, 44100};
// -1 means no type 2 event has come yet; the statistics then report 0.
int64_t s_queue_lowater = -1;
Tap s_taps[4];
// The event ring's only reader is the debug server: until it starts the
// ring, events only move the counters, so a player's run never allocates or
// pages in its 16 MiB.
std::atomic<bool> s_recording{false};
AudioTraceEvent* s_events;  // allocated on the first event kept
// Counts events stored, not events received, and doubles as the next sequence number; the slot is
// this value modulo kRing.
uint64_t s_event_head;
uint32_t s_noted_frame;
uint64_t s_pump_calls, s_pump_skips, s_underruns, s_queue_hiwater, s_mute_events, s_unmute_events;

}  // namespace

// Tap rates, the recording switch and the ring's memory survive a reset. Old ring entries need no
// clearing, since a head of 0 puts them out of a reader's reach.
void audio_trace_init(void) {
    for (Tap& t : s_taps) {
        t.frames.store(0, kRelaxed);
        t.nonzero.store(0, kRelaxed);
        t.loud.store(0, kRelaxed);
        t.peak.store(0, kRelaxed);
    }
    s_event_head = 0;
    s_noted_frame = 0;
    s_pump_calls = s_pump_skips = s_underruns = s_queue_hiwater = s_mute_events = s_unmute_events = 0;
    s_queue_lowater = -1;
}

void audio_trace_set_tap_rate(uint32_t tap, int32_t rate) {
    if (tap < 4 && rate != 0) s_tap_rate[tap] = rate;
}

int32_t audio_trace_tap_rate(uint32_t tap) { return tap < 4 ? s_tap_rate[tap] : 44100; }
void audio_trace_note_frame(int32_t frame) { s_noted_frame = (uint32_t)frame; }
uint32_t audio_trace_noted_frame(void) { return s_noted_frame; }

void audio_trace_pcm(uint32_t tap, const int16_t* frames, int32_t count) {
    if (!frames || tap > 3 || count <= 0) return;
    Tap& t = s_taps[tap];
    uint64_t nonzero = 0, loud = 0;
    int32_t peak = t.peak.load(kRelaxed);
    for (int32_t i = 0; i < count; ++i) {
        // Widening before abs matters: -32768 becomes 32768, which 16 bits signed cannot hold, so
        // a peak can read 32768.
        int32_t l = std::abs((int32_t)frames[i * 2]), r = std::abs((int32_t)frames[i * 2 + 1]);
        int32_t m = (l > r ? l : r) & 0xFFFF;
        nonzero += m > 0;
        loud += m > 256;
        if (m > peak) peak = m;
    }
    // A separate load and store loses no update because each tap has a single writer.
    t.nonzero.store(t.nonzero.load(kRelaxed) + nonzero, kRelaxed);
    t.loud.store(t.loud.load(kRelaxed) + loud, kRelaxed);
    t.peak.store(peak, kRelaxed);
    t.frames.store(t.frames.load(kRelaxed) + (uint64_t)count, kRelaxed);
}

void audio_trace_event(uint16_t type, int32_t value, uint32_t extra) {
    // If the allocation fails, the pointer stays null: the event is not stored, the counters below
    // still move, and the next event tries again.
    if (s_recording.load(kRelaxed) && !s_events) s_events = static_cast<AudioTraceEvent*>(std::calloc(kRing, sizeof(AudioTraceEvent)));
    if (s_events) {
        AudioTraceEvent& e = s_events[s_event_head % kRing];
        e.seq = s_event_head;
        e.tap0_frames = s_taps[0].frames.load(kRelaxed);
        e.frame = s_noted_frame;
        e.type = type;
        e.zero = 0;
        e.value = value;
        e.extra = extra;
        s_event_head++;
    }
    switch (type) {
        case 2:
            s_pump_calls++;
            if (extra > s_queue_hiwater) s_queue_hiwater = extra;
            if (s_queue_lowater < 0 || extra < (uint64_t)s_queue_lowater) s_queue_lowater = extra;
            break;
        case 3: s_pump_skips++; break;
        case 4: s_underruns++; break;
        case 5: s_mute_events++; break;
        case 6: s_unmute_events++; break;
        default: break;
    }
}

void audio_trace_record_events(void) { s_recording.store(true); }

void audio_trace_get_stats(AudioTraceStats* out) {
    if (!out) return;
    *out = AudioTraceStats{};
    for (int i = 0; i < 4; ++i) {
        out->frames[i] = s_taps[i].frames.load(kRelaxed);
        out->nonzero_frames[i] = s_taps[i].nonzero.load(kRelaxed);
        out->loud_frames[i] = s_taps[i].loud.load(kRelaxed);
        out->peak[i] = s_taps[i].peak.load(kRelaxed);
    }
    out->pump_calls = s_pump_calls;
    out->pump_skips = s_pump_skips;
    out->underruns = s_underruns;
    out->queue_hiwater = (uint32_t)s_queue_hiwater;
    out->queue_lowater = s_queue_lowater < 0 ? 0 : (uint32_t)s_queue_lowater;
    out->mute_events = s_mute_events;
    out->unmute_events = s_unmute_events;
    out->events = s_event_head;
}

uint64_t audio_trace_tap_total(uint32_t tap) { return tap < 4 ? s_taps[tap].frames.load(kRelaxed) : 0; }
uint64_t audio_trace_events_total(void) { return s_event_head; }

uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t n) {
    if (!out || n == 0 || !s_events) return 0;
    uint64_t avail = s_event_head < kRing ? s_event_head : kRing;
    uint32_t count = (uint32_t)(n < avail ? n : avail);
    // Copies the newest count events, oldest first. With a head of 524290 and n = 3, the slots
    // read are 524287, 0 and 1.
    for (uint32_t i = 0; i < count; ++i) out[i] = s_events[(s_event_head - count + i) % kRing];
    return count;
}
