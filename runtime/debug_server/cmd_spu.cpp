// SPU and audio: registers and voices, SPU RAM, the SPU event ring, the
// audio trace and the host output. Errors of this group carry their text in
// "err".
#include <vector>

#include "audio/host_audio.h"
#include "debug_server/cmd_text.h"
#include "psx_spu.h"
#include "spu/audio_trace.h"

namespace {

using ull = unsigned long long;

void spu_error(int id, const char* text) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, text);
}

void cmd_spu_status(int id, const char*) {
    SpuDebugInfo d{};
    spu_debug_info(&d);
    SpuGlobalDebug g{};
    spu_get_global_state(&g);
    const uint32_t m24 = 0xFFFFFF, m20 = 0xFFFFF;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,"
        "\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,"
        "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
        "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,"
        "\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
        "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\","
        "\"sweep_main\":%u}",
        id, d.spucnt, d.active_mask & m24, d.main_vol_left, d.main_vol_right, d.cd_vol_left, d.cd_vol_right,
        d.key_on_count, ull(d.render_frames), ull(d.nonzero_frames), d.last_peak, d.peak, d.cd_frames_buffered,
        ull(d.cd_push_frames), ull(d.cd_overflow_frames), ull(d.cd_underflow_frames), g.pitch_mod & m24,
        g.noise_enable & m24, g.reverb_enable & m24, g.endx & m24, g.irq_flag, g.irq_addr & m20, g.reverb_master,
        g.reverb_base & m20, g.reverb_pos & m20, g.capture_pos & 0xFFF, g.noise, g.sweep_left_mask & m24,
        g.sweep_right_mask & m24, g.main_sweep_mask);
}

void cmd_spu_voices(int id, const char*) {
    SpuGlobalDebug g{};
    spu_get_global_state(&g);
    CmdText out;
    if (!out.alloc(16384)) return spu_error(id, "alloc");
    const uint32_t m24 = 0xFFFFFF;
    out.add("{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
            "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
            "\"active_mask\":\"0x%06X\",\"voices\":[",
            id, g.spucnt, g.main_vol_left, g.main_vol_right, g.kon_latch & m24, g.koff_latch & m24, g.pitch_mod & m24,
            g.noise_enable & m24, g.reverb_enable & m24, g.endx & m24, g.active_mask & m24);
    for (uint32_t v = 0; v < 24; ++v) {
        SpuVoiceDebug s{};
        spu_get_voice_state(v, &s);
        out.add("%s{\"v\":%u,\"active\":%u,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\","
                "\"start\":\"0x%05X\",\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
                "\"cur_addr\":\"0x%05X\",\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,"
                "\"phase\":\"0x%04X\",\"env\":\"0x%04X\",\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
                v ? "," : "", v, s.active, s.vol_left, s.vol_right, s.pitch, uint32_t(s.start_addr) * 8,
                uint32_t(s.repeat_reg) * 8, s.adsr1, s.adsr2, s.current_addr, s.repeat_addr, s.block_flags,
                int(s.position), s.pitch_counter, s.adsr_level, int(s.adsr_phase), s.cur_vol_left, s.cur_vol_right);
    }
    out.add("]}");
    out.send();
}

void cmd_spu_ram(int id, const char* line) {
    const int addr = json_get_int(line, "addr", 0);
    const int len = cmd_int_clamped(line, "len", 16, 1, 4096);
    uint8_t bytes[4096];
    const uint32_t got = addr < 0 ? 0 : spu_ram_peek(uint32_t(addr), bytes, uint32_t(len));
    CmdText hex;
    if (!hex.alloc(size_t(got) * 2 + 1)) return spu_error(id, "alloc");
    for (uint32_t i = 0; i < got; ++i) hex.add("%02X", bytes[i]);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"%s\"}", id, unsigned(addr),
                          got, hex.c_str());
}

