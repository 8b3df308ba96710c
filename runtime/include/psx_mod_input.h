/* The controller half of the plugin interface: a plugin may replace player
 * 1's pad (controller source), rewrite every pad frame (pad transform), decide
 * whether the pad is presented as analog or digital (presentation policy),
 * and aim with the mouse (local mouse policy). Every record begins with its
 * size in bytes; the host checks it in what it receives. Player numbers are
 * 0-based: only player 0 exists. */
#ifndef PSX_MOD_INPUT_H
#define PSX_MOD_INPUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PSXModControllerState {
    uint32_t struct_size; /* 28 */
    uint32_t buttons;     /* <= 0xFFFF, active low */
    uint32_t lx, ly, rx, ry; /* each <= 255 */
    uint32_t analog;      /* 0 or 1 */
} PSXModControllerState;

typedef struct PSXModPadFrame {
    uint32_t struct_size; /* 44 */
    uint32_t slot, buttons, lx, ly, rx, ry, type;
    uint32_t host_flags;  /* bit 0 gamepad open, 1 left trigger axis, 2 right trigger axis, 3 from a source */
    uint32_t l2, r2;      /* 0..255 */
} PSXModPadFrame;

typedef struct PSXModPadOutput {
    uint32_t struct_size; /* 40 */
    uint32_t buttons, type, lx, ly, rx, ry;
    uint32_t negcon[3];
} PSXModPadOutput;

typedef struct PSXModPadTransform {
    uint32_t struct_size;   /* 24 */
    uint32_t allowed_types; /* bit mask over types 0..3 */
    uint32_t initial_type;
    uint32_t reserved;
    int (*transform)(const PSXModPadFrame* frame, PSXModPadOutput* out);
} PSXModPadTransform;

typedef struct PSXModControllerPolicyQuery {
    uint32_t struct_size; /* 48 */
    uint32_t player, slot, requested_mode, current_mode, stick_moved, dpad_active, buttons;
    uint32_t lx, ly, rx, ry;
} PSXModControllerPolicyQuery;

typedef struct PSXModMouseEvent {
    uint32_t struct_size; /* 32 */
    uint32_t kind;        /* 0 released/suspended, 1 captured, 2 motion, 3 hold began, 4 hold ended */
    uint64_t time_ns;
    double dx, dy;
} PSXModMouseEvent;

typedef struct PSXModMouseSample {
    uint32_t struct_size; /* 16 */
    uint32_t valid;
    uint32_t x, y;
} PSXModMouseSample;

typedef struct PSXModMousePolicy {
    uint32_t struct_size; /* 32 */
    uint32_t hold_mode;   /* 0 none, 1 right mouse button, 2 left Alt */
    int (*allowed)(uint32_t pad_word);
    void (*event)(const PSXModMouseEvent* event);
    void (*sample)(uint64_t now_ns, PSXModMouseSample* sample);
} PSXModMousePolicy;

int psx_mod_set_controller_source(int player, int (*fn)(PSXModControllerState* out));
int psx_mod_set_controller_source_connected(int player, unsigned connected);
int psx_mod_set_pad_transform(int player, const PSXModPadTransform* transform);
int psx_mod_read_local_pad_sticks(int player, unsigned char out[4]);
int psx_mod_allow_direct_shortcut(unsigned action);
int psx_mod_set_host_rumble(unsigned player, int on, unsigned strength);
int psx_mod_set_controller_mode_override(unsigned player, unsigned mode);
int psx_mod_set_controller_presentation_policy(unsigned player, int (*policy)(const PSXModControllerPolicyQuery*),
                                               unsigned initial_mode, int config_capable);
int psx_mod_set_local_mouse_policy(const PSXModMousePolicy* policy);
int psx_mod_set_local_mouse_persistent_capture(unsigned on);
int psx_mod_set_local_mouse_capture_across_transitions(unsigned on);

#ifdef __cplusplus
}
#endif

#endif
