/* Interrupt controller (I_STAT, I_MASK, CAUSE.IP2) and the VBlank clock. */
#ifndef PSX_IRQ_H
#define PSX_IRQ_H
#include "psx_hot_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_IRQ_VBLANK = 0,
    PSX_IRQ_GPU = 1,
    PSX_IRQ_CDROM = 2,
    PSX_IRQ_DMA = 3,
    PSX_IRQ_TIMER0 = 4,
    PSX_IRQ_TIMER1 = 5,
    PSX_IRQ_TIMER2 = 6,
    PSX_IRQ_SIO = 7,
    PSX_IRQ_SPU = 9,
};

#ifndef PSX_HOT_BLOCK  /* psx_hot_state.h names them */
extern uint32_t i_stat;
extern uint32_t i_mask;
#endif
/* The video standards' timing, in guest cycles (768 a 44,100 Hz sample):
 * exactly 60 and 50 frames a second; the line lengths are whole numbers. */
#define PSX_NTSC_FRAME_CYCLES 564480u
#define PSX_PAL_FRAME_CYCLES 677376u
#define PSX_NTSC_LINE_CYCLES 2146u
#define PSX_PAL_LINE_CYCLES 2157u
#define PSX_NTSC_LINES 263u
#define PSX_PAL_LINES 314u
/* The longest a memory-card transaction that stalled holds a due VBlank
 * back, in frame periods. */
#define PSX_CARD_VBLANK_HOLD_FRAMES 10u

extern uint32_t g_psx_vblank_cycles;
extern uint32_t g_psx_hblank_cycles;
extern uint32_t g_psx_lines_per_frame;
extern uint64_t g_vblank_raise_count;
/* Interrupts delivered to the guest while VBlank was pending. */
extern uint64_t g_vblank_deliver_count;

void psx_irq_set_cause_ptr(uint32_t* cause);
void psx_irq_refresh_cause_ip2(void);
/* Raises an interrupt line (sets its I_STAT bit; never consults I_MASK).
 * source is a device detail for the trace only. */
void psx_irq_raise(int line, int source);

void interrupts_advance_cycles(uint32_t n);
void interrupts_service_scheduled_events(void);
uint32_t interrupts_cycles_to_vblank(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t v);
/* Clears the VBlank accumulator and the controller state (run-time set-up). */
void interrupts_irq_reset(void);

int psx_video_timing_set_pal(int pal);
uint32_t psx_video_timing_is_pal(void);
uint32_t psx_video_timing_generation(void);

typedef void (*MidframeAudioPumpFn)(void);
void psx_set_midframe_audio_pump(MidframeAudioPumpFn pump);
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);

/* Device trace hook (diagnostics); null by default. */
extern void (*g_psx_device_trace_note)(int line, int source);

#ifdef __cplusplus
}
#endif

#endif
