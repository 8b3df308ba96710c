// The guest clock, device service to the next deadline, multiply/divide and
// GTE latencies, and the freeze and uncharged windows.
#include <cstdlib>

#include "core/devices.h"
#include "psx_cycles.h"
#include "psx_irq.h"

extern "C" {
// Runs the guest clock for charged CPU work and lets the devices lag behind it until a service is
// due or an I/O access asks for a sync. Catch-up replays the span since s_devices_synced_cycle in
// steps cut at device events, then sets a new deadline at most 0x4000 cycles ahead. Multiply,
// divide and GTE results are held as absolute ready times, and a stall advances the clock to them.
// Freeze and uncharged windows let the count run without stepping devices, and their end puts the
// saved accounting back unless an uncharged window outran its limit.
int g_psx_guest_time_frozen = 0;
uint32_t psx_cycle_sample_period = 0;
void (*psx_cycle_sample_hook)(uint64_t now, uint32_t periods) = nullptr;
int g_plp_cycle_diag = 0;
// Device-service calls, counted while the cycle diagnostics are on.
uint64_t g_plp_svc_calls = 0;

const uint8_t PSX_MULT_TAB24[32] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 10, 10, 10, 10,
                                    10, 10, 10, 10, 10, 7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7};

// Indexed by the low six bits of a GTE command; a zero entry adds no latency.
const uint8_t PSX_GTE_LAT_M1[64] = {
    /*00*/ 14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0,
    /*10*/ 7, 7, 7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0,
    /*20*/ 29, 0, 0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0,
    /*30*/ 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38,
};
}

namespace {
// The cycle up to which the devices have been stepped. It trails psx_cycle_count between services,
// and the gap is what the next catch-up replays.
uint64_t s_devices_synced_cycle = 0;
uint64_t s_freeze_start = 0;
// Zero means the window has no limit.
uint64_t s_freeze_limit = 0;
void (*s_freeze_overrun)(uint64_t) = nullptr;
uint8_t s_uncharged_active = 0;
uint8_t s_uncharged_thawed = 0;
uint64_t s_next_cycle_sample = 0;
// Holds for one resync only, which clears it, so it has to be noted again before each restore that
// brings its own timing.
int s_restored_cpu_timing = 0;

// Cycle-scale state that the freeze windows save and restore.
}  // namespace

// Provided by the cycle-scale unit.
namespace psx_core {
void gcs_get_gates(int* open, int* ram_open);
void gcs_set_gates_and_recompute(int open, int ram_open);
void interp_discard_pending_load();
}  // namespace psx_core

extern "C" void psx_cycles_note_restored_cpu_timing(void) { s_restored_cpu_timing = 1; }

extern "C" int psx_load_delay_enabled(void) {
    // A negative value means the environment has not been read yet. Only a leading '0' turns the
    // delay off; an unset variable leaves it on.
    if (g_psx_load_delay < 0) {
        const char* v = std::getenv("PSX_LOAD_DELAY");
        g_psx_load_delay = (v && v[0] == '0') ? 0 : 1;
    }
    return g_psx_load_delay;
}

extern "C" void psx_event_step_conservative_env_init(void) {
    const char* v = std::getenv("PSX_EVENT_STEP_CONSERVATIVE");
    g_event_step_conservative = (v && v[0] == '1') ? 1 : 0;
}

// Adds the cycles still waiting in the batch, so a reader gets the full time without forcing a
// flush.
extern "C" uint64_t psx_get_cycle_count(void) { return psx_cycle_count + g_psx_cyc_batch; }

// The nearest device event, given the serial port's distance.
static uint32_t min_device_distance(uint32_t sio) {
    uint32_t next = interrupts_cycles_to_vblank();
    uint32_t v = psx_core::device_cycles_to_event(PSX_DEV_TIMERS, 0xFFFFFFFFu);
    if (v < next) next = v;
    v = psx_core::device_cycles_to_event(PSX_DEV_CDROM, 0xFFFFFFFFu);
    if (v < next) next = v;
    v = psx_core::device_cycles_to_event(PSX_DEV_DMA, 0xFFFFFFFFu);
    if (v < next) next = v;
    if (sio < next) next = sio;
    v = psx_spu_sample_event_cycles_to_next();
    if (v < next) next = v;
    return next;
}

