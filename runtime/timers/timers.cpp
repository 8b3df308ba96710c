// Root counters. Stepped in whole pieces (to target, to wrap, or to the end of
// the slice) so a long device-service slice costs a handful of steps.
#include "timers/timers.h"

#include <cstdio>
#include <cstring>

#include "dma/dma_core.h"
#include "psx_event_ring.h"
#include "psx_irq.h"

TimerChannel timers[3];
// Cycles left over from the last division, per counter, so slow clocks lose nothing between
// slices.
static uint32_t timer_frac[3];
uint64_t g_timer_irq_fired[3];
// Interrupt line of each counter; timers_cycles_to_irq tests the same bits 4 to 6 in its mask.
static const int timer_irq[3] = {4, 5, 6};

enum : uint32_t {
    kModeResetAtTarget = 0x8,
    kModeIrqTarget = 0x10,
    kModeIrqWrap = 0x20,
    kModeRepeat = 0x40,
    kModeToggle = 0x80,
    kModeAltClock = 0x100,
    kModeDiv8 = 0x200,
    // Active low: set at rest, cleared while the interrupt is signalled.
    kModeIrqLine = 0x400,
    kModeReachedTarget = 0x800,
    kModeReachedWrap = 0x1000,
};

// Guest cycles per count in a mode; 1 for the system clock.
static inline uint32_t cycles_per_count_in(int i, uint32_t mode) {
    switch (i) {
    case 0: return (mode & kModeAltClock) ? 5u : 1u;
    case 1: {
        if (!(mode & kModeAltClock)) return 1u;
        uint32_t line = g_psx_hblank_cycles;
        // The result is used as a divisor, so an unset line length falls back to 1.
        return line ? line : 1u;
    }
    default: return (mode & kModeDiv8) ? 8u : 1u;
    }
}

static inline uint32_t cycles_per_count(int i) { return cycles_per_count_in(i, timers[i].mode); }

extern "C" void timers_init(void) {
    std::memset(timers, 0, sizeof timers);
    std::memset(timer_frac, 0, sizeof timer_frac);
}

// Called when an enabled target or wrap condition is met. In pulse mode each event raises the
// interrupt; in toggle mode only the events that flip the state to 1 do, beginning with the first
// after a mode write.
static void timer_irq_event(int i) {
    TimerChannel& t = timers[i];
    g_timer_irq_fired[i]++;
    if (!(t.mode & kModeToggle)) {
        t.mode &= ~kModeIrqLine;
        psx_irq_raise(timer_irq[i], i);
        t.mode |= kModeIrqLine;
    } else {
        t.toggle_state ^= 1u;
        if (t.toggle_state) {
            t.mode &= ~kModeIrqLine;
            psx_irq_raise(timer_irq[i], i);
        } else {
            t.mode |= kModeIrqLine;
        }
    }
    // One-shot: both enables are dropped, so nothing more fires until the mode is written again.
    // This also silences a wrap met in the same step as the target.
    if (!(t.mode & kModeRepeat)) t.mode &= ~(kModeIrqTarget | kModeIrqWrap | kModeRepeat);
}

// Advances to the nearest of target, wrap and end of slice. From 0xFFF0 with target 0x10 and 0x30
// counts it moves 0x10 to the wrap, 0x10 to the target, then the last 0x10.
static void timer_step_counts(int i, uint32_t counts) {
    TimerChannel& t = timers[i];
    while (counts) {
        const uint32_t value = t.value;
        uint32_t to_target = (uint32_t(t.target) - value) & 0xFFFFu;
        // Standing on the target means a full lap until it is met again. It also keeps the piece
        // above zero, so the loop ends.
        if (to_target == 0) to_target = 0x10000u;
        const uint32_t to_wrap = 0x10000u - value;
        uint32_t piece = counts;
        if (to_target < piece) piece = to_target;
        if (to_wrap < piece) piece = to_wrap;
        t.value = uint16_t(value + piece);
        counts -= piece;
        if (piece == to_target) {
            t.mode |= kModeReachedTarget;
            if (t.mode & kModeIrqTarget) {
                timer_irq_event(i);
                // Recorded before the reset below, so the event carries the target value and not
                // 0.
                event_ring_record_aux(EVENT_DEQ, 24 + i, t.value);
            }
            if (t.mode & kModeResetAtTarget) t.value = 0;
        }
        // Tests the sum from before any reset, since t.value has already wrapped to 16 bits or
        // been set to 0. With target 0 both conditions are met in one piece.
        if (value + piece >= 0x10000u) {
            t.mode |= kModeReachedWrap;
            if (t.mode & kModeIrqWrap) {
                timer_irq_event(i);
                event_ring_record_aux(EVENT_DEQ, 24 + i, t.value);
            }
        }
    }
}

