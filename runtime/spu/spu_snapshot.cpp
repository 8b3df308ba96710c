// SPU snapshot section, part digests, debug views and the SPU event ring.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "psx_checksum.h"
#include "spu/audio_trace.h"
#include "spu/spu_internal.h"

namespace {

// Slot numbers are taken modulo this size, so the newest 1048576 events stay and older ones are
// overwritten.
constexpr uint32_t kEventRing = 1u << 20;
// Bytes write_voice emits for one voice: 20 for five words, 56 for 28 samples, 6 for three history
// samples, 20 from position to envelope phase and 12 for two sweeps, 114 in all. Adding a field to
// the record means changing this number too.
constexpr uint32_t kVoiceRecord = 114;
// A private voice carries its own eight registers (16 bytes) and a mode byte in front of the
// common voice record.
constexpr uint32_t kPrivateRecord = 16 + 1 + kVoiceRecord;
// 512 bytes of registers, 24 x 114 = 2736 of voices and 64 of global state. The closing clock
// phase word is not counted here.
constexpr uint32_t kBaseBytes = 3312;
constexpr uint32_t kPrivateBytes = kBaseBytes + 24 * kPrivateRecord;

SpuEvent* s_events;  // allocated on first use: 32 MiB nobody pays for unless recorded
// Next slot to write; it wraps with the ring, while s_event_seq keeps counting and so tells
// whether the ring has filled.
uint32_t s_event_idx;
uint64_t s_event_seq;

// Appends values back to back in host byte order. memcpy is needed because single-byte fields
// leave later ones unaligned. There is no bounds check, so the destination must hold
// spu_snapshot_bytes().
struct Writer {
    uint8_t* p;
    template <typename T>
    void put(T v) {
        std::memcpy(p, &v, sizeof v);
        p += sizeof v;
    }
};

// Counterpart of Writer with an end bound. A read past the end yields zero and clears ok, which
// stays cleared, so callers may read several fields and test once.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;
    template <typename T>
    T get() {
        T v{};
        if (p + sizeof v > end) {
            ok = false;
            return v;
        }
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return v;
    }
};

// The order and width of these puts are the record format; read_voice must mirror them exactly. v
// runs to 47, where 24 and up are the private voices.
void write_voice(Writer& w, uint32_t v) {
    const SpuVoice& vc = g_spu.voices[v];
    w.put<uint32_t>((uint32_t)vc.active);
    w.put(vc.cur_addr);
    w.put(vc.rep_addr);
    w.put(vc.bank);
    w.put(vc.next_bank);
    for (int i = 0; i < 28; ++i) w.put(vc.decoded()[i]);
    for (int i = 0; i < 3; ++i) w.put(vc.hist()[i]);
    w.put(vc.pos);
    w.put(vc.pitch_ctr);
    w.put(vc.old1);
    w.put(vc.old2);
    w.put(vc.flags);
    w.put(vc.adsr_level);
    w.put(vc.adsr_ctr);
    w.put(vc.adsr_phase);
    for (int s = 0; s < 2; ++s) {
        w.put(g_spu.sweep_voice[v][s].level);
        w.put(g_spu.sweep_voice[v][s].counter);
    }
}

// A refusal says which field and its value (why may be null).
bool refuse(char* why, size_t why_size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Returns false so a caller can report and fail in one return statement; in read_snapshot that
// becomes 0.
bool refuse(char* why, size_t why_size, const char* fmt, ...) {
    if (why && why_size) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(why, why_size, fmt, ap);
        va_end(ap);
    }
    return false;
}