static uint32_t min_device_distance() {
    return min_device_distance(psx_core::device_cycles_to_event(PSX_DEV_SIO, 0xFFFFFFFFu));
}

static void devices_step(uint32_t k) {
    // The clock moves first, so device code run by this step already sees the time at the step's
    // end.
    psx_cycle_count += k;
    psx_core::device_advance(PSX_DEV_SIO, k);
    psx_core::device_advance(PSX_DEV_CDROM, k);
    psx_core::device_advance(PSX_DEV_DMA, k);
    psx_core::device_advance(PSX_DEV_TIMERS, k);
    interrupts_advance_cycles(k);
    psx_spu_sample_event_service();
}

static void window_limit_check() {
    // The limit itself is still allowed; only a count beyond it acts.
    if (!s_freeze_limit || psx_cycle_count - s_freeze_start <= s_freeze_limit) return;
    // An uncharged window that overruns is thawed in place. The cycles it has counted stay on the
    // clock, the zero deadline makes a service due at once, and psx_cycle_uncharged_end() later
    // reports the thaw by returning 0.
    if (s_uncharged_active) {
        g_psx_guest_time_frozen = 0;
        s_freeze_limit = 0;
        s_uncharged_thawed = 1;
        psx_next_service_cycle = 0;
        return;
    }
    void (*fn)(uint64_t) = s_freeze_overrun;
    // Cleared before the call, so the callback runs once per window even if it charges cycles and
    // comes back here.
    s_freeze_overrun = nullptr;
    if (fn) fn(s_freeze_limit);
}

// The next service `d` cycles from now, or sooner for a cycle sample.
static uint32_t set_deadline(uint32_t d) {
    // Keeps the distance between 1 and 0x4000, so a far event still gets a regular service. A
    // pending sample can only bring it nearer: an event 0x9000 away gives 0x4000, and a sample 100
    // cycles off then gives 100.
    if (d < 1) d = 1;
    if (d > 0x4000) d = 0x4000;
    if (psx_cycle_sample_period && s_next_cycle_sample > psx_cycle_count) {
        uint64_t s = s_next_cycle_sample - psx_cycle_count;
        if (s < d) d = (uint32_t)s;
    }
    psx_next_service_cycle = psx_cycle_count + d;
    return d;
}

extern "C" uint32_t psx_devices_recompute_deadline(void) { return set_deadline(min_device_distance()); }

extern "C" void psx_devices_service_to_now(void) {
    if (g_psx_guest_time_frozen) {
        // Frozen time steps no device. The deadline is pushed ahead so that the window limit is
        // looked at only every 0x4000 cycles or so.
        psx_next_service_cycle = psx_cycle_count + 0x4000;
        window_limit_check();
        return;
    }
    // Code run by a device step can reach this function again; the flag stops it from starting a
    // second catch-up inside the first.
    if (psx_in_device_service) return;
    psx_in_device_service = 1;
    if (g_plp_cycle_diag) ++g_plp_svc_calls;
    const uint64_t target = psx_cycle_count;
    if (s_devices_synced_cycle < target) {
        // The clock is set back to the devices' own time so that each event is handled at its own
        // cycle. With devices at 1000, a target of 1500 and the next event 200 away, the loop
        // stops at 1200, services it and asks for distances again.
        psx_cycle_count = s_devices_synced_cycle;
        for (;;) {
            interrupts_service_scheduled_events();
            if (psx_cycle_count >= target) break;
            uint32_t next = min_device_distance();
            if (next < 1) next = 1;
            uint64_t left = target - psx_cycle_count;
            uint32_t step = left < next ? (uint32_t)left : next;
            if (step < 1) step = 1;
            // A step that lands on an event is split so that the last cycle is taken alone: a
            // distance of 200 becomes 199 and 1. A step cut short by the target reaches no event
            // and is taken whole.
            if (step >= 2 && step == next) {
                devices_step(step - 1);
                devices_step(1);
            } else {
                devices_step(step);
            }
        }
        s_devices_synced_cycle = target;
        psx_cycle_count = target;
    }
    if (psx_cycle_sample_period && psx_cycle_sample_hook) {
        const uint64_t p = psx_cycle_sample_period;
        // With s_next_cycle_sample still 0 the subtraction wraps to the largest value, so the
        // first sample is only scheduled, one period ahead, and the hook is not called. The same
        // test pulls in a sample left too far off by a longer earlier period.
        if (s_next_cycle_sample - 1 >= target + p) {
            s_next_cycle_sample = target + p;
        } else if (target >= s_next_cycle_sample) {
            // Missed periods are reported in one call. With a sample due at 6000, a period of 1000
            // and a target of 8500, k is 2500 / 1000 + 1 = 3 and the next sample falls at 9000.
            uint64_t k = (target - s_next_cycle_sample) / p + 1;
            s_next_cycle_sample += k * p;
            psx_cycle_sample_hook(target, k > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)k);
        }
    }
    psx_devices_recompute_deadline();
    psx_in_device_service = 0;
}

