/* The controller behind slot 1 of serial port 0: digital pad, analog pad
 * with configuration mode and rumble, JogCon or NeGcon. Slot 2 never holds
 * a controller: setters ignore it, getters answer neutral values. */
#ifndef PSX_SIO_PAD_H
#define PSX_SIO_PAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PAD_MODE_DIGITAL = 0, PAD_MODE_ANALOG = 1, PAD_MODE_JOGCON = 2, PAD_MODE_NEGCON = 3 };

void pad_process_byte(uint8_t b);

void sio_set_pad_state_slot(int slot, uint16_t buttons);
void sio_set_pad_sticks(int slot, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_negcon(int slot, uint8_t a, uint8_t b, uint8_t c);
void sio_set_pad_type(int slot, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(int slot, int type);
void sio_set_pad_analog(int slot, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_config_capable(int slot, int flag);
void sio_set_pad_connected(int slot, int flag);
void sio_set_legacy_cfg(int flag);
void sio_netplay_canonicalize_session_pads(int ignored);
uint16_t sio_get_pad_buttons(void);
uint16_t sio_get_pad_buttons_slot(int slot);
int sio_get_pad_connected(int slot);
int sio_get_pad_analog(int slot);
void sio_get_pad_sticks(int slot, uint8_t out[4]);
void sio_get_pad_negcon(int slot, uint8_t out[3]);
int sio_get_pad_mode_locked(int slot);
uint8_t sio_get_pad_rumble(int slot, uint8_t* small, uint8_t* large);
uint8_t sio_get_pad_jogcon_motor(int slot, uint8_t* command, uint8_t* strength);
int sio_set_multitap_analog(int flag);
int sio_get_multitap_analog(void);
void sio_set_multitap_port(int x);
int sio_pad_on_multitap(void);

#ifdef __cplusplus
}
#endif

#endif
