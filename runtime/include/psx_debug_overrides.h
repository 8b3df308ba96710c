/* What the debug server's commands steer and the emulation reads back: pad
 * input injection, the debug turbo flag, the cycle watch and the dirty-RAM
 * break. With no command issued every getter answers "none". Emulation
 * thread only. */
#ifndef PSX_DEBUG_OVERRIDES_H
#define PSX_DEBUG_OVERRIDES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Port-1 button word to inject (0..0xFFFF) or -1; a call may use up one
 * frame of a timed override or of the input route. */
int debug_server_get_input_override(void);
int debug_server_get_input_override_port2(void);
/* 1 and the four axis bytes (lx, ly, rx, ry) when the axis override is on. */
int debug_server_get_axis_override(uint32_t* axes);
int debug_server_get_host_pad(uint16_t* buttons, uint32_t* axes, uint8_t* lt, uint8_t* rt);
/* 1 with both injected trigger values (0..255) while set_input holds them. */
int debug_server_get_trigger_override(int* lt, int* rt);
int debug_server_get_pad_type_override(void);
int debug_server_get_pad_connected_override(unsigned port);
int debug_server_turbo_enabled(void);

/* Cycle watch and dirty-RAM break for a guest pc about to run; 1 when the
 * break trips (the caller pauses). */
int debug_server_dirty_break_maybe_pause(uint32_t pc, const struct CPUState* cpu);
/* Nonzero once a cycle watch or dirty-RAM break has been armed: the
 * dispatcher calls the function above only then. */
extern int g_debug_dirty_break_armed;
/* Appends pcs ("0x80044580, 0x800440A0 ...") to the probe table. */
void pc_probe_parse_list(const char* text);
void pc_probe_arm_nd_intro_defaults(void);
void pc_probe_arm_nd_intro_ot_defaults(void);
void pc_probe_arm_nd_intro_wood_defaults(void);
void pc_probe_arm_nd_intro_depth_defaults(void);
void pc_probe_arm_nd_intro_wood_dl_defaults(void);

#ifdef __cplusplus
}
#endif

#endif
