// State shared by the serial port, the controller and the card protocol.
#pragma once
#include <cstdint>

struct SioState {
    uint8_t tx_data;
    uint8_t rx_data;
    uint16_t stat;
    uint16_t mode;
    uint16_t ctrl;
    uint16_t baud;
    uint32_t active_device; // 0 none, 1 controller, 2 memory card
    uint32_t selected_slot;
    uint32_t shift_active;
    uint8_t shift_byte;
    int32_t shift_remaining;
    uint32_t tx_buffered;
    uint8_t tx_buffer;
    uint32_t shift_ack_irq_en;
    uint32_t tx_buffer_ack_irq_en;
    uint32_t pending_ack;
    int32_t ack_remaining;
    uint32_t pending_ack_irq_en;
    int32_t ack_visible_reads;
    uint32_t bus_owner; // 0 none, 1 card, 2 controller, 3 other
    uint32_t bus_byte_index;
    uint32_t timing_active;
    uint32_t irq_pending;
    int32_t irq_countdown;
    uint8_t irq_pending_source, irq_pending_slot, irq_pending_delay, irq_pending_mc_state;
    uint32_t irq_pending_byte_seq;
    uint32_t trace_seq;
};
extern SioState sio;

enum : uint16_t {
    kStatTxReady = 0x1,
    kStatRxReady = 0x2,
    kStatTxDone = 0x4,
    kStatAck = 0x80,
    kStatIrq = 0x200,
};
enum : uint16_t {
    kCtrlTxEnable = 0x1,
    kCtrlSelect = 0x2,
    kCtrlAck = 0x10,
    kCtrlReset = 0x40,
    kCtrlAckIrq = 0x1000,
    kCtrlSlot = 0x2000,
};

// The device's reply to a processed byte: RX data and STAT bits 0-2, and the
// acknowledge (STAT bit 7) when it answers with one.
inline void sio_reply(uint8_t v, bool ack) {
    sio.rx_data = v;
    sio.stat |= kStatTxReady | kStatRxReady | kStatTxDone;
    if (ack) sio.stat |= kStatAck;
}

struct PadState {
    uint8_t mode;           // pad_analog.0
    uint8_t analog_device;  // pad_analog_device.0
    uint8_t connected;
    uint16_t buttons;
    uint8_t stick[4];
    uint8_t negcon[3];
    uint8_t in_config;
    uint8_t supports_config;
    uint8_t mode_locked;
    uint8_t type_req;
    uint8_t rumble_map[6];
    uint8_t rumble_small, rumble_large;
    uint8_t jog_last_steering, jog_motor_command, jog_motor_strength;
    uint32_t state;  // 0 idle, 1 command expected, 2 replying
    uint8_t response_len, response_idx, current_cmd;
    uint32_t active_logical;
    uint8_t response[8];
};
extern PadState pad;
extern uint32_t g_pad_legacy_cfg;
// The synchronous pad mode, a debugging switch: a pad byte is answered at
// once and its acknowledge paced alone.
bool sio_sync_rx_mode();

void pad_reset_all();
void pad_reset_transaction();

struct McSaved {
    uint32_t state;
    uint8_t cmd;
    uint16_t sector;
    uint8_t msb, lsb;
    uint8_t data[128];
    uint32_t data_idx;
    uint8_t checksum;
    uint8_t flag;
};
struct McState {
    uint32_t state;
    uint32_t slot;
    uint8_t cmd;
    uint16_t sector;
    uint8_t msb, lsb;
    uint8_t data[128];
    int32_t data_idx;
    uint8_t checksum;
    uint8_t flag;
};
extern McState mc;
extern McSaved mc_slots[2];
void mc_reset_all();  // sio_init: idle, FLAG 8 in both slots
void mc_select(uint32_t slot);
void mc_suspend();
bool mc_resume(uint32_t slot);
void mc_deselect();
void mc_reset_protocol();  // CTRL reset: every state idle
// Batched publishing of written frames.
