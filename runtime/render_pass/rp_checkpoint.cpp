// The machine as a render pass found it: the guest-visible state and the host
// bookkeeping guest code can change, saved before the pass and put back
// after it. Guest time is frozen by the cycle freeze, mod arenas are
// journaled by the store path and VRAM by the back end, so none of them is
// here. The devices without a checkpoint (SPU, CD-ROM, serial port, MDEC)
// are shielded by the guards and only hashed, which proves they were left
// alone.
#include "render_pass/rp_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dma/dma.h"
#include "exec/dirty_ram_exec.h"
#include "exec/precise_slice.h"
#include "psx_bus.h"
#include "psx_cdrom.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"
#include "psx_gpu.h"
#include "psx_gte_controls.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_mdec.h"
#include "psx_mmio.h"
#include "psx_mod_arena.h"
#include "psx_mod_hooks.h"
#include "psx_overlay.h"
#include "psx_spu.h"
#include "sio/sio.h"
#include "timers/timers.h"

// The mod runtime's function-entry context, when the program carries it.
extern "C" int mod_runtime_function_entry_context_save(ModRuntimeEntryContext*);
extern "C" void mod_runtime_function_entry_context_restore(const ModRuntimeEntryContext*);

namespace rp {

namespace {

// The fixed-size part of the checkpoint. Guest RAM and the DMA snapshot have sizes known only at
// run time, so their bytes sit in the heap buffers below and only their lengths are kept here.
struct RenderPassCheckpoint {
    CPUState cpu;
    uint8_t scratchpad[1024];
    uint32_t icache[1024];
    uint32_t i_stat, i_mask;
    uint32_t cycles_since_vblank;
    uint16_t t_value[3], t_target[3];
    uint32_t t_mode[3], t_toggle[3], t_frac[3];
    uint32_t dma_bytes;
    uint32_t ram_bytes;
    uint64_t guest_store_count, mmio_access_count;
    uint32_t last_store_pc, current_func;
    int32_t dispatch_depth, call_bail, call_units;
    int32_t dma_exec_depth, dma_cur_ch, host_store_depth;
    uint32_t dma_cur_madr, dma_cur_bcr, dma_initiator_pc;
    int32_t dirty_interp_active, exec_phase, precise_mode;
    uint32_t dirty_safe_resume_pc;
    PsxLdDelayRecord ld;
    uint32_t shard_depth, shard_inprogress;
    void (*shard_cycle_hook)(void);
    ModRuntimeEntryContext mod;
    int32_t host_call_depth;
    PSXModRenderView pose;
    uint32_t span_start, span_stop;
};

// There is one checkpoint at a time: a full save overwrites the one before, so a pass inside a
// pass could not keep its own.
RenderPassCheckpoint s_ck;
uint8_t* s_ram_copy = nullptr;
// Capacities only grow and the buffers are kept between passes, so a later save of the same size
// allocates nothing.
uint32_t s_ram_cap = 0;
uint8_t* s_dma_copy = nullptr;
uint32_t s_dma_cap = 0;
// Set by the first full save and not cleared afterwards. It says that a baseline exists, not that
// it still matches the guest; the caller answers for that with reuse_baseline.
bool s_have_full = false;
// -1 until the environment has been read, then 0 or 1.
int s_verify = -1;

// The record is cleared first because the result of the save is ignored: if nothing is filled in,
// the fields compared later still hold defined values.
void mod_context_save(ModRuntimeEntryContext* out) {
    *out = ModRuntimeEntryContext{};
    mod_runtime_function_entry_context_save(out);
}

constexpr uint64_t kBasis = 0x14650FB0739D0383ull, kPrime = 0x100000001B3ull;

// Xors and multiplies in the order of FNV-1a, but takes eight bytes per step and only the tail
// byte by byte: 20 bytes make two word steps and four byte steps. Words are read in host byte
// order, so hashes compare only between hosts of the same endianness. memcpy lets data have any
// alignment.
void mix(uint64_t& h, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * kPrime;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * kPrime;
}

// Hashes a device through a temporary copy of its snapshot. With a size of zero, or no memory for
// the copy, h stays as it was and the device adds nothing to the hash.
template <typename Write>
void mix_snapshot(uint64_t& h, uint32_t n, Write write) {
    if (!n) return;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(n));
    if (!buf) return;
    write(buf);
    mix(h, buf, n);
    std::free(buf);
}

}  // namespace

