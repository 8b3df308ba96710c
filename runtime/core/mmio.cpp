// I/O window routing. Devices are brought up to the present first, then the
// access is routed by address and width; unbuilt devices (empty rows) read
// 0, drop writes and report no deadline.
#include <cstring>

#include "core/devices.h"
#include "core/mod_arena_internal.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_guest_tty.h"
#include "psx_irq.h"
#include "psx_mmio.h"
#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_mod_arena.h"

extern "C" {
// Indexed by PsxDeviceId. Static storage starts every handler pointer as null, so each call
// through a row has to test its pointer first.
PsxDeviceRow g_psx_devices[PSX_DEV_COUNT];
// gp0_write sets this before it calls the GPU row, so the handler can read where the current word
// came from.
uint32_t g_psx_gp0_source = 0x1F801810u;
// Counts accesses that reach the routing. A read refused by the render-pass gate returns before it
// is counted.
uint64_t g_mmio_access_count = 0;
uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;
uint64_t g_vblank_ack_count = 0;
uint64_t g_shadow_mmio_hits = 0;
// Added to g_shadow_mmio_hits on each counted access: 0 leaves the hits alone, 1 counts every
// access, with no branch needed.
uint64_t g_shadow_mmio_watch = 0;
uint32_t g_psx_current_func = 0;
CPUState* g_psx_debug_cpu = nullptr;
// Render-pass read gate (installed by the render-pass code); null allows all.
int (*g_render_pass_mmio_read_allowed)(uint32_t phys, uint32_t size) = nullptr;
}

