// The dispatch loop: written once, handed a backend's table by each backend.
#include "psx_dispatch.h"

#include "exec/bios_hle.h"
#include "exec/datashard.h"
#include "exec/dirty_ram_exec.h"
#include "exec/exception_frames.h"
#include "exec/fntrace.h"
#include "exec/idle_skip.h"
#include "exec/ls_shadow.h"
#include "exec/scheduler.h"
#include "exec_deps.h"
#include "psx_game_dispatch.h"
#include "psx_dispatch_recorders.h"

extern "C" {

int g_psx_dispatch_depth = 0;
int g_psx_call_bail = 0;
uint64_t g_psx_bail_first = 0;
uint64_t g_psx_bail_resolved = 0;
uint64_t g_psx_bail_flattened = 0;
uint64_t g_dispatch_static_hits = 0;
uint32_t g_debug_current_func_addr = 0;
PsxDispatchHook g_psx_bios_hle_hook = nullptr;
PsxDispatchHook g_psx_func_override_hook = nullptr;
int g_psx_mod_guest_functions = 0;
int (*g_psx_mod_dispatch_guest_function)(CPUState*, uint32_t) = nullptr;
int g_psx_cps_mode = 0;
uint32_t g_psx_last_fn_entry = 0;

static PsxHostFn psx_dispatch_table_search(const PsxBiosDispatchTable* t, uint32_t key);

PsxHostFn psx_dispatch_table_find(const PsxBiosDispatchTable* t, uint32_t key) {
    if (!t || t->row_count == 0) return nullptr;
    // The loop asks again for the same few keys (and, for every game pc,
    // for one the table lacks): answers, misses included, are remembered
    // per table rows, which never change.
    struct Slot {
        const PsxBiosDispatchRow* rows;
        uint32_t count, key;
        PsxHostFn fn;
    };
    static Slot cache[512];
    Slot& c = cache[(key >> 2) & 511u];
    if (c.rows == t->rows && c.count == t->row_count && c.key == key) return c.fn;
    c = Slot{t->rows, t->row_count, key, psx_dispatch_table_search(t, key)};
    return c.fn;
}

static PsxHostFn psx_dispatch_table_search(const PsxBiosDispatchTable* t, uint32_t key) {
    int lo = 0, hi = int(t->row_count) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        uint32_t k = t->rows[mid].key;
        if (k < key)
            lo = mid + 1;
        else if (k > key)
            hi = mid - 1;
        else
            return t->rows[mid].fn;
    }
    return nullptr;
}

}  // extern "C"

namespace {

constexpr uint32_t kScratchPage = 0x1F800000u;

inline bool in_window(uint32_t x, uint32_t base, uint32_t size) { return size != 0 && x - base < size; }

// The BIOS call trampolines at 0xA0, 0xB0 and 0xC0, emulated from their
// words so that a patched stub still behaves as written.
bool emulate_trampoline(CPUState* ctx, uint32_t pc, uint32_t phys) {
    uint32_t w0 = ctx->read_word(phys), w1 = ctx->read_word(phys + 4);
    uint32_t w2 = ctx->read_word(phys + 8), w3 = ctx->read_word(phys + 12);
    uint32_t target;
    static const uint32_t k4[4] = {0x100, 0x100, 0x101, 1};
    static const uint32_t k3[3] = {0x101, 0x101, 1};
    if ((w0 >> 16) == 0x3C08 && (w1 >> 16) == 0x2508 && w2 == 0x01000008 && w3 == 0) {
        target = (w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFF)));
        for (int k = 0; k < 4; ++k) {
            psx_icache_fetch(ctx, pc + 4 * k);
            psx_cyc_step(ctx, k4[k]);
        }
    } else if ((w0 >> 16) == 0x2408 && w1 == 0x01000008 && w2 == 0 && w3 == 0) {
        target = uint32_t(int32_t(int16_t(w0 & 0xFFFF)));
        for (int k = 0; k < 3; ++k) {
            psx_icache_fetch(ctx, pc + 4 * k);
            psx_cyc_step(ctx, k3[k]);
        }
    } else {
        return false;
    }
    ctx->r[8] = target;
    // The stub ends in a jump: an interrupt that came due while it ran is
    // taken at its target, as after every jump of generated code.
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, target);
    ctx->pc = target;
    return true;
}

