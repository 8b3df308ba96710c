// Recorder entry points used by the port and the card protocol.
#pragma once
#include <cstdint>

#include "sio/sio_diag.h"

struct SioCounters {
    uint32_t mc_probe, mc_ack, mc_cmd, mc_read, mc_read_done, mc_last_caller;
    uint32_t mc_abort, mc_abort_state, mc_abort_ctrl, mc_max_state;
    uint32_t tx_writes, tx_gated, last_ctrl_on_tx;
    uint64_t advance_called, advance_with_work, buffered_writes, dropped_writes, promotions, promotions_in_card,
        pad_bytes_in_card_data;
};
extern SioCounters sio_counters;
extern SioArmAudit sio_arm_audit;
extern int32_t sio_arm_countdown_after;

void sio_diag_reset();
void sio_trace_byte(uint8_t sent, uint8_t mc_before, uint8_t dev_before, bool aborted);
void sio_irq_note(uint32_t istat_before, uint8_t source);
void sio_handoff_note(uint8_t kind, uint8_t byte);
void sio_txn_begin(uint32_t slot);
void sio_txn_byte(uint8_t sent, uint8_t reply, bool ack);
void sio_txn_end(uint8_t reason);
void sio_txn_set(uint8_t cmd, int32_t frame);
void card_read_summary_add();
void card_data_writes_arm(uint8_t byte);
void sio_count_abort();
