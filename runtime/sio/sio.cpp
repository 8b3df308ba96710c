// Serial port 0: registers, the timing of a byte exchange (1,088 cycles of
// shifting, the device's acknowledge 170 cycles later), interrupt 7 and the
// routing of each byte to the controller or the memory-card protocol.
#include "sio/sio.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dma/dma_core.h"
#include "dma/peers/debug_peer.h"
#include "psx_cycles.h"
#include "psx_event_ring.h"
#include "sio/memcard.h"
#include "sio/sio_diag_internal.h"
#include "sio/sio_internal.h"
#include "sio/sio_pad.h"

// Turns guest register accesses into timed byte exchanges. A data write starts a shift or fills
// the one-byte buffer behind it; sio_advance and sio_tick then spend cycles in sio_pace_walk,
// which calls shift_end to give the byte to its device and later ack_arrival to show the
// acknowledge. sio.active_device (0 none, 1 controller, 2 card) routes the bytes and returns to 0
// when the select bit drops. timing_active has to be set while a shift or an acknowledge is
// outstanding, because cycles are ignored without it.
SioState sio;

// The synchronous pad mode (PSX_SIO_PAD_SYNC_RX=1), read once.
bool sio_sync_rx_mode() {
    static int s_sync_rx = -1;
    // -1 means not read yet, so later changes to the environment have no effect.
    if (s_sync_rx < 0) {
        const char* v = std::getenv("PSX_SIO_PAD_SYNC_RX");
        s_sync_rx = (v && v[0] == '1') ? 1 : 0;
    }
    return s_sync_rx == 1;
}

