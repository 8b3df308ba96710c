/*
 * Carries SPU output to the audio device over one of two routes: a ring, s_drc, that the device
 * callback pulls from, or in legacy mode the device's own queue. The pump pops frames, applies
 * fade-in and volume, then stages them for the ring or queues them. The callback runs beside the
 * pump, so s_ring_lock guards pushes and pulls, and s_drc_ready tells both sides whether the ring
 * may be used. Startup must open the device before sound is delivered; shutdown undoes it.
 */
#include "audio/host_audio.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "audio/sdl_audio.h"
#include "psx_irq.h"
#include "psx_spu.h"
#include "spu/audio_trace.h"

// Services of the frame loop, netplay and self-check.
extern "C" int host_volume_get(void);
extern "C" int psx_netplay_is_resimulating(void);
extern "C" int psx_selfcheck_resim_active(void);

uint32_t sdl_audio_device;
RabBuffer s_drc;
std::atomic<int32_t> s_drc_ready;
// 1 suppresses output and skips the mid-frame pump; 2 makes that pump drain, so frames are popped
// and counted but not played.
int32_t s_audio_gate;
int32_t sdl_audio_fadein_left;
uint8_t g_audio_cycle_resync;
int32_t g_audio_unmute_resync;
int32_t g_audio_host_rate = 44100;
uint64_t g_turbo_audio_sink_frames;
uint64_t g_legacy_underruns;
uint32_t s_staged_count;
std::mutex s_ring_lock;

namespace {

constexpr uint32_t kPumpFrames = 2048;
// 40 ms at 44100 Hz.
constexpr int32_t kFadeFrames = 1764;
// In bytes: 8820 frames of 4 bytes, or 200 ms at 44100 Hz.
constexpr uint32_t kLegacyQueueLimit = 35280;

int16_t sdl_audio_buf[kPumpFrames * 2];
// Frames the pump could not hand over because the device was pulling at that
// moment: the emulation thread never waits for the audio thread.
constexpr uint32_t kStagedFrames = 8192;
int16_t s_staged[kStagedFrames * 2];
uint8_t had_audio;
uint64_t s_prev_underruns;
// -1 until the environment has been read; the answer is then kept, so both routes are never mixed
// in one run.
int s_legacy = -1;

}  // namespace

// Looks at the first character alone: unset, empty and "0" are off, but so is "01", and "no" is
// on.
bool audio_legacy_switch(const char* v) { return v && v[0] && v[0] != '0'; }

bool audio_legacy_mode(void) {
    if (s_legacy < 0) s_legacy = audio_legacy_switch(std::getenv("KESTRUNE_AUDIO_LEGACY")) ? 1 : 0;
    return s_legacy == 1;
}

extern "C" int spu_output_suppressed(void) {
    if (psx_netplay_is_resimulating()) return 1;
    if (psx_selfcheck_resim_active()) return 1;
    return s_audio_gate == 1;
}

void sdl_drc_callback(void*, uint8_t* buffer, int32_t bytes) {
    // The acquire load pairs with the release store in startup, so a callback that sees 1 also
    // sees the finished ring setup.
    if (!s_drc_ready.load(std::memory_order_acquire)) {
        std::memset(buffer, 0, (size_t)bytes);
        return;
    }
    int32_t frames = bytes / 4;
    // A request that is not whole frames gets silence in its tail, never stale bytes.
    if (bytes > frames * 4) std::memset(buffer + frames * 4, 0, (size_t)(bytes - frames * 4));
    {
        std::lock_guard<std::mutex> hold(s_ring_lock);
        rab_pull(&s_drc, reinterpret_cast<int16_t*>(buffer), frames);
    }
    audio_trace_pcm(2, reinterpret_cast<const int16_t*>(buffer), frames);
}