namespace {
constexpr uint32_t kConsoleTransmitterReady = 0x08;  // serial console status, bit 3
// Plain storage for 0x1F801000 to 0x1F80103F, one word per register, so 0x1F801010 is index 4.
// Nothing here acts on the values.
uint32_t mem_ctrl[16];
uint32_t ram_size_reg = 0;
// Ring of the latest interrupt mask writes. Its length must stay a power of two, because the index
// wraps with & 4095.
PsxImaskTraceRec imask_trace[4096];
uint32_t imask_trace_idx = 0;
uint32_t imask_trace_count = 0;
uint32_t imask_bit7_set_count = 0;
uint32_t imask_bit7_clear_count = 0;

const PsxDeviceRow& dev(PsxDeviceId id) { return g_psx_devices[id]; }
uint32_t dev_read(PsxDeviceId id, uint32_t phys) { return dev(id).read ? dev(id).read(phys) : 0; }
void dev_write(PsxDeviceId id, uint32_t phys, uint32_t v) {
    if (dev(id).write) dev(id).write(phys, v);
}
// v must already be shifted into its lane. A row without write_masked gets a read, merge and full
// write instead, so its read handler runs too. Writing byte 0x12 to lane 1 gives v 0x1200 and mask
// 0xFF00, which turns 0xAABBCCDD into 0xAABB12DD.
void dev_write_masked(PsxDeviceId id, uint32_t phys, uint32_t v, uint32_t mask) {
    if (dev(id).write_masked)
        dev(id).write_masked(phys, v, mask);
    else if (dev(id).write)
        dev(id).write(phys, (dev_read(id, phys) & ~mask) | (v & mask));
}

// Bit 1 of the address picks the upper half of the word. Bit 0 is ignored.
inline uint32_t lane16_shift(uint32_t a) { return (a & 2) ? 16 : 0; }
inline uint32_t lane8_shift(uint32_t a) { return 8 * (a & 3); }
// Expects the new value already in its lane; bits of it outside the mask are discarded.
inline uint32_t merge(uint32_t old, uint32_t mask, uint32_t shifted) { return (old & ~mask) | (shifted & mask); }
// Both ends are inclusive.
inline bool in(uint32_t a, uint32_t lo, uint32_t hi) { return a >= lo && a <= hi; }

// Refuses a read only while a render pass is active and an installed gate says no. Readers ask
// this before any sync, so a refused read returns 0 without moving devices or counters.
bool read_allowed(uint32_t phys, uint32_t size) {
    return !(g_psx_render_pass_active && g_render_pass_mmio_read_allowed && !g_render_pass_mmio_read_allowed(phys, size));
}

void count_access() {
    ++g_mmio_access_count;
    g_shadow_mmio_hits += g_shadow_mmio_watch;
}

// Has to run before a register is touched. Reads of the interrupt registers go through
// read_irq_register instead, which has its own sync but the same counting.
void pre_access() {
    psx_devices_mmio_sync();
    count_access();
}

uint32_t read_istat() {
    // The poll comes before i_stat is loaded, so an interrupt it raises shows in this same read.
    // It is skipped in a render pass, where a read should not push the serial device along.
    if (!g_psx_render_pass_active && dev(PSX_DEV_SIO).poll) dev(PSX_DEV_SIO).poll();
    return i_stat;
}

// Reads of the interrupt registers, the usual polling loop.
bool irq_register(uint32_t a) { return a - 0x1F801070u < 8u; }
// Returns the whole 32-bit register; the 16-bit and 8-bit readers shift out the lane they need.
uint32_t read_irq_register(uint32_t a) {
    psx_devices_irq_read_sync();
    count_access();
    return a < 0x1F801074u ? read_istat() : i_mask;
}

// Zeros in keep acknowledge, ones preserve, and bits 11 and up are never cleared. With i_stat
// 0x05, a keep of 0xFFFFFFFE leaves 0x04 and counts one vblank acknowledge. Narrow writers must
// pass ones for the lanes they don't cover, or they would acknowledge interrupts there.
void ack_istat(uint32_t keep) {
    const uint32_t old = i_stat;
    i_stat &= keep | 0xFFFFF800u;
    if ((old & 1) && !(i_stat & 1)) ++g_vblank_ack_count;
    // The CPU's IP2 line depends on i_stat and i_mask, so it is refreshed after a change to
    // either. Otherwise an acknowledged interrupt could still look pending.
    psx_irq_refresh_cause_ip2();
}

void gp0_write(uint32_t value) {
    // Reset for every word, so a tag from an earlier packet can't stick to an unrelated write.
    g_psx_gp0_source = 0x1F801810u;
    // The retail BIOS shell copies packets to GP0 from one loop: tag the word
    // with the packet it came from so widescreen sites can match it.
    if (g_psx_debug_cpu && g_debug_last_store_pc == 0x80050B1Cu && g_psx_active_bios_crc == 0x37157331u) {
        // RAM at this address can hold other code by now. The tag is applied only if the
        // instruction there still equals the one in ROM.
        uint32_t ram_word = 0, rom_word = 0;
        psx_peek_word(0x80050B1Cu, &ram_word);
        psx_peek_word(0xBFC38B1Cu, &rom_word);
        // r[4] is the a0 register; the word just below the address it holds is taken as the
        // source.
        if (ram_word == rom_word) g_psx_gp0_source = psx_gpu_packet_key(g_psx_debug_cpu->r[4] - 4);
    }
    dev_write(PSX_DEV_GPU, 0x1F801810u, value);
}
}  // namespace

namespace psx_core {
// Clears only the registers stored here. Device rows, counters and the mask trace survive a reset.
void mmio_reset_registers() {
    std::memset(mem_ctrl, 0, sizeof mem_ctrl);
    ram_size_reg = 0;
}
}  // namespace psx_core

extern "C" void psx_mmio_set_device(PsxDeviceId id, const PsxDeviceRow* row) {
    // The unsigned cast turns a negative id into a huge one, so a single compare rejects both
    // ends.
    if ((unsigned)id >= PSX_DEV_COUNT) return;
    // The row is copied, so the caller's struct need not outlive the call. A null row empties the
    // slot.
    if (row)
        g_psx_devices[id] = *row;
    else
        g_psx_devices[id] = PsxDeviceRow{};
}

// Points into the live table, so a later psx_mmio_set_device changes what the caller sees.
extern "C" const PsxDeviceRow* psx_mmio_device(PsxDeviceId id) {
    return (unsigned)id < PSX_DEV_COUNT ? &g_psx_devices[id] : nullptr;
}

