/* The guest clock. One counter of 33.8688 MHz CPU cycles drives the whole
 * console; devices are stepped only when it reaches the next deadline or
 * when guest code touches a device register. The charge paths below are
 * static inline so that generated units, shards and the interpreter all
 * compile the same behaviour in, and the common case stays a byte test and
 * an add. */
#ifndef PSX_CYCLES_H
#define PSX_CYCLES_H
#include "psx_hot_state.h"

#include <stdint.h>

#include "psx_cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- clock state (emulation thread) ---- */
#ifndef PSX_HOT_BLOCK  /* psx_hot_state.h names them */
extern uint64_t psx_cycle_count;        /* the guest clock */
extern uint64_t psx_next_service_cycle; /* next device deadline; 0 = at the next charge */
extern int psx_in_device_service;
extern uint32_t g_psx_cyc_batch;       /* charged, not yet added to the clock */
extern uint32_t g_psx_cyc_batch_limit; /* 0 = not computed */
extern int g_psx_cyc_bb_defer;         /* depth of running generated functions */
extern int g_event_step_conservative;
extern int g_ls_replay_active;
#endif
extern int g_psx_guest_time_frozen;
#ifndef PSX_HOT_BLOCK
extern int g_psx_render_pass_active;
extern int g_psx_load_delay; /* -1 unread, 0 off, 1 on */
#endif
/* Non-zero while a load-shadow counter other than the absorbing
 * register's (and register 0's) may be non-zero. That happens only after a
 * coprocessor read (MFC0, MFC2, CFC2) leaves its value pending while a
 * shadow is being absorbed: its commit ORs two register numbers into the
 * absorbing index and the registers that stop absorbing keep their counts.
 * While it is zero those counts are all zero, and generated code clears
 * only the absorbing register's. */
#ifndef PSX_HOT_BLOCK
extern uint8_t g_psx_ld_linger;
#endif

/* Guest cycle scale (Q16 reciprocal and carried fraction). */
#ifndef PSX_HOT_BLOCK
extern uint32_t g_psx_gcs_recip_q16;
#endif
extern uint32_t g_psx_gcs_frac;
extern int g_psx_gcs_batch;

/* Observers the timed loads must respect (load/store shadow mode, data-shard
 * recording). Zero unless those features run. */
#ifndef PSX_HOT_BLOCK
extern int g_ls_mode;
extern int g_ds_recording;
#endif

/* Guest RAM as seen by the header fast paths. */
#ifndef PSX_HOT_BLOCK
extern uint8_t* g_psx_ram_base;
extern uint32_t g_psx_ram_mask;
extern uint32_t g_psx_ram_size;
#endif

/* MULT latency by count of leading zeros; GTE command cycles minus one. */
extern const uint8_t PSX_MULT_TAB24[32];
extern const uint8_t PSX_GTE_LAT_M1[64];

/* ---- runtime operations (out of line) ---- */
void psx_devices_service_to_now(void);
uint32_t psx_devices_recompute_deadline(void);
void psx_devices_mmio_sync(void);
void psx_advance_cycles_slow(uint32_t n);
uint64_t psx_get_cycle_count(void);
void psx_cycles_reset_for_boot(void);
void psx_cycles_resync_after_restore(CPUState* ctx);
void psx_event_step_conservative_env_init(void);
int psx_load_delay_enabled(void);
/* Marks that a loaded state carried its own CPU timing (resync keeps it). */
void psx_cycles_note_restored_cpu_timing(void);

uint32_t psx_mult_latency_s(int32_t x);
uint32_t psx_mult_latency_u(uint32_t x);
void psx_muldiv_set(CPUState* ctx, uint32_t latency);
void psx_muldiv_stall(CPUState* ctx);
uint32_t psx_gte_cmd_latency(uint32_t cmd);
void psx_gte_set(CPUState* ctx, uint32_t latency);
void psx_gte_stall(CPUState* ctx);
void psx_gte_read(CPUState* ctx, uint32_t reg);
/* A coprocessor read has left its value pending (after its own step). */
static inline void psx_cyc_note_coproc_pending(const CPUState* ctx) {
    if (ctx->ld_absorb) g_psx_ld_linger = 1;
}
/* Clears the counters of the registers in mask (never register 0's), then
 * g_psx_ld_linger when no other register's count is left and no commit
 * can leave one; returns g_psx_ld_linger. */
uint32_t psx_cyc_clear_lingering(CPUState* ctx, uint32_t mask);

/* Bus timed loads for everything the header fast path does not take. */
uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t regs);
uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t regs);
void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t regs);
uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t regs);
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t addr);

/* Freeze and uncharged windows. */
typedef struct CycleFreezeSave {
    uint64_t counter;
    uint64_t deadline;
    uint32_t batch;
    uint32_t batch_limit;
    int in_service;
    int bb_defer;
    uint32_t gcs_frac;
    int gcs_open;
    int gcs_ram_open;
} CycleFreezeSave;
int psx_cycle_freeze_begin(CycleFreezeSave* save, uint64_t limit, void (*overrun)(uint64_t));
void psx_cycle_freeze_end(CycleFreezeSave* save);
int psx_cycle_uncharged_begin(CycleFreezeSave* save, uint64_t limit);
uint64_t psx_cycle_uncharged_counted(void);
int psx_cycle_uncharged_end(CycleFreezeSave* save);