void sdl_audio_pump(bool drain) {
    const bool legacy = audio_legacy_mode();
    const bool ring_ready = s_drc_ready.load(std::memory_order_acquire) != 0;
    bool deliver = sdl_audio_device != 0 && (legacy || ring_ready);
    uint32_t level = 0;
    if (!drain && sdl_audio_device) {
        if (legacy) {
            uint32_t bytes = psx_sdl_audio_queued_size();
            level = bytes;
            // An empty queue counts as an underrun only once a block has been queued, so the
            // silence before the first one is not reported.
            if (bytes == 0 && had_audio) {
                g_legacy_underruns++;
                audio_trace_event(4, 0, 0);
            }
            if (bytes > kLegacyQueueLimit) {
                audio_trace_event(3, (int32_t)bytes, 0);
                // The frames are still popped below but not queued, which lets the device play the
                // backlog down.
                deliver = false;
            }
        } else if (ring_ready) {
            // If the callback holds the lock, the old count stands in and no underrun is reported
            // this time; the next successful look picks up the difference.
            uint64_t under = s_prev_underruns;
            double fill = 0;
            if (s_ring_lock.try_lock()) {
                under = s_drc.underrun_frames;
                fill = s_drc.last_fill_ms;
                s_ring_lock.unlock();
            }
            if (g_audio_unmute_resync) {
                s_prev_underruns = under;
                g_audio_unmute_resync = 0;
            } else if (under > s_prev_underruns) {
                audio_trace_event(4, (int32_t)(under - s_prev_underruns), 1);
                s_prev_underruns = under;
            }
            level = (uint32_t)fill;
        }
    }

    spu_catch_up();
    // A one-shot request: pending output is thrown away and this pump ends. On the ring route the
    // next pump takes the current underrun count as its new baseline, so the gap is not traced as
    // an underrun.
    if (g_audio_cycle_resync) {
        spu_output_flush();
        g_audio_cycle_resync = 0;
        if (legacy && sdl_audio_device)
            psx_sdl_audio_clear();
        else
            g_audio_unmute_resync = 1;
        return;
    }

    uint32_t n = (uint32_t)spu_output_available();
    if (n == 0) return;
    // sdl_audio_buf holds 2048 frames, so the surplus goes before the pop: with 3000 waiting, 952
    // are dropped and 2048 popped.
    if (n > kPumpFrames) {
        uint32_t excess = n - kPumpFrames;
        spu_output_drop(excess);
        if (drain) g_turbo_audio_sink_frames += excess;
        n = kPumpFrames;
    }
    audio_trace_event(2, (int32_t)n, level);
    spu_output_pop(reinterpret_cast<uint32_t*>(sdl_audio_buf), n);

    // Leaves before the fade, so drained frames do not use up the fade-in.
    if (drain) {
        g_turbo_audio_sink_frames += n;
        audio_trace_event(10, (int32_t)n, 0);
        return;
    }
    if (!deliver) return;

    if (sdl_audio_fadein_left > 0) {
        int32_t d = sdl_audio_fadein_left;
        int32_t m = std::min<int32_t>(d, (int32_t)n);
        // The gain resumes where the last block stopped. With 1764 left it starts at 0, with 882
        // left at 0.5; in a 2048-frame block the last 284 frames are untouched.
        double g = 1.0 - (double)d / kFadeFrames;
        for (int32_t i = 0; i < m; ++i) {
            sdl_audio_buf[i * 2] = (int16_t)(sdl_audio_buf[i * 2] * g);
            sdl_audio_buf[i * 2 + 1] = (int16_t)(sdl_audio_buf[i * 2 + 1] * g);
            g += 1.0 / kFadeFrames;
        }
        sdl_audio_fadein_left = d - m;
    }
    int vol = host_volume_get();
    if (vol < 100) {
        for (uint32_t i = 0; i < n * 2; ++i) sdl_audio_buf[i] = (int16_t)(sdl_audio_buf[i] * vol / 100);
    }

    if (!legacy) {
        // Stage first (oldest staged frames give way when the device has been
        // busy for a long time), then hand everything over if the ring is free.
        if (s_staged_count + n > kStagedFrames) {
            // With 7000 staged and 2048 new, 856 go and the buffer ends exactly full. As n is at
            // most 2048, drop never exceeds s_staged_count.
            uint32_t drop = s_staged_count + n - kStagedFrames;
            std::memmove(s_staged, s_staged + drop * 2, (size_t)(s_staged_count - drop) * 4);
            s_staged_count -= drop;
        }
        std::memcpy(s_staged + s_staged_count * 2, sdl_audio_buf, (size_t)n * 4);
        s_staged_count += n;
        // When the lock is taken the frames stay staged, and a later pump pushes them first, in
        // order.
        if (s_ring_lock.try_lock()) {
            for (uint32_t i = 0; i < s_staged_count; ++i) rab_push_frame(&s_drc, &s_staged[i * 2]);
            s_drc.frames_pushed += s_staged_count;
            s_staged_count = 0;
            s_ring_lock.unlock();
        }
    } else {
        audio_trace_pcm(2, sdl_audio_buf, (int32_t)n);
        if (psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, n * 4) == 0) had_audio = 1;
    }
}