// Reads straight into the live voice, checking the fields that later serve as an index before they
// are used.
bool read_voice(Reader& r, uint32_t v, char* why, size_t why_size) {
    SpuVoice& vc = g_spu.voices[v];
    vc.active = (int32_t)r.get<uint32_t>();
    vc.cur_addr = r.get<uint32_t>();
    vc.rep_addr = r.get<uint32_t>();
    uint32_t bank = r.get<uint32_t>();
    uint32_t next = r.get<uint32_t>();
    // Tested before the ranges because a short read gives zeros, which would pass as valid banks.
    if (!r.ok) return refuse(why, why_size, "%s", "cut short");
    if (bank > 31) return refuse(why, why_size, "voice %u sample bank %u (it holds 0..31)", v, bank);
    if (next > 31) return refuse(why, why_size, "voice %u next sample bank %u (it holds 0..31)", v, next);
    vc.bank = bank;
    vc.next_bank = next;
    for (int i = 0; i < 28; ++i) vc.decoded()[i] = r.get<int16_t>();
    for (int i = 0; i < 3; ++i) vc.hist()[i] = r.get<int16_t>();
    // 28 is legal: it means the block is used up and spu_voice_tick fetches the next one before it
    // reads a sample.
    vc.pos = r.get<int32_t>();
    // No block position a running voice can reach.
    if (vc.pos < 0 || vc.pos > 28) return refuse(why, why_size, "voice %u block position %d (it holds 0..28)", v, int(vc.pos));
    vc.pitch_ctr = r.get<uint32_t>();
    vc.old1 = r.get<int16_t>();
    vc.old2 = r.get<int16_t>();
    vc.flags = r.get<uint8_t>();
    vc.adsr_level = r.get<uint16_t>();
    vc.adsr_ctr = r.get<int32_t>();
    vc.adsr_phase = r.get<uint8_t>();
    for (int s = 0; s < 2; ++s) {
        g_spu.sweep_voice[v][s].level = r.get<int16_t>();
        g_spu.sweep_voice[v][s].counter = r.get<int32_t>();
    }
    return r.ok || refuse(why, why_size, "%s", "cut short");
}

uint32_t active_mask(void) {
    uint32_t m = 0;
    for (uint32_t v = 0; v < 24; ++v)
        if (g_spu.voices[v].active) m |= 1u << v;
    return m;
}

// Joins two 16-bit registers into a per-voice mask, low half first: 0x0003 and 0x0001 give
// 0x00010003. The cast keeps the shift out of signed int.
uint32_t reg_pair(uint32_t idx) { return g_spu.regs[idx] | (uint32_t)g_spu.regs[idx + 1] << 16; }

}  // namespace

// Adds one event with a copy of the voice's registers at that moment. If the allocation fails the
// event is dropped without advancing the sequence, and the next call tries again.
void spu_record_event(uint8_t type, uint32_t voice, uint32_t address) {
    if (!s_events) {
        s_events = static_cast<SpuEvent*>(std::calloc(kEventRing, sizeof(SpuEvent)));
        if (!s_events) return;
    }
    SpuEvent& e = s_events[s_event_idx % kEventRing];
    e = SpuEvent{};
    e.seq = s_event_seq;
    e.frame = audio_trace_noted_frame();
    e.type = type;
    e.voice = (uint8_t)voice;
    e.address = address;
    // An IRQ event has no voice registers to copy, so its pitch, volume and envelope fields stay
    // zero.
    if (type != SPU_EV_IRQ && voice < 48) {
        const uint16_t* regs = spu_voice_regs(voice);
        e.pitch = regs[2];
        e.adsr1 = regs[4];
        e.adsr2 = regs[5];
        e.vol_left = regs[0];
        e.vol_right = regs[1];
    }
    s_event_idx = (s_event_idx + 1) % kEventRing;
    s_event_seq++;
}

uint64_t spu_event_total(void) { return s_event_seq; }

// Copies the newest events, at most n, oldest first, and returns how many were copied.
uint32_t spu_event_get(SpuEvent* out, uint32_t n) {
    if (!out || n == 0 || !s_events) return 0;
    // Until the ring has filled once, only s_event_seq slots hold events.
    uint64_t avail = s_event_seq < kEventRing ? s_event_seq : kEventRing;
    uint32_t count = (uint32_t)(n < avail ? n : avail);
    // Steps back count slots from the write position. kEventRing is added first so the subtraction
    // cannot go below zero: index 5 and count 10 start at slot 1048571.
    uint32_t start = (uint32_t)((s_event_idx + kEventRing - count) % kEventRing);
    for (uint32_t i = 0; i < count; ++i) out[i] = s_events[(start + i) % kEventRing];
    return count;
}

// Empties the ring but keeps its memory for the next recording.
void spu_event_reset(void) {
    if (s_events) std::memset(s_events, 0, sizeof(SpuEvent) * kEventRing);
    s_event_idx = 0;
    s_event_seq = 0;
}

// The 4 is the clock phase word that spu_snapshot_write puts last.
uint32_t spu_snapshot_bytes(void) { return (g_spu.private_enabled ? kPrivateBytes : kBaseBytes) + 4; }

