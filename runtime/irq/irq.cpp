// Interrupt controller (I_STAT, I_MASK, CAUSE.IP2) and the VBlank clock.
#include <cstdlib>
#include <cstring>

#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_irq.h"
#include "psx_mmio.h"
#include "core/event_note.h"

extern "C" {
// These three describe one video standard and are replaced together by psx_video_timing_set_pal.
// Changing just one would put frame and line timing at odds.
uint32_t g_psx_vblank_cycles = PSX_NTSC_FRAME_CYCLES;
uint32_t g_psx_hblank_cycles = PSX_NTSC_LINE_CYCLES;
uint32_t g_psx_lines_per_frame = PSX_NTSC_LINES;
uint64_t g_vblank_raise_count = 0;
void (*g_psx_device_trace_note)(int, int) = nullptr;
uint64_t g_spu_sample_deadline_queries = 0;
uint64_t g_spu_sample_service_checks = 0;
uint64_t g_spu_sample_service_pumps = 0;
}

namespace {
uint32_t* s_cause_ptr = nullptr;
// Can grow past a whole frame while an exception or a serial transfer holds VBlank back; the
// excess is kept and worked off later.
uint32_t cycles_since_vblank = 0;
uint32_t s_pal = 0;
uint32_t s_generation = 0;
MidframeAudioPumpFn s_midframe_audio_pump = nullptr;
// -1 means the environment has not been read yet; afterwards 0 or 1.
int s_spu_sample_events = -1;
uint32_t last_sio_seq_seen = 0;
uint64_t last_sio_progress_cycle = 0;

const PsxDeviceRow& sio() { return *psx_mmio_device(PSX_DEV_SIO); }

// Reads the variable once and caches the answer. Just the exact text "0" turns sample events off;
// unset or anything else leaves them on.
int sample_events_on() {
    if (s_spu_sample_events < 0) {
        const char* v = std::getenv("PSX_SPU_SAMPLE_EVENTS");
        s_spu_sample_events = (v && std::strcmp(v, "0") == 0) ? 0 : 1;
    }
    return s_spu_sample_events;
}

// Bit 6 of the SPU control register is its interrupt enable. A device row without a read handler
// counts as disabled.
bool spu_irq_enabled() {
    const PsxDeviceRow* spu = psx_mmio_device(PSX_DEV_SPU);
    return spu->read && (spu->read(0x1F801DAAu) & 0x40);
}
}  // namespace

extern "C" void psx_irq_set_cause_ptr(uint32_t* cause) {
    s_cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
}

extern "C" void psx_irq_refresh_cause_ip2(void) {
    if (!s_cause_ptr) return;
    if (i_stat & i_mask & 0x7FF)
        *s_cause_ptr |= 0x400u;
    else
        *s_cause_ptr &= ~0x400u;
}

extern "C" void psx_irq_raise(int line, int source) {
    i_stat |= 1u << (line & 31);
    psx_irq_refresh_cause_ip2();
    if (g_psx_device_trace_note) g_psx_device_trace_note(line, source);
}

// Serial progress is sampled before the in_exception test, so that movement during a handler still
// restarts the hold period below.
extern "C" void interrupts_service_scheduled_events(void) {
    const PsxDeviceRow& s = sio();
    if (s.progress_seq) {
        uint32_t seq = s.progress_seq();
        if (seq != last_sio_seq_seen) {
            last_sio_seq_seen = seq;
            last_sio_progress_cycle = psx_get_cycle_count();
        }
    }
    if (in_exception) return;
    // Loops to catch up: two and a half frames of cycles raise two VBlanks and leave half a frame.
    while (cycles_since_vblank >= g_psx_vblank_cycles) {
        // A transfer that is still moving delays VBlank. The counter is left alone, so the frame
        // is raised on a later call, at the latest once the transfer has stood still for the hold
        // limit.
        if (s.transaction_active && s.transaction_active()) {
            uint64_t now = psx_get_cycle_count();
            uint64_t passed = now >= last_sio_progress_cycle ? now - last_sio_progress_cycle : 0;
            if (passed < uint64_t(PSX_CARD_VBLANK_HOLD_FRAMES) * g_psx_vblank_cycles) return;
        }
        // Subtracting instead of clearing keeps the overshoot, so the VBlank rate does not drift.
        cycles_since_vblank -= g_psx_vblank_cycles;
        dispatch_count = 0;
        const uint64_t now = psx_get_cycle_count();
        psx_event_note(EVENT_DEQ, 16, uint32_t(now));
        psx_event_note(EVENT_ENQ, 16, uint32_t(now + g_psx_vblank_cycles));
        i_stat |= 1u;
        psx_irq_refresh_cause_ip2();
        if (g_psx_device_trace_note) g_psx_device_trace_note(PSX_IRQ_VBLANK, 0);
        ++g_vblank_raise_count;
        psx_event_note(EVENT_ISTAT_RAISE, PSX_IRQ_VBLANK);
        const PsxDeviceRow* gpu = psx_mmio_device(PSX_DEV_GPU);
        if (gpu->vblank) gpu->vblank();
        psx_guest_cycle_scale_vblank();
        if (s_midframe_audio_pump) s_midframe_audio_pump();
    }
}

