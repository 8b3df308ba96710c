#include "host/load_accel.h"

#include <algorithm>
#include <mutex>

#include "audio/host_audio.h"
#include "exec/bios_hle.h"
#include "exec/fntrace.h"
#include "host/frame_diag.h"
#include "host/frame_state.h"
#include "host/video_config.h"
#include "psx_bus.h"
#include "psx_cdrom.h"
#include "psx_mdec.h"
#include "psx_spu.h"
#include "sio/sio_pad.h"
#include "spu/audio_trace.h"

int g_turbo_loads_enabled = 0, g_turbo_load_release_frames = 0;
double g_turbo_load_wall_multiplier = 1.0;
int g_turbo_audio_sink_active = 0;
uint64_t g_turbo_loads_frames = 0;
int s_turbo_present_skip = 0, s_fmv_skip_present_skip = 0;

extern "C" int host_volume_get(void);
extern "C" int psx_selfcheck_resim_active(void);

namespace {

constexpr int kBlock = 1764;  // 40 ms at 44,100 Hz
TurboLoadState s_turbo;
FmvSkipState s_fmv;
bool s_muted = false, s_sink_was_active = false;
int s_hangover = 0;

bool blocked() { return psx_netplay_active() || (psx_selfcheck_resim_active()); }

}  // namespace

bool turbo_load_step(TurboLoadState* st, bool enabled, bool loading, int release_frames, int* run) {
    bool turbo = false;
    if (!enabled) {
        st->load_run = st->release_run = 0;
        if (run) *run = 0;
        return false;
    }
    if (loading && st->load_run > 0xFFFFF) {
        turbo = true;
        st->release_run = release_frames;
    } else if (loading) {
        const int before = st->load_run++;
        if (before > 2 || st->release_run > 0) {
            st->release_run = release_frames;
            turbo = true;
        }
    } else {
        st->load_run = 0;
        if (st->release_run > 0) {
            --st->release_run;
            turbo = true;
        }
    }
    if (run) *run = std::min(st->load_run, 0xFFFF);
    return turbo;
}

FmvSkipAction fmv_skip_step(FmvSkipState* st, uint32_t mdec_count, bool xa, bool no_xa, int no_xa_hold) {
    const bool progressed = mdec_count != st->last_mdec;
    st->last_mdec = mdec_count;
    if (progressed && (xa || no_xa))
        st->hold = (xa || !no_xa) ? 4 : no_xa_hold;
    else if (st->hold > 0)
        --st->hold;
    return st->hold >= 1 && (xa || no_xa) ? FmvSkipAction::Skip : FmvSkipAction::None;
}

LoadAccelResult loading_and_fmv_step(uint64_t frame) {
    const bool block = blocked();
    if (!block) cdrom_savestate_boost_vblank();
    const bool loading =
        fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
    int run = 0;
    const bool turbo_load = turbo_load_step(&s_turbo, g_turbo_loads_enabled && !block, loading,
                                            g_turbo_load_release_frames, &run);
    const bool turbo = psx_bios_hle_boot_turbo_active() || turbo_load;
    load_transition_note(frame, cdrom_data_read_active() != 0, loading, turbo, run);

    LoadAccelResult r{turbo, turbo, true};
    if (!g_auto_skip_fmv || block) return r;
    const bool xa = cdrom_xa_stream_active() != 0;
    if (fmv_skip_step(&s_fmv, mdec_get_decode_count(), xa, g_fmv_skip_no_xa != 0, g_fmv_skip_no_xa_hold) ==
        FmvSkipAction::Skip) {
        if (g_fmv_skip_total_table) {
            const uint32_t movie = psx_read_byte(uint32_t(g_fmv_skip_movie_id));
            psx_host_write_half(uint32_t(g_fmv_skip_total_table) + 2 * movie, uint16_t(g_fmv_skip_end_total));
        } else {
            sio_set_pad_state_slot(0, 0xFFF7);
        }
        r.fast = true;
        r.audio_live = false;
    }
    return r;
}

void sdl_audio_update(uint64_t frame, bool turbo, bool audio_live) {
    if (blocked()) return;
    audio_trace_note_frame(int32_t(frame));
    if (audio_live) {
        if (s_muted) {
            if (s_hangover > 0) {
                --s_hangover;
                return;
            }
            s_muted = false;
            sdl_audio_fadein_left = kBlock;
            audio_trace_event(6, kBlock, 0);
            g_audio_unmute_resync = 1;
        }
        const bool discard = g_turbo_audio_sink_enabled && turbo;
        if (discard) {
            if (!g_turbo_audio_sink_active) audio_trace_event(5, 0, 2);
            g_turbo_audio_sink_active = 1;
            s_sink_was_active = true;
            s_audio_gate = 2;
        } else {
            g_turbo_audio_sink_active = 0;
            if (s_sink_was_active) {
                s_sink_was_active = false;
                sdl_audio_fadein_left = kBlock;
                audio_trace_event(6, kBlock, 2);
                g_audio_unmute_resync = 1;
            }
            s_audio_gate = 0;
        }
        sdl_audio_pump(discard);
        return;
    }
    if (!s_muted) {
        // Fade out what is already mixed instead of cutting it off.
        const int v = host_volume_get();
        const int pending = sdl_audio_fadein_left;
        sdl_audio_fadein_left = 0;
        static int16_t block[kBlock * 2];
        spu_catch_up();
        const uint32_t n = spu_output_pop(reinterpret_cast<uint32_t*>(block), kBlock);
        const double g0 = (1.0 - double(pending) / kBlock) * v / 100.0;
        for (uint32_t i = 0; i < n; ++i) {
            const double g = g0 - i * g0 / n;
            block[i * 2] = int16_t(block[i * 2] * g);
            block[i * 2 + 1] = int16_t(block[i * 2 + 1] * g);
        }
        audio_trace_event(5, int32_t(n), 0);
        host_audio_push_block(block, n);
        s_muted = true;
    }
    s_audio_gate = 1;
    s_hangover = 8;
}

void load_accel_reset() {
    s_turbo_present_skip = s_fmv_skip_present_skip = 0;
    s_fmv = FmvSkipState{mdec_get_decode_count(), 0};
    sdl_audio_fadein_left = 0;
}
