// Port 1's pad for one frame: the host capture or a plugin's controller
// source, then the plugin's pad transform, then the mouse fold.
#pragma once
#include <cstdint>

#include "host/input/host_input.h"
#include "psx_mod_input.h"
#include "psx_netpad.h"

struct PadExtOps {
    void* user;
    int (*guard_active)();
    int (*capture_local)(void* user, int slot, PsxNetPad* pad, int guard);
    int (*source_sample)(void* user, int slot, PSXModControllerState* state, int* released);
    void (*source_release)(void* user, int slot, PsxNetPad* pad);
    void (*source_resolve)(void* user, int slot, const PSXModControllerState* state, int guard, PsxNetPad* pad);
    void (*mouse_reset)(void* user);
    void (*mouse_fold)(void* user, int connected, int type, uint16_t buttons, uint8_t* rx, uint8_t* ry);
    void (*host_extras)(void* user, int slot, uint32_t* flags, uint32_t* l2, uint32_t* r2);
    int (*pad_transform)(void* user, int slot, const PSXModPadFrame* frame, const PSXModPadOutput* current,
                         PSXModPadOutput* out);
    int (*host_pad)(void* user, int slot, uint16_t* buttons, uint8_t sticks[4]);
};

int pad_ext_resolve(const PadExtOps* ops, int slot, PsxNetPad* out);
// The table the frame body uses: every slot filled with the host's own.
PadExtOps pad_ext_host_ops();

int mod_controller_source_connected(int slot);
int mod_controller_source_present(int slot);
void mod_controller_source_begin_frame();
void mod_controller_source_reset();
int mod_controller_source_sample(int slot, PSXModControllerState* state, int* released);
int mod_pad_transform_reset();
int mod_pad_transform_initial_type(int slot);
int mod_pad_transform_run(int slot, const PSXModPadFrame* frame, const PSXModPadOutput* current,
                          PSXModPadOutput* out);