const char* spu_kind(unsigned k) {
    static const char* const names[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    return k <= 5 ? names[k] : "?";
}

const char* audio_kind(unsigned k) {
    static const char* const names[] = {"?",   "REG",     "RENDER", "SKIP",    "UNDERRUN", "MUTE",
                                        "UNMUTE", "CD_PUSH", "DMA",    "XA_ZERO", "SINK_DROP"};
    return k <= 10 ? names[k] : "?";
}

void cmd_spu_events(int id, const char* line) {
    const int count = cmd_int_clamped(line, "count", 256, 1, 4096);
    std::vector<SpuEvent> ev;
    try {
        ev.resize(size_t(count));
    } catch (...) {
        return spu_error(id, "alloc");
    }
    const uint32_t n = spu_event_get(ev.data(), uint32_t(count));
    CmdText out;
    if (!out.alloc(size_t(n) * 256 + 256)) return spu_error(id, "alloc");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, ull(spu_event_total()), n);
    for (uint32_t i = 0; i < n; ++i) {
        const SpuEvent& e = ev[i];
        out.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
                "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
                i ? "," : "", ull(e.seq), e.frame, spu_kind(e.type), int(e.voice), e.pitch, e.address, e.adsr1, e.adsr2,
                e.vol_left, e.vol_right);
    }
    out.add("]}");
    out.send();
}

void cmd_spu_events_reset(int id, const char*) {
    spu_event_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void cmd_audio_events(int id, const char* line) {
    const int count = cmd_int_clamped(line, "count", 256, 1, 8192);
    std::vector<AudioTraceEvent> ev;
    try {
        ev.resize(size_t(count));
    } catch (...) {
        return spu_error(id, "alloc");
    }
    const uint32_t n = audio_trace_events_get(ev.data(), uint32_t(count));
    CmdText out;
    if (!out.alloc(size_t(n) * 192 + 256)) return spu_error(id, "alloc");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, ull(audio_trace_events_total()), n);
    for (uint32_t i = 0; i < n; ++i) {
        const AudioTraceEvent& e = ev[i];
        out.add("%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}", i ? "," : "",
                ull(e.seq), ull(e.tap0_frames), e.frame, audio_kind(e.type), uint32_t(e.value), e.extra);
    }
    out.add("]}");
    out.send();
}

void cmd_audio_stats(int id, const char*) {
    AudioTraceStats s{};
    audio_trace_get_stats(&s);
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
    int32_t legacy = 0, host_rate = 0;
    const int active = psx_audio_out_stats(&fill, &target, &underruns, &overflows, &correction, &legacy, &host_rate);
    static const char* const names[] = {"spu_out", "cd_in", "host"};
    char taps[1024];
    size_t len = 0;
    for (int t = 0; t < 3; ++t)
        len += size_t(std::snprintf(taps + len, sizeof taps - len,
                                    "%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,"
                                    "\"rate\":%u}",
                                    t ? "," : "", names[t], ull(s.frames[t]), ull(s.nonzero_frames[t]),
                                    ull(s.loud_frames[t]), s.peak[t], unsigned(audio_trace_tap_rate(uint32_t(t)))));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"taps\":[%s],\"pump_calls\":%llu,\"pump_skips\":%llu,"
                          "\"underruns\":%llu,\"queue_hiwater\":%u,\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,"
                          "\"events_total\":%llu,\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,"
                          "\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%llu,\"overflow_drops\":%llu,"
                          "\"correction\":%.5f},\"spu_out\":{\"queued\":%u,\"drops\":%llu}}",
                          id, taps, ull(s.pump_calls), ull(s.pump_skips), ull(s.underruns), s.queue_hiwater,
                          s.queue_lowater, ull(s.mute_events), ull(s.unmute_events), ull(s.events), active ? 1 : 0,
                          legacy ? "legacy-push" : "bridge-pull", host_rate, fill, target, ull(underruns),
                          ull(overflows), correction, unsigned(spu_output_available()),
                          ull(spu_output_overflow_drops()));
}

void cmd_audio_wav(int id, const char* line) {
    char path[512];
    if (!json_get_str(line, "path", path, sizeof path)) return spu_error(id, "missing path");
    // The audio trace keeps no PCM to write in this program.
    spu_error(id, "dump failed (bad tap/path or empty ring)");
}

}  // namespace

extern const DebugCommand kDebugCommandsSpu[] = {
    {"spu_status", cmd_spu_status},
    {"spu_voices", cmd_spu_voices},
    {"spu_ram", cmd_spu_ram},
    {"spu_events", cmd_spu_events},
    {"spu_events_reset", cmd_spu_events_reset},
    {"audio_stats", cmd_audio_stats},
    {"audio_wav", cmd_audio_wav},
    {"audio_events", cmd_audio_events},
    {nullptr, nullptr},
};
