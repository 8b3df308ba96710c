// SioSnapshot: 549 bytes, packed little-endian. Older layouts (547, 545 and
// 537 bytes) are the current one cut short; the missing fields get defaults.
#include <cstdio>
#include <cstring>

#include "sio/sio.h"
#include "sio/sio_internal.h"
#include "sio/sio_pad.h"

namespace {

struct Writer {
    uint8_t* p;
    void u8(uint8_t v) { *p++ = v; }
    void u16(uint16_t v) { u8(uint8_t(v)), u8(uint8_t(v >> 8)); }
    void u32(uint32_t v) {
        for (int k = 0; k < 4; ++k) *p++ = uint8_t(v >> (8 * k));
    }
    void bytes(const uint8_t* s, size_t n) {
        std::memcpy(p, s, n);
        p += n;
    }
};
struct Reader {
    const uint8_t* p;
    uint8_t u8() { return *p++; }
    uint16_t u16() {
        uint16_t v = uint16_t(p[0] | p[1] << 8);
        p += 2;
        return v;
    }
    uint32_t u32() {
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return v;
    }
    void bytes(uint8_t* d, size_t n) {
        std::memcpy(d, p, n);
        p += n;
    }
};

bool size_ok(uint32_t size) { return size == 549 || size == 547 || size == 545 || size == 537; }

void write_saved(Writer& w, const McSaved& s) {
    w.u32(s.state);
    w.u8(s.cmd);
    w.u16(s.sector);
    w.u8(s.msb);
    w.u8(s.lsb);
    w.bytes(s.data, 128);
    w.u32(s.data_idx);
    w.u8(s.checksum);
    w.u8(s.flag);
}
void read_saved(Reader& r, McSaved& s) {
    s.state = r.u32();
    s.cmd = r.u8();
    s.sector = r.u16();
    s.msb = r.u8();
    s.lsb = r.u8();
    r.bytes(s.data, 128);
    s.data_idx = r.u32();
    s.checksum = r.u8();
    s.flag = r.u8();
}

}  // namespace

extern "C" uint32_t sio_snapshot_bytes(void) { return SIO_SNAPSHOT_BYTES; }

extern "C" void sio_snapshot_section_ends(uint32_t out[5]) {
    const uint32_t ends[5] = {10, 34, 471, 529, 549};
    std::memcpy(out, ends, sizeof ends);
}

extern "C" void sio_snapshot_write(uint8_t* out) {
    if (!out) return;
    Writer w{out};
    w.u8(sio.tx_data);
    w.u8(sio.rx_data);
    w.u16(sio.stat);
    w.u16(sio.mode);
    w.u16(sio.ctrl);
    w.u16(sio.baud);
    // Controller.
    w.u8(pad.mode);
    w.u8(pad.connected);
    w.u32(pad.state);
    w.u32(sio.selected_slot);
    w.bytes(pad.response, 8);
    w.u8(pad.response_len);
    w.u8(pad.response_idx);
    w.u8(pad.current_cmd);
    w.u8(pad.in_config);
    w.u16(pad.type_req == 0xFF ? 0xFFFF : pad.type_req);
    // Memory-card protocol.
    w.u32(mc.state);
    w.u32(mc.slot);
    w.u8(mc.cmd);
    w.u16(mc.sector);
    w.u8(mc.msb);
    w.u8(mc.lsb);
    w.bytes(mc.data, 128);
    w.u32(uint32_t(mc.data_idx));
    w.u8(mc.checksum);
    w.u8(mc.flag);
    write_saved(w, mc_slots[0]);
    write_saved(w, mc_slots[1]);
    w.u32(sio.active_device);
    // Pacing.
    w.u32(sio.timing_active);
    w.u32(sio.shift_active);
    w.u8(sio.shift_byte);
    w.u32(uint32_t(sio.shift_remaining));
    w.u32(sio.tx_buffered);
    w.u8(sio.tx_buffer);
    w.u32(sio.shift_ack_irq_en);
    w.u32(sio.tx_buffer_ack_irq_en);
    w.u32(sio.pending_ack);
    w.u32(uint32_t(sio.ack_remaining));
    w.u32(sio.pending_ack_irq_en);
    w.u32(sio.bus_owner);
    w.u32(sio.bus_byte_index);
    w.u32(sio.irq_pending);
    w.u32(uint32_t(sio.irq_countdown));
    w.u32(uint32_t(sio.ack_visible_reads));
    w.u8(sio.irq_pending_source);
    w.u8(sio.irq_pending_slot);
    w.u8(sio.irq_pending_delay);
    w.u8(sio.irq_pending_mc_state);
    w.u32(sio.irq_pending_byte_seq);
    w.bytes(pad.rumble_map, 6);
    w.u8(pad.rumble_small);
    w.u8(pad.rumble_large);
    w.u8(pad.jog_last_steering);
    w.u8(pad.jog_motor_command);
    w.u8(pad.mode_locked);
    w.u8(pad.analog_device);
}