// Shared by all three write widths. value must be shifted into its lane, and lane_mask marks the
// bits the store really covers.
extern "C" void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint8_t width) {
    const uint32_t old = i_mask;
    // Takes lane bits from value and the rest from old, then keeps the 11 interrupt bits. With old
    // 0x4F0, lane 0x0FF and value 0x081, the xor leaves 0x071 inside the lane and the result is
    // 0x481.
    const uint32_t nw = (old ^ (lane_mask & (value ^ old))) & 0x7FF;
    i_mask = nw;
    PsxImaskTraceRec& r = imask_trace[imask_trace_idx];
    r.old_mask = old;
    r.new_mask = nw;
    r.func = g_psx_current_func;
    r.store_pc = g_debug_last_store_pc;
    r.width = width;
    // These flags record edges only: writing 1 over a 1 sets neither. Bit 7 is the controller and
    // memory card interrupt.
    r.bit7_set = (lane_mask & 0x80) && (value & 0x80) && !(old & 0x80);
    r.bit7_clear = (old & 0x80) && !(nw & 0x80);
    r.in_exception = in_exception;
    imask_bit7_set_count += r.bit7_set;
    imask_bit7_clear_count += r.bit7_clear;
    imask_trace_idx = (imask_trace_idx + 1) & 4095;
    ++imask_trace_count;
    // The hook runs after i_mask has changed and before the refresh, so the IP2 refresh also takes
    // in anything the hook does to i_stat.
    if (dev(PSX_DEV_SIO).on_imask) dev(PSX_DEV_SIO).on_imask(old, nw);
    psx_irq_refresh_cause_ip2();
}

// The index is the next slot to be written, so the newest record sits at (index - 1) & 4095. The
// count is a running total that goes past 4096; from then on the oldest record is at index. Either
// pointer may be null.
extern "C" const PsxImaskTraceRec* memory_get_imask_trace(uint32_t* index, uint32_t* count) {
    if (index) *index = imask_trace_idx;
    if (count) *count = imask_trace_count;
    return imask_trace;
}
extern "C" uint32_t memory_get_imask_bit7_set_count(void) { return imask_bit7_set_count; }
extern "C" uint32_t memory_get_imask_bit7_clear_count(void) { return imask_bit7_clear_count; }

extern "C" uint32_t mmio_read32(uint32_t a) {
    if (!read_allowed(a, 4)) return 0;
    if (a == 0x1F801070u || a == 0x1F801074u) return read_irq_register(a);
    pre_access();
    if (in(a, 0x1F801000, 0x1F80103C)) return mem_ctrl[(a - 0x1F801000) >> 2];
    if (in(a, 0x1F801040, 0x1F80105F)) return dev_read(PSX_DEV_SIO, a);
    if (a == 0x1F801060) return ram_size_reg;
    if (in(a, 0x1F801080, 0x1F8010FF)) return dev_read(PSX_DEV_DMA, a);
    if (in(a, 0x1F801100, 0x1F80112F)) return dev_read(PSX_DEV_TIMERS, a);
    if (in(a, 0x1F801800, 0x1F801803)) return dev_read(PSX_DEV_CDROM, a);
    if (a == 0x1F801814 || a == 0x1F801810) return dev_read(PSX_DEV_GPU, a);
    if (a == 0x1F801820 || a == 0x1F801824) return dev_read(PSX_DEV_MDEC, a);
    if (in(a, 0x1F801C00, 0x1F801FFF)) return dev_read(PSX_DEV_SPU, a);
    // Only the low 32 bits of the cycle count are returned.
    if (a == PSX_SYSTEM_CLOCK_WORD) return uint32_t(psx_get_cycle_count());
    // This range reads as 0 without being counted as open bus.
    if (in(a, 0x1F802000, 0x1F802FFF)) return 0;
    ++g_io_openbus_reads;
    return 0;
}

