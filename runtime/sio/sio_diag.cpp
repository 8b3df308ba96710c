// Serial-port and memory-card recorders. The large rings are only written
// where the sequence points; resetting them costs no page touches. Their
// only reader is the debug server: until it starts them they record nothing,
// so a player's run never pages them in (each card save would otherwise add
// its bytes' records to the resident memory until the rings wrap).
#include <cstring>

#include "dma/dma_core.h"
#include "sio/sio.h"
#include "sio/sio_diag_internal.h"
#include "sio/sio_internal.h"

static_assert(sizeof(SioTraceRecord) == 28, "byte trace record is 28 bytes");
static_assert(sizeof(SioIrqRecord) == 40, "interrupt record is 40 bytes");
static_assert(sizeof(SioCardHandoffRecord) == 32, "hand-off record is 32 bytes");
static_assert(sizeof(SioCardTxn) == 544, "card transaction record is 544 bytes");
static_assert(sizeof(CardReadSummary) == 56, "read summary record is 56 bytes");
static_assert(sizeof(CardDataWrite) == 40, "data write record is 40 bytes");

SioCounters sio_counters;
SioArmAudit sio_arm_audit;
int32_t sio_arm_countdown_after;

static bool s_rings_recording;
static SioTraceRecord sio_trace_buf[SIO_TRACE_ENTRIES];
static uint32_t sio_trace_count;
static SioIrqRecord sio_irq_buf[SIO_IRQ_RING_ENTRIES];
static uint32_t sio_irq_count;
static SioCardHandoffRecord s_card_handoff[SIO_CARD_HANDOFF_ENTRIES];
static int s_handoff_count;
static bool s_handoff_armed;
static SioCardTxn sio_txn_ring[SIO_CARD_TXN_ENTRIES];
static uint32_t sio_txn_count;
static SioCardTxn sio_txn_cur;
static bool sio_txn_open;
static CardReadSummary s_read_summary[CARD_READ_SUMMARY_ENTRIES];
static uint32_t s_read_summary_count;
static CardDataWrite s_data_writes[CARD_DATA_WRITE_ENTRIES];
static uint64_t s_data_write_seq;
static bool s_watch_armed;
static uint8_t s_watch_byte, s_watch_state, s_watch_index, s_watch_slot;

static uint8_t ram_byte_7514() {
    const uint8_t* ram = memory_get_ram_ptr();
    return ram ? ram[0x7514] : 0;
}

void sio_diag_reset() {
    std::memset(&sio_counters, 0, sizeof sio_counters);
    std::memset(&sio_arm_audit, 0, sizeof sio_arm_audit);
    sio_arm_countdown_after = 0;
    sio_trace_count = 0;
    sio_irq_count = 0;
    s_handoff_count = 0;
    s_handoff_armed = false;
    sio_txn_count = 0;
    sio_txn_open = false;
    s_read_summary_count = 0;
    s_data_write_seq = 0;
    s_watch_armed = false;
}

void sio_count_abort() {
    sio_counters.mc_abort++;
    sio_counters.mc_abort_state = mc.state;
}

extern "C" void sio_diag_record_rings(void) { s_rings_recording = true; }

void sio_trace_byte(uint8_t sent, uint8_t mc_before, uint8_t dev_before, bool aborted) {
    if (!s_rings_recording) return;
    SioTraceRecord& r = sio_trace_buf[sio_trace_count++ % SIO_TRACE_ENTRIES];
    r.byte_seq = sio.trace_seq;
    r.sent = sent;
    r.reply = sio.rx_data;
    r.mc_before = mc_before;
    r.mc_after = uint8_t(mc.state);
    r.dev_before = dev_before;
    r.dev_after = uint8_t(sio.active_device);
    r.ctrl = sio.ctrl;
    r.func = g_psx_current_func;
    r.aborted = aborted;
    r.countdown = uint8_t(sio.irq_countdown > 255 ? 255 : sio.irq_countdown < 0 ? 0 : sio.irq_countdown);
    r.in_exception = in_exception;
    r.ram_7514 = ram_byte_7514();
    r.sr = memory_get_sr();
    r.slot_state[0] = uint8_t(mc_slots[0].state);
    r.slot_state[1] = uint8_t(mc_slots[1].state);
}

void sio_irq_note(uint32_t istat_before, uint8_t source) {
    if (!s_rings_recording) return;
    SioIrqRecord& r = sio_irq_buf[sio_irq_count % SIO_IRQ_RING_ENTRIES];
    r.irq_seq = sio_irq_count++;
    r.byte_seq = sio.trace_seq;
    r.istat_before = istat_before;
    r.istat_after = i_stat;
    r.mc_state = mc.state;
    r.device = sio.active_device;
    r.ctrl = sio.ctrl;
    r.func = g_psx_current_func;
    r.ram_7514 = ram_byte_7514();
    r.source = source;
    r.slot = uint8_t(sio.selected_slot);
    r.delay = sio.irq_pending_delay;
}