// The function a call through a BIOS table reaches: the stub at 0xA0, 0xB0
// or 0xC0 jumps to a dispatcher that loads the table base into t0 (lui,
// addiu) and jumps through word t1 of the table. 0 when the code does not
// have that shape.
uint32_t bios_call_target(CPUState* ctx, uint32_t phys, uint32_t index) {
    const uint32_t w0 = ctx->read_word(phys), w1 = ctx->read_word(phys + 4);
    uint32_t stub_target;
    if ((w0 >> 16) == 0x3C08 && (w1 >> 16) == 0x2508)
        stub_target = (w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFF)));
    else if ((w0 >> 16) == 0x2408)
        stub_target = uint32_t(int32_t(int16_t(w0 & 0xFFFF)));
    else
        return 0;
    const uint32_t d = stub_target & 0x1FFFFFFFu;
    if (d >= 0x800000u || index > 0xFFFFu) return 0;
    const uint32_t d0 = ctx->read_word(d), d1 = ctx->read_word(d + 4);
    if ((d0 >> 16) != 0x3C08 || (d1 >> 16) != 0x2508) return 0;
    const uint32_t base = (d0 << 16) + uint32_t(int32_t(int16_t(d1 & 0xFFFF)));
    return ctx->read_word((base & 0x1FFFFFFFu) + index * 4);
}

inline uint32_t phys_key(uint32_t phys) { return phys & (phys < 0x800000u ? g_psx_ram_mask : 0x1FFFFFFFu); }

}  // namespace

extern "C" void psx_dispatch_run(const PsxBiosDispatchTable* t, CPUState* ctx, uint32_t pc, uint32_t ret) {
    const bool outer = g_psx_dispatch_depth == 0;
    // Without compiled game code the interpreter takes every pc the BIOS
    // table does not hold.
    g_dirty_ram_accept_all = psx_game_tables_current()->row_count == 0;
    ++g_psx_dispatch_depth;
    const uint32_t sp0 = ctx->r[29];
    const bool sp0_scratch = (sp0 & 0xFFFFFC00u) == kScratchPage;

    for (;;) {
        if (g_psx_exec_watch) g_psx_exec_watch(ctx, pc);
        fntrace_record(ctx, pc);
        ctx->pc = 0;
        const uint32_t phys = pc & 0x1FFFFFFFu;
        // A call through a BIOS function table: t1 holds the function number.
        if (phys == 0xA0 || phys == 0xB0 || phys == 0xC0)
            psx_bioscall_record(phys, ctx->r[9], bios_call_target(ctx, phys, ctx->r[9]), ctx->r[4], ctx->r[5],
                                ctx->r[6], ctx->r[7], ctx->r[31]);
        bool handled = false;
        if (g_psx_mod_guest_functions && g_psx_mod_dispatch_guest_function &&
            g_psx_mod_dispatch_guest_function(ctx, pc)) {
            handled = true;
        } else if (g_psx_bios_hle_hook && g_psx_bios_hle_hook(ctx, phys)) {
            ctx->pc = ctx->r[31];
            handled = true;
        } else if (((pc & 0x1FFFFFEFu) == 0xA0 || phys == 0xC0) && emulate_trampoline(ctx, pc, phys)) {
            handled = true;
        } else if (g_psx_func_override_hook && g_psx_func_override_hook(ctx, phys)) {
            ctx->pc = ctx->r[31];
            handled = true;
        }

        if (!handled) {
            const bool shell = in_window(phys, t->shell_ram_phys, t->shell_size);
            const bool in_text = psx_game_address_in_text(pc);
            bool routed = false;
            if ((shell && fntrace_is_game_started()) || (shell && in_text && dirty_ram_text_native_ok(phys)) ||
                (in_text && dirty_ram_is_dirty(phys))) {
                routed = dirty_ram_dispatch(ctx, pc, ret) != 0;
            }
            if (!routed) {
                uint32_t k = phys_key(phys);
                if (in_window(k, t->kernel_rom_phys, t->kernel_ram_hi - t->kernel_ram_lo))
                    k = k - t->kernel_rom_phys + t->kernel_ram_lo;
                if (in_window(k, t->shell_ram_phys, t->shell_size)) k = k - t->shell_ram_phys + t->shell_rom_phys;
                PsxHostFn fn = psx_dispatch_table_find(t, k);
                if (fn && k >= t->kernel_ram_lo && k < t->kernel_ram_hi && !psx_kernel_bless_dispatchable(k))
                    fn = nullptr;
                if (fn) {
                    uint32_t home;
                    if (k >= t->kernel_ram_lo && k < t->kernel_ram_hi)
                        home = k;
                    else if (in_window(k, t->shell_rom_phys, t->shell_size))
                        home = k - t->shell_rom_phys + (t->shell_ram_phys | 0x80000000u);
                    else if ((k & 0x1FF80000u) == 0x1FC00000u)
                        home = k | 0xA0000000u;
                    else
                        home = 0;
                    g_debug_current_func_addr = k;
                    if (home != 0 && (home ^ pc) >= 0x20000000u)
                        psx_segment_miss_record_kind(pc, home, ctx->r[31], ctx->r[29], psx_exec_frame_number(), 1);
                    fn(ctx);
                    ++g_dispatch_static_hits;
                } else if (!dirty_ram_dispatch(ctx, pc, ret)) {
                    psx_unknown_dispatch(ctx, pc, k);
                }
            }
        }

        psx_exec_rfe_escape_check(ctx);

        if (g_psx_call_bail) {
            if (ret != 0 && ctx->pc == ret && ctx->r[29] == sp0) {
                g_psx_call_bail = 0;
                ++g_psx_bail_resolved;
                break;  // finish
            }
            if (!outer) {
                --g_psx_dispatch_depth;
                return;
            }
            g_psx_call_bail = 0;
            ++g_psx_bail_flattened;
            pc = ctx->pc;
            continue;
        }
        const uint32_t next = ctx->pc;
        if (next == 0 && ret == 0) {
            --g_psx_dispatch_depth;
            if (outer) psx_check_interrupts(ctx);
            return;
        }
        if (next == 0) {
            if (ctx->r[29] == sp0 && ctx->r[31] == ret) break;
            ++g_psx_bail_first;
            g_psx_call_bail = 1;
            ctx->pc = ctx->r[31];
            if (!outer) {
                --g_psx_dispatch_depth;
                return;
            }
            g_psx_call_bail = 0;
            ++g_psx_bail_flattened;
            pc = ctx->r[31];
            continue;
        }
        if (next != ret) {
            pc = next;
            continue;
        }
        const bool now_scratch = (ctx->r[29] & 0xFFFFFC00u) == kScratchPage;
        if (ctx->r[29] == sp0 || (ctx->r[31] == ret && now_scratch != sp0_scratch)) break;
        pc = next;  // a deeper frame reached the same address (recursion)
    }

    // Finish: the call returned to ret.
    ctx->pc = 0;
    --g_psx_dispatch_depth;
    if (outer) {
        psx_check_interrupts_at(ctx, ret);
        if (ctx->pc == ret) ctx->pc = 0;
    }
}