// Points to a string literal that names the step at which the last save failed; null after a save
// that succeeded.
const char* g_checkpoint_failure = nullptr;
bool g_checkpoint_reused = false;
// Bytes of RAM copied by the last save; stays 0 when the baseline was reused or the save failed.
uint32_t g_checkpoint_ram_bytes = 0;

// Returns 1 with a checkpoint ready, or 0 with g_checkpoint_failure set. With reuse_baseline the
// caller vouches that the guest state and the bookkeeping still equal the last full save: only the
// two sizes are checked here, and ctx is not read. The GPU and GTE precision checkpoints are taken
// anew on either path.
int checkpoint_save(CPUState* ctx, int reuse_baseline) {
    g_checkpoint_failure = nullptr;
    g_checkpoint_reused = false;
    g_checkpoint_ram_bytes = 0;
    const uint32_t dma_n = dma_snapshot_bytes(), ram_n = memory_get_ram_bytes();
    if (reuse_baseline && s_have_full && s_ram_copy && s_dma_copy && ram_n == s_ck.ram_bytes &&
        dma_n == s_ck.dma_bytes) {
        // The comma operator records the reason and then makes the function return 0.
        if (!gpu_pass_checkpoint_save()) return g_checkpoint_failure = "checkpoint_gpu", 0;
        gte_precision_checkpoint_begin();
        g_checkpoint_reused = true;
        return 1;
    }
    // Pointer and capacity change only once realloc has succeeded. A failure leaves the old block
    // valid, and growth carries its bytes over, so an earlier baseline in it survives.
    if (s_ram_cap < ram_n) {
        void* grown = std::realloc(s_ram_copy, ram_n);
        if (!grown) return g_checkpoint_failure = "checkpoint_ram", 0;
        s_ram_copy = static_cast<uint8_t*>(grown);
        s_ram_cap = ram_n;
    }
    // At least one byte is requested, because realloc with size 0 may return null or free the
    // block. A non-null s_dma_copy also serves as the sign that a buffer exists, both for reuse
    // and in state_hash.
    if (!s_dma_copy || s_dma_cap < dma_n) {
        void* grown = std::realloc(s_dma_copy, dma_n ? dma_n : 1);
        if (!grown) return g_checkpoint_failure = "checkpoint_dma", 0;
        s_dma_copy = static_cast<uint8_t*>(grown);
        s_dma_cap = dma_n;
    }
    // The last step that can fail, placed before the first write to s_ck and to the copies, so a
    // failed save does not leave them half old and half new.
    if (!gpu_pass_checkpoint_save()) return g_checkpoint_failure = "checkpoint_gpu", 0;
    RenderPassCheckpoint& c = s_ck;
    c.cpu = *ctx;
    c.ram_bytes = ram_n;
    std::memcpy(s_ram_copy, memory_get_ram_ptr(), ram_n);
    std::memcpy(c.scratchpad, memory_get_scratchpad_ptr(), sizeof c.scratchpad);
    std::memcpy(c.icache, g_psx_icache_tv, sizeof c.icache);
    c.i_stat = i_stat, c.i_mask = i_mask;
    c.cycles_since_vblank = interrupts_get_cycles_since_vblank();
    timers_get_snapshot(c.t_value, c.t_mode, c.t_target, c.t_toggle, c.t_frac);
    c.dma_bytes = dma_n;
    dma_snapshot_write(s_dma_copy);
    c.guest_store_count = g_guest_store_count;
    c.mmio_access_count = g_mmio_access_count;
    c.last_store_pc = g_debug_last_store_pc;
    c.current_func = g_debug_current_func_addr;
    c.dispatch_depth = g_psx_dispatch_depth;
    c.call_bail = g_psx_call_bail;
    c.call_units = g_call_unit_depth;
    c.dma_exec_depth = g_dma_exec_depth;
    c.dma_cur_ch = g_dma_cur_ch;
    c.host_store_depth = g_host_store_depth;
    c.dma_cur_madr = g_dma_cur_madr, c.dma_cur_bcr = g_dma_cur_bcr;
    c.dma_initiator_pc = g_dma_initiator_pc;
    c.dirty_interp_active = g_dirty_interp_active;
    c.exec_phase = g_exec_phase;
    c.precise_mode = g_precise_mode;
    c.dirty_safe_resume_pc = g_dirty_safe_resume_pc;
    dirty_ram_ld_delay_save(&c.ld);
    overlay_loader_native_nesting(&c.shard_depth, &c.shard_inprogress);
    c.shard_cycle_hook = g_overlay_flush_pending_cycles;
    mod_context_save(&c.mod);
    c.host_call_depth = psx_snapshot_host_call_depth();
    gte_render_pose_get(&c.pose);
    dirty_ram_span_get(&c.span_start, &c.span_stop);
    // Set only after every field is filled, since from here on a later save may reuse them.
    s_have_full = true;
    g_checkpoint_ram_bytes = ram_n;
    // Opened last on both successful paths; checkpoint_restore closes it with the matching
    // rollback.
    gte_precision_checkpoint_begin();
    return 1;
}