void sio_handoff_note(uint8_t kind, uint8_t byte) {
    if (!s_handoff_armed && kind != 1) return;
    s_handoff_armed = true;
    SioCardHandoffRecord& r = s_card_handoff[s_handoff_count++ % SIO_CARD_HANDOFF_ENTRIES];
    r.kind = kind;
    r.byte = byte;
    r.imask = uint16_t(i_mask);
    r.store_pc = g_debug_last_store_pc;
    r.func = g_psx_current_func;
    r.ctrl = sio.ctrl;
    r.stat = sio.stat;
    r.mc_state = mc.state;
    r.cycle = psx_get_cycle_count();
}

extern "C" void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    if (!s_handoff_armed || ((old_mask ^ new_mask) & 0x80u) == 0) return;
    sio_handoff_note((new_mask & 0x80u) ? 2 : 3, 0);
}

void sio_txn_begin(uint32_t slot) {
    if (sio_txn_open) sio_txn_end(slot != sio_txn_cur.slot ? 4 : 2);
    std::memset(&sio_txn_cur, 0, sizeof sio_txn_cur);
    sio_txn_cur.seq = sio_txn_count;
    sio_txn_cur.first_byte_seq = sio.trace_seq;
    sio_txn_cur.func_start = g_psx_current_func;
    sio_txn_cur.slot = uint8_t(slot);
    sio_txn_cur.frame = -1;
    sio_txn_open = true;
    sio_counters.mc_last_caller = g_psx_current_func;
}

void sio_txn_byte(uint8_t sent, uint8_t reply, bool ack) {
    if (!sio_txn_open) return;
    SioCardTxn& t = sio_txn_cur;
    if (t.byte_count < 256) {
        t.sent[t.byte_count] = sent;
        t.reply[t.byte_count] = reply;
    }
    if (t.byte_count < 0xFFFF) t.byte_count++;
    t.last_byte_seq = sio.trace_seq;
    if (ack) t.acks++;
    t.final_state = uint8_t(mc.state);
}

void sio_txn_set(uint8_t cmd, int32_t frame) {
    if (!sio_txn_open) return;
    sio_txn_cur.cmd = cmd;
    sio_txn_cur.frame = frame;
}

void sio_txn_end(uint8_t reason) {
    if (!sio_txn_open) return;
    SioCardTxn& t = sio_txn_cur;
    if (reason == 1 && mc.state != 0) reason = 6;
    if (reason == 6 && t.byte_count <= 2 && t.cmd) reason = 5;
    t.end_reason = reason;
    t.func_end = g_psx_current_func;
    t.final_state = uint8_t(mc.state);
    if (reason == 5 && t.cmd == 0x52) sio_handoff_note(1, t.cmd);
    if (s_rings_recording) sio_txn_ring[sio_txn_count++ % SIO_CARD_TXN_ENTRIES] = t;
    sio_txn_open = false;
}

void card_read_summary_add() {
    if (s_read_summary_count >= CARD_READ_SUMMARY_ENTRIES) return;
    CardReadSummary& r = s_read_summary[s_read_summary_count];
    std::memset(&r, 0, sizeof r);
    r.seq = s_read_summary_count++;
    r.cycle = psx_get_cycle_count();
    r.func = g_psx_current_func;
    r.store_pc = g_debug_last_store_pc;
    r.frame = mc.sector;
    r.slot = uint8_t(mc.slot);
    r.cmd = mc.cmd;
    r.checksum = mc.checksum;
    r.frame_index = uint8_t(mc.data_idx);
    std::memcpy(r.first, mc.data, 16);
}

void card_data_writes_arm(uint8_t byte) {
    s_watch_armed = true;
    s_watch_byte = byte;
    s_watch_state = uint8_t(mc.state);
    s_watch_index = uint8_t(mc.data_idx);
    s_watch_slot = uint8_t(mc.slot);
}

extern "C" int card_data_writes_check(uint32_t address, uint32_t value, uint32_t size) {
    if (!s_watch_armed || uint8_t(value) != s_watch_byte) return 0;
    CardDataWrite& r = s_data_writes[s_data_write_seq % CARD_DATA_WRITE_ENTRIES];
    r.seq = s_data_write_seq++;
    r.cycle = psx_get_cycle_count();
    r.address = address;
    r.store_pc = g_debug_last_store_pc;
    r.func = g_psx_current_func;
    r.value = value;
    r.mc_state = s_watch_state;
    r.frame_index = s_watch_index;
    r.size = uint8_t(size);
    r.slot = s_watch_slot;
    s_watch_armed = false;
    return 1;
}