void sdl_audio_pump_midframe(void) {
    if (s_audio_gate == 1) return;
    sdl_audio_pump(s_audio_gate == 2);
}

int32_t psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows, double* correction,
                            int32_t* legacy, int32_t* host_rate) {
    const bool leg = audio_legacy_mode();
    if (legacy) *legacy = leg;
    if (host_rate) *host_rate = g_audio_host_rate;
    if (!leg && s_drc_ready.load(std::memory_order_acquire) && sdl_audio_device) {
        if (fill_ms) *fill_ms = s_drc.last_fill_ms;
        if (target_ms) *target_ms = s_drc.cfg.target_ms;
        if (underruns) *underruns = s_drc.underrun_frames;
        if (overflows) *overflows = s_drc.overflow_frames;
        if (correction) *correction = s_drc.last_correction;
        return 1;
    }
    // 176400 is bytes per second at 44100 Hz with 4-byte frames, so 35280 queued bytes read as 200
    // ms. A ring that is not ready lands here too.
    if (fill_ms) *fill_ms = psx_sdl_audio_queued_size() / 176400.0 * 1000.0;
    if (target_ms) *target_ms = 0;
    if (underruns) *underruns = g_legacy_underruns;
    if (overflows) *overflows = 0;
    if (correction) *correction = 0;
    return sdl_audio_device != 0;
}

void host_audio_startup(double buffer_ms) {
    audio_trace_init();
    const bool legacy = audio_legacy_mode();
    if (psx_sdl_audio_init() == 0) {
        // Legacy mode passes no callback, since its sound is queued instead.
        AudioOpenSpec want{44100, 0x8010, 2, 1024, legacy ? 0 : 1, legacy ? nullptr : sdl_drc_callback, nullptr};
        AudioOpenSpec got{};
        sdl_audio_device = psx_sdl_audio_open(&want, &got);
        if (sdl_audio_device) {
            if (!legacy) {
                RabConfig cfg;
                rab_config_defaults(&cfg);
                cfg.input_rate = 44100;
                // The ring is fed at 44100 Hz but emptied at the rate the device granted, which
                // may differ.
                cfg.output_rate = got.sample_rate;
                cfg.target_ms = buffer_ms > 0 ? buffer_ms : 180.0;
                // If setup fails the flag stays 0: the callback plays silence and the pump
                // discards what it pops.
                if (rab_init(&s_drc, &cfg) == 0) s_drc_ready.store(1, std::memory_order_release);
            }
            g_audio_host_rate = got.sample_rate;
            audio_trace_set_tap_rate(2, got.sample_rate);
            psx_sdl_audio_resume(sdl_audio_device);
        }
    }
    // Installed even when no device opened, so the pump still empties the SPU output.
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    spu_set_output_gate(spu_output_suppressed);
    if (s_audio_gate != 1) sdl_audio_pump(s_audio_gate == 2);
}

// Bypasses the staging buffer, fade and volume, and waits for the ring lock. Frames the pump still
// has staged are pushed after this block.
void host_audio_push_block(const int16_t* frames, uint32_t n) {
    if (!sdl_audio_device || n == 0) return;
    if (audio_legacy_mode()) {
        audio_trace_pcm(2, frames, (int32_t)n);
        psx_sdl_audio_queue(sdl_audio_device, frames, n * 4);
    } else if (s_drc_ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(s_ring_lock);
        rab_push(&s_drc, frames, (int32_t)n);
    }
}

void host_audio_shutdown(void) {
    // Otherwise frames left from this session would be pushed into the next ring.
    s_staged_count = 0;
    psx_sdl_audio_clear();
    // The device closes before rab_free because its callback reads s_drc.
    psx_sdl_audio_close();
    sdl_audio_device = 0;
    s_drc_ready.store(0, std::memory_order_release);
    rab_free(&s_drc);
}
