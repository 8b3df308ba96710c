// Controller input injection: held or timed pad words for both ports, axes,
// triggers, pad type and connection, a host-level virtual pad, and input
// routes. The serial port reads them back through psx_debug_overrides.h.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "debug_server/override_state.h"
#include "psx_debug_server.h"
#include "psx_frame_count.h"
#include "sio/sio_pad.h"

namespace {

// Lets a debug client drive the pads by writing the shared DebugInputState that
// debug_input_state() returns. set_input and press check their arguments and then store overrides
// for port 1, port 2 or, with set_input, the host layer; clear_input drops the port overrides. A
// route is built step by step with input_route_append, started once it has at least one step, and
// cannot be extended while active. In the override fields -1 stands for no override, which is also
// what a missing number reads as here. pad_status reports the serial port's view of both pads next
// to the stored overrides.
constexpr int kAbsent = -1;

// Detects a missing key by a default no sensible request would send, so that an explicit -1 still
// counts as present.
bool has_number(const char* line, const char* key) { return json_get_int(line, key, INT32_MIN) != INT32_MIN; }

// Negative means the axis was not given and yields the fallback; larger values saturate instead of
// wrapping in the byte. With fallback 128, -1 gives 128 and 300 gives 255.
uint8_t axis_value(int v, int fallback) { return v < 0 ? uint8_t(fallback) : uint8_t(std::min(v, 255)); }

void set_axes(DebugInputState& s, const char* line) {
    const int v[4] = {json_get_int(line, "lx", kAbsent), json_get_int(line, "ly", kAbsent),
                      json_get_int(line, "rx", kAbsent), json_get_int(line, "ry", kAbsent)};
    // One given axis is enough to override all four; those left out rest at centre, 128. A request
    // with no axes turns an earlier override off.
    s.axis_override = (v[0] >= 0 || v[1] >= 0 || v[2] >= 0 || v[3] >= 0) ? 1 : 0;
    for (int i = 0; i < 4; ++i) s.axis[i] = axis_value(v[i], 128);
}

// The checks shared by set_input and press; false after an error reply.
bool check_connected(int id, int connected) {
    if (connected < -1 || connected > 1) {
        send_error(id, "connected must be -1 (automatic), 0, or 1");
        return false;
    }
    return true;
}

bool check_pad_type(int id, int pad_type) {
    if (pad_type < -1 || pad_type > 2) {
        send_error(id, "pad_type must be -1 (automatic), 0, 1, or 2");
        return false;
    }
    return true;
}

// Stores a pad state with no time limit. Checks come before any write to the state, so a refused
// request leaves the earlier input in place.
void cmd_set_input(int id, const char* line) {
    DebugInputState& s = debug_input_state();
    const int pad_type = json_get_int(line, "pad_type", kAbsent);
    const int connected = json_get_int(line, "connected", kAbsent);
    if (!check_connected(id, connected)) return;
    char layer[16];
    // The host layer has its own fields and returns early, so the per-port overrides stay as they
    // are. Here buttons may be left out: 0xFFFF means nothing pressed, since pad bits are active
    // low.
    if (json_get_str(line, "layer", layer, sizeof layer) && std::strcmp(layer, "host") == 0) {
        s.host_buttons = uint16_t(json_get_hex(line, "buttons", 0xFFFF));
        const char* keys[4] = {"lx", "ly", "rx", "ry"};
        for (int i = 0; i < 4; ++i) s.host_axes[i] = axis_value(json_get_int(line, keys[i], kAbsent), 128);
        s.host_lt = axis_value(json_get_int(line, "lt", kAbsent), 0);
        s.host_rt = axis_value(json_get_int(line, "rt", kAbsent), 0);
        s.host_layer = 1;
        return send_ok(id);
    }
    char buttons_text[32];
    // The text is fetched only to prove that the key is present; the value itself is parsed as hex
    // below.
    if (!json_get_str(line, "buttons", buttons_text, sizeof buttons_text)) return send_error(id, "missing buttons");
    if (!check_pad_type(id, pad_type)) return;
    const uint32_t buttons = json_get_hex(line, "buttons", 0xFFFF);
    // Port 2 takes only buttons and connection. Its word is masked to 16 bits, which also keeps it
    // clear of the negative no-override value.
    if (json_get_int(line, "port", kAbsent) == 2) {
        s.pad_connected_override[1] = connected;
        s.input_override_p2 = int(buttons & 0xFFFFu);
        s.input_frames_p2 = 0;
        return send_ok(id);
    }
    s.pad_type_override = pad_type;
    s.pad_connected_override[0] = connected;
    s.input_override = int(buttons);
    // Zero frames is the untimed form; cmd_press stores a count here instead.
    s.input_frames = 0;
    set_axes(s, line);
    const int lt = json_get_int(line, "lt", kAbsent), rt = json_get_int(line, "rt", kAbsent);
    // Either trigger turns the override on for both. One left out is -1 and the clamp makes it 0,
    // fully released.
    s.trigger_override = (lt >= 0 || rt >= 0) ? 1 : 0;
    s.trigger_lt = std::clamp(lt, 0, 255);
    s.trigger_rt = std::clamp(rt, 0, 255);
    send_ok(id);
}

// Like set_input, but with a frame count, 2 by default, and without the host layer or triggers.
// Buttons are read here with json_get_int rather than as hex, and a negative or missing value is
// refused.
void cmd_press(int id, const char* line) {
    DebugInputState& s = debug_input_state();
    const int connected = json_get_int(line, "connected", kAbsent);
    if (!check_connected(id, connected)) return;
    const int buttons = json_get_int(line, "buttons", kAbsent);
    if (buttons < 0) return send_error(id, "missing buttons");
    const int pad_type = json_get_int(line, "pad_type", kAbsent);
    if (!check_pad_type(id, pad_type)) return;
    const int frames = json_get_int(line, "frames", 2);
    // Zero or negative frames become 0, the same value set_input stores for an untimed hold.
    const int hold = frames > 0 ? frames : 0;
    if (json_get_int(line, "port", kAbsent) == 2) {
        s.pad_connected_override[1] = connected;
        s.input_override_p2 = buttons & 0xFFFF;
        s.input_frames_p2 = hold;
        return send_ok(id);
    }
    s.pad_type_override = pad_type;
    s.pad_connected_override[0] = connected;
    s.input_override = buttons;
    s.input_frames = hold;
    set_axes(s, line);
    send_ok(id);
}

const char* tf(int v) { return v ? "true" : "false"; }

void cmd_pad_status(int id, const char*) {
    const DebugInputState& s = debug_input_state();
    uint8_t st[2][4], nc[2][3];
    for (int n = 0; n < 2; ++n) {
        sio_get_pad_sticks(n, st[n]);
        sio_get_pad_negcon(n, nc[n]);
    }
    // Read once and printed twice, so that the top-level pad word and the one in slot0 agree
    // within a reply.
    const unsigned b0 = sio_get_pad_buttons_slot(0), b1 = sio_get_pad_buttons_slot(1) & 0xFFFFu;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,"
        "\"type\":%d,\"sticks\":[%u,%u,%u,%u],\"negcon\":[%u,%u,%u],\"mode_locked\":%s},\"slot1\":{\"buttons\":\"0x%"
        "04X\","
        "\"connected\":%s,\"analog\":%s,\"type\":%d,\"sticks\":[%u,%u,%u,%u],\"negcon\":[%u,%u,%u],\"mode_locked\":%s},"
        "\"override\":%d,\"override_frames\":%d,\"override_pad_type\":%d,\"override_p2\":%d,\"override_p2_frames\":%d,"
        "\"override_axes\":[%u,%u,%u,%u],\"override_axes_valid\":%s,\"host_layer\":%s,\"host_buttons\":\"0x%04X\","
        "\"host_axes\":[%u,%u,%u,%u],\"host_lt\":%u,\"host_rt\":%u}\n",
        id, b0, b0, tf(sio_get_pad_connected(0)), tf(sio_get_pad_analog(0)), sio_get_pad_analog(0), st[0][0], st[0][1],
        st[0][2], st[0][3], nc[0][0], nc[0][1], nc[0][2], tf(sio_get_pad_mode_locked(0)), b1,
        tf(sio_get_pad_connected(1)), tf(sio_get_pad_analog(1)), sio_get_pad_analog(1), st[1][0], st[1][1], st[1][2],
        st[1][3], nc[1][0], nc[1][1], nc[1][2], tf(sio_get_pad_mode_locked(1)), s.input_override, s.input_frames,
        s.pad_type_override, s.input_override_p2, s.input_frames_p2, s.axis[0], s.axis[1], s.axis[2], s.axis[3],
        tf(s.axis_override), tf(s.host_layer), s.host_buttons, s.host_axes[0], s.host_axes[1], s.host_axes[2],
        s.host_axes[3], s.host_lt, s.host_rt);
}