namespace {

constexpr int32_t kShiftCycles = 1088;
constexpr int32_t kAckDelay = 170;
// 1,088 + 170: the synchronous mode exchanges the byte at once, so its acknowledge has to wait out
// the shift time too.
constexpr int32_t kSyncAckDelay = 1258;
constexpr int32_t kAckVisibleReads = 2;

uint32_t s_access_count;

// Drops the running shift, the buffered byte and the due acknowledge together: a byte dropped here
// never reaches its device and raises no interrupt.
void clear_timing() {
    sio.shift_active = 0;
    sio.shift_remaining = 0;
    sio.tx_buffered = 0;
    sio.pending_ack = 0;
    sio.ack_remaining = 0;
    sio.timing_active = 0;
}

void select_controller(uint32_t slot) {
    // Comes first so that a card transaction under way is parked before the controller sees its
    // address byte.
    mc_suspend();
    sio.selected_slot = slot;
    pad.active_logical = slot;
    sio.active_device = 1;
    pad_process_byte(0x01);
}

void select_card(uint32_t slot) {
    sio.selected_slot = slot;
    mc_select(slot);
    sio.active_device = 2;
    sio_txn_begin(slot);
    mc_process_byte(0x81);
}

void sio_process_byte(uint8_t b) {
    // Taken before routing, which can change all three; the trace needs the values the byte met on
    // arrival.
    const uint8_t mc_before = uint8_t(mc.state);
    const uint8_t dev_before = uint8_t(sio.active_device);
    const uint32_t aborts_before = sio_counters.mc_abort;
    const uint32_t slot = (sio.ctrl & kCtrlSlot) ? 1u : 0u;
    switch (sio.active_device) {
    case 0:
        if (b == 0x81) {
            select_card(slot);
        } else if (b == 0x01) {
            select_controller(slot);
        } else if (mc_resume(sio.selected_slot)) {
            sio.active_device = 2;
            mc_process_byte(b);
        } else {
            sio.rx_data = 0xFF;
            sio.stat |= kStatTxReady | kStatTxDone;
        }
        break;
    case 1:
        if (mc.state >= 10 && mc.state <= 12) sio_counters.pad_bytes_in_card_data++;
        pad_process_byte(b);
        break;
    default:
        // A live card transaction takes whatever comes, even 0x81 or 0x01, since both can occur
        // inside a frame's data. They count as addresses again once the card is idle.
        if (mc.state != 0) {
            mc_process_byte(b);
        } else if (b == 0x81) {
            sio_txn_end(1);
            select_card(slot);
        } else if (b == 0x01) {
            sio_txn_end(1);
            select_controller(slot);
        } else {
            sio_txn_end(1);
            sio.active_device = 0;
            sio.rx_data = 0xFF;
            sio.stat |= kStatTxReady | kStatTxDone;
        }
        break;
    }
    // Testing the earlier device as well records the byte that ended the card's selection.
    if (sio.active_device == 2 || dev_before == 2) sio_txn_byte(b, sio.rx_data, (sio.stat & kStatAck) != 0);
    sio_trace_byte(b, mc_before, dev_before, sio_counters.mc_abort != aborts_before);
    sio.trace_seq++;
}

// irq_en is the interrupt enable as it stood when the guest wrote the byte, which for a buffered
// byte can be long before its shift starts.
void start_shift(uint8_t b, uint32_t irq_en) {
    sio.shift_active = 1;
    sio.shift_byte = b;
    sio.shift_remaining = kShiftCycles;
    sio.shift_ack_irq_en = irq_en;
    sio.timing_active = 1;
}

void audit(uint32_t stat_before, bool armed, bool irq_en) {
    const int k = sio.active_device == 2 ? 0 : sio.active_device == 1 ? 1 : 2;
    auto& a = sio_arm_audit.kind[k];
    a.bytes++;
    if (armed) {
        a.acks_armed++;
        if (!irq_en) a.acks_irq_disabled++;
    } else {
        a.bytes_no_ack++;
    }
    a.last_ctrl = sio.ctrl;
    a.stat_before = stat_before;
    a.stat_after = sio.stat;
    a.countdown = sio.ack_remaining;
    sio_arm_countdown_after = sio.ack_remaining;
}

void shift_end() {
    const uint8_t b = sio.shift_byte;
    const uint32_t stat_before = sio.stat;
    sio.shift_active = 0;
    sio.shift_remaining = 0;
    // The acknowledge bit doubles as the device's answer: cleared here, perhaps set while the byte
    // is processed, read into acked, then hidden again until ack_arrival shows it to the guest.
    sio.stat &= ~kStatAck;
    sio_process_byte(b);
    const bool acked = sio.stat & kStatAck;
    sio.irq_pending_source = sio.active_device == 2 ? 1 : 2;
    sio.irq_pending_slot = uint8_t(sio.selected_slot);
    sio.irq_pending_delay = kAckDelay;
    sio.irq_pending_mc_state = uint8_t(mc.state);
    sio.irq_pending_byte_seq = sio.trace_seq;
    if (acked) {
        sio.pending_ack = 1;
        sio.ack_remaining = kAckDelay;
        sio.pending_ack_irq_en = sio.shift_ack_irq_en;
    }
    audit(stat_before, acked, sio.shift_ack_irq_en);
    sio.stat &= ~kStatAck;
    // The buffered byte starts shifting at once, while the last byte's acknowledge may still be
    // due; at 170 cycles against 1,088 that acknowledge lands before the new shift ends.
    if (sio.tx_buffered) {
        sio.tx_buffered = 0;
        sio_counters.promotions++;
        if (sio_card_protocol_active()) sio_counters.promotions_in_card++;
        start_shift(sio.tx_buffer, sio.tx_buffer_ack_irq_en);
        sio.stat |= kStatRxReady | kStatTxDone;
    } else {
        sio.stat |= kStatTxReady | kStatRxReady | kStatTxDone;
        if (!sio.pending_ack) sio.timing_active = 0;
    }
}

void raise_sio_irq(uint8_t source) {
    // Read before the raise, so the note can tell whether the interrupt was already pending.
    const uint32_t before = i_stat;
    sio.stat |= kStatIrq;
    psx_irq_raise(PSX_IRQ_SIO, source);
    sio_irq_note(before, source);
    if (sio.active_device == 2) sio_handoff_note(5, sio.tx_data);
    event_ring_record_aux(EVENT_DEQ, 28, source);
}

void ack_arrival() {
    sio.pending_ack = 0;
    sio.ack_remaining = 0;
    sio.stat |= kStatAck;
    sio.ack_visible_reads = kAckVisibleReads;
    // Either is enough: the enable held when the byte was written, or the one in force now.
    if (sio.pending_ack_irq_en || (sio.ctrl & kCtrlAckIrq)) raise_sio_irq(0);
    // A buffered byte may already be shifting, and stopping the clock here would strand it.
    if (!sio.shift_active) sio.timing_active = 0;
}

// Spends n cycles on the outstanding shift and acknowledge, handling each
// at its own cycle; an acknowledge due with the shift's end comes after it.
void sio_pace_walk(uint32_t n) {
    uint64_t left = n;
    for (;;) {
        // INT64_MAX stands for nothing due. With n = 1300 and 1,088 cycles left to shift, the
        // first pass ends the shift and leaves 212; if the device acknowledged, the second spends
        // 170 on that and leaves 42, and the third finds nothing due and returns.
        const int64_t shift_due = sio.shift_active ? int64_t(sio.shift_remaining) : INT64_MAX;
        const int64_t ack_due = sio.pending_ack ? int64_t(sio.ack_remaining) : INT64_MAX;
        if (shift_due == INT64_MAX && ack_due == INT64_MAX) return;
        int64_t t = shift_due < ack_due ? shift_due : ack_due;
        if (t < 0) t = 0;
        // Strictly greater, so an event due exactly at the last cycle is still handled in this
        // call.
        if (uint64_t(t) > left) {
            if (sio.shift_active) sio.shift_remaining -= int32_t(left);
            if (sio.pending_ack) sio.ack_remaining -= int32_t(left);
            return;
        }
        left -= uint64_t(t);
        if (sio.shift_active) sio.shift_remaining -= int32_t(t);
        if (sio.pending_ack) sio.ack_remaining -= int32_t(t);
        if (sio.shift_active && sio.shift_remaining <= 0)
            shift_end();
        else if (sio.pending_ack && sio.ack_remaining <= 0)
            ack_arrival();
    }
}

void write_data(uint8_t b) {
    sio.tx_data = b;
    sio_counters.tx_writes++;
    sio_counters.last_ctrl_on_tx = sio.ctrl;
    if (sio.active_device == 2 || b == 0x81) {
        if (b == 0x81 || b == 0x52 || b == 0x53 || b == 0x57) sio_handoff_note(4, b);
    }
    if (!(sio.ctrl & kCtrlTxEnable)) {
        sio_counters.tx_gated++;
        return;
    }
    // The synchronous mode serves controller bytes inside the write itself; a selected card keeps
    // the timed path.
    if (sio_sync_rx_mode() && sio.active_device != 2 &&
        (b == 0x01 || sio.active_device == 1 || sio.bus_owner == 2)) {
        const uint32_t stat_before = sio.stat;
        clear_timing();
        sio.bus_owner = 2;
        sio.stat &= ~kStatAck;
        sio_process_byte(b);
        const bool acked = sio.stat & kStatAck;
        // With the interrupt disabled nothing is timed, and the acknowledge bit set by the device
        // stays visible at once.
        if (acked && (sio.ctrl & kCtrlAckIrq)) {
            sio.stat &= ~(kStatTxReady | kStatTxDone | kStatAck);
            sio.pending_ack = 1;
            sio.ack_remaining = kSyncAckDelay;
            sio.pending_ack_irq_en = 1;
            event_ring_record_aux(EVENT_ENQ, 28, kSyncAckDelay);
            sio.timing_active = 1;
        } else {
            sio.stat |= kStatTxReady | kStatTxDone;
        }
        audit(stat_before, acked && (sio.ctrl & kCtrlAckIrq), true);
        return;
    }
    // The first byte after select names the owner until the next select or reset: 1 card, 2
    // controller, 3 anything else.
    if (sio.bus_byte_index == 0) sio.bus_owner = b == 0x81 ? 1 : b == 0x01 ? 2 : 3;
    sio.bus_byte_index++;
    const uint32_t irq_en = (sio.ctrl & kCtrlAckIrq) ? 1u : 0u;
    // One byte can shift and one can wait; a third written before the shift ends is dropped and
    // only counted.
    if (!sio.shift_active) {
        start_shift(b, irq_en);
        sio.stat &= ~(kStatTxReady | kStatTxDone);
    } else if (!sio.tx_buffered) {
        sio.tx_buffered = 1;
        sio.tx_buffer = b;
        sio.tx_buffer_ack_irq_en = irq_en;
        sio.stat &= ~kStatTxDone;
        sio_counters.buffered_writes++;
    } else {
        sio_counters.dropped_writes++;
    }
}

void write_ctrl(uint16_t v) {
    // The edge tests below compare this old value with v, not with sio.ctrl, which a reset has
    // zeroed by then.
    const uint16_t p = sio.ctrl;
    sio.ctrl = v;
    if (v & kCtrlAck) {
        sio.stat &= ~(kStatAck | kStatIrq);
        sio.ack_visible_reads = 0;
    }
    if (v & kCtrlReset) {
        // Has to come before mc_reset_protocol, which clears the state that shows a transaction
        // was cut off.
        if (mc.state != 0) {
            sio_counters.mc_abort_ctrl = v;
            sio_count_abort();
            sio_txn_end(3);
        }
        sio.stat = kStatTxReady | kStatTxDone;
        sio.mode = sio.ctrl = sio.baud = 0;
        pad_reset_transaction();
        mc_reset_protocol();
        sio.active_device = 0;
        sio.irq_pending = 0;
        sio.irq_countdown = 0;
        sio.ack_visible_reads = 0;
        clear_timing();
        sio.bus_owner = 0;
        sio.bus_byte_index = 0;
    }
    if (!(p & kCtrlSelect) && (v & kCtrlSelect)) {
        sio.bus_owner = 0;
        sio.bus_byte_index = 0;
    }
    // Turning transmit off cancels whatever is outstanding, but the selected device and its
    // protocol state stay as they are.
    if ((p & kCtrlTxEnable) && !(v & kCtrlTxEnable) && (sio.shift_active || sio.tx_buffered || sio.pending_ack)) {
        clear_timing();
        if (!(v & kCtrlSelect)) sio.bus_owner = 0;
        sio.stat |= kStatTxReady | kStatTxDone;
    }
    if ((p & kCtrlSelect) && !(v & kCtrlSelect)) {
        // Judged before mc_deselect zeroes mc.state: 1 for a finished transaction, 6 for one cut
        // short.
        if (sio.active_device == 2) sio_txn_end(mc.state == 0 ? 1 : 6);
        mc_deselect();
        pad_reset_transaction();
        sio.active_device = 0;
        clear_timing();
        sio.bus_owner = 0;
        sio.bus_byte_index = 0;
        sio.stat |= kStatTxReady | kStatTxDone;
    }
}

void count_access() {
    // Polls on every 1,024th register access, so a guest spinning on the status register still
    // gives the debug server its turn.
    if ((++s_access_count & 1023u) == 0) debug_server_poll();
}

}  // namespace

