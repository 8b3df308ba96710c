// The memory-card byte protocol: read (R), write (W) and identify (S) on
// 128-byte frames, with the FLAG byte, checksums and end codes.
//
// Every written frame is published to the card file (atomically) before the
// guest hears the end status, which is the publish's outcome: a save the game
// was told succeeded is on disk, whatever happens to the program next.
#include <cstring>

#include "dma/dma_core.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "sio/sio_diag_internal.h"
#include "sio/sio_internal.h"

// Each guest byte enters mc_process_byte, which answers it and moves mc.state on: 0 is idle, 1 to
// 3 open a command, a read then takes 4 to 12, a write 4, 5 and 13 to 18, identify 19 to 22. mc
// holds the live transaction. mc_slots keeps each slot's flag and, when the controller takes the
// bus, a parked copy whose nonzero state marks it as resumable. mc_select has to come before the
// 0x81 byte, since it sets the slot and loads its flag.
McState mc;
McSaved mc_slots[2];

static uint32_t s_hold_seq;
static uint64_t s_hold_cycle;
static bool s_hold_armed;

namespace {

constexpr uint8_t kGood = 0x47;
constexpr uint8_t kBad = 0x4E;
// Sent as the flag after a full reset until a write reaches state 18 on that slot, even one that
// ends in an error.
constexpr uint8_t kFlagFresh = 0x08;

// XOR of both address bytes and the data: frame 0x0102 holding only zeros gives 0x01 ^ 0x02 =
// 0x03.
uint8_t frame_checksum(uint8_t msb, uint8_t lsb, const uint8_t* data) {
    uint8_t c = msb ^ lsb;
    for (int i = 0; i < 128; ++i) c ^= data[i];
    return c;
}

void reply(uint8_t v, bool ack) {
    sio_reply(v, ack);
    if (ack) sio_counters.mc_ack++;
}

void save_into(McSaved& s) {
    s.state = mc.state;
    s.cmd = mc.cmd;
    s.sector = mc.sector;
    s.msb = mc.msb;
    s.lsb = mc.lsb;
    std::memcpy(s.data, mc.data, 128);
    s.data_idx = uint32_t(mc.data_idx);
    s.checksum = mc.checksum;
    s.flag = mc.flag;
}

void load_from(const McSaved& s) {
    mc.state = s.state;
    mc.cmd = s.cmd;
    mc.sector = s.sector;
    mc.msb = s.msb;
    mc.lsb = s.lsb;
    std::memcpy(mc.data, s.data, 128);
    mc.data_idx = int32_t(s.data_idx);
    mc.checksum = s.checksum;
    mc.flag = s.flag;
}

// Replaces the received checksum in mc.checksum with the end code that state 18 sends. The range
// test comes first, so frame 1024 and up gets 0xFF whatever its checksum, and the card is not
// written unless both tests pass.
void finish_write() {
    const uint8_t expected = frame_checksum(mc.msb, mc.lsb, mc.data);
    if (mc.sector >= 1024) {
        mc.checksum = 0xFF;
    } else if (expected != mc.checksum) {
        mc.checksum = kBad;
    } else if (memcard_write_sector(int(mc.slot), mc.sector, mc.data) != 0) {
        mc.checksum = kBad;  // no card loaded
    } else {
        memcard_flush(int(mc.slot));
        mc.checksum = memcard_last_flush_result(int(mc.slot)) == 0 ? kGood : kBad;
    }
}

}  // namespace

void mc_reset_all() {
    std::memset(&mc, 0, sizeof mc);
    std::memset(mc_slots, 0, sizeof mc_slots);
    mc_slots[0].flag = mc_slots[1].flag = kFlagFresh;
    mc.flag = kFlagFresh;
    s_hold_armed = false;
}

// Leaves the flags alone, so a reset through the control register does not bring back kFlagFresh.
void mc_reset_protocol() {
    mc.state = 0;
    mc_slots[0].state = mc_slots[1].state = 0;
}

// Byte 0x81 with no device selected: the slot's suspended transaction is
// loaded (an unfinished one is dropped and counted as an abort).
void mc_select(uint32_t slot) {
    McSaved& s = mc_slots[slot];
    if (s.state != 0) {
        sio_count_abort();
        s.state = 0;
    }
    // The flag outlives transactions and has to come from this slot's copy; the state is 0 by now,
    // so the coming 0x81 meets the idle case.
    load_from(s);
    mc.state = 0;
    mc.slot = slot;
    sio_counters.mc_probe++;
}

// The controller takes the bus mid-transaction: park the card's state.
void mc_suspend() {
    if (mc.state == 0) return;
    save_into(mc_slots[mc.slot]);
    mc.state = 0;
}

// Clearing the parked state hands the transaction back to mc; left set, it would be counted as an
// abort at the next select.
bool mc_resume(uint32_t slot) {
    if (slot != mc.slot || mc_slots[slot].state == 0) return false;
    load_from(mc_slots[slot]);
    mc_slots[slot].state = 0;
    return true;
}