/* Periodic sample hook of the cycle profiler. */
extern uint32_t psx_cycle_sample_period;
extern void (*psx_cycle_sample_hook)(uint64_t now, uint32_t periods);

/* ---- guest cycle scale ---- */
void psx_guest_cycle_scale_set(uint32_t k);
void psx_guest_cycle_scale_set_gated(int g);
int psx_mod_set_guest_cycle_scale_gate(int open);
void psx_guest_cycle_scale_gate_open(int open);
void psx_guest_cycle_scale_set_ram_reader(uint32_t (*reader)(uint32_t addr, uint32_t size));
int psx_guest_cycle_scale_ram_gate_add(uint32_t addr, uint32_t size, uint32_t mask, uint32_t value);
void psx_guest_cycle_scale_ram_gate_clear(void);
void psx_guest_cycle_scale_vblank(void);
/* The live guest cycle scale, as a mod reads it. */
uint32_t psx_mod_guest_cycle_scale(void);
uint32_t psx_guest_cycle_scale_config(void);
void psx_guest_cycle_scale_snapshot(uint32_t out[3]);
void psx_guest_cycle_scale_restore(const uint32_t in[3]);
int psx_cycle_replay_begin(uint64_t start);
uint64_t psx_cycle_replay_end(void);

/* ---- the inline header paths ---- */
#define PSX_CYC_INLINE static inline __attribute__((always_inline))

/* Scales n CPU cycles to guest-clock cycles, carrying the fraction. */
static inline uint32_t psx_gcs_scale(uint32_t n) {
    uint64_t s = (uint64_t)n * g_psx_gcs_recip_q16 + (g_psx_gcs_frac & 0xFFFFu);
    g_psx_gcs_frac = (uint32_t)(s & 0xFFFFu);
    return (uint32_t)(s >> 16);
}

static inline void psx_cyc_service_check(void) {
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
}

/* Adds n cycles that are already scaled (no batch involved). */
static inline void psx_cyc_add_now(uint32_t n) {
    if (__builtin_expect(g_event_step_conservative | g_ls_replay_active, 0)) {
        psx_advance_cycles_slow(n);
        return;
    }
    psx_cycle_count += n;
    psx_cyc_service_check();
}

static inline void psx_advance_cycles(uint32_t n) {
    uint32_t b = g_psx_cyc_batch;
    if (b) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        uint32_t e = b + n;
        if (e < b) {
            psx_cyc_add_now(b);
        } else {
            n = e;
            if (n == 0) return;
        }
    }
    psx_cyc_add_now(n);
}

static inline void psx_cpu_charge(uint32_t n) {
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        n = psx_gcs_scale(n);
        if (!n) return;
    }
    psx_advance_cycles(n);
}

/* Step 3 of the batched charge; defer = honour g_psx_cyc_bb_defer. */
static inline void psx_cyc_batch_put(uint32_t n, int defer) {
    uint32_t b = g_psx_cyc_batch;
    uint32_t e = b + n;
    if (__builtin_expect(e >= b, 1)) {
        if (defer && g_psx_cyc_bb_defer > 0) {
            g_psx_cyc_batch = e;
            return;
        }
        if (b == 0) {
            uint64_t c = psx_cycle_count, d = psx_next_service_cycle;
            uint32_t lim = d <= c ? 1u : (d - c < 64u ? (uint32_t)(d - c) : 64u);
            g_psx_cyc_batch_limit = lim;
        }
        if (e < g_psx_cyc_batch_limit) {
            g_psx_cyc_batch = e;
            return;
        }
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cyc_add_now(e);
        return;
    }
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count += b;
    psx_cyc_service_check();
    psx_advance_cycles(n);
}

/* Batched charge: the common case (no scale, no replay or conservative
 * stepping, batch already open and below its limit, or any batch inside
 * generated code, which grows without the limit) stays inline. */
void psx_cyc_charge_slow(uint32_t n);

PSX_CYC_INLINE void psx_cyc_charge(uint32_t n) {
    if (__builtin_expect(n < 64u && g_psx_gcs_recip_q16 == 0x10000u &&
                             !(g_ls_replay_active | g_event_step_conservative | psx_in_device_service),
                         1)) {
        const uint32_t b = g_psx_cyc_batch;
        const uint32_t e = b + n;
        /* Inside generated code the batch grows without the limit. */
        if (g_psx_cyc_bb_defer > 0 && e >= b) {
            g_psx_cyc_batch = e;
            return;
        }
        /* The limit never exceeds 64, so with n below 64 (constant in most
         * callers) e below the limit cannot have wrapped. */
        if (b != 0) {
            if (e < g_psx_cyc_batch_limit) {
                g_psx_cyc_batch = e;
                return;
            }
        } else if (g_psx_cyc_bb_defer <= 0) {
            /* Opening the batch: its limit keeps the clock from passing the
             * next deadline. */
            const uint64_t c = psx_cycle_count, d = psx_next_service_cycle;
            const uint32_t lim = d <= c ? 1u : (d - c < 64u ? (uint32_t)(d - c) : 64u);
            g_psx_cyc_batch_limit = lim;
            if (e < lim) {
                g_psx_cyc_batch = e;
                return;
            }
        }
    }
    psx_cyc_charge_slow(n);
}

