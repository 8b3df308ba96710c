// The read side of the debug server's overrides and probes (see
// psx_debug_overrides.h): the serial port asks for injected pad input, the
// dirty-RAM dispatcher for the cycle watch and the break.
#include <cstdlib>
#include <cstring>

#include "debug_server/override_state.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_debug_overrides.h"
#include "psx_frame_count.h"

extern "C" {
int g_debug_dirty_break_armed = 0;
}

DebugInputState& debug_input_state() {
    static DebugInputState s;
    return s;
}
DebugCycWatch& debug_cyc_watch() {
    static DebugCycWatch s;
    return s;
}
DebugDirtyBreak& debug_dirty_break() {
    static DebugDirtyBreak s;
    return s;
}
DebugProbes& debug_probes() {
    static DebugProbes s;
    return s;
}
int& debug_turbo_flag() {
    static int s = 0;
    return s;
}

void debug_input_clear_port1() {
    DebugInputState& s = debug_input_state();
    s.route_active = false;
    s.route_index = s.route_remaining = 0;
    s.input_override = -1;
    s.input_frames = 0;
    s.axis_override = 0;
    s.pad_type_override = -1;
    s.pad_connected_override[0] = -1;
    std::memset(s.axis, 0x80, sizeof s.axis);
    s.host_layer = 0;
    s.host_buttons = 0xFFFF;
    std::memset(s.host_axes, 0x80, sizeof s.host_axes);
    s.host_lt = s.host_rt = 0;
}

void debug_input_clear_port2() {
    DebugInputState& s = debug_input_state();
    s.pad_connected_override[1] = -1;
    s.input_override_p2 = -1;
    s.input_frames_p2 = 0;
}

extern "C" int debug_server_get_input_override(void) {
    DebugInputState& s = debug_input_state();
    if (s.route_active && s.route_index < s.route_count && s_frame_count >= s.route_start_frame) {
        const int word = s.route[s.route_index].buttons;
        if (s.route_remaining != 0 && --s.route_remaining == 0) {
            if (++s.route_index < s.route_count)
                s.route_remaining = s.route[s.route_index].frames;
            else
                s.route_active = false;
        }
        return word;
    }
    const int word = s.input_override;
    if (word >= 0 && s.input_frames > 0 && --s.input_frames == 0) s.input_override = -1;
    return word;
}

extern "C" int debug_server_get_input_override_port2(void) {
    DebugInputState& s = debug_input_state();
    const int word = s.input_override_p2;
    if (word >= 0 && s.input_frames_p2 > 0 && --s.input_frames_p2 == 0) s.input_override_p2 = -1;
    return word;
}

extern "C" int debug_server_get_axis_override(uint32_t* axes) {
    const DebugInputState& s = debug_input_state();
    if (!s.axis_override) return 0;
    if (axes) std::memcpy(axes, s.axis, 4);
    return 1;
}

extern "C" int debug_server_get_host_pad(uint16_t* buttons, uint32_t* axes, uint8_t* lt, uint8_t* rt) {
    const DebugInputState& s = debug_input_state();
    if (s.host_layer != 1) return 0;
    if (buttons) *buttons = s.host_buttons;
    if (axes) std::memcpy(axes, s.host_axes, 4);
    if (lt) *lt = s.host_lt;
    if (rt) *rt = s.host_rt;
    return 1;
}

extern "C" int debug_server_get_pad_type_override(void) { return debug_input_state().pad_type_override; }

extern "C" int debug_server_get_pad_connected_override(unsigned port) {
    return port > 1 ? -1 : debug_input_state().pad_connected_override[port];
}

extern "C" int debug_server_turbo_enabled(void) { return debug_turbo_flag() ? 1 : 0; }

extern "C" int debug_server_get_trigger_override(int* lt, int* rt) {
    const DebugInputState& s = debug_input_state();
    if (!s.trigger_override) return 0;
    if (lt) *lt = s.trigger_lt;
    if (rt) *rt = s.trigger_rt;
    return 1;
}

