// Services of other subsystems that the GPU core calls.
#pragma once
#include <cstdint>

#include "psx_exceptions.h"
#include "psx_irq.h"
#include "psx_netplay.h"

extern "C" {
void gpu_timeline_note(int kind, int a, int b);
void event_ring_record_aux(int kind, int sub, int value);
/* The mod runtime's VBlank service; set by the mod runtime when linked. */
extern void (*g_psx_mod_vblank)(void);
/* The mod runtime's named counters (psx_mod_counter_add); null until the
 * mod runtime is linked. */
extern void (*g_psx_mod_counter_add)(const char* name, uint32_t amount);
/* The mod runtime's texture-bank packets: the bank a 9-word shaded textured
 * triangle packet at an address carries (0 none), and the precise positions
 * and perspective values a bank packet supplies (1 when it does). Set by the
 * mod runtime when linked; null otherwise. */
extern int (*g_psx_mod_texture_packet_bank)(uint32_t packet_address, const uint32_t* words, int word_count);
extern int (*g_psx_mod_texture_packet_precision)(uint32_t packet_address, float perspective[3], float positions[6]);
/* Texture-bank selection of the OpenGL renderer (0 deselects); 1 on success. */
int gl_renderer_select_texture_bank(uint64_t index);
int gl_renderer_select_texture_bank_live_clut(uint64_t index);
int gl_renderer_texture_banks_supported(void);
int sio_hold_present_for_card(void);
void text_xlate_vram_upload(int x, int y, int w, int h);
extern int32_t g_exec_phase;
/* The guest function being executed and the CPU state diagnostics may read. */
extern uint32_t g_debug_current_func_addr;
extern struct CPUState* debug_cpu_ptr;
}