void cmd_clear_input(int id, const char* line) {
    const int port = json_get_int(line, "port", kAbsent);
    // No port, or port 0, clears both ports. Otherwise 2 clears port 2 and any other number clears
    // port 1, which is why an explicit -1 must be told apart from a missing key.
    if (!has_number(line, "port") || port == 0) {
        debug_input_clear_port2();
        debug_input_clear_port1();
    } else if (port == 2) {
        debug_input_clear_port2();
    } else {
        debug_input_clear_port1();
    }
    send_ok(id);
}

// Empties the route by resetting its counters; the old steps stay in the array until new ones are
// appended over them.
void cmd_input_route_clear(int id, const char*) {
    DebugInputState& s = debug_input_state();
    s.route_active = false;
    s.route_count = s.route_index = s.route_remaining = 0;
    send_ok(id);
}

void cmd_input_route_append(int id, const char* line) {
    DebugInputState& s = debug_input_state();
    const int frames = json_get_int(line, "frames", -1), buttons = json_get_int(line, "buttons", -1);
    // Steps can be added only while the route is idle, so its length stays fixed during playback.
    // To extend it, stop it, append, and start again from the first step.
    if (s.route_active) return send_error(id, "input route is active");
    if (frames <= 0) return send_error(id, "frames must be positive");
    if (buttons < 0 || buttons > 0xFFFF) return send_error(id, "buttons must be a 16-bit pad word");
    // The route takes 4096 steps at most: a count of 4095 still accepts one, after which this
    // refuses.
    if (s.route_count >= 4096) return send_error(id, "input route is full");
    s.route[s.route_count++] = DebugRouteStep{uint32_t(frames), uint16_t(buttons)};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, s.route_count);
}