// Unlike the reads, writes do not consult the render-pass gate.
extern "C" void mmio_write32(uint32_t a, uint32_t v) {
    pre_access();
    if (in(a, 0x1F801000, 0x1F80103C)) {
        mem_ctrl[(a - 0x1F801000) >> 2] = v;
    } else if (in(a, 0x1F801040, 0x1F80105F)) {
        dev_write(PSX_DEV_SIO, a, v);
    } else if (a == 0x1F801074) {
        interrupt_write_mask_masked(v, 0xFFFFFFFFu, 32);
    } else if (a == 0x1F801070) {
        ack_istat(v);
    } else if (a == 0x1F801060) {
        ram_size_reg = v;
    } else if (in(a, 0x1F801080, 0x1F8010FF)) {
        dev_write(PSX_DEV_DMA, a, v);
    } else if (in(a, 0x1F801100, 0x1F80112F)) {
        dev_write(PSX_DEV_TIMERS, a, v);
    } else if (in(a, 0x1F801800, 0x1F801803)) {
        dev_write(PSX_DEV_CDROM, a, v);
    } else if (a == 0x1F801814) {
        dev_write(PSX_DEV_GPU, a, v);
    } else if (a == 0x1F801810) {
        // GP0 words take the detour through gp0_write to get their source tag; 0x1F801814 goes
        // straight to the device.
        gp0_write(v);
    } else if (a == 0x1F801820 || a == 0x1F801824) {
        dev_write(PSX_DEV_MDEC, a, v);
    } else if (in(a, 0x1F801C00, 0x1F801FFF)) {
        dev_write(PSX_DEV_SPU, a, v);
    } else if (!in(a, 0x1F802000, 0x1F802FFF)) {
        ++g_io_openbus_writes;
    }
}

extern "C" uint32_t mmio_read16(uint32_t a) {
    if (!read_allowed(a, 2)) return 0;
    if (irq_register(a)) return (read_irq_register(a) >> lane16_shift(a)) & 0xFFFF;
    pre_access();
    const uint32_t sh = lane16_shift(a);
    if (in(a, 0x1F801000, 0x1F80103F)) return (mem_ctrl[(a - 0x1F801000) >> 2] >> sh) & 0xFFFF;
    if (in(a, 0x1F801060, 0x1F801063)) return (ram_size_reg >> sh) & 0xFFFF;
    // Serial, timer and SPU rows get the halfword address as it is and return the value in the low
    // bits, so no lane shift is applied.
    if (in(a, 0x1F801040, 0x1F80105F)) return dev_read(PSX_DEV_SIO, a) & 0xFFFF;
    if (in(a, 0x1F801100, 0x1F80112F)) return dev_read(PSX_DEV_TIMERS, a) & 0xFFFF;
    // DMA registers are read as whole words. 0x1F80108A becomes 0x1F801088 with a shift of 16.
    if (in(a, 0x1F801080, 0x1F8010FF)) return (dev_read(PSX_DEV_DMA, a & 0x1F8010FCu) >> sh) & 0xFFFF;
    if (in(a, 0x1F801820, 0x1F801827)) return (dev_read(PSX_DEV_MDEC, a & 0x1F801824u) >> sh) & 0xFFFF;
    if (in(a, 0x1F801C00, 0x1F801FFF)) return dev_read(PSX_DEV_SPU, a) & 0xFFFF;
    ++g_io_openbus_reads;
    return 0;
}

extern "C" void mmio_write16(uint32_t a, uint32_t v) {
    pre_access();
    v &= 0xFFFF;
    const uint32_t sh = lane16_shift(a), mask = 0xFFFFu << sh;
    if (in(a, 0x1F801000, 0x1F80103F)) {
        uint32_t& w = mem_ctrl[(a - 0x1F801000) >> 2];
        w = merge(w, mask, v << sh);
    } else if (in(a, 0x1F801060, 0x1F801063)) {
        ram_size_reg = merge(ram_size_reg, mask, v << sh);
    } else if (in(a, 0x1F801040, 0x1F80105F)) {
        dev_write(PSX_DEV_SIO, a, v);
    } else if (in(a, 0x1F801070, 0x1F801073)) {
        // The ones from ~mask protect the other half. Writing 0xFFFE to 0x1F801070 gives
        // 0xFFFFFFFE and clears only bit 0.
        ack_istat(~mask | (v << sh));
    } else if (in(a, 0x1F801074, 0x1F801077)) {
        interrupt_write_mask_masked(v << sh, mask, 16);
    } else if (in(a, 0x1F801100, 0x1F80112F)) {
        dev_write(PSX_DEV_TIMERS, a, v);
    } else if (in(a, 0x1F801080, 0x1F8010FF)) {
        // The lane mask lets a row with write_masked see which bits were really stored. This
        // matters for the DMA interrupt register, whose flags clear when written as one, so
        // merged-in old bits are not harmless there.
        dev_write_masked(PSX_DEV_DMA, a & 0x1F8010FCu, v << sh, mask);
    } else if (in(a, 0x1F801820, 0x1F801827)) {
        const uint32_t r = a & 0x1F801824u;
        dev_write(PSX_DEV_MDEC, r, merge(dev_read(PSX_DEV_MDEC, r), mask, v << sh));
    } else if (in(a, 0x1F801C00, 0x1F801FFF)) {
        dev_write(PSX_DEV_SPU, a, v);
    } else {
        ++g_io_openbus_writes;
    }
}

