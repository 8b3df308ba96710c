/*
 * Builds one frame's pad by running a table of callbacks in a fixed order, and holds the plugin
 * hooks that feed it. pad_ext_resolve drives the steps and reaches the host only through
 * PadExtOps, which pad_ext_host_ops fills with the host_ functions. The controller source and the
 * pad transform keep their state in s_src and s_tf, and removing an installed one leaves a release
 * flag that the next run turns into a neutral result. mod_controller_source_begin_frame has to run
 * before a frame's first resolve, or the sampler hands out the previous frame's cached state
 * again.
 */
#include "host/input/pad_ext.h"

#include <cstdio>

#include "host/input/input_peers.h"
#include "host/input/mod_controller.h"
#include "host/input/pad_capture.h"
#include "psx_debug_overrides.h"
#include "sio/sio_pad.h"

namespace {

// Stands in when the callback declines or returns bad values. Analog stays 1 because a 0 would
// make host_source_resolve request mode 2 for that frame.
constexpr PSXModControllerState kNeutralState{28, 0xFFFF, 128, 128, 128, 128, 1};

// The controller source a plugin installed.
struct SourceState {
    int (*fn)(PSXModControllerState*) = nullptr;
    // connected can drop to 0 while fn stays installed: the source is then still sampled, but the
    // port reads as unplugged. release is a one-shot that the next uncached sample consumes.
    uint8_t connected = 0, release = 0;
    PSXModControllerState cache{};
    // Kept with the cached state so that a second read in the same frame sees the release too.
    int cache_released = 0;
    uint8_t cache_valid = 0;
    uint32_t bad_count = 0;
} s_src;

// The pad transform a plugin registered.
struct TransformState {
    PSXModPadTransform xf{};
    uint8_t active = 0, release = 0;
    uint32_t bad_count = 0;
} s_tf;

// The condition under which effective_player_mode_for_sio forces mode 2. The mode override is
// ignored then, and the pad stays type 0.
bool behind_digital_multitap() { return sio_pad_on_multitap() && !sio_get_multitap_analog(); }

// Takes the caller's type, so going neutral does not by itself change the kind of pad presented.
PSXModPadOutput neutral_output(uint32_t type) { return {40, 0xFFFF, type, 128, 128, 128, 128, {0, 0, 0}}; }

// ---- the host's slots ----
int host_guard_active() { return savestate_input_guard_active(); }

int host_capture_local(void*, int slot, PsxNetPad* pad, int guard) {
    return capture_pad_slot_view(slot, pad, guard != 0, false);
}

int host_source_sample(void*, int slot, PSXModControllerState* state, int* released) {
    return mod_controller_source_sample(slot, state, released);
}

void host_source_release(void*, int slot, PsxNetPad* pad) {
    const PlayerInput& p = g_players[0];
    const int sio_mode = effective_player_mode_for_sio(p, slot);
    const bool policy = g_mod_controller_policy.policy != nullptr;
    // A policy's initial mode takes the place of the player's own mode, and only mode 1 gives a
    // type 1 pad.
    const int presented = policy ? int(g_mod_controller_policy.initial_mode) : sio_mode;
    // The port goes back to what it would be with no source: connected if the player has a device
    // or the developer switch is on for slot 0.
    sio_set_pad_connected(slot, (slot == 0 && dev_any_input_enabled()) || p.mode != 0);
    sio_set_pad_config_capable(slot, policy ? g_mod_controller_policy.config_capable != 0 : (sio_mode != 2 || p.wheel));
    *pad = {0xFFFF, 0x80, 0x80, 0x80, 0x80, uint8_t(presented == 1), 1};
}

void host_source_resolve(void*, int slot, const PSXModControllerState* state, int guard, PsxNetPad* pad) {
    const PlayerInput& p = g_players[0];
    if (mod_controller_source_connected(slot)) {
        pad->lx = uint8_t(state->lx), pad->ly = uint8_t(state->ly);
        pad->rx = uint8_t(state->rx), pad->ry = uint8_t(state->ry);
        pad->connected = 1;
        int requested = effective_player_mode_for_sio(p, slot);
        if (g_mod_controller_mode_override >= 0 && !behind_digital_multitap()) requested = g_mod_controller_mode_override;
        // Comes after the override on purpose: a source that reports itself digital gets mode 2
        // whatever the override asks for.
        if (!state->analog) requested = 2;
        const unsigned char sticks[4] = {pad->lx, pad->ly, pad->rx, pad->ry};
        const PadSources sources{uint8_t(p.mode != 0), 1, uint8_t(slot == 0 && dev_any_input_enabled())};
        // Runs before the guard blanks the pad, so the policy is given the merged buttons and the
        // source's sticks.
        const int m = controller_policy_resolve_mode(slot, slot + 1, requested, sources, p, pad->buttons, sticks);
        if (state->analog && !behind_digital_multitap()) {
            pad->type = m == 1;
            // Any resolved mode but 1 is presented as type 0, which must not carry stick
            // positions.
            if (m != 1) pad->lx = pad->ly = pad->rx = pad->ry = 0x80;
        } else {
            pad->type = 0;
            pad->lx = pad->ly = pad->rx = pad->ry = 0x80;
        }
        if (guard) {
            pad->buttons = 0xFFFF;
            pad->lx = pad->ly = pad->rx = pad->ry = 0x80;
        }
        sio_set_pad_connected(slot, 1);
        sio_set_pad_config_capable(
            slot, g_mod_controller_policy.policy ? g_mod_controller_policy.config_capable != 0 : requested != 2);
    } else {
        *pad = {uint16_t(state->buttons), uint8_t(state->lx), uint8_t(state->ly), uint8_t(state->rx),
                uint8_t(state->ry), uint8_t(state->analog != 0), 0};
        sio_set_pad_connected(slot, 0);
    }
}

void host_mouse_reset(void*) { psx_local_mouse_reset(); }

void host_mouse_fold(void*, int connected, int type, uint16_t buttons, uint8_t* rx, uint8_t* ry) {
    psx_local_mouse_pad(connected != 0, type != 0, buttons, *rx, *ry);
}

// Scales 0..32767 to 0..255, rounding to nearest by adding half the divisor. 64 gives (16320 +
// 16383) / 32767 = 0, 65 gives 1 and 16384 gives 128.
uint32_t trigger_byte(int v) {
    if (v <= 0) return 0;
    if (v >= 32767) return 255;
    return uint32_t((v * 255 + 16383) / 32767);
}

// Bit 1 of the flags says a gamepad is open, 2 that l2 holds a real reading and 4 the same for r2.
// A pad without axis 4 leaves bit 2 clear, which tells a missing trigger from one at rest.
void host_extras(void*, int slot, uint32_t* flags, uint32_t* l2, uint32_t* r2) {
    *flags = *l2 = *r2 = 0;
    if (slot != 0) return;
    const PlayerInput& p = g_players[0];
    if (p.mode == 2 && p.gamepad) {
        *flags = 1;
        if (host_pad_has_axis(p.gamepad, 4)) *flags |= 2, *l2 = trigger_byte(host_pad_axis(p.gamepad, 4));
        if (host_pad_has_axis(p.gamepad, 5)) *flags |= 4, *r2 = trigger_byte(host_pad_axis(p.gamepad, 5));
    }
    // Triggers injected through the debug server stand in for the pad's.
    int lt = 0, rt = 0;
    if (debug_server_get_trigger_override(&lt, &rt)) *flags |= 2 | 4, *l2 = uint32_t(lt), *r2 = uint32_t(rt);
}

int host_pad_transform(void*, int slot, const PSXModPadFrame* frame, const PSXModPadOutput* current,
                       PSXModPadOutput* out) {
    return mod_pad_transform_run(slot, frame, current, out);
}

// Captures slot 0 a second time with suppression off and the sticks forced, so a transform can see
// stick positions that a digital pad leaves out.
int host_pad(void*, int slot, uint16_t* buttons, uint8_t sticks[4]) {
    if (slot != 0) return 0;
    PsxNetPad tmp;
    capture_pad_slot_view(0, &tmp, false, true);
    *buttons = tmp.buttons;
    sticks[0] = tmp.lx, sticks[1] = tmp.ly, sticks[2] = tmp.rx, sticks[3] = tmp.ry;
    return 1;
}

void centre(PsxNetPad* p) { p->lx = p->ly = p->rx = p->ry = 0x80; }

}  // namespace

