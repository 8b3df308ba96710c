// The controller protocol: address byte, command byte, then one reply byte
// per byte received. Only slot 1 holds a controller.
#include "sio/sio_pad.h"

#include <cstring>
#include <initializer_list>

#include "psx_debug_overrides.h"
#include "sio/sio_internal.h"

PadState pad;
uint32_t g_pad_legacy_cfg;
static uint8_t sio_multitap_analog_hack;

namespace {

constexpr uint8_t kNoRequest = 0xFF;

void apply_mode_change(uint8_t next) {
    if (next != pad.mode) {
        pad.jog_last_steering = 0;
        pad.jog_motor_command = 0;
        pad.jog_motor_strength = 0;
    }
    if ((next == PAD_MODE_NEGCON) != (pad.mode == PAD_MODE_NEGCON)) {
        pad.in_config = 0;
        pad.mode_locked = 0;
        std::memset(pad.rumble_map, 0xFF, sizeof pad.rumble_map);
        pad.rumble_small = pad.rumble_large = 0;
    }
}

uint8_t clamp_type(int type) { return (type < 0 || type >= 4) ? 0 : uint8_t(type); }

uint8_t pad_id() {
    if (pad.in_config && pad.mode != PAD_MODE_NEGCON) return 0xF3;
    switch (pad.mode) {
    case PAD_MODE_ANALOG: return 0x73;
    case PAD_MODE_JOGCON: return 0xE3;
    case PAD_MODE_NEGCON: return 0x23;
    default: return 0x41;
    }
}

void set_response(std::initializer_list<uint8_t> bytes) {
    std::memset(pad.response, 0, sizeof pad.response);
    int i = 0;
    for (uint8_t b : bytes) pad.response[i++] = b;
}

// Poll bytes 0-7 (also 0x43 outside configuration mode). Input injected
// through the debug server wins over the host's for this poll.
void build_poll() {
    uint16_t buttons = pad.buttons;
    if (const int injected = debug_server_get_input_override(); injected >= 0) buttons = uint16_t(injected);
    uint8_t stick[4];
    std::memcpy(stick, pad.stick, sizeof stick);
    uint32_t axes = 0;
    if (debug_server_get_axis_override(&axes)) std::memcpy(stick, &axes, sizeof stick);
    const uint8_t lo = uint8_t(buttons), hi = uint8_t(buttons >> 8);
    if (pad.mode == PAD_MODE_JOGCON) {
        const int16_t steering = int16_t(int(stick[0]) - 128);
        const int8_t now = int8_t(uint8_t(steering));
        const int8_t last = int8_t(pad.jog_last_steering);
        const uint8_t dir = now > last ? 1 : now < last ? 2 : 0;
        pad.jog_last_steering = uint8_t(now);
        set_response({pad_id(), 0x5A, lo, hi, uint8_t(steering), uint8_t(uint16_t(steering) >> 8),
                      uint8_t((pad.jog_motor_command << 4) + dir), 0x00});
        return;
    }
    set_response({pad_id(), 0x5A, lo, hi, stick[2], stick[3], stick[0], stick[1]});
}

uint8_t poll_length() { return (pad.mode == PAD_MODE_DIGITAL && !pad.in_config) ? 4 : 8; }

void end_transaction() {
    pad.state = 0;
    pad.response_idx = 0;
}

void address_byte(uint8_t b) {
    if (const int type = debug_server_get_pad_type_override(); type >= 0 && type != pad.mode) sio_request_pad_type(0, type);
    if (!pad.in_config && pad.type_req != kNoRequest) {
        const uint8_t req = pad.type_req;
        const bool crosses_negcon = (req == PAD_MODE_NEGCON) != (pad.mode == PAD_MODE_NEGCON);
        if (!(pad.mode_locked && !crosses_negcon)) {
            apply_mode_change(req);
            if (req == 1 || req == 2) pad.analog_device = req;
            pad.mode = req;
            pad.type_req = kNoRequest;
        }
    }
    const int forced = debug_server_get_pad_connected_override(0);
    const bool connected = forced >= 0 ? forced != 0 : (pad.connected & 1) != 0;
    if (b == 0x01 && pad.active_logical == 0 && connected) {
        sio_reply(0xFF, true);
        pad.state = 1;
    } else {
        sio_reply(0xFF, false);
    }
}

// Builds the reply to a command; false when the controller does not answer.
bool build_command(uint8_t cmd) {
    const bool legacy = g_pad_legacy_cfg != 0;
    const bool cfg = pad.in_config != 0;
    const bool jog = pad.mode == PAD_MODE_JOGCON;
    if (cmd == 0x42) {
        build_poll();
        pad.response_len = poll_length();
        return true;
    }
    if (!pad.supports_config) return false;
    pad.response_len = 8;
    switch (cmd) {
    case 0x43:
        if (legacy) {
            set_response({0xF3, 0x5A});
        } else if (cfg) {
            set_response({pad_id(), 0x5A});
        } else {
            build_poll();
            pad.response_len = poll_length();
        }
        return true;
    case 0x44:
        if (!cfg || legacy) return false;
        set_response({0xF3, 0x5A});
        return true;
    case 0x45:
        if (!cfg && !legacy) return false;
        if (jog && !legacy)
            set_response({0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00});
        else
            set_response({0xF3, 0x5A, 0x03, uint8_t(pad.mode != PAD_MODE_DIGITAL ? 1 : 0), 0x01, 0x02, 0x01, 0x00});
        return true;
    case 0x46:
        if (!cfg && !legacy) return false;
        if (jog && !legacy)
            set_response({0xF3, 0x5A});
        else
            set_response({0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A});
        return true;
    case 0x47:
        if (!cfg && !legacy) return false;
        set_response({0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00});
        return true;
    case 0x4C:
        if (!cfg && !legacy) return false;
        if (jog && !legacy)
            set_response({0xF3, 0x5A});
        else
            set_response({0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00});
        return true;
    case 0x4D:
        if (cfg && !legacy) {
            set_response({0xF3, 0x5A});
            std::memcpy(pad.response + 2, pad.rumble_map, 6);
            return true;
        }
        if (legacy) {
            set_response({0xF3, 0x5A});
            return true;
        }
        return false;
    case 0x4F:
        if (!cfg || legacy) return false;
        set_response({0xF3, 0x5A});
        return true;
    default: return false;
    }
}

void command_byte(uint8_t cmd) {
    if (pad.active_logical != 0 || !(pad.connected & 1)) {
        sio_reply(0xFF, false);
        end_transaction();
        return;
    }
    pad.current_cmd = cmd;
    pad.response_idx = 1;
    if (pad.mode == PAD_MODE_NEGCON) {
        set_response({0x23, 0x5A, uint8_t(pad.buttons), uint8_t(pad.buttons >> 8), pad.stick[0], pad.negcon[0],
                      pad.negcon[1], pad.negcon[2]});
        if (cmd == 0x42) {
            pad.response_len = 8;
            sio_reply(0x23, true);
            pad.state = 2;
        } else {
            sio_reply(0x23, false);
            end_transaction();
        }
        return;
    }
    if (build_command(cmd)) {
        sio_reply(pad.response[0], true);
        pad.state = 2;
        return;
    }
    if (pad.supports_config)
        sio_reply(0xFF, false);
    else
        sio_reply(pad.mode == PAD_MODE_DIGITAL ? pad_id() : uint8_t(0xFF), false);
    end_transaction();
}

void reply_byte(uint8_t b) {
    const uint8_t i = pad.response_idx;
    const uint8_t cmd = pad.current_cmd;
    const bool legacy = g_pad_legacy_cfg != 0;
    if (pad.active_logical == 0) {
        if (pad.mode == PAD_MODE_JOGCON && i == 2) {
            if (cmd == 0x46) {
                if (b == 1) {
                    pad.response[4] = 0x01, pad.response[5] = 0x01, pad.response[6] = 0x01, pad.response[7] = 0x14;
                } else if (b == 0) {
                    pad.response[4] = 0x01, pad.response[5] = 0x02, pad.response[6] = 0x00, pad.response[7] = 0x0A;
                }
            } else if (cmd == 0x47 && b != 0) {
                std::memset(pad.response + 4, 0, 4);
            } else if (cmd == 0x4C) {
                if (b == 1) pad.response[4] = 0x03;
                if (b == 0) pad.response[5] = 0x04;
            }
        }
        if (cmd == 0x42 && i >= 2 && i <= 7 && pad.mode != PAD_MODE_NEGCON) {
            const uint8_t e = pad.rumble_map[i - 2];
            if (pad.mode == PAD_MODE_JOGCON) {
                if (e == 0x00) {
                    pad.jog_motor_command = b >> 4;
                    pad.jog_motor_strength = b & 0x0F;
                }
            } else if (e == 0x00) {
                pad.rumble_small = b;
            } else if (e == 0x01) {
                pad.rumble_large = b;
            }
        }
        if (cmd == 0x4D && i >= 2 && i <= 7) pad.rumble_map[i - 2] = b;
        if (!legacy && cmd == 0x43 && i == 2) pad.in_config = b == 1 ? 1 : 0;
        if (!legacy && cmd == 0x44) {
            if (i == 2) {
                pad.mode = b == 1 ? pad.analog_device : uint8_t(PAD_MODE_DIGITAL);
                pad.type_req = kNoRequest;
            } else if (i == 3) {
                if (b == 2) pad.mode_locked = 0;
                if (b == 3) pad.mode_locked = 1;
            }
        }
    }
    if (i >= pad.response_len) {
        sio_reply(0xFF, false);
        end_transaction();
        return;
    }
    sio_reply(pad.response[i], false);
    pad.response_idx = uint8_t(i + 1);
    if (pad.response_idx >= pad.response_len)
        end_transaction();
    else
        sio.stat |= kStatAck;
}

}  // namespace