static inline void psx_cyc_batch_flush(void) {
    uint32_t a = g_psx_cyc_batch;
    if (!a) return;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    if (g_ls_replay_active | g_event_step_conservative) {
        psx_advance_cycles_slow(a);
        return;
    }
    psx_cycle_count += a;
    psx_cyc_service_check();
}

/* Absorb step: free while the absorbing register still has load shadow. */
PSX_CYC_INLINE void psx_cyc_absorb(CPUState* ctx) {
    uint8_t* s = &ctx->ld_shadow[ctx->ld_absorb];
    if (*s)
        --*s;
    else
        psx_cyc_charge(1);
}

PSX_CYC_INLINE void psx_cyc_clear_mask(CPUState* ctx, uint32_t mask) {
    mask &= ~1u;
    while (mask) {
        ctx->ld_shadow[__builtin_ctz(mask)] = 0;
        mask &= mask - 1;
    }
}

/* Commits the load issued by the previous instruction. */
PSX_CYC_INLINE void psx_cyc_commit(CPUState* ctx) {
    uint8_t t = ctx->ld_pending;
    if (__builtin_expect(t == PSX_LD_NONE, 1)) {
        ctx->ld_shadow[PSX_LD_NONE] = (uint8_t)ctx->ld_pending_len;
        ctx->ld_last = PSX_LD_NONE;
        return;
    }
    ctx->ld_shadow[t] = (uint8_t)ctx->ld_pending_len;
    ctx->ld_last = t;
    ctx->ld_absorb = (uint8_t)(ctx->ld_absorb | (t & 31));
    ctx->ld_pending = PSX_LD_NONE;
}

/* Per non-load instruction; mask = registers it reads or writes. */
PSX_CYC_INLINE void psx_cyc_step(CPUState* ctx, uint32_t mask) {
    psx_cyc_absorb(ctx);
    psx_cyc_clear_mask(ctx, mask);
    psx_cyc_commit(ctx);
}

/* Load issue with the model on (RAM latency). */
PSX_CYC_INLINE void psx_cyc_load_issue(CPUState* ctx, uint32_t rt, uint32_t mask) {
    psx_cyc_absorb(ctx);
    psx_cyc_clear_mask(ctx, mask);
    uint8_t t = ctx->ld_pending;
    int same = (rt == t);
    uint8_t old_absorb = ctx->ld_absorb;
    ctx->ld_shadow[same ? 0 : t] = (uint8_t)ctx->ld_pending_len;
    ctx->ld_last = same ? 0 : t;
    ctx->ld_pending = PSX_LD_NONE;
    ctx->ld_shadow[(same ? 0u : (t & 31u)) | old_absorb] = 0;
    ctx->ld_absorb = 0;
    ctx->ld_pending_len = 5;
    psx_cyc_charge(ctx->ld_last == PSX_LD_NONE ? 7u : 5u);
    ctx->ld_pending = (uint8_t)rt;
}

PSX_CYC_INLINE int psx_cyc_load_fast_ok(uint32_t addr) {
    return !(g_ls_mode | g_ds_recording) && (addr & 0x1FFFFFFFu) < 0x800000u;
}

PSX_CYC_INLINE uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
    if (!psx_cyc_load_fast_ok(addr)) return psx_cyc_load_word_slow(ctx, addr, rt, mask);
    if (__builtin_expect(g_psx_load_delay < 0, 0)) psx_load_delay_enabled();
    if (g_psx_load_delay) psx_cyc_load_issue(ctx, rt, mask);
    uint32_t v;
    __builtin_memcpy(&v, g_psx_ram_base + (addr & 0x1FFFFFFFu & g_psx_ram_mask & ~3u), 4);
    return v;
}

PSX_CYC_INLINE uint16_t psx_cyc_load_half(CPUState* ctx, uint32_t addr, uint32_t rt, uint32_t mask) {
    if (!psx_cyc_load_fast_ok(addr)) return (uint16_t)psx_cyc_load_half_slow(ctx, addr, rt, mask);
    if (__builtin_expect(g_psx_load_delay < 0, 0)) psx_load_delay_enabled();
    if (g_psx_load_delay) psx_cyc_load_issue(ctx, rt, mask);
    uint16_t v;
    __builtin_memcpy(&v, g_psx_ram_base + (addr & 0x1FFFFFFFu & g_psx_ram_mask & ~1u), 2);
    return v;
}

#ifdef __cplusplus
}
#endif

#endif