extern "C" void timers_advance(uint32_t n) {
    if (n == 0) return;
    for (int i = 0; i < 3; ++i) {
        const uint32_t div = cycles_per_count(i);
        uint32_t counts = n;
        if (div != 1) {
            // Added in 64 bits so a large slice cannot overflow. With a divider of 8, remainder 5
            // and 20 cycles, 25 gives 3 counts and leaves 1.
            const uint64_t sum = uint64_t(timer_frac[i]) + n;
            counts = uint32_t(sum / div);
            timer_frac[i] = uint32_t(sum % div);
        }
        if (counts) timer_step_counts(i, counts);
    }
}

// Returns the cycles to the nearest enabled target or wrap among the counters in mask, or
// 0xFFFFFFFF when there is none. In toggle mode that event may be one that raises nothing.
extern "C" uint32_t timers_cycles_to_irq(uint32_t mask) {
    uint64_t best = 0xFFFFFFFFull;
    for (int i = 0; i < 3; ++i) {
        if (!(mask & (1u << (4 + i)))) continue;
        const TimerChannel& t = timers[i];
        if (!(t.mode & (kModeIrqTarget | kModeIrqWrap))) continue;
        uint32_t dist = 0xFFFFFFFFu;
        if (t.mode & kModeIrqTarget) {
            uint32_t d = (uint32_t(t.target) - t.value) & 0xFFFFu;
            // Same rule as in timer_step_counts: on the target, the next match is a lap of 0x10000
            // away.
            dist = d ? d : 0x10000u;
        }
        if (t.mode & kModeIrqWrap) {
            uint32_t d = 0x10000u - t.value;
            if (d < dist) dist = d;
        }
        uint64_t cycles = uint64_t(dist) * cycles_per_count(i);
        if (cycles > 0xFFFFFFFFull) cycles = 0xFFFFFFFFull;
        // Cycles already held in the remainder count towards the next step: 3 counts of 8 with
        // remainder 5 leave 19.
        cycles = cycles > timer_frac[i] ? cycles - timer_frac[i] : 0;
        if (cycles < best) best = cycles;
    }
    return uint32_t(best);
}

extern "C" uint32_t timers_read(uint32_t address) {
    if (address < 0x1F801100u || address > 0x1F80112Fu) return 0;
    // Each counter owns 16 bytes, so 0x1F801114 is register 4 of counter 1. The range check keeps
    // the index within 0 to 2.
    const uint32_t i = (address - 0x1F801100u) >> 4;
    TimerChannel& t = timers[i];
    switch (address & 0xF) {
    case 0: return t.value;
    case 4: {
        const uint32_t m = t.mode;
        // Reading the mode acknowledges the two reached flags; the caller still gets them as they
        // were.
        t.mode &= ~(kModeReachedTarget | kModeReachedWrap);
        return m;
    }
    case 8: return t.target;
    default: return 0;
    }
}