void pad_reset_transaction() {
    pad.state = 0;
    pad.response_len = pad.response_idx = pad.current_cmd = 0;
    std::memset(pad.response, 0, sizeof pad.response);
}

void pad_reset_all() {
    std::memset(&pad, 0, sizeof pad);
    pad.analog_device = 1;
    pad.buttons = 0xFFFF;
    std::memset(pad.stick, 0x80, sizeof pad.stick);
    pad.supports_config = 1;
    pad.type_req = kNoRequest;
    std::memset(pad.rumble_map, 0xFF, sizeof pad.rumble_map);
}

extern "C" void pad_process_byte(uint8_t b) {
    switch (pad.state) {
    case 0: address_byte(b); break;
    case 1: command_byte(b); break;
    default:
        reply_byte(b);
        break;
    }
}

extern "C" void sio_set_pad_state_slot(int slot, uint16_t buttons) {
    if (slot == 0) pad.buttons = buttons;
}
extern "C" void sio_set_pad_sticks(int slot, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (slot != 0) return;
    pad.stick[0] = lx, pad.stick[1] = ly, pad.stick[2] = rx, pad.stick[3] = ry;
}
extern "C" void sio_set_pad_negcon(int slot, uint8_t a, uint8_t b, uint8_t c) {
    if (slot != 0) return;
    pad.negcon[0] = a, pad.negcon[1] = b, pad.negcon[2] = c;
}
extern "C" void sio_set_pad_type(int slot, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (slot != 0) return;
    const uint8_t t = clamp_type(type);
    apply_mode_change(t);
    pad.mode = t;
    if (t == 1 || t == 2) pad.analog_device = t;
    if (t == 2) pad.supports_config = 1;
    pad.type_req = kNoRequest;
    sio_set_pad_sticks(0, lx, ly, rx, ry);
}
extern "C" void sio_request_pad_type(int slot, int type) {
    if (slot != 0) return;
    if (type == 2) pad.supports_config = 1;
    const uint8_t t = clamp_type(type);
    pad.type_req = t == pad.mode ? kNoRequest : t;
}
extern "C" void sio_set_pad_analog(int slot, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (slot != 0) return;
    const uint8_t t = analog ? PAD_MODE_ANALOG : PAD_MODE_DIGITAL;
    apply_mode_change(t);
    pad.mode = t;
    if (analog) pad.analog_device = 1;
    pad.type_req = kNoRequest;
    sio_set_pad_sticks(0, lx, ly, rx, ry);
}
extern "C" void sio_set_pad_config_capable(int slot, int flag) {
    if (slot != 0) return;
    pad.supports_config = flag ? 1 : 0;
    if (!flag) {
        pad.in_config = 0;
        pad.rumble_small = pad.rumble_large = 0;
    }
}
extern "C" void sio_set_pad_connected(int slot, int flag) {
    if (slot != 0) return;
    if (flag) {
        pad.connected |= 1;
    } else {
        pad.connected &= ~1;
        pad.rumble_small = pad.rumble_large = 0;
        pad.jog_last_steering = pad.jog_motor_command = pad.jog_motor_strength = 0;
    }
}
extern "C" void sio_set_legacy_cfg(int flag) {
    g_pad_legacy_cfg = flag ? 1 : 0;
    pad.in_config = 0;
}

