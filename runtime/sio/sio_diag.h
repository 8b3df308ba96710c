/* Recorders and read-outs of the serial port and the memory cards for the
 * debug server and the freeze watchdog. None of them changes behaviour. */
#ifndef PSX_SIO_DIAG_H
#define PSX_SIO_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIO_TRACE_ENTRIES 1048576u
#define SIO_IRQ_RING_ENTRIES 1048576u
#define SIO_CARD_HANDOFF_ENTRIES 256u
#define SIO_CARD_TXN_ENTRIES 65536u
#define CARD_READ_SUMMARY_ENTRIES 32u
#define CARD_DATA_WRITE_ENTRIES 4096u

typedef struct SioTraceRecord { /* 28 bytes */
    uint32_t byte_seq;
    uint8_t sent, reply;
    uint8_t mc_before, mc_after;
    uint8_t dev_before, dev_after;
    uint16_t ctrl;
    uint32_t func;
    uint8_t aborted;
    uint8_t countdown;
    uint8_t in_exception;
    uint8_t ram_7514;
    uint32_t sr;
    uint8_t slot_state[2];
    uint8_t pad_[2];
} SioTraceRecord;

typedef struct SioIrqRecord { /* 40 bytes */
    uint32_t irq_seq, byte_seq;
    uint32_t istat_before, istat_after;
    uint32_t mc_state, device, ctrl, func, ram_7514;
    uint8_t source, slot, delay, pad_;
} SioIrqRecord;

typedef struct SioCardHandoffRecord { /* 32 bytes */
    uint8_t kind, byte;
    uint16_t imask;
    uint32_t store_pc, func, ctrl, stat, mc_state;
    uint64_t cycle;
} SioCardHandoffRecord;

typedef struct SioCardTxn { /* 544 bytes */
    uint32_t seq;
    uint32_t first_byte_seq, last_byte_seq;
    uint32_t func_start, func_end;
    uint8_t slot, cmd;
    uint8_t final_state, end_reason; /* 1 completed, 2 reselected, 3 CTRL reset, 4 other slot, 5 after command, 6 incomplete */
    int32_t frame;
    uint16_t acks;
    uint16_t byte_count;
    uint8_t sent[256];
    uint8_t reply[256];
} SioCardTxn;

typedef struct CardReadSummary { /* 56 bytes */
    uint64_t seq;
    uint64_t cycle;
    uint32_t func, store_pc;
    uint16_t frame;
    uint8_t slot, cmd, checksum, frame_index;
    uint8_t pad_[2];
    uint32_t dest;
    uint8_t first[16];
} CardReadSummary;

typedef struct CardDataWrite { /* 40 bytes */
    uint64_t seq;
    uint64_t cycle;
    uint32_t address, store_pc, func, value;
    uint16_t mc_state;
    uint8_t frame_index, size, slot;
    uint8_t pad_[3];
} CardDataWrite;

typedef struct SioArmAudit {
    struct {
        uint64_t bytes, acks_armed, bytes_no_ack, acks_irq_disabled;
        uint32_t last_ctrl, stat_before, stat_after;
        int32_t countdown;
    } kind[3]; /* card, controller, none */
} SioArmAudit;

typedef struct SioPaceState {
    uint64_t paced, quantum;
    uint64_t shift_active, shift_remaining, buffered, ack_pending, ack_remaining, bus_owner, byte_index;
    uint64_t advance_calls, advance_with_work, buffered_writes, dropped_writes, promotions, promotions_in_card,
        pad_bytes_in_card_data;
    uint64_t reserved[2];
} SioPaceState;

/* Starts the byte trace, the interrupt ring and the transaction ring (the
 * debug server does when it starts); until then they record nothing. */
void sio_diag_record_rings(void);
uint32_t sio_get_trace(const SioTraceRecord** ring, int* index);
uint32_t sio_get_irq_ring(const SioIrqRecord** ring, int* index);
const SioCardHandoffRecord* sio_get_card_handoff(int* index, int* count);
int sio_card_handoff_armed(void);
uint32_t sio_get_card_txns(const SioCardTxn** ring, int* index, int* open);
const SioCardTxn* sio_get_card_txn_live(void);
void sio_get_card_arm_audit(SioArmAudit* out);
int32_t sio_get_card_arm_countdown_after(void);
uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint32_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_max_state(void);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint32_t sio_get_last_ctrl_on_tx(void);
void sio_get_freeze_diag(int* irq_pending, int* countdown, uint16_t* stat, uint16_t* ctrl, int* card_active);
void sio_get_pace_state(SioPaceState* out);
void sio_get_burst_stats(void* record80);
uint32_t card_read_summary_get(const CardReadSummary** ring);
void card_read_summary_reset(void);
uint32_t card_data_writes_get(const CardDataWrite** ring, uint64_t* sequence, int* head);
void card_data_writes_reset(void);
/* Called by the bus on every raw guest RAM store; 1 when it was recorded. */
int card_data_writes_check(uint32_t address, uint32_t value, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