// Accepts both layouts with or without the phase word: 3312, 3316, 6456 or 6460 bytes.
int spu_snapshot_len_ok(int32_t size) {
    return size == (int32_t)kBaseBytes || size == (int32_t)kBaseBytes + 4 || size == (int32_t)kPrivateBytes ||
           size == (int32_t)kPrivateBytes + 4;
}

// out must have room for spu_snapshot_bytes() bytes, asked for with the same private_enabled
// setting.
void spu_snapshot_write(void* out) {
    if (!out) return;
    // Must come before the first field is written, so that registers, voices and clock phase all
    // describe the same moment.
    spu_catch_up();
    Writer w{static_cast<uint8_t*>(out)};
    for (uint16_t r : g_spu.regs) w.put(r);
    for (uint32_t v = 0; v < 24; ++v) write_voice(w, v);
    w.put(g_spu.transfer_addr);
    w.put(g_spu.key_on_count);
    w.put(g_spu.endx_latch);
    w.put(g_spu.kon_latch);
    w.put(g_spu.koff_latch);
    w.put(g_spu.irq_flag);
    w.put(g_spu.noise_lfsr);
    w.put(g_spu.noise_timer);
    w.put(g_spu.rev_cur);
    w.put(g_spu.rev_phase);
    w.put(g_spu.rev_in_hold_l);
    w.put(g_spu.rev_in_hold_r);
    w.put(g_spu.rev_out_l);
    w.put(g_spu.rev_out_r);
    w.put(g_spu.capture_pos);
    for (int s = 0; s < 2; ++s) {
        w.put(g_spu.sweep_main[s].level);
        w.put(g_spu.sweep_main[s].counter);
    }
    if (g_spu.private_enabled) {
        for (uint32_t i = 0; i < 24; ++i) {
            for (uint16_t r : g_spu.private_regs[i]) w.put(r);
            w.put(g_spu.private_modes[i]);
            write_voice(w, 24 + i);
        }
    }
    uint64_t now = psx_get_cycle_count();
    // Cycles already spent inside the current sample. Storing this rather than the absolute clock
    // lets a restore place it against a different cycle count.
    uint32_t phase = g_spu.clock_valid && now >= g_spu.clock ? (uint32_t)((now - g_spu.clock) % SPU_CYCLES_PER_SAMPLE) : 0;
    w.put(phase);
}

void spu_snapshot_part_digests(SpuPartDigests* out) {
    if (!out) return;
    *out = SpuPartDigests{};
    // The module's own buffer, grown with the section (private voices
    // double it); a failed allocation leaves the three values 0.
    static std::vector<uint8_t> section;
    // The buffer never shrinks, so the digest range must end at this length and not at
    // section.size(), which may still cover an older, longer section.
    const uint32_t bytes = spu_snapshot_bytes();
    try {
        if (section.size() < bytes) section.resize(bytes);
    } catch (const std::bad_alloc&) {
        return;
    }
    spu_snapshot_write(section.data());
    // The voices part covers the 24 hardware voices, bytes 512 to 3247. Private voices and the
    // clock phase fall into the rest.
    constexpr uint32_t kRegisters = 512, kVoicesEnd = 512 + 24 * kVoiceRecord;
    // Start value of all ones and a final inversion, as in the usual CRC-32; each part is digested
    // on its own.
    auto crc = [&](uint32_t from, uint32_t to) { return ~crc32_update(0xFFFFFFFFu, section.data() + from, to - from); };
    out->registers = crc(0, kRegisters);
    out->voices = crc(kRegisters, kVoicesEnd);
    out->rest = crc(kVoicesEnd, bytes);
}