extern "C" void interrupts_advance_cycles(uint32_t n) {
    cycles_since_vblank += n;
    if (cycles_since_vblank >= g_psx_vblank_cycles) interrupts_service_scheduled_events();
}

// An overdue VBlank gives 0, since the unsigned subtraction would otherwise wrap to a huge
// distance.
extern "C" uint32_t interrupts_cycles_to_vblank(void) {
    return cycles_since_vblank >= g_psx_vblank_cycles ? 0 : g_psx_vblank_cycles - cycles_since_vblank;
}

extern "C" uint32_t interrupts_get_cycles_since_vblank(void) { return cycles_since_vblank; }
extern "C" void interrupts_set_cycles_since_vblank(uint32_t v) { cycles_since_vblank = v; }

// The present serial sequence is taken as already seen, so old progress is not mistaken for new.
// The video standard, the CAUSE pointer and the audio pump survive.
extern "C" void interrupts_irq_reset(void) {
    i_stat = 0;
    i_mask = 0;
    cycles_since_vblank = 0;
    g_vblank_raise_count = 0;
    last_sio_seq_seen = sio().progress_seq ? sio().progress_seq() : 0;
    last_sio_progress_cycle = psx_get_cycle_count();
    psx_irq_refresh_cause_ip2();
}

// Returns 1 and bumps the generation just on a real change, so holders of derived timing can
// compare generations.
extern "C" int psx_video_timing_set_pal(int pal) {
    const uint32_t p = pal ? 1 : 0;
    if (p == s_pal) return 0;
    s_pal = p;
    g_psx_vblank_cycles = p ? PSX_PAL_FRAME_CYCLES : PSX_NTSC_FRAME_CYCLES;
    g_psx_hblank_cycles = p ? PSX_PAL_LINE_CYCLES : PSX_NTSC_LINE_CYCLES;
    g_psx_lines_per_frame = p ? PSX_PAL_LINES : PSX_NTSC_LINES;
    ++s_generation;
    return 1;
}

extern "C" uint32_t psx_video_timing_is_pal(void) { return s_pal; }
extern "C" uint32_t psx_video_timing_generation(void) { return s_generation; }
extern "C" void psx_set_midframe_audio_pump(MidframeAudioPumpFn pump) { s_midframe_audio_pump = pump; }

// 768 CPU cycles make one 44.1 kHz sample. The result runs from 1 to 768: cycle 1000 gives 768 -
// 232 = 536, and an exact multiple gives 768, not 0. 0xFFFFFFFF means no deadline.
extern "C" uint32_t psx_spu_sample_event_cycles_to_next(void) {
    ++g_spu_sample_deadline_queries;
    if (!sample_events_on() || !s_midframe_audio_pump || !spu_irq_enabled()) return 0xFFFFFFFFu;
    return 768u - (uint32_t)(psx_get_cycle_count() % 768u);
}

// Pumps just when the clock stands exactly on a multiple of 768, so the caller has to stop at the
// cycle that the query above announced.
extern "C" void psx_spu_sample_event_service(void) {
    ++g_spu_sample_service_checks;
    if (!sample_events_on() || !s_midframe_audio_pump || !spu_irq_enabled()) return;
    if (psx_get_cycle_count() % 768u) return;
    ++g_spu_sample_service_pumps;
    s_midframe_audio_pump();
}