// The entries are positional and must keep the order of PadExtOps. The user pointer is null
// because none of these functions reads it.
PadExtOps pad_ext_host_ops() {
    return {nullptr,          host_guard_active, host_capture_local, host_source_sample, host_source_release,
            host_source_resolve, host_mouse_reset, host_mouse_fold,  host_extras,        host_pad_transform,
            host_pad};
}

// Returns 1 when out holds a pad and 0 when nothing supplied one or an argument is null. Each
// callback may be null and its step is then skipped, except that without a source sample a null
// capture_local means no pad.
int pad_ext_resolve(const PadExtOps* ops, int slot, PsxNetPad* out) {
    if (!ops || !out) return 0;
    const int guard = ops->guard_active ? ops->guard_active() : 0;
    int released = 0;
    bool from_source = false;
    PSXModControllerState state{};
    const int sampled = ops->source_sample ? ops->source_sample(ops->user, slot, &state, &released) : 0;
    // A release ends the frame here: the pad from source_release goes out without the transform or
    // the mouse fold.
    if (sampled && released) {
        if (ops->source_release) ops->source_release(ops->user, slot, out);
        if (slot == 0 && ops->mouse_reset) ops->mouse_reset(ops->user);
        return 1;
    }
    if (sampled) {
        PsxNetPad local{};
        const int got = ops->capture_local ? ops->capture_local(ops->user, slot, &local, guard) : 0;
        *out = {uint16_t(state.buttons), 0x80, 0x80, 0x80, 0x80, 0, 0};
        // Buttons are active low, so the AND keeps a press from either side: 0xFFFE from the
        // source and 0xFFFD from the local pad give 0xFFFC, both held.
        if (got) out->buttons &= local.buttons;
        if (ops->source_resolve) ops->source_resolve(ops->user, slot, &state, guard, out);
        from_source = true;
    } else if (!ops->capture_local || !ops->capture_local(ops->user, slot, out, guard)) {
        if (slot == 0 && ops->mouse_reset) ops->mouse_reset(ops->user);
        return 0;
    }
    if (ops->pad_transform) {
        // This is the pad as it would go out untouched. The frame below may be given the host's
        // sticks instead, so the two can differ.
        const PSXModPadOutput current{40, out->buttons, out->type, out->lx, out->ly, out->rx, out->ry, {0, 0, 0}};
        PSXModPadFrame frame{44, uint32_t(slot), out->buttons, out->lx, out->ly, out->rx, out->ry, out->type, 0, 0, 0};
        uint16_t hb;
        uint8_t hs[4];
        // Only a digital pad from the local capture needs the second look. Under the guard it
        // would expose input the first capture was told to suppress, and a source's frame must
        // show the source's values.
        if (out->type == 0 && !guard && !from_source && ops->host_pad && ops->host_pad(ops->user, slot, &hb, hs)) {
            frame.buttons = hb;
            frame.lx = hs[0], frame.ly = hs[1], frame.rx = hs[2], frame.ry = hs[3];
        }
        if (ops->host_extras) ops->host_extras(ops->user, slot, &frame.host_flags, &frame.l2, &frame.r2);
        // Tells the transform that the frame came from a controller source.
        if (from_source) frame.host_flags |= 8;
        if (guard) frame.l2 = frame.r2 = 0;
        PSXModPadOutput o{};
        if (ops->pad_transform(ops->user, slot, &frame, &current, &o)) {
            // The transform still runs under the guard and may choose the type, but the buttons,
            // sticks and negcon bytes it returned are dropped.
            if (guard) {
                o.buttons = 0xFFFF;
                o.lx = o.ly = o.rx = o.ry = 128;
                o.negcon[0] = o.negcon[1] = o.negcon[2] = 0;
            }
            out->buttons = uint16_t(o.buttons);
            out->type = uint8_t(o.type);
            // Type 0 is centred even if the transform wrote stick values.
            if (o.type == 0) {
                centre(out);
            } else if (o.type == 3) {
                // Type 3 sends its values through the four stick bytes: lx stays, negcon[2] goes
                // to ly, negcon[0] to rx and negcon[1] to ry.
                out->lx = uint8_t(o.lx);
                out->ly = uint8_t(o.negcon[2]);
                out->rx = uint8_t(o.negcon[0]);
                out->ry = uint8_t(o.negcon[1]);
            } else {
                out->lx = uint8_t(o.lx), out->ly = uint8_t(o.ly), out->rx = uint8_t(o.rx), out->ry = uint8_t(o.ry);
            }
        }
    }
    if (slot != 0) return 1;
    // With type 3, rx and ry hold negcon bytes, so folding the mouse into them would corrupt those
    // values.
    if (guard || out->type == 3) {
        if (ops->mouse_reset) ops->mouse_reset(ops->user);
    } else if (ops->mouse_fold) {
        ops->mouse_fold(ops->user, out->connected, out->type, out->buttons, &out->rx, &out->ry);
    }
    return 1;
}