// Replay windows live in the cycle-scale unit.
namespace psx_core {
int cycle_replay_window_open();
}

extern "C" void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        // During replay a charge moves only the clock of an open replay window; otherwise it is
        // dropped, and in neither case are devices serviced.
        if (psx_core::cycle_replay_window_open()) psx_cycle_count += n;
        return;
    }
    if (n == 0) return;
    if (g_psx_guest_time_frozen) {
        psx_cycle_count += n;
        if (psx_cycle_count >= psx_next_service_cycle) {
            psx_next_service_cycle = psx_cycle_count + 0x4000;
            window_limit_check();
        }
        return;
    }
    // Conservative mode services events around every single cycle, so no event distance is relied
    // on, at the cost of n device steps.
    if (g_event_step_conservative) {
        interrupts_service_scheduled_events();
        for (uint32_t i = 0; i < n; ++i) {
            devices_step(1);
            interrupts_service_scheduled_events();
        }
        // The devices moved together with the clock, so their mark must follow, or the next
        // catch-up would step the same span twice.
        s_devices_synced_cycle = psx_cycle_count;
        psx_next_service_cycle = 0;
        return;
    }
    psx_cycle_count += n;
    psx_cyc_service_check();
}

extern "C" void psx_devices_mmio_sync(void) {
    psx_cyc_batch_flush();
    if (g_psx_guest_time_frozen) {
        psx_next_service_cycle = psx_cycle_count + 0x4000;
        window_limit_check();
        return;
    }
    // With nothing to catch up only the deadline is refreshed, because it depends on device state
    // that may have changed since it was set.
    if (s_devices_synced_cycle == psx_cycle_count)
        psx_devices_recompute_deadline();
    else
        psx_devices_service_to_now();
}