extern "C" void psx_dispatch(CPUState* ctx, uint32_t pc) {
    const PsxBiosBackend* b = psx_bios_active;
    if (b && b->dispatch) b->dispatch(ctx, pc);
}

extern "C" void psx_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t ret) {
    const PsxBiosBackend* b = psx_bios_active;
    if (b && b->dispatch_call) b->dispatch_call(ctx, pc, ret);
}

namespace {

int thread_switch_service(CPUState* cpu) { return psx_sched_change_thread(cpu, cpu->r[5]); }

// A dispatch to the exception sentinel outside a handler: counted, and
// resumed where an asynchronous RFE of dirty-RAM execution left off.
uint32_t sentinel_outside() {
    ++g_sentinel_reach_traps;
    const uint32_t resume = g_async_rfe_resume_pc;
    if (resume) {
        g_async_rfe_resume_pc = 0;
        ++g_async_rfe_fire_count;
    }
    return resume;
}

// The core reaches the drivers through its hook pointers; linking this
// library wires them before main runs.
__attribute__((constructor)) void psx_exec_install_core_hooks() {
    g_psx_handler_run = psx_exec_handler_run;
    g_psx_exec_irq_services = psx_exec_irq_services();
    g_psx_syscall_thread_switch = thread_switch_service;
    g_psx_exception_leave = psx_exec_exception_longjmp;
    g_psx_sentinel_outside = sentinel_outside;
    g_ls_read_hook = ls_read_hook;
    g_ls_write_hook = ls_write_hook;
    g_ls_unreplayable_hook = ls_shadow_record_unreplayable;
    g_ls_exception_hook = ls_note_exception_entry;
    g_ds_note_read = ds_note_read;
    g_ds_note_write = ds_note_write;
    g_ds_note_dma_write = ds_note_dma_write;
    g_psx_idle_note_hook = psx_idle_note_check;
    g_psx_interp_call_hook = dirty_ram_interp_call;
    // The idle skip's store-counter loops watch the bus's last store and
    // count down through host writes (start-up may replace both).
    psx_idle_skip_set_host_writer(psx_host_write_word);
    psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
}

}  // namespace