namespace {

// Why the last read refused its section (empty after one that applied).
char s_refusal[160];

// Fields are read in the order spu_snapshot_write emits them. Returns 1 when the section is
// applied and 0 with a reason in why when it is refused.
int read_snapshot(const void* data, uint32_t size, char* why, size_t why_size) {
    if (!data) return refuse(why, why_size, "%s", "no data");
    if (!spu_snapshot_len_ok((int32_t)size)) return refuse(why, why_size, "section length %u (not an SPU record's)", size);
    Reader r{static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size};
    // The length alone tells the layouts apart; the check above leaves only 6456 and 6460 on this
    // side.
    bool with_private = size >= kPrivateBytes;
    g_spu.private_enabled = with_private;
    // A section without private voices must not leave the previous ones sounding, so their state,
    // registers, modes and sweeps are zeroed.
    if (!with_private) {
        std::memset(&g_spu.voices[24], 0, sizeof(SpuVoice) * 24);
        std::memset(g_spu.private_regs, 0, sizeof g_spu.private_regs);
        std::memset(g_spu.private_modes, 0, sizeof g_spu.private_modes);
        std::memset(&g_spu.sweep_voice[24], 0, sizeof(SweepEnv) * 2 * 24);
    }
    for (uint16_t& reg : g_spu.regs) reg = r.get<uint16_t>();
    for (uint32_t v = 0; v < 24; ++v)
        if (!read_voice(r, v, why, why_size)) return 0;
    // Masks hold addresses inside the 512 KiB of sound RAM instead of refusing the section; the
    // reverb position and capture position below are also forced even.
    g_spu.transfer_addr = r.get<uint32_t>() & 0x7FFFF;
    g_spu.key_on_count = r.get<uint32_t>();
    g_spu.endx_latch = r.get<uint32_t>();
    g_spu.kon_latch = r.get<uint32_t>();
    g_spu.koff_latch = r.get<uint32_t>();
    g_spu.irq_flag = r.get<uint8_t>();
    g_spu.noise_lfsr = r.get<uint16_t>();
    g_spu.noise_timer = r.get<int32_t>();
    g_spu.rev_cur = r.get<uint32_t>() & 0x7FFFE;
    g_spu.rev_phase = r.get<uint8_t>();
    g_spu.rev_in_hold_l = r.get<int32_t>();
    g_spu.rev_in_hold_r = r.get<int32_t>();
    g_spu.rev_out_l = r.get<int32_t>();
    g_spu.rev_out_r = r.get<int32_t>();
    g_spu.capture_pos = r.get<uint32_t>() & 0x3FE;
    for (int s = 0; s < 2; ++s) {
        g_spu.sweep_main[s].level = r.get<int16_t>();
        g_spu.sweep_main[s].counter = r.get<int32_t>();
    }
    if (with_private) {
        for (uint32_t i = 0; i < 24; ++i) {
            for (uint16_t& reg : g_spu.private_regs[i]) reg = r.get<uint16_t>();
            uint8_t mode = r.get<uint8_t>();
            // Needed before the mode test, since a missing byte reads as 0 and would look like a
            // valid mode.
            if (!r.ok) return refuse(why, why_size, "%s", "cut short");
            if (mode > 3) return refuse(why, why_size, "private voice %u mode %u (it holds 0..3)", i, unsigned(mode));
            g_spu.private_modes[i] = mode;
            if (!read_voice(r, 24 + i, why, why_size)) return 0;
        }
    }
    if (!r.ok) return refuse(why, why_size, "%s", "cut short");
    uint64_t now = psx_get_cycle_count();
    // Sections without the phase word start a fresh sample at the current cycle.
    if (size == kBaseBytes + 4 || size == kPrivateBytes + 4) {
        uint32_t phase = r.get<uint32_t>() % SPU_CYCLES_PER_SAMPLE;
        // Puts the clock phase cycles in the past so the next sample falls due when it would have.
        // Near cycle zero that would underflow, so now is used.
        g_spu.clock = now < phase ? now : now - phase;
    } else {
        g_spu.clock = now;
    }
    g_spu.clock_valid = 1;
    spu_output_flush();
    return 1;
}

}  // namespace

// The refusal text is cleared first, so it describes this call only. The pointer from
// spu_snapshot_refusal refers to the same static buffer and its text changes with the next read.
int spu_snapshot_read(const void* data, uint32_t size) {
    s_refusal[0] = 0;
    return read_snapshot(data, size, s_refusal, sizeof s_refusal);
}

const char* spu_snapshot_refusal(void) { return s_refusal; }