namespace {

// Longest waits the port itself ever sets (sio.cpp): a byte's shift, the
// slower of the two acknowledge delays, the status reads an acknowledge
// stays visible, and the interrupt countdown (a byte in the trace).
constexpr int32_t kMaxShiftCycles = 1088, kMaxAckCycles = 1258, kMaxAckReads = 2, kMaxIrqCountdown = 255;
constexpr uint32_t kMaxCardState = 22;  // the card protocol's last state

// Where a check found a value the port cannot hold: the field and its value.
struct Why {
    char* text;
    size_t size;
    bool say(const char* field, int64_t value, const char* rule) {
        if (text && size) std::snprintf(text, size, "%s %lld (%s)", field, static_cast<long long>(value), rule);
        return false;
    }
};

// A card transfer's position: the data phase (states 10 and 14) indexes the
// 128-byte frame buffer.
bool card_position_ok(const char* which, uint32_t state, int64_t data_idx, Why& why) {
    char field[48];
    std::snprintf(field, sizeof field, "%s state", which);
    if (state > kMaxCardState) return why.say(field, state, "the protocol has states 0..22");
    std::snprintf(field, sizeof field, "%s frame index", which);
    if (data_idx < 0 || data_idx > 128) return why.say(field, data_idx, "a frame has 128 bytes");
    if (data_idx == 128 && (state == 10 || state == 14)) return why.say(field, data_idx, "past the frame in its data phase");
    return true;
}

bool within(const char* field, int32_t v, int32_t lo, int32_t hi, Why& why) {
    if (v >= lo && v <= hi) return true;
    char rule[40];
    std::snprintf(rule, sizeof rule, "the port waits %d..%d", lo, hi);
    return why.say(field, v, rule);
}

// What a state of the live port can hold: each wait no longer than the port
// ever waits (a longer one would stall a game that polls for it), each
// state and index one the protocol reaches.
bool live_state_ok(const SioState& s, const PadState& p, const McState& m, const McSaved (&saved)[2], Why& why) {
    if (s.active_device > 2) return why.say("active device", s.active_device, "it holds 0..2");
    if (s.selected_slot > 1) return why.say("selected slot", s.selected_slot, "it holds 0..1");
    if (s.bus_owner > 3) return why.say("bus owner", s.bus_owner, "it holds 0..3");
    if (!within("shift cycles", s.shift_remaining, -kMaxShiftCycles, kMaxShiftCycles, why) ||
        !within("acknowledge cycles", s.ack_remaining, -kMaxAckCycles, kMaxAckCycles, why) ||
        !within("interrupt countdown", s.irq_countdown, 0, kMaxIrqCountdown, why) ||
        !within("acknowledge reads", s.ack_visible_reads, 0, kMaxAckReads, why))
        return false;
    // A byte in flight is paced: its shift needs the transmitter on, and the
    // pacing walk that ends it (and its acknowledge) on; a buffered byte waits
    // behind a shifting one.
    if (s.tx_buffered && !s.shift_active) return why.say("buffered byte", s.tx_buffered, "with nothing shifting");
    if (s.shift_active && !(s.ctrl & kCtrlTxEnable)) return why.say("shifting byte", s.shift_active, "with the transmitter off");
    if ((s.shift_active || s.pending_ack) && !s.timing_active)
        return why.say("pacing", s.timing_active, "off with a byte in flight");
    // With no byte shifting or waiting, the port reports its transmitter
    // done, as every transfer's end leaves it (the synchronous pad mode,
    // a debugging switch, leaves it for the next write).
    if (!s.shift_active && !s.tx_buffered && !(s.stat & kStatTxDone) && !sio_sync_rx_mode())
        return why.say("status", s.stat, "transmitter not done with nothing in flight");
    if (p.state > 2) return why.say("pad state", p.state, "it holds 0..2");
    if (p.response_len > 8) return why.say("pad reply length", p.response_len, "a reply has 8 bytes");
    if (p.response_idx > p.response_len) return why.say("pad reply index", p.response_idx, "past the reply");
    if (!card_position_ok("card", m.state, m.data_idx, why)) return false;
    for (int i = 0; i < 2; ++i)
        if (!card_position_ok(i ? "suspended card 2" : "suspended card 1", saved[i].state, saved[i].data_idx, why))
            return false;
    return true;
}

// The port's state as the snapshot sets it, read into the live records.
void read_into_live(const uint8_t* in, uint32_t size);

}  // namespace