// Restarts the stored route from its first step. Port 1's button, axis, pad type and connection
// overrides are dropped first; port 2 and the host layer keep theirs.
void cmd_input_route_start(int id, const char* line) {
    DebugInputState& s = debug_input_state();
    if (s.route_count == 0) return send_error(id, "input route is empty");
    s.input_override = -1;
    s.input_frames = 0;
    s.axis_override = 0;
    s.pad_type_override = -1;
    s.pad_connected_override[0] = -1;
    s.route_index = 0;
    // Reads step 0, which exists because an empty route was refused above.
    s.route_remaining = s.route[0].frames;
    const int at = json_get_int(line, "at_frame", -1);
    uint64_t shown = s_frame_count;
    s.route_start_frame = 0;
    // Only a frame still ahead is kept as a start; otherwise 0 is stored and the reply shows the
    // current frame. At frame 300, at_frame 500 stores and shows 500, while at_frame 200 stores 0
    // and shows 300.
    if (at > 0 && uint64_t(at) > s_frame_count) {
        s.route_start_frame = uint64_t(at);
        shown = uint64_t(at);
    }
    // Set last, once the index, remaining count and start frame describe the new run.
    s.route_active = true;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"start_frame\":%llu}\n", id, s.route_count,
                          (unsigned long long)shown);
}

// Keeps the steps, so input_route_start can play the same route again; input_route_clear is the
// one that forgets them.
void cmd_input_route_stop(int id, const char*) {
    DebugInputState& s = debug_input_state();
    s.route_active = false;
    s.route_remaining = 0;
    send_ok(id);
}

void cmd_input_route_status(int id, const char*) {
    const DebugInputState& s = debug_input_state();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"index\":%u,\"remaining\":%u}\n", id,
                          tf(s.route_active), s.route_count, s.route_index, s.route_remaining);
}

}  // namespace

// As in the other command tables, the null pair ends the list.
extern const DebugCommand kDebugCommandsInput[] = {
    {"set_input", cmd_set_input},
    {"press", cmd_press},
    {"pad_status", cmd_pad_status},
    {"clear_input", cmd_clear_input},
    {"input_route_clear", cmd_input_route_clear},
    {"input_route_append", cmd_input_route_append},
    {"input_route_start", cmd_input_route_start},
    {"input_route_stop", cmd_input_route_stop},
    {"input_route_status", cmd_input_route_status},
    {nullptr, nullptr},
};