// Only a device event changes the interrupt registers. When none falls
// between the devices' last service and now, a read of them sees what the
// whole catch-up would give, so the devices are left to catch up later in
// one piece, as after any run of plain instructions, and only the deadline is
// taken from their present state, as every I/O access takes it. This is the
// first turn of the catch-up without its step: a polling loop no longer
// steps every device at each poll. The serial port counts status polls, so
// while it has work the read goes the whole way.
extern "C" void psx_devices_irq_read_sync(void) {
    psx_cyc_batch_flush();
    const uint64_t now = psx_cycle_count, synced = s_devices_synced_cycle;
    // A cycle sample due by now is taken by the whole way, as is a period
    // that changed since the last sample was set.
    const uint64_t p = psx_cycle_sample_period;
    const bool sample_due = p && psx_cycle_sample_hook && (now >= s_next_cycle_sample || s_next_cycle_sample - 1 >= now + p);
    // The cases the short way cannot serve go through the full sync. The width test is needed
    // because elapsed is held in 32 bits below.
    if (g_psx_guest_time_frozen || psx_in_device_service || synced >= now || sample_due || g_ls_replay_active ||
        g_event_step_conservative || now - synced > 0xFFFFFFFFu) {
        psx_devices_mmio_sync();
        return;
    }
    psx_in_device_service = 1;
    // Event distances are measured from the devices' own time, so the clock stands at the synced
    // cycle while they are asked for and is put back afterwards. The service flag keeps a nested
    // call from starting a catch-up meanwhile.
    psx_cycle_count = synced;
    interrupts_service_scheduled_events();
    const PsxDeviceRow& sio = g_psx_devices[PSX_DEV_SIO];
    const uint32_t sio_next = psx_core::device_cycles_to_event(PSX_DEV_SIO, 0xFFFFFFFFu);
    const bool serial_quiet = sio_next == PSX_NO_DEADLINE && !(sio.transaction_active && sio.transaction_active());
    // A busy serial port yields 0, which is never above the elapsed count and so forces the full
    // catch-up.
    const uint32_t next = serial_quiet ? min_device_distance(sio_next) : 0;
    psx_cycle_count = now;
    // The flag must be down before the service call below, which would otherwise return without
    // doing anything.
    psx_in_device_service = 0;
    const uint32_t elapsed = uint32_t(now - synced);
    // The catch-up's first turn above is the whole way's too: it does
    // nothing when that turn runs again at the same cycle.
    if (next <= elapsed) {
        psx_devices_service_to_now();
        return;
    }
    // The distance was counted from the synced cycle, so the time already passed is taken off.
    // Devices at 1000, now 1300 and an event 500 away leave 200, a deadline at 1500; the synced
    // mark stays at 1000.
    set_deadline(next - elapsed);
}

extern "C" void psx_cycles_reset_for_boot(void) {
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    psx_cycle_count = 0;
    s_devices_synced_cycle = 0;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    s_next_cycle_sample = 0;
}

extern "C" void psx_cycles_resync_after_restore(CPUState* ctx) {
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    // The restored count is taken as the devices' time too, so the jump in the clock is not
    // replayed as elapsed cycles.
    s_devices_synced_cycle = psx_cycle_count;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    // Ready times are absolute cycles, so without restored timing the old ones would belong to
    // another clock and could cause a huge stall. They become the present cycle, and the
    // load-delay counts are cleared.
    if (ctx && !s_restored_cpu_timing) {
        ctx->muldiv_ready = psx_cycle_count;
        ctx->gte_ready = psx_cycle_count;
        for (int i = 0; i < 32; ++i) ctx->ld_shadow[i] = 0;
        ctx->ld_shadow[32] = 0;
        ctx->ld_absorb = 0;
        ctx->ld_last = PSX_LD_NONE;
        ctx->ld_pending = PSX_LD_NONE;
        g_psx_ld_linger = 0;
    } else if (ctx) {
        g_psx_ld_linger = 1;  // the loaded counts are not known to be clear
    }
    s_restored_cpu_timing = 0;
    psx_core::interp_discard_pending_load();
}

// ---- multiply / divide ----

extern "C" uint32_t psx_mult_latency_s(int32_t x) {
    // Folds negatives onto small magnitudes by flipping their bits: -5 becomes 4 and takes 7
    // cycles. The ranges are uneven by one, since -0x800 becomes 0x7FF and takes 7 while 0x800
    // takes 10.
    uint32_t v = (uint32_t)(x ^ (x >> 31));
    return v < 0x800 ? 7u : (v < 0x100000 ? 10u : 14u);
}

extern "C" uint32_t psx_mult_latency_u(uint32_t v) { return v < 0x800 ? 7u : (v < 0x100000 ? 10u : 14u); }

static inline uint32_t scale_no_stop(uint32_t lat) {
    return g_psx_gcs_recip_q16 != 0x10000u ? psx_gcs_scale(lat) : lat;
}

extern "C" void psx_muldiv_set(CPUState* ctx, uint32_t latency) {
    // Batched cycles go onto the clock first; otherwise the ready time would be counted from a
    // moment already past.
    psx_cyc_batch_flush();
    ctx->muldiv_ready = psx_cycle_count + scale_no_stop(latency);
}