extern "C" int debug_server_dirty_break_maybe_pause(uint32_t pc, const CPUState* cpu) {
    DebugCycWatch& w = debug_cyc_watch();
    if (w.armed) {
        const uint32_t phys = pc & 0x1FFFFFFFu;
        const uint64_t now = psx_get_cycle_count();
        if (phys != w.last_phys || now != w.last_cycle) {
            w.last_phys = phys;
            w.last_cycle = now;
            if (w.end_phys != 0) {
                if (!w.in_region && phys == w.anchor_phys) {
                    w.in_region = true;
                    w.region_start = now;
                } else if (w.in_region && phys == w.end_phys) {
                    w.ring[w.hits % 1024] = DebugCycWatchHit{w.hits, w.end_phys, now - w.region_start};
                    ++w.hits;
                    w.in_region = false;
                    if (w.hits >= w.max_hits) w.armed = false;
                }
            } else if (phys == w.anchor_phys) {
                if (w.hits < w.max_hits) {
                    w.ring[w.hits % 1024] = DebugCycWatchHit{w.hits, phys, now};
                    ++w.hits;
                }
                if (w.hits >= w.max_hits) w.armed = false;
            }
        }
    }
    DebugDirtyBreak& b = debug_dirty_break();
    if (!b.active || pc < b.lo || pc >= b.hi) return 0;
    b.active = false;
    ++b.hits;
    b.target = pc;
    b.ra = cpu ? cpu->r[31] : 0;
    b.a0 = cpu ? cpu->r[4] : 0;
    b.a1 = cpu ? cpu->r[5] : 0;
    b.a2 = cpu ? cpu->r[6] : 0;
    b.a3 = cpu ? cpu->r[7] : 0;
    b.sp = cpu ? cpu->r[29] : 0;
    b.frame = uint32_t(s_frame_count);
    return 1;
}

namespace {

void probe_add(uint32_t raw) {
    DebugProbes& p = debug_probes();
    const uint32_t pc = raw & 0x1FFFFFFFu;
    if (pc == 0) return;
    for (int i = 0; i < p.count; ++i)
        if (p.slots[i].pc == pc) return;
    if (p.count >= 16) return;
    p.slots[p.count++].pc = pc;
}

template <size_t N>
void probe_add_all(const uint32_t (&pcs)[N]) {
    for (uint32_t pc : pcs) probe_add(pc);
}

}  // namespace

extern "C" void pc_probe_parse_list(const char* text) {
    if (!text || !*text) return;
    char buf[512];
    std::strncpy(buf, text, sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    char* save = nullptr;
    for (char* tok = strtok_r(buf, ", \t\n", &save); tok; tok = strtok_r(nullptr, ", \t\n", &save))
        probe_add(uint32_t(std::strtoul(tok, nullptr, 0)));
}

extern "C" void pc_probe_arm_nd_intro_defaults(void) {
    static const uint32_t pcs[] = {0x00044580, 0x00044C80, 0x00044CB0, 0x00044CDC, 0x00044D10,
                                   0x00044D18, 0x00044DA4, 0x00044E58, 0x00044EC8};
    probe_add_all(pcs);
}
extern "C" void pc_probe_arm_nd_intro_ot_defaults(void) {
    static const uint32_t pcs[] = {0x00044580, 0x000440A0, 0x00044120, 0x00044154,
                                   0x000441A8, 0x000441C0, 0x00044268, 0x00044DA4};
    probe_add_all(pcs);
}
extern "C" void pc_probe_arm_nd_intro_wood_defaults(void) {
    static const uint32_t pcs[] = {0x0006A52C, 0x0006A564, 0x0006A57C, 0x0006A590,
                                   0x0006A5B4, 0x0006A610, 0x0006A69C, 0x0006A6B8};
    probe_add_all(pcs);
}
extern "C" void pc_probe_arm_nd_intro_depth_defaults(void) {
    static const uint32_t pcs[] = {0x0006A608, 0x00023094, 0x00053E10, 0x000440A0, 0x00044580,
                                   0x000441A8, 0x00052F98, 0x000444EC, 0x00044DA4};
    probe_add_all(pcs);
}
extern "C" void pc_probe_arm_nd_intro_wood_dl_defaults(void) {
    static const uint32_t pcs[] = {0x0006AAF0, 0x0006AB58, 0x0006ACE0, 0x0006A52C,
                                   0x0006A608, 0x0006AE90, 0x0006AD20, 0x00044580};
    probe_add_all(pcs);
}