int pad_ext_live(const PadLiveContext* ctx) {
    if (!ctx) return 0;
    const int32_t* f = &ctx->reserved;
    for (int i = 0; i < 11; ++i)
        if (f[i]) return 0;
    return 1;
}

// ---- controller source ----

extern "C" int psx_mod_set_controller_source(int player, int (*fn)(PSXModControllerState*)) {
    if (player != 0) return 0;
    if (!fn && s_src.fn) s_src.release = 1;
    s_src.fn = fn;
    s_src.connected = fn != nullptr;
    s_src.cache_valid = 0;
    s_src.bad_count = 0;
    return 1;
}

extern "C" int psx_mod_set_controller_source_connected(int player, unsigned connected) {
    // Refused with no source installed, so the flag cannot be set ahead of one.
    if (player != 0 || connected > 1 || !s_src.fn) return 0;
    s_src.connected = uint8_t(connected);
    return 1;
}

int mod_controller_source_connected(int slot) { return s_src.fn && s_src.connected && slot == 0; }
// Stays true while the source is marked disconnected, unlike the test above.
int mod_controller_source_present(int slot) { return s_src.fn && slot == 0; }
void mod_controller_source_begin_frame() { s_src.cache_valid = 0; }

void mod_controller_source_reset() {
    if (s_src.fn) s_src.release = 1;
    s_src.fn = nullptr;
    s_src.connected = 0;
    s_src.cache_valid = 0;
    s_src.bad_count = 0;
}