extern "C" void psx_muldiv_stall(CPUState* ctx) {
    psx_cyc_batch_flush();
    if (ctx->muldiv_ready <= psx_cycle_count) return;
    // A wait of one cycle is not charged. The ready time is lowered instead, from 101 to 100 at
    // cycle 100, so the result counts as ready.
    if (ctx->muldiv_ready == psx_cycle_count + 1) {
        --ctx->muldiv_ready;
        return;
    }
    uint64_t d = ctx->muldiv_ready - psx_cycle_count;
    uint8_t& s = ctx->ld_shadow[ctx->ld_absorb];
    // The stall also uses up the load count in the slot ld_absorb selects, stopping at zero: a
    // wait of 3 turns 10 into 7, and a wait of 6 turns 4 into 0.
    s = d >= s ? 0 : (uint8_t)(s - d);
    psx_advance_cycles((uint32_t)d);
}

// ---- GTE timing ----

extern "C" uint32_t psx_gte_cmd_latency(uint32_t cmd) { return PSX_GTE_LAT_M1[cmd & 0x3F]; }

extern "C" void psx_gte_set(CPUState* ctx, uint32_t latency) {
    psx_cyc_batch_flush();
    // A new command first waits for the running one. At cycle 100 with the unit ready at 108, an
    // unscaled latency of 5 moves the clock to 108 and the ready time to 113.
    if (ctx->gte_ready > psx_cycle_count) psx_advance_cycles((uint32_t)(ctx->gte_ready - psx_cycle_count));
    ctx->gte_ready = psx_cycle_count + scale_no_stop(latency);
}

extern "C" void psx_gte_stall(CPUState* ctx) {
    psx_cyc_batch_flush();
    if (ctx->gte_ready > psx_cycle_count) psx_advance_cycles((uint32_t)(ctx->gte_ready - psx_cycle_count));
}

extern "C" void psx_gte_read(CPUState* ctx, uint32_t reg) {
    psx_cyc_batch_flush();
    if (ctx->gte_ready > psx_cycle_count) {
        uint32_t c = (uint32_t)(ctx->gte_ready - psx_cycle_count);
        // The wait is stored with the pending register, and it has to be measured before the clock
        // moves, as the difference is gone afterwards.
        ctx->ld_pending_len = c;
        psx_advance_cycles(c);
    } else {
        ctx->ld_pending_len = 0;
    }
    ctx->ld_pending = (uint8_t)reg;
    psx_cyc_note_coproc_pending(ctx);
}

extern "C" uint32_t psx_cyc_clear_lingering(CPUState* ctx, uint32_t mask) {
    psx_cyc_clear_mask(ctx, mask);
    // The linger flag may drop only when no load count is left. The scan skips the slot ld_absorb
    // names, so a load still pending against a nonzero slot is tested here first. While anything
    // remains, the flag is returned unchanged.
    if (ctx->ld_pending != PSX_LD_NONE && ctx->ld_absorb) return g_psx_ld_linger;
    for (unsigned i = 1; i < 32; ++i)
        if (i != ctx->ld_absorb && ctx->ld_shadow[i]) return g_psx_ld_linger;
    g_psx_ld_linger = 0;
    return 0;
}

// ---- freeze and uncharged windows ----

static void save_accounting(CycleFreezeSave* s) {
    s->counter = psx_cycle_count;
    s->deadline = psx_next_service_cycle;
    // The batch is saved beside the counter without a flush, so the two together restore the exact
    // moment before the window.
    s->batch = g_psx_cyc_batch;
    s->batch_limit = g_psx_cyc_batch_limit;
    s->in_service = psx_in_device_service;
    s->bb_defer = g_psx_cyc_bb_defer;
    s->gcs_frac = g_psx_gcs_frac;
    psx_core::gcs_get_gates(&s->gcs_open, &s->gcs_ram_open);
}

static void open_window(uint64_t limit) {
    // Starting from an empty batch keeps cycles charged before the window out of its count. This
    // overwrites fields that save_accounting() reads, so the save has to come first.
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_in_device_service = 0;
    s_freeze_start = psx_cycle_count;
    s_freeze_limit = limit;
    g_psx_guest_time_frozen = 1;
    psx_next_service_cycle = psx_cycle_count + 0x4000;
}