// Requires a checkpoint_save that succeeded, as the record and both buffers are used without a
// test. It only reads them, so the same baseline can serve the next pass through reuse_baseline.
void checkpoint_restore(CPUState* ctx) {
    const RenderPassCheckpoint& c = s_ck;
    // The device calls come before the plain assignments, so anything they change in the interrupt
    // registers, RAM or the counters is overwritten with the saved values.
    gpu_pass_checkpoint_restore();
    dma_snapshot_read(s_dma_copy, c.dma_bytes);
    timers_set_snapshot(c.t_value, c.t_mode, c.t_target, c.t_toggle, c.t_frac);
    interrupts_set_cycles_since_vblank(c.cycles_since_vblank);
    i_stat = c.i_stat, i_mask = c.i_mask;
    std::memcpy(memory_get_ram_ptr(), s_ram_copy, c.ram_bytes);
    std::memcpy(memory_get_scratchpad_ptr(), c.scratchpad, sizeof c.scratchpad);
    std::memcpy(g_psx_icache_tv, c.icache, sizeof c.icache);
    *ctx = c.cpu;
    // Has to follow both the interrupt registers and the CPU copy: on the PlayStation the IP2 bit
    // of Cause mirrors i_stat & i_mask, and a CPU record copied afterwards would bring back its
    // saved bit.
    psx_irq_refresh_cause_ip2();
    g_guest_store_count = c.guest_store_count;
    g_mmio_access_count = c.mmio_access_count;
    g_debug_last_store_pc = c.last_store_pc;
    g_debug_current_func_addr = c.current_func;
    g_psx_dispatch_depth = c.dispatch_depth;
    g_psx_call_bail = c.call_bail;
    g_call_unit_depth = c.call_units;
    g_dma_exec_depth = c.dma_exec_depth;
    g_dma_cur_ch = c.dma_cur_ch;
    g_host_store_depth = c.host_store_depth;
    g_dma_cur_madr = c.dma_cur_madr, g_dma_cur_bcr = c.dma_cur_bcr;
    g_dma_initiator_pc = c.dma_initiator_pc;
    g_dirty_interp_active = c.dirty_interp_active;
    g_exec_phase = c.exec_phase;
    g_precise_mode = c.precise_mode;
    g_dirty_safe_resume_pc = c.dirty_safe_resume_pc;
    dirty_ram_ld_delay_restore(&c.ld);
    overlay_loader_set_native_nesting(c.shard_depth, c.shard_inprogress);
    g_overlay_flush_pending_cycles = c.shard_cycle_hook;
    mod_runtime_function_entry_context_restore(&c.mod);
    psx_snapshot_host_call_restore(c.host_call_depth);
    gte_render_pose_set(&c.pose);
    dirty_ram_span_set(c.span_start, c.span_stop);
    render_pass_mod_arenas_rollback();
    gte_precision_checkpoint_rollback();
}