// Calls the plugin at most once per cached frame, and later reads get the same state. Returns 1
// even when the callback declines or fails, with the neutral state, so the caller does not fall
// back to the local capture alone.
int mod_controller_source_sample(int slot, PSXModControllerState* state, int* released) {
    if (released) *released = 0;
    if (slot != 0 || !state) return 0;
    // A removed source still passes while its release is pending or cached.
    if (!s_src.fn && !s_src.cache_valid && !s_src.release) return 0;
    if (s_src.cache_valid) {
        *state = s_src.cache;
        if (released) *released = s_src.cache_released;
        return 1;
    }
    PSXModControllerState st = kNeutralState;
    int rel = 0;
    // The release goes first, so a source installed right after a removal is not called until the
    // next uncached sample.
    if (s_src.release) {
        s_src.release = 0;
        rel = 1;
    } else if (s_src.fn) {
        PSXModControllerState got{};
        if (s_src.fn(&got)) {
            const bool ok = got.struct_size == 28 && got.buttons <= 0xFFFF && got.lx <= 255 && got.ly <= 255 &&
                            got.rx <= 255 && got.ry <= 255 && got.analog <= 1;
            if (!ok) {
                ++s_src.bad_count;
                // Logs the 1st, 601st, 1201st bad state and so on, so a plugin failing every frame
                // does not flood the output.
                if (s_src.bad_count % 600 == 1)
                    std::fprintf(stderr,
                                 "kestrune: mod controller source (player %u) returned an invalid state (struct_size "
                                 "%u, expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral "
                                 "(%u so far)\n",
                                 0u, got.struct_size, 28u, got.buttons, got.lx, got.ly, got.rx, got.ry, got.analog,
                                 s_src.bad_count);
            } else {
                st = got;
                if (!st.analog) st.lx = st.ly = st.rx = st.ry = 128;
            }
        }
    }
    s_src.cache = st;
    s_src.cache_released = rel;
    s_src.cache_valid = 1;
    *state = st;
    if (released) *released = rel;
    return 1;
}

