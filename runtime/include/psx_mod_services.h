/* Host services of the plugin interface: CD reads served from memory, guest
 * calls from host code, guest RAM writes, SPU banks and voices, uploads into
 * SPU RAM and VRAM, mod texture banks, and the widescreen forwarders. Every
 * service that changes the machine refuses inside the host-output scope. */
#ifndef PSX_MOD_SERVICES_H
#define PSX_MOD_SERVICES_H

#include <stdint.h>

#include "psx_cpu_state.h"
#include "psx_mod_texture_banks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One pointer covers the whole run: lba 100 with count 3 stands for sectors 100 to 102. No byte
   length is passed, so the buffer must hold count whole sectors. */
int psx_mod_resident_cd_read(uint32_t guest_address, const uint8_t* sectors, uint32_t lba, uint32_t count);
int psx_mod_resident_cd_sector(uint32_t lba, const void* sector);
int psx_mod_dma_write_ram(uint32_t guest_address, const uint8_t* data, uint32_t length, uint32_t lba);
int psx_mod_host_write_ram(uint32_t guest_address, const uint8_t* data, uint32_t length);

/* a0 to a3 are the four register arguments of the MIPS calling convention. A guest function with a
   fifth reads it from its stack at sp+16, and there is no parameter for that here. */
uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3);
uint32_t psx_mod_call_guest_uncharged_counted(CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit,
                                              int* charged, uint64_t* counted);
uint32_t psx_mod_call_guest_uncharged(CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit, int* charged);

/* SPU ADPCM comes in 16-byte blocks of 28 samples, so 64 bytes are 4 blocks, or 112 samples. */
int psx_mod_spu_sample_bank(uint32_t bank, const void* adpcm, uint32_t length);
int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank);
/* regs: the SPU's eight private-voice registers. */
int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t regs[8], uint32_t mode);
/* Takes a mask where play and volume take a voice number: voice 3 is 1u << 3, while a plain 3
   would set bits 0 and 1. With no return value, a refusal can't be seen by the caller. */
void psx_mod_spu_private_voice_stop(uint32_t voice_mask);
int psx_mod_spu_private_voice_volume(uint32_t voice, int left, int right);
uint32_t psx_mod_spu_private_voice_active(void);
int psx_mod_spu_upload(uint32_t spu_address, uint32_t guest_source, uint32_t length, int stop_after);

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t guest_source);

/* The texture banks themselves: psx_mod_texture_banks.h. */
uint32_t psx_mod_alloc_texture_packet_memory(uint32_t size, uint32_t alignment);
int mod_texture_packet_bank(uint32_t packet_address, const uint32_t* words, int word_count);
/* C passes both arrays as bare pointers, so the sizes aren't enforced: the caller must provide
   room for 3 and 6 floats. */
int mod_texture_packet_precision(uint32_t packet_address, float perspective[3], float positions[6]);

int psx_mod_widescreen_x_margin(void);
int psx_mod_widescreen_view_x_margin(void);
int psx_mod_set_widescreen_view_anchor(int enable, int anchor);
int psx_mod_tag_hud_primitive(uint32_t packet, int arg);
int psx_mod_anchor_hud_primitive(uint32_t packet, int arg);
int psx_mod_anchor_hud_primitive_projected(uint32_t packet, int arg);
int psx_mod_set_gte_sxy_tracking(int on);
/* The coordinates are unsigned, so a negative screen position arrives wrapped: -1 becomes
   0xFFFFFFFF. */
int psx_mod_gte_sxy_recent(uint32_t x, uint32_t y);
/* Returns nothing, unlike the HUD and world tags, so the caller gets no sign of a refusal. */
void psx_mod_tag_screen_mask_quad(uint32_t packet);
void psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float radius);
int psx_mod_tag_world_primitive(uint32_t packet, int flag);
void psx_mod_tag_feedback_rect(uint32_t packet);
void psx_mod_set_adaptive_backdrop_preload(int on);
uint32_t psx_mod_display_width(void);
uint32_t psx_mod_display_height(void);

#ifdef __cplusplus
}
#endif

#endif