// Register fields are raw values, with addresses in units of 8 bytes, while current_addr and
// repeat_addr are byte addresses.
void spu_get_voice_state(uint32_t voice, SpuVoiceDebug* out) {
    if (!out) return;
    *out = SpuVoiceDebug{};
    // Private voices are not shown here; any number above 23 gives an all-zero record.
    if (voice > 23) return;
    const SpuVoice& vc = g_spu.voices[voice];
    const uint16_t* regs = &g_spu.regs[voice * 8];
    out->active = (uint32_t)vc.active;
    out->vol_left = regs[0];
    out->vol_right = regs[1];
    out->pitch = regs[2];
    out->start_addr = regs[3];
    out->adsr1 = regs[4];
    out->adsr2 = regs[5];
    out->repeat_reg = regs[7];
    out->current_addr = vc.cur_addr;
    out->repeat_addr = vc.rep_addr;
    out->block_flags = vc.flags;
    out->position = (uint8_t)vc.pos;
    out->pitch_counter = (uint16_t)vc.pitch_ctr;
    out->adsr_level = vc.adsr_level;
    out->adsr_phase = vc.adsr_phase;
    out->cur_vol_left = spu_side_volume(regs[0], g_spu.sweep_voice[voice][0]);
    out->cur_vol_right = spu_side_volume(regs[1], g_spu.sweep_voice[voice][1]);
}

void spu_get_global_state(SpuGlobalDebug* out) {
    if (!out) return;
    *out = SpuGlobalDebug{};
    out->spucnt = g_spu.regs[SPU_REG_SPUCNT];
    out->main_vol_left = g_spu.regs[SPU_REG_MAIN_VOL_L];
    out->main_vol_right = g_spu.regs[SPU_REG_MAIN_VOL_R];
    // Only the low 24 bits stand for hardware voices.
    out->kon_latch = g_spu.kon_latch & 0xFFFFFF;
    out->koff_latch = g_spu.koff_latch & 0xFFFFFF;
    out->pitch_mod = reg_pair(SPU_REG_PMON_LO);
    out->noise_enable = reg_pair(SPU_REG_NOISE_LO);
    out->reverb_enable = reg_pair(SPU_REG_REVERB_LO);
    out->endx = g_spu.endx_latch;
    out->active_mask = active_mask();
    out->irq_flag = g_spu.irq_flag;
    out->reverb_master = (g_spu.regs[SPU_REG_SPUCNT] >> 7) & 1;
    out->irq_addr = (uint32_t)g_spu.regs[SPU_REG_IRQ_ADDR] * 8;
    out->reverb_base = (uint32_t)g_spu.regs[SPU_REG_MBASE] * 8;
    out->reverb_pos = g_spu.rev_cur;
    out->capture_pos = g_spu.capture_pos;
    out->noise = g_spu.noise_lfsr;
    // Bit 15 of a volume register selects sweep mode; each side gets a mask with one bit per
    // voice.
    for (uint32_t v = 0; v < 24; ++v) {
        if (g_spu.regs[v * 8] & 0x8000) out->sweep_left_mask |= 1u << v;
        if (g_spu.regs[v * 8 + 1] & 0x8000) out->sweep_right_mask |= 1u << v;
    }
    // Bit 0 is the left main volume and bit 1 the right.
    out->main_sweep_mask = ((g_spu.regs[SPU_REG_MAIN_VOL_L] >> 15) & 1) | (((g_spu.regs[SPU_REG_MAIN_VOL_R] >> 15) & 1) << 1);
}

void spu_debug_info(SpuDebugInfo* out) {
    if (!out) return;
    *out = SpuDebugInfo{};
    out->spucnt = g_spu.regs[SPU_REG_SPUCNT];
    out->active_mask = active_mask();
    out->main_vol_left = (int16_t)(spu_side_volume(g_spu.regs[SPU_REG_MAIN_VOL_L], g_spu.sweep_main[0]) / 2);
    out->main_vol_right = (int16_t)(spu_side_volume(g_spu.regs[SPU_REG_MAIN_VOL_R], g_spu.sweep_main[1]) / 2);
    out->cd_vol_left = (int16_t)g_spu.regs[SPU_REG_CD_VOL_L];
    out->cd_vol_right = (int16_t)g_spu.regs[SPU_REG_CD_VOL_R];
    out->key_on_count = g_spu.key_on_count;
    out->render_frames = g_spu.render_frames;
    out->nonzero_frames = g_spu.nonzero_frames;
    out->last_peak = g_spu.last_peak;
    out->peak = g_spu.peak;
    out->cd_frames_buffered = (uint32_t)g_spu.cd_frame_count;
    out->cd_push_frames = g_spu.cd_push_frames;
    out->cd_overflow_frames = g_spu.cd_overflow_frames;
    out->cd_underflow_frames = g_spu.cd_underflow_frames;
}