// ---- pad transform ----

extern "C" int psx_mod_set_pad_transform(int player, const PSXModPadTransform* t) {
    if (player != 0) return 0;
    if (!t) {
        if (s_tf.active) s_tf.release = 1;
        s_tf.active = 0;
        s_tf.xf = {};
        return 1;
    }
    // allowed_types has one bit per type 0 to 3, and the initial type must be among them. With 6,
    // types 1 and 2 are allowed, and an initial type of 3 fails because 6 >> 3 is 0.
    const bool ok = t->struct_size == 24 && t->transform && t->allowed_types >= 1 && t->allowed_types <= 15 &&
                    t->initial_type <= 3 && ((t->allowed_types >> t->initial_type) & 1);
    if (!ok) {
        std::fprintf(stderr,
                     "kestrune: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
                     "allowed_types 0x%x, initial_type %u\n",
                     0u, t->struct_size, 24u, t->transform ? "set" : "NULL", t->allowed_types, t->initial_type);
        return 0;
    }
    s_tf.xf = *t;
    s_tf.active = 1;
    // A new transform cancels a pending release, so the neutral frame owed for the old one is not
    // sent.
    s_tf.release = 0;
    s_tf.bad_count = 0;
    return 1;
}

int mod_pad_transform_reset() {
    const int was = s_tf.active;
    if (was) s_tf.release = 1;
    s_tf.active = 0;
    s_tf.xf = {};
    s_tf.bad_count = 0;
    return was;
}

// -1 means no transform has a say, and announce_pad then picks the type itself.
int mod_pad_transform_initial_type(int slot) { return (slot == 0 && s_tf.active) ? int(s_tf.xf.initial_type) : -1; }

// Returns 0 when there is nothing to apply and the caller keeps its pad; 1 means out was written.
int mod_pad_transform_run(int slot, const PSXModPadFrame* frame, const PSXModPadOutput* current,
                          PSXModPadOutput* out) {
    if (slot != 0 || !frame || !out) return 0;
    // Sends one neutral frame after a removal, so nothing the transform held down carries over.
    // The next call returns 0.
    if (s_tf.release && !s_tf.active) {
        s_tf.release = 0;
        *out = neutral_output(frame->type);
        return 1;
    }
    if (!s_tf.active) return 0;
    PSXModPadOutput proposal = current ? *current
                                       : PSXModPadOutput{40, frame->buttons, frame->type, frame->lx, frame->ly,
                                                         frame->rx, frame->ry, {0, 0, 0}};
    // The callback edits a copy, so when it returns 0 its partial changes are discarded and the
    // proposal goes out.
    PSXModPadOutput o = proposal;
    if (!s_tf.xf.transform(frame, &o)) {
        *out = proposal;
        return 1;
    }
    // The type is checked against the mask on every accepted result. With allowed_types 2, a
    // callback that leaves type 0 in place and returns nonzero fails here and yields a neutral
    // frame.
    const bool ok = o.struct_size == 40 && o.buttons <= 0xFFFF && o.type <= 3 && ((s_tf.xf.allowed_types >> o.type) & 1) &&
                    o.lx <= 255 && o.ly <= 255 && o.rx <= 255 && o.ry <= 255 && o.negcon[0] <= 255 &&
                    o.negcon[1] <= 255 && o.negcon[2] <= 255;
    if (ok) {
        *out = o;
        return 1;
    }
    ++s_tf.bad_count;
    if (s_tf.bad_count % 600 == 1)
        std::fprintf(stderr,
                     "kestrune: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, "
                     "buttons 0x%x); delivering neutral (%u so far)\n",
                     0u, o.struct_size, o.type, o.buttons, s_tf.bad_count);
    *out = neutral_output(frame->type);
    return 1;
}