extern "C" uint32_t sio_get_trace(const SioTraceRecord** ring, int* index) {
    if (ring) *ring = sio_trace_buf;
    if (index) *index = int(sio_trace_count % SIO_TRACE_ENTRIES);
    return sio_trace_count;
}
extern "C" uint32_t sio_get_irq_ring(const SioIrqRecord** ring, int* index) {
    if (ring) *ring = sio_irq_buf;
    if (index) *index = int(sio_irq_count % SIO_IRQ_RING_ENTRIES);
    return sio_irq_count;
}
extern "C" const SioCardHandoffRecord* sio_get_card_handoff(int* index, int* count) {
    if (index) *index = s_handoff_count % int(SIO_CARD_HANDOFF_ENTRIES);
    if (count) *count = s_handoff_count;
    return s_card_handoff;
}
extern "C" int sio_card_handoff_armed(void) { return s_handoff_armed; }
extern "C" uint32_t sio_get_card_txns(const SioCardTxn** ring, int* index, int* open) {
    if (ring) *ring = sio_txn_ring;
    if (index) *index = int(sio_txn_count % SIO_CARD_TXN_ENTRIES);
    if (open) *open = sio_txn_open;
    return sio_txn_count;
}
extern "C" const SioCardTxn* sio_get_card_txn_live(void) { return sio_txn_open ? &sio_txn_cur : nullptr; }
extern "C" void sio_get_card_arm_audit(SioArmAudit* out) {
    if (out) *out = sio_arm_audit;
}
extern "C" int32_t sio_get_card_arm_countdown_after(void) { return sio_arm_countdown_after; }
extern "C" uint32_t sio_get_mc_probe_count(void) { return sio_counters.mc_probe; }
extern "C" uint32_t sio_get_mc_ack_count(void) { return sio_counters.mc_ack; }
extern "C" uint32_t sio_get_mc_cmd_count(void) { return sio_counters.mc_cmd; }
extern "C" uint32_t sio_get_mc_read_count(void) { return sio_counters.mc_read; }
extern "C" uint32_t sio_get_mc_read_done(void) { return sio_counters.mc_read_done; }
extern "C" uint32_t sio_get_mc_last_caller(void) { return sio_counters.mc_last_caller; }
extern "C" uint32_t sio_get_mc_abort_count(void) { return sio_counters.mc_abort; }
extern "C" uint32_t sio_get_mc_abort_state(void) { return sio_counters.mc_abort_state; }
extern "C" uint32_t sio_get_mc_abort_ctrl(void) { return sio_counters.mc_abort_ctrl; }
extern "C" uint32_t sio_get_mc_max_state(void) { return sio_counters.mc_max_state; }
extern "C" uint32_t sio_get_tx_writes(void) { return sio_counters.tx_writes; }
extern "C" uint32_t sio_get_tx_gated(void) { return sio_counters.tx_gated; }
extern "C" uint32_t sio_get_last_ctrl_on_tx(void) { return sio_counters.last_ctrl_on_tx; }
extern "C" void sio_get_freeze_diag(int* irq_pending, int* countdown, uint16_t* stat, uint16_t* ctrl,
                                    int* card_active) {
    if (irq_pending) *irq_pending = int(sio.irq_pending);
    if (countdown) *countdown = sio.irq_countdown;
    if (stat) *stat = sio.stat;
    if (ctrl) *ctrl = sio.ctrl;
    if (card_active) *card_active = sio_card_protocol_active();
}
extern "C" void sio_get_pace_state(SioPaceState* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->paced = 1;
    out->quantum = 64;
    out->shift_active = sio.shift_active;
    out->shift_remaining = uint64_t(int64_t(sio.shift_remaining));
    out->buffered = sio.tx_buffered;
    out->ack_pending = sio.pending_ack;
    out->ack_remaining = uint64_t(int64_t(sio.ack_remaining));
    out->bus_owner = sio.bus_owner;
    out->byte_index = sio.bus_byte_index;
    out->advance_calls = sio_counters.advance_called;
    out->advance_with_work = sio_counters.advance_with_work;
    out->buffered_writes = sio_counters.buffered_writes;
    out->dropped_writes = sio_counters.dropped_writes;
    out->promotions = sio_counters.promotions;
    out->promotions_in_card = sio_counters.promotions_in_card;
    out->pad_bytes_in_card_data = sio_counters.pad_bytes_in_card_data;
}
extern "C" void sio_get_burst_stats(void* record80) {
    if (record80) std::memset(record80, 0, 80);
}
extern "C" uint32_t card_read_summary_get(const CardReadSummary** ring) {
    if (ring) *ring = s_read_summary;
    return s_read_summary_count;
}
extern "C" void card_read_summary_reset(void) { s_read_summary_count = 0; }
extern "C" uint32_t card_data_writes_get(const CardDataWrite** ring, uint64_t* sequence, int* head) {
    if (ring) *ring = s_data_writes;
    if (sequence) *sequence = s_data_write_seq;
    if (head) *head = int(s_data_write_seq % CARD_DATA_WRITE_ENTRIES);
    return uint32_t(s_data_write_seq < CARD_DATA_WRITE_ENTRIES ? s_data_write_seq : CARD_DATA_WRITE_ENTRIES);
}
extern "C" void card_data_writes_reset(void) {
    s_data_write_seq = 0;
    s_watch_armed = false;
}