extern "C" void sio_init(void) {
    // Zero means no device and no timing; the status and the receive byte are set afterwards
    // because they do not idle at zero.
    std::memset(&sio, 0, sizeof sio);
    sio.stat = kStatTxReady | kStatTxDone;
    sio.rx_data = 0xFF;
    pad_reset_all();
    mc_reset_all();
    sio_diag_reset();
    // Every raw guest RAM store is offered to the card data-write watch.
    g_card_data_writes_check = card_data_writes_check;
}

extern "C" void sio_tick(int n) {
    if (n > 0 && sio.timing_active) sio_pace_walk(uint32_t(n));
    // This countdown falls by one per call, not per cycle, so the sio_tick(0) calls from register
    // accesses and polling move it too.
    if (sio.irq_pending && sio.irq_countdown > 0 && --sio.irq_countdown == 0) {
        sio.stat |= kStatTxReady | kStatTxDone | kStatAck | kStatIrq;
        sio.irq_pending = 0;
        sio.ack_visible_reads = kAckVisibleReads;
        raise_sio_irq(1);
    }
}

extern "C" void sio_advance(uint32_t n) {
    sio_counters.advance_called++;
    if (n && sio.timing_active) {
        sio_counters.advance_with_work++;
        sio_pace_walk(n);
    }
}