void mc_deselect() {
    mc_slots[mc.slot].flag = mc.flag;
    mc.state = 0;
    mc_slots[0].state = mc_slots[1].state = 0;
}

extern "C" void mc_process_byte(uint8_t b) {
    const uint32_t slot = mc.slot;
    switch (mc.state) {
    case 0:
        if (b == 0x81 && memcard_is_present(int(slot))) {
            reply(0xFF, true);
            mc.state = 1;
        } else {
            reply(0xFF, false);
        }
        break;
    case 1:
        if (b == 0x52 || b == 0x57 || b == 0x53) {
            mc.cmd = b;
            sio_counters.mc_cmd++;
            if (b == 0x52) sio_counters.mc_read++;
            sio_txn_set(b, -1);
            reply(mc.flag, true);
            mc.state = 2;
        } else {
            reply(0xFF, false);
            mc.state = 0;
        }
        break;
    case 2: reply(0x5A, true), mc.state = 3; break;
    case 3: reply(0x5D, true), mc.state = mc.cmd == 0x53 ? 19 : 4; break;
    case 4:
        mc.msb = b;
        reply(0x00, true);
        mc.state = 5;
        break;
    case 5:
        mc.lsb = b;
        mc.sector = uint16_t(mc.msb * 256 + mc.lsb);
        sio_txn_set(mc.cmd, mc.sector);
        mc.data_idx = 0;
        if (mc.cmd == 0x52) {
            // An msb of 4 is frame 1024, one past the end, so the card is not asked; the guest
            // still gets a full frame of 0xFF and learns of the bad address from the end code.
            if (mc.msb >= 4 || memcard_read_sector(int(slot), mc.sector, mc.data) != 0)
                std::memset(mc.data, 0xFF, 128);
            mc.checksum = frame_checksum(mc.msb, mc.lsb, mc.data);
            reply(0x00, true);
            mc.state = 6;
        } else {
            reply(mc.msb, true);
            mc.state = 13;
        }
        break;
    case 6: reply(0x5C, true), mc.state = 7; break;
    case 7: reply(0x5D, true), mc.state = 8; break;
    case 8: reply(mc.msb, true), mc.state = 9; break;
    case 9: reply(mc.lsb, true), mc.state = 10; break;
    case 10:
        reply(mc.data[mc.data_idx & 127], true);
        if (++mc.data_idx >= 128) mc.state = 11;
        break;
    case 11: reply(mc.checksum, true), mc.state = 12; break;
    case 12:
        reply(mc.sector >= 1024 ? 0xFF : kGood, false);
        sio_counters.mc_read_done++;
        card_read_summary_add();
        mc.state = 0;
        break;
    case 13:
        // The first data byte arrives while lsb is echoed, so state 14 takes only indexes 1 to
        // 127.
        mc.data[0] = b;
        mc.data_idx = 1;
        reply(mc.lsb, true);
        mc.state = 14;
        break;
    case 14:
        mc.data[mc.data_idx & 127] = b;
        reply(0x00, true);
        if (++mc.data_idx >= 128) mc.state = 15;
        break;
    case 15:
        mc.checksum = b;
        finish_write();
        reply(0x00, true);
        mc.state = 16;
        break;
    case 16: reply(0x5C, true), mc.state = 17; break;
    case 17: reply(0x5D, true), mc.state = 18; break;
    case 18:
        reply(mc.checksum, false);
        mc.flag = 0;
        // mc_select reloads the flag from here, also when a new 0x81 follows without a deselect.
        mc_slots[slot].flag = 0;
        mc.state = 0;
        break;
    case 19: reply(0x04, true), mc.state = 20; break;
    case 20: reply(0x00, true), mc.state = 21; break;
    case 21: reply(0x00, true), mc.state = 22; break;
    case 22: reply(0x80, false), mc.state = 0; break;
    default: reply(0xFF, false), mc.state = 0; break;
    }
    if (mc.state > sio_counters.mc_max_state) sio_counters.mc_max_state = mc.state;
}

extern "C" int sio_card_protocol_active(void) {
    return mc.state != 0 || mc_slots[0].state != 0 || mc_slots[1].state != 0;
}

// Returns 1 while a card transaction is open and bytes keep coming. The wait restarts when a call
// sees a new trace_seq: first seen at cycle 1,000,000, it holds through 6,644,799 and then returns
// 0, so a stalled transaction cannot hold for ever.
extern "C" int sio_hold_present_for_card(void) {
    if (!sio_card_protocol_active()) {
        s_hold_armed = false;
        return 0;
    }
    const uint64_t now = psx_get_cycle_count();
    if (!s_hold_armed || sio.trace_seq != s_hold_seq) {
        s_hold_armed = true;
        s_hold_seq = sio.trace_seq;
        s_hold_cycle = now;
        return 1;
    }
    return now - s_hold_cycle < 5644800u ? 1 : 0;
}