// The snapshot is read into the live records exactly as a load reads it,
// checked, and the records put back as they were.
extern "C" int sio_snapshot_validate(const uint8_t* in, uint32_t size) { return sio_snapshot_check(in, size, nullptr, 0); }

extern "C" int sio_snapshot_check(const uint8_t* in, uint32_t size, char* why_text, size_t why_size) {
    if (!in || !size_ok(size)) return 0;
    const SioState keep_sio = sio;
    const PadState keep_pad = pad;
    const McState keep_mc = mc;
    McSaved keep_saved[2];
    std::memcpy(keep_saved, mc_slots, sizeof keep_saved);
    read_into_live(in, size);
    Why why{why_text, why_size};
    const bool ok = live_state_ok(sio, pad, mc, mc_slots, why);
    sio = keep_sio;
    pad = keep_pad;
    mc = keep_mc;
    std::memcpy(mc_slots, keep_saved, sizeof keep_saved);
    return ok ? 1 : 0;
}

extern "C" int sio_snapshot_read(const uint8_t* in, uint32_t size) {
    if (!sio_snapshot_validate(in, size)) return 0;
    read_into_live(in, size);
    return 1;
}

namespace {

void read_into_live(const uint8_t* in, uint32_t size) {
    Reader r{in};
    sio.tx_data = r.u8();
    sio.rx_data = r.u8();
    sio.stat = r.u16();
    sio.mode = r.u16();
    sio.ctrl = r.u16();
    sio.baud = r.u16();
    pad.mode = r.u8();
    pad.connected = r.u8();
    pad.state = r.u32();
    sio.selected_slot = r.u32();
    r.bytes(pad.response, 8);
    pad.response_len = r.u8();
    pad.response_idx = r.u8();
    pad.current_cmd = r.u8();
    pad.in_config = r.u8();
    const uint16_t req = r.u16();
    pad.type_req = req == 0xFFFF ? 0xFF : uint8_t(req);
    pad.active_logical = sio.selected_slot <= 1 ? sio.selected_slot : 0xFFFFFFFFu;
    if (pad.response_len > 8) pad_reset_transaction();
    mc.state = r.u32();
    mc.slot = r.u32() & 1u;
    mc.cmd = r.u8();
    mc.sector = r.u16();
    mc.msb = r.u8();
    mc.lsb = r.u8();
    r.bytes(mc.data, 128);
    mc.data_idx = int32_t(r.u32() & 0xFFu);
    mc.checksum = r.u8();
    mc.flag = r.u8();
    read_saved(r, mc_slots[0]);
    read_saved(r, mc_slots[1]);
    sio.active_device = r.u32();
    sio.timing_active = r.u32();
    sio.shift_active = r.u32();
    sio.shift_byte = r.u8();
    sio.shift_remaining = int32_t(r.u32());
    sio.tx_buffered = r.u32();
    sio.tx_buffer = r.u8();
    sio.shift_ack_irq_en = r.u32();
    sio.tx_buffer_ack_irq_en = r.u32();
    sio.pending_ack = r.u32();
    sio.ack_remaining = int32_t(r.u32());
    sio.pending_ack_irq_en = r.u32();
    sio.bus_owner = r.u32();
    sio.bus_byte_index = r.u32();
    sio.irq_pending = r.u32();
    sio.irq_countdown = int32_t(r.u32());
    sio.ack_visible_reads = int32_t(r.u32());
    sio.irq_pending_source = r.u8();
    sio.irq_pending_slot = r.u8();
    sio.irq_pending_delay = r.u8();
    sio.irq_pending_mc_state = r.u8();
    sio.irq_pending_byte_seq = r.u32();
    sio.trace_seq = sio.irq_pending_byte_seq;
    if (size >= 543) {
        r.bytes(pad.rumble_map, 6);
    } else {
        const uint8_t old_map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(pad.rumble_map, old_map, 6);
        pad.rumble_small = pad.rumble_large = 0;
    }
    if (size >= 547) {
        pad.rumble_small = r.u8();
        pad.rumble_large = r.u8();
        pad.jog_last_steering = r.u8();
        pad.jog_motor_command = r.u8();
    } else {
        pad.jog_last_steering = pad.jog_motor_command = pad.jog_motor_strength = 0;
    }
    if (size >= 549) {
        pad.mode_locked = r.u8();
        pad.analog_device = r.u8();
    } else {
        pad.mode_locked = 0;
        pad.analog_device = pad.mode == PAD_MODE_JOGCON ? 2 : 1;
    }
}

}  // namespace