extern "C" void sio_netplay_canonicalize_session_pads(int) {
    pad.state = 0;
    sio.ctrl &= ~kCtrlSlot;  // slot select 1
    pad.response_len = pad.response_idx = pad.current_cmd = 0;
    std::memset(pad.response, 0, sizeof pad.response);
    if (sio.active_device == 1) sio.active_device = 0;
    pad.active_logical = 0;
    pad.mode = PAD_MODE_DIGITAL;
    std::memset(pad.stick, 0x80, sizeof pad.stick);
    pad.buttons = 0xFFFF;
    pad.supports_config = 1;
    pad.analog_device = 1;
    pad.jog_last_steering = pad.jog_motor_command = pad.jog_motor_strength = 0;
    pad.rumble_small = pad.rumble_large = 0;
    std::memset(pad.rumble_map, 0xFF, sizeof pad.rumble_map);
    pad.connected |= 1;
    pad.in_config = 0;
    pad.mode_locked = 0;
    pad.type_req = kNoRequest;
}

extern "C" uint16_t sio_get_pad_buttons(void) { return pad.buttons; }
extern "C" uint16_t sio_get_pad_buttons_slot(int slot) { return slot == 0 ? pad.buttons : 0xFFFF; }
extern "C" int sio_get_pad_connected(int slot) { return slot == 0 ? (pad.connected & 1) : 0; }
extern "C" int sio_get_pad_analog(int slot) { return slot == 0 ? pad.mode : 0; }
extern "C" void sio_get_pad_sticks(int slot, uint8_t out[4]) {
    if (slot == 0)
        std::memcpy(out, pad.stick, 4);
    else
        std::memset(out, 0x80, 4);
}
extern "C" void sio_get_pad_negcon(int slot, uint8_t out[3]) {
    if (slot == 0)
        std::memcpy(out, pad.negcon, 3);
    else
        std::memset(out, 0, 3);
}
extern "C" int sio_get_pad_mode_locked(int slot) { return slot == 0 ? pad.mode_locked : 0; }
extern "C" uint8_t sio_get_pad_rumble(int slot, uint8_t* small, uint8_t* large) {
    const bool on = slot == 0 && (pad.connected & 1);
    const uint8_t s = on ? pad.rumble_small : 0, l = on ? pad.rumble_large : 0;
    if (small) *small = s;
    if (large) *large = l;
    return s;
}
extern "C" uint8_t sio_get_pad_jogcon_motor(int slot, uint8_t* command, uint8_t* strength) {
    const bool on = slot == 0 && (pad.connected & 1) && pad.mode == PAD_MODE_JOGCON;
    const uint8_t c = on ? pad.jog_motor_command : 0, s = on ? pad.jog_motor_strength : 0;
    if (command) *command = c;
    if (strength) *strength = s;
    return c;
}
extern "C" int sio_set_multitap_analog(int flag) {
    sio_multitap_analog_hack = flag ? 1 : 0;
    return sio_multitap_analog_hack;
}
extern "C" int sio_get_multitap_analog(void) { return sio_multitap_analog_hack; }
extern "C" void sio_set_multitap_port(int) {}
extern "C" int sio_pad_on_multitap(void) { return 0; }