extern "C" int psx_cycle_freeze_begin(CycleFreezeSave* save, uint64_t limit, void (*overrun)(uint64_t)) {
    // Windows do not nest: a begin while time is frozen returns 0 and leaves the save untouched,
    // and its caller must not end the outer window.
    if (!save || g_psx_guest_time_frozen) return 0;
    save_accounting(save);
    open_window(limit);
    s_freeze_overrun = overrun;
    g_psx_render_pass_active = 1;
    return 1;
}

static void restore_scale(const CycleFreezeSave* s) {
    psx_core::gcs_set_gates_and_recompute(s->gcs_open, s->gcs_ram_open);
    // Set after the gates, because recomputing the scale clears the fraction when the divisor
    // changes.
    g_psx_gcs_frac = g_psx_gcs_recip_q16 != 0x10000u ? s->gcs_frac : 0;
}

extern "C" void psx_cycle_freeze_end(CycleFreezeSave* save) {
    g_psx_render_pass_active = 0;
    g_psx_guest_time_frozen = 0;
    s_freeze_overrun = nullptr;
    s_freeze_limit = 0;
    // Without a save time still thaws, but the clock keeps what the window counted.
    if (!save) return;
    psx_cycle_count = save->counter;
    psx_next_service_cycle = save->deadline;
    g_psx_cyc_batch = save->batch;
    g_psx_cyc_batch_limit = save->batch_limit;
    psx_in_device_service = save->in_service;
    g_psx_cyc_bb_defer = save->bb_defer;
    restore_scale(save);
}

extern "C" int psx_cycle_uncharged_begin(CycleFreezeSave* save, uint64_t limit) {
    // Shares the frozen flag with the freeze window, so neither kind can open inside the other.
    if (!save || g_psx_guest_time_frozen) return 0;
    save_accounting(save);
    open_window(limit);
    s_freeze_overrun = nullptr;
    s_uncharged_active = 1;
    s_uncharged_thawed = 0;
    return 1;
}

extern "C" uint64_t psx_cycle_uncharged_counted(void) {
    if (!s_uncharged_active) return 0;
    // Includes cycles still in the batch, which was emptied when the window opened.
    return psx_cycle_count + g_psx_cyc_batch - s_freeze_start;
}

extern "C" int psx_cycle_uncharged_end(CycleFreezeSave* save) {
    const int thawed = s_uncharged_thawed;
    g_psx_guest_time_frozen = 0;
    s_uncharged_active = 0;
    s_uncharged_thawed = 0;
    s_freeze_limit = 0;
    if (!save) return 0;
    // Only a window that stayed within its limit gets its old clock and deadline back. After a
    // thaw devices may already have been serviced at the later time, so the clock must not step
    // back.
    if (!thawed) {
        psx_cycle_count = save->counter;
        psx_next_service_cycle = save->deadline;
    }
    g_psx_cyc_batch = save->batch;
    g_psx_cyc_batch_limit = save->batch_limit;
    psx_in_device_service = save->in_service;
    g_psx_cyc_bb_defer = save->bb_defer;
    return thawed ? 0 : 1;
}

// The batched charge beyond the inline fast path.
extern "C" void psx_cyc_charge_slow(uint32_t n) {
    if (__builtin_expect(g_psx_gcs_recip_q16 != 0x10000u, 0)) {
        if (!g_psx_gcs_batch) {
            psx_cpu_charge(n);
            return;
        }
        n = psx_gcs_scale(n);
        // A small charge can scale to no whole cycle, and then there is nothing to add.
        if (!n) return;
        // Both modes need the charge at once rather than batched: replay decides whether it
        // counts, and conservative mode steps the devices through it.
        if (g_ls_replay_active | g_event_step_conservative) {
            psx_advance_cycles(n);
            return;
        }
        if (psx_in_device_service) {
            psx_cycle_count += n;
            return;
        }
        psx_cyc_batch_put(n, 0);
        return;
    }
    if (g_ls_replay_active | g_event_step_conservative) {
        psx_advance_cycles(n);
        return;
    }
    // Inside a device service the charge goes straight onto the clock, without a batch or a
    // service check.
    if (psx_in_device_service) {
        psx_cycle_count += n;
        return;
    }
    psx_cyc_batch_put(n, 1);
}