// Gives the cycles to the nearest event, 0 if overdue, or 0xFFFFFFFF when bit 7 is not in the mask
// or nothing is due. A shift's end counts although it raises no interrupt itself, because it can
// arm an acknowledge that does.
extern "C" uint32_t sio_cycles_to_irq(uint32_t mask) {
    uint32_t best = 0xFFFFFFFFu;
    if (mask & 0x80u) {
        auto take = [&best](int32_t v) {
            const uint32_t u = v > 0 ? uint32_t(v) : 0u;
            if (u < best) best = u;
        };
        if (sio.irq_pending) take(sio.irq_countdown);
        if (sio.pending_ack) take(sio.ack_remaining);
        if (sio.shift_active) take(sio.shift_remaining);
    }
    return best;
}

extern "C" uint32_t sio_get_seq(void) { return sio.trace_seq; }

namespace {

// The baud-rate timer of the status word (its bits 11 on): it counts the
// console's cycles down from the reload the baud rate and the mode's factor
// make (baud x factor / 2) and starts again. Read from the guest clock, so it
// keeps no state of its own; the kernel's pad service counts the console's
// time on it.
uint32_t baud_timer() {
    static const uint32_t kFactor[4] = {1, 1, 16, 64};
    // The floor of 1 keeps the modulo below from dividing by zero while the baud rate is 0, as
    // after a reset. Baud 136 with factor 1 reloads at 68, so cycle 70 reads 68 - 1 - 2 = 65.
    const uint64_t reload = std::max<uint64_t>(1, uint64_t(sio.baud) * kFactor[sio.mode & 3] / 2);
    // 21 bits are what is left of the 32-bit status word above bit 10.
    return uint32_t(reload - 1 - psx_get_cycle_count() % reload) & 0x1FFFFFu;
}

}  // namespace