// Hashes taken before and after a pass are equal when the state was put back. Beyond what the
// checkpoint holds, it takes in the cycle count, the cycle scale and the devices that are not
// restored. Call depths and similar host bookkeeping are left out; nesting_balanced compares
// those. The order of the steps is part of the result.
uint64_t state_hash(const CPUState* ctx) {
    uint64_t h = kBasis;
    mix(h, ctx->r, sizeof ctx->r);
    mix(h, &ctx->hi, 4);
    mix(h, &ctx->lo, 4);
    uint32_t cop[96];
    std::memcpy(cop, ctx->cop0, 32 * 4);
    std::memcpy(cop + 32, ctx->cop2d, 32 * 4);
    std::memcpy(cop + 64, ctx->cop2c, 32 * 4);
    mix(h, cop, sizeof cop);
    mix(h, memory_get_ram_ptr(), memory_get_ram_bytes());
    mix(h, memory_get_scratchpad_ptr(), 1024);
    // Arenas and GPU state arrive as finished hashes and are folded in as a single word, with the
    // same step that mix uses.
    h = (h ^ render_pass_mod_arenas_hash()) * kPrime;
    mix(h, g_psx_icache_tv, sizeof g_psx_icache_tv);
    const uint32_t vb = interrupts_get_cycles_since_vblank();
    mix(h, &i_stat, 4);
    mix(h, &i_mask, 4);
    mix(h, &vb, 4);
    mix(h, &psx_cycle_count, 8);
    uint32_t scale[3];
    psx_guest_cycle_scale_snapshot(scale);
    mix(h, scale, sizeof scale);
    uint16_t tv[3], tt[3];
    uint32_t tm[3], tg[3], tf[3];
    timers_get_snapshot(tv, tm, tt, tg, tf);
    mix(h, tv, sizeof tv);
    mix(h, tm, sizeof tm);
    mix(h, tt, sizeof tt);
    mix(h, tg, sizeof tg);
    mix(h, tf, sizeof tf);
    // DMA state counts only once a save has allocated the copy buffer. Two hashes are comparable
    // only if both were taken after that, so the first one belongs after checkpoint_save.
    if (s_dma_copy) mix_snapshot(h, dma_snapshot_bytes(), [](uint8_t* b) { dma_snapshot_write(b); });
    h = (h ^ gpu_pass_state_hash()) * kPrime;
    mix_snapshot(h, cdrom_snapshot_bytes(), [](uint8_t* b) { cdrom_snapshot_write(b); });
    mix_snapshot(h, spu_snapshot_bytes(), [](uint8_t* b) { spu_snapshot_write(b); });
    mix_snapshot(h, sio_snapshot_bytes(), [](uint8_t* b) { sio_snapshot_write(b); });
    mix_snapshot(h, mdec_snapshot_bytes(), [](uint8_t* b) { mdec_snapshot_write(b); });
    return h;
}

namespace {

// Asks for the depth alone; the in-progress value is saved and restored but not part of the
// balance check.
uint32_t shard_depth_now() {
    uint32_t depth = 0;
    overlay_loader_native_nesting(&depth, nullptr);
    return depth;
}

}  // namespace

// Tells whether the pass left every nesting level and context it compares as the checkpoint
// recorded it. It must run before checkpoint_restore, which sets these values back and would hide
// a difference. Dispatch depth, the call bail and the current DMA channel are restored without
// being compared.
int nesting_balanced() {
    const RenderPassCheckpoint& c = s_ck;
    PsxLdDelayRecord ld;
    dirty_ram_ld_delay_save(&ld);
    uint32_t lo = 0, hi = 0;
    dirty_ram_span_get(&lo, &hi);
    ModRuntimeEntryContext mod;
    mod_context_save(&mod);
    // For a pending load only its presence counts, not its contents.
    return g_call_unit_depth == c.call_units && g_dma_exec_depth == c.dma_exec_depth &&
           g_host_store_depth == c.host_store_depth && g_dirty_interp_active == c.dirty_interp_active &&
           g_exec_phase == c.exec_phase && g_precise_mode == c.precise_mode && shard_depth_now() == c.shard_depth &&
           g_overlay_flush_pending_cycles == c.shard_cycle_hook && lo == c.span_start && hi == c.span_stop &&
           mod.depth == c.mod.depth && mod.current_plugin == c.mod.current_plugin &&
           mod.current_cpu == c.mod.current_cpu && mod.finish_requested == c.mod.finish_requested &&
           psx_snapshot_host_call_depth() == c.host_call_depth && (ld.armed != 0) == (c.ld.armed != 0);
}