extern "C" void timers_write(uint32_t address, uint32_t value) {
    if (address < 0x1F801100u || address > 0x1F80112Fu) return;
    const uint32_t i = (address - 0x1F801100u) >> 4;
    TimerChannel& t = timers[i];
    switch (address & 0xF) {
    case 0: t.value = uint16_t(value); break;
    case 4:
        // Only the low ten bits are writable; the reached flags are cleared and the interrupt line
        // goes back to rest.
        t.mode = (value & 0x3FFu) | kModeIrqLine;
        // A mode write restarts the counter, its toggle phase and its remainder, so the new clock
        // begins on a whole count.
        t.value = 0;
        t.toggle_state = 0;
        timer_frac[i] = 0;
        event_ring_record_aux(EVENT_ENQ, 24 + i, t.target);
        break;
    case 8: t.target = uint16_t(value); break;
    default: break;
    }
}

extern "C" void timers_get_snapshot(uint16_t value[3], uint32_t mode[3], uint16_t target[3], uint32_t toggle[3],
                                    uint32_t frac[3]) {
    for (int i = 0; i < 3; ++i) {
        value[i] = timers[i].value;
        mode[i] = timers[i].mode;
        target[i] = timers[i].target;
        toggle[i] = timers[i].toggle_state;
        frac[i] = timer_frac[i];
    }
}

// Stores the values unchecked; timers_snapshot_check is the test for them and should pass first.
extern "C" void timers_set_snapshot(const uint16_t value[3], const uint32_t mode[3], const uint16_t target[3],
                                    const uint32_t toggle[3], const uint32_t frac[3]) {
    for (int i = 0; i < 3; ++i) {
        timers[i].value = value[i];
        timers[i].mode = mode[i];
        timers[i].target = target[i];
        timers[i].toggle_state = toggle[i];
        timer_frac[i] = frac[i];
    }
}

// Returns 1 if all three counters hold possible values. Otherwise it returns 0 and describes the
// first bad field in why, which may be null. Counts and targets are not passed, since any 16-bit
// value is valid.
extern "C" int timers_snapshot_check(const uint32_t mode[3], const uint32_t toggle[3], const uint32_t frac[3],
                                     char* why, size_t why_size) {
    // Bits 0 to 12, up to the reached-wrap flag.
    constexpr uint32_t kModeBits = 0x1FFFu;
    for (int i = 0; i < 3; ++i) {
        // Counter 1 on the line clock keeps the remainder it had when the
        // video standard changed under it, so a remainder below the longer
        // of the two lines is one it can hold in either standard.
        const uint32_t divider =
            i == 1 && (mode[i] & kModeAltClock) ? PSX_PAL_LINE_CYCLES : cycles_per_count_in(i, mode[i]);
        const char* field = nullptr;
        uint32_t value = 0, limit = 0;
        if (mode[i] & ~kModeBits) field = "mode", value = mode[i], limit = kModeBits;
        else if (toggle[i] > 1) field = "toggle", value = toggle[i], limit = 1;
        else if (frac[i] >= divider) field = "cycle remainder", value = frac[i], limit = divider - 1;
        if (!field) continue;
        if (why && why_size)
            std::snprintf(why, why_size, "counter %d %s 0x%X (it holds 0..0x%X)", i, field, value, limit);
        return 0;
    }
    return 1;
}

// Reads without side effects, unlike timers_read, which clears the reached flags. Null outputs are
// skipped, and an index above 2 leaves all of them untouched.
extern "C" void timers_get_debug(unsigned i, uint16_t* value, uint16_t* target, uint32_t* mode,
                                 uint64_t* irq_events) {
    if (i > 2) return;
    if (value) *value = timers[i].value;
    if (target) *target = timers[i].target;
    if (mode) *mode = timers[i].mode;
    if (irq_events) *irq_events = g_timer_irq_fired[i];
}


// Connects register access, time stepping and the next-event query to the device table; advance
// and cycles_to_event must agree on when an interrupt falls due.
extern "C" void timers_mmio_register(void) {
    PsxDeviceRow row{};
    row.name = "timers";
    row.read = timers_read;
    row.write = timers_write;
    row.advance = timers_advance;
    row.cycles_to_event = timers_cycles_to_irq;
    psx_mmio_set_device(PSX_DEV_TIMERS, &row);
}
