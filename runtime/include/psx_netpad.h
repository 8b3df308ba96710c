/* One pad's input for one frame, as the host hands it to the serial port
 * (and as netplay and state digests see it). */
#ifndef PSX_NETPAD_H
#define PSX_NETPAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxNetPad {
    uint16_t buttons;  /* active low, PlayStation bit order */
    uint8_t lx, ly, rx, ry;  /* 0x80 centre */
    uint8_t type;            /* 0 digital, 1 analog, 2 JogCon, 3 NeGcon */
    uint8_t connected;
} PsxNetPad;

/* Drives port 0 from one frame's pad; other ports and null are ignored. */
void psx_pad_apply_to_sio(int port, const PsxNetPad* pad);

#ifdef __cplusplus
}
#endif

#endif
