// One frame's pad into port 1.
#include "psx_netpad.h"
#include "sio/sio_pad.h"

// Passes one pad's buttons, sticks and type to slot 0, ignoring other ports and a null pad; a
// NEGCON pad keeps only lx as a stick and sends rx, ry and ly separately.
extern "C" void psx_pad_apply_to_sio(int port, const PsxNetPad* pad) {
    if (port != 0 || !pad) return;
    if (sio_pad_on_multitap() && !sio_get_multitap_analog()) sio_set_pad_config_capable(0, 0);
    sio_set_pad_state_slot(0, pad->buttons);
    if (pad->type == PAD_MODE_NEGCON) {
        sio_set_pad_sticks(0, pad->lx, 0x80, 0x80, 0x80);
        sio_set_pad_negcon(0, pad->rx, pad->ry, pad->ly);
    } else {
        sio_set_pad_sticks(0, pad->lx, pad->ly, pad->rx, pad->ry);
        sio_set_pad_negcon(0, 0, 0, 0);
    }
    sio_request_pad_type(0, pad->type > 3 ? 0 : pad->type);
}