extern "C" uint32_t sio_read(uint32_t address) {
    count_access();
    sio_tick(0);
    switch (address - 0x1F801040u) {
    case 0x0:
        // Only the ready bit is used up; the byte stays, so a second read returns it again.
        sio.stat &= ~kStatRxReady;
        if (sio.active_device == 2 && mc.state >= 10 && mc.state <= 12) card_data_writes_arm(sio.rx_data);
        return sio.rx_data;
    case 0x4: {
        const uint16_t v = sio.stat;
        // v was copied first, so with a count of 2 the acknowledge shows in two status reads and
        // is gone in the third.
        if (sio.ack_visible_reads > 0 && --sio.ack_visible_reads == 0) sio.stat &= ~kStatAck;
        return v | baud_timer() << 11;
    }
    case 0x8: return sio.mode;
    case 0xA: return sio.ctrl;
    case 0xE: return sio.baud;
    default: return 0;
    }
}

extern "C" void sio_write(uint32_t address, uint32_t value) {
    count_access();
    switch (address - 0x1F801040u) {
    case 0x0: write_data(uint8_t(value)); break;
    case 0x8: sio.mode = uint16_t(value); break;
    case 0xA: write_ctrl(uint16_t(value)); break;
    case 0xE: sio.baud = uint16_t(value); break;
    default: break;
    }
    sio_tick(0);
}

// Unlike sio_read, the peeks change nothing: the ready bit, the acknowledge count and the
// countdown stay as they are.
extern "C" uint16_t sio_peek_stat(void) { return sio.stat; }
extern "C" uint16_t sio_peek_ctrl(void) { return sio.ctrl; }
extern "C" uint8_t sio_peek_rx_data(void) { return sio.rx_data; }

static void sio_row_poll(void) { sio_tick(0); }

// Register accesses and the clock reach the port through this row. poll passes no cycles, yet it
// still steps the countdown in sio_tick, which advance does not.
extern "C" void sio_mmio_register(void) {
    PsxDeviceRow row{};
    row.name = "sio";
    row.read = sio_read;
    row.write = sio_write;
    row.advance = sio_advance;
    row.cycles_to_event = sio_cycles_to_irq;
    row.poll = sio_row_poll;
    row.progress_seq = sio_get_seq;
    row.transaction_active = sio_card_protocol_active;
    row.on_imask = sio_card_handoff_on_imask;
    psx_mmio_set_device(PSX_DEV_SIO, &row);
}