// Lists in words what nesting_balanced would reject, and returns 1 when there is anything to list.
// Cycle deferral is not in the checkpoint, so the caller passes the value it saved; a difference
// there is reported although nesting_balanced does not look at it. Signed numbers are now minus
// saved: saved 2 and now 3 print +1.
int nesting_describe(int saved_deferral, char* out, size_t size) {
    const RenderPassCheckpoint& c = s_ck;
    if (!out || size == 0) return 0;
    out[0] = 0;
    size_t pos = 0;
    // snprintf returns the length it wanted, not what fitted, so pos is held to size - 1. With a
    // size of 16, "call unit +1" and the separator reach 14, the next entry is cut to one
    // character, pos becomes 15 and later entries are dropped.
    auto add = [&](const char* fmt, auto... args) {
        if (pos + 1 >= size) return;
        int n = std::snprintf(out + pos, size - pos, "%s", pos ? ", " : "");
        if (n > 0) pos = std::min(size - 1, pos + size_t(n));
        n = std::snprintf(out + pos, size - pos, fmt, args...);
        if (n > 0) pos = std::min(size - 1, pos + size_t(n));
    };
    if (g_psx_cyc_bb_defer != saved_deferral) add("cycle deferral %+d", g_psx_cyc_bb_defer - saved_deferral);
    if (g_call_unit_depth != c.call_units) add("call unit %+d", g_call_unit_depth - c.call_units);
    const uint32_t shard_depth = shard_depth_now();
    // The depths are unsigned; the casts let a drop print as a negative number instead of a
    // wrapped one.
    if (shard_depth != c.shard_depth) add("shard stack %+d", int(shard_depth) - int(c.shard_depth));
    if (g_overlay_flush_pending_cycles != c.shard_cycle_hook) add("shard cycle hook");
    if (g_dma_exec_depth != c.dma_exec_depth) add("DMA depth %+d", g_dma_exec_depth - c.dma_exec_depth);
    if (g_host_store_depth != c.host_store_depth)
        add("host store depth %+d", g_host_store_depth - c.host_store_depth);
    if (g_dirty_interp_active != c.dirty_interp_active) add("interpreter flag");
    if (g_precise_mode != c.precise_mode) add("precise flag");
    if (g_exec_phase != c.exec_phase) add("exec phase %d->%d", g_exec_phase, c.exec_phase);
    PsxLdDelayRecord ld;
    dirty_ram_ld_delay_save(&ld);
    if ((ld.armed != 0) != (c.ld.armed != 0)) add("pending load");
    ModRuntimeEntryContext mod;
    mod_context_save(&mod);
    if (mod.depth != c.mod.depth) add("mod entries %+d", mod.depth - c.mod.depth);
    if (mod.current_plugin != c.mod.current_plugin) add("mod owner");
    if (mod.current_cpu != c.mod.current_cpu || mod.finish_requested != c.mod.finish_requested)
        add("mod completion context");
    const int depth = psx_snapshot_host_call_depth();
    if (depth != c.host_call_depth) add("host adapter depth %u->%u", unsigned(c.host_call_depth), unsigned(depth));
    uint32_t lo = 0, hi = 0;
    dirty_ram_span_get(&lo, &hi);
    if (lo != c.span_start || hi != c.span_stop) add("guest span");
    return out[0] != 0;
}

}  // namespace rp

// Reads the environment on the first call only, so a later change has no effect. Unset, empty or
// starting with 0 means off, which includes "01"; any other text means on.
extern "C" int render_pass_verification_enabled(void) {
    if (rp::s_verify < 0) {
        const char* v = std::getenv("PSX_RENDER_PASS_VERIFY");
        rp::s_verify = v && v[0] && v[0] != '0';
    }
    return rp::s_verify;
}