extern "C" uint32_t mmio_read8(uint32_t a) {
    if (!read_allowed(a, 1)) return 0;
    if (irq_register(a)) return (read_irq_register(a) >> lane8_shift(a)) & 0xFF;
    pre_access();
    const uint32_t sh = lane8_shift(a);
    if (in(a, 0x1F801000, 0x1F80103F)) return (mem_ctrl[(a - 0x1F801000) >> 2] >> sh) & 0xFF;
    if (in(a, 0x1F801060, 0x1F801063)) return (ram_size_reg >> sh) & 0xFF;
    if (in(a, 0x1F801040, 0x1F80104F)) return dev_read(PSX_DEV_SIO, a & 0x1F803FFCu) & 0xFF;
    if (in(a, 0x1F801080, 0x1F8010FF)) return (dev_read(PSX_DEV_DMA, a & 0x1F8010FCu) >> sh) & 0xFF;
    if (in(a, 0x1F801820, 0x1F801827)) return (dev_read(PSX_DEV_MDEC, a & 0x1F801824u) >> sh) & 0xFF;
    // CD-ROM registers are one byte wide, so the exact address picks the register and no shift is
    // needed.
    if (in(a, 0x1F801800, 0x1F801803)) return dev_read(PSX_DEV_CDROM, a) & 0xFF;
    // The serial console's status: its transmitter always takes a byte (each one sent is recorded as
    // console output below) and nothing is ever received, so a console write never waits for ever.
    if (a == 0x1F802000) return kConsoleTransmitterReady;
    if (in(a, 0x1F802000, 0x1F802FFF)) return 0;
    ++g_io_openbus_reads;
    return 0;
}

extern "C" void mmio_write8(uint32_t a, uint32_t v) {
    pre_access();
    v &= 0xFF;
    const uint32_t sh = lane8_shift(a), mask = 0xFFu << sh;
    if (in(a, 0x1F801000, 0x1F80103F)) {
        uint32_t& w = mem_ctrl[(a - 0x1F801000) >> 2];
        w = merge(w, mask, v << sh);
    } else if (in(a, 0x1F801074, 0x1F801077)) {
        interrupt_write_mask_masked(v << sh, mask, 8);
    } else if (in(a, 0x1F801070, 0x1F801073)) {
        ack_istat(~mask | (v << sh));
    } else if (in(a, 0x1F801060, 0x1F801063)) {
        ram_size_reg = merge(ram_size_reg, mask, v << sh);
    } else if (in(a, 0x1F801040, 0x1F80105F)) {
        dev_write(PSX_DEV_SIO, a & 0x1F80105Cu, v);
    } else if (in(a, 0x1F801080, 0x1F8010FF)) {
        dev_write_masked(PSX_DEV_DMA, a & 0x1F8010FCu, v << sh, mask);
    } else if (in(a, 0x1F801100, 0x1F80112F)) {
        // The timer row receives a full register value, so the byte is merged into the current
        // one. A store to 0x1F801105 replaces bits 8 to 15 of the register at 0x1F801104.
        const uint32_t r = a & 0x1F80113Cu;
        dev_write(PSX_DEV_TIMERS, r, merge(dev_read(PSX_DEV_TIMERS, r), mask, v << sh));
    } else if (in(a, 0x1F801820, 0x1F801827)) {
        const uint32_t r = a & 0x1F801824u;
        dev_write(PSX_DEV_MDEC, r, merge(dev_read(PSX_DEV_MDEC, r), mask, v << sh));
    } else if (in(a, 0x1F801800, 0x1F801803)) {
        dev_write(PSX_DEV_CDROM, a, v);
    } else if (a == 0x1F802080 || a == 0x1F802002) {
        psx_guest_tty_put(uint8_t(v));  // debug port, serial console data: recorded, then dropped
    } else if (!in(a, 0x1F802000, 0x1F802FFF)) {
        // Other writes to the 0x1F802000 page are dropped without being counted.
        ++g_io_openbus_writes;
    }
}
