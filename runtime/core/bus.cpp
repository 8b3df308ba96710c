// Guest memory map: RAM (2/8 MiB with mirrors), scratchpad, BIOS ROM, the
// I/O window and the mod arenas; store tracking and timed loads.
#include <cstdio>
#include <cstdlib>

#include "core/bus_internal.h"
#include "core/mod_arena_internal.h"
#include "psx_icache.h"
#include "psx_irq.h"
#include "psx_mmio.h"
#include "platform/process_end.h"
#include "platform/regular_file.h"

extern "C" {
// Sized for the largest RAM setting; g_psx_ram_size and g_psx_ram_mask say how much of it the
// guest can reach, so a switch between 2 and 8 MiB moves no memory.
alignas(64) uint8_t psx_ram[PSX_RAM_MAX];
alignas(64) uint8_t psx_scratchpad[PSX_SCRATCH_SIZE];
alignas(64) uint8_t psx_bios_rom[PSX_BIOS_SIZE];
uint32_t psx_cache_ctrl = 0;
uint32_t* psx_sr_ptr = nullptr;

// Above zero while a psx_host_write_* call runs. Such stores pass the cache isolation test in
// raw_write and report the word they hit to g_pgxp_invalidate_word.
int32_t g_host_store_depth = 0;
int32_t g_dma_exec_depth = 0;
uint32_t g_dma_initiator_pc = 0;
uint64_t g_kseg2_ignored_reads = 0;
uint64_t g_kseg2_ignored_writes = 0;
void (*g_overlay_flush_pending_cycles)(void) = nullptr;

uint32_t (*g_ls_read_hook)(uint32_t, uint32_t, uint32_t) = nullptr;
void (*g_ls_write_hook)(uint32_t, uint32_t, uint32_t) = nullptr;
int g_ls_suppress_record = 0;
void (*g_ls_unreplayable_hook)(void) = nullptr;
void (*g_ls_exception_hook)(void) = nullptr;
void (*g_ds_note_read)(uint32_t, uint32_t) = nullptr;
void (*g_ds_note_write)(uint32_t, uint32_t) = nullptr;
void (*g_ds_note_dma_write)(void) = nullptr;
void (*g_ram_read_watch)(uint32_t, uint32_t) = nullptr;
void (*g_pgxp_invalidate_word)(uint32_t) = nullptr;
uint32_t g_psx_active_bios_crc = 0;
int g_psx_game_started = 0;
uint64_t g_store_filter_drops = 0;
void (*g_parity_trace_note_write)(uint32_t, uint32_t, uint32_t) = nullptr;
int (*g_card_data_writes_check)(uint32_t, uint32_t, uint32_t) = nullptr;
uint32_t g_dma_current_channel = 0, g_dma_current_madr = 0, g_dma_current_bcr = 0, g_psx_frame_number = 0;
}

namespace {
// A request only: the size changes when psx_ram_apply_size_request runs, as it does in
// reset_storage.
int s_ram_8mb_requested = 0;
uint32_t s_bios_checksum = 0;
// Set around the raw access of a recorded load or store, so that a bus access made from inside it
// is not recorded as one of the guest's own.
uint8_t s_ls_op_active = 0;
int s_poll_proof = -1;
int s_mmio_wait = -1;
PsxD44Rec g_d44_ring[32];
uint32_t s_d44_idx = 0, s_d44_count = 0;

// memcpy allows any alignment. The bytes are taken in the host's order, which must be
// little-endian like the guest's.
inline uint32_t ld32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t ld16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void compute_checksum() {
    uint32_t s = 0;
    for (uint32_t i = 0; i < PSX_BIOS_SIZE; i += 4) s += ld32(psx_bios_rom + i);
    s_bios_checksum = s;
}

// The size request is applied first, so the new mask is in force for what follows. The whole array
// is cleared, not just the active size, so the part above 2 MiB holds no old bytes either. The ROM
// is left alone.
void reset_storage() {
    psx_ram_apply_size_request();
    std::memset(psx_ram, 0, sizeof psx_ram);
    std::memset(psx_scratchpad, 0, sizeof psx_scratchpad);
    psx_core::mmio_reset_registers();
    i_stat = 0;
    i_mask = 0;
    code_integrity_reset();
}

// Reads one region per decode table; size 1, 2 or 4.
uint32_t raw_read(uint32_t addr, uint32_t size) {
    // Of the top region just the cache control word at 0xFFFE0130 exists, and just for word
    // access; other reads are counted and give 0.
    if (addr >= 0xC0000000u) {
        if (size == 4 && addr == 0xFFFE0130u) return psx_cache_ctrl;
        ++g_kseg2_ignored_reads;
        return 0;
    }
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys < 0x800000u) {
        // The mask folds the mirrors and the size aligns downwards: with 2 MiB, a word read at
        // 0x00200006 masks to 6 and reads offset 4.
        const uint32_t off = phys & g_psx_ram_mask & ~(size - 1);
        if (size == 4) {
            uint32_t v = ld32(psx_ram + off);
            if (g_ram_read_watch) g_ram_read_watch(addr, v);
            return v;
        }
        return size == 2 ? ld16(psx_ram + off) : psx_ram[off];
    }
    uint32_t v;
    // Arenas are asked after RAM and before the fixed regions, so one that answers takes
    // precedence over those regions, while the RAM window stays out of its reach.
    if (psx_core::arena_read(phys, size, &v)) return v;
    if (phys >= 0x1F000000u && phys < 0x1F800000u) return size == 4 ? 0xFFFFFFFFu : (size == 2 ? 0xFFFFu : 0xFFu);
    if (phys >= 0x1F800000u && phys < 0x1F800400u) {
        const uint32_t off = phys & 0x3FF & ~(size - 1);
        return size == 4 ? ld32(psx_scratchpad + off) : (size == 2 ? ld16(psx_scratchpad + off) : psx_scratchpad[off]);
    }
    if (phys >= 0x1F801000u && phys < 0x1F804000u)
        return size == 4 ? mmio_read32(phys) : (size == 2 ? mmio_read16(phys) : mmio_read8(phys));
    if (phys >= 0x1FC00000u && phys < 0x1FC80000u) {
        const uint32_t off = (phys - 0x1FC00000u) & ~(size - 1);
        return size == 4 ? ld32(psx_bios_rom + off) : (size == 2 ? ld16(psx_bios_rom + off) : psx_bios_rom[off]);
    }
    return 0;
}

void store_bytes(uint8_t* p, uint32_t value, uint32_t size) { std::memcpy(p, &value, size); }

constexpr uint32_t kRetailBiosCrc = 0x37157331u;

// The storing code is the retail BIOS's relocated code: RAM word at ram_off
// equals ROM word at rom_off.
bool retail_code_at(uint32_t ram_off, uint32_t rom_off) {
    // Other BIOS images may hold different code at these offsets, so the filters built on this
    // check stay off for them.
    if (g_psx_active_bios_crc != kRetailBiosCrc) return false;
    if (ram_off + 4 > g_psx_ram_size || rom_off + 4 > PSX_BIOS_SIZE) return false;
    return ld32(psx_ram + ram_off) == ld32(psx_bios_rom + rom_off);
}

int grix_card_evcb_protect() {
    static int v = -1;
    if (v < 0) {
        const char* e = std::getenv("PSX_GRIX_CARD_EVCB_PROTECT");
        v = (e && e[0] == '1') ? 1 : 0;
    }
    return v;
}

// Word stores to RAM that known BIOS code paths make over live data after
// the game has started; each is dropped without a trace.
bool store_filtered(uint32_t off, uint32_t value) {
    const uint32_t pc = g_debug_last_store_pc;
    if (off <= 0x0F && pc == 0x00000F00u && retail_code_at(0x0F00, 0x10A00)) return true;
    if (off == 0) {
        // The first group is recognised by address alone. The second also needs the code in RAM to
        // match the ROM: 0x80056EB4 becomes RAM offset 0x56EB4, compared with ROM offset 0x3EEB4.
        switch (pc) {
        case 0x80012434u: case 0x800125ACu: case 0xBFC04E90u: case 0xBFC04EF0u: case 0xBFC05164u: case 0xBFC0D634u:
            return true;
        case 0x80056EB4u: case 0x800585E4u: case 0x80058788u: case 0x80059C50u: {
            const uint32_t o = pc & 0x1FFFFFu;
            return o >= 0x18000u && retail_code_at(o, o - 0x18000u);
        }
        default:
            break;
        }
    }
    // The lower bound keeps off - 4 inside RAM, and off + 12 keeps the word at off + 8 inside. The
    // words around the target must then show one of the five patterns tested here before the store
    // is dropped.
    if (off >= 4 && off <= 0x7FFFF7u && pc == 0x00001CE4u && value == 0x2000u && grix_card_evcb_protect() &&
        retail_code_at(0x1CE4, 0x117E4) && off + 12 <= g_psx_ram_size) {
        const uint32_t after4 = ld32(psx_ram + off + 4);
        if (ld32(psx_ram + off) == 0x4000u && ld32(psx_ram + off - 4) == 0xF0000011u &&
            ld32(psx_ram + off + 8) == 0x2000u &&
            (after4 == 4 || after4 == 0x100 || after4 == 0x200 || after4 == 0x2000 || after4 == 0x8000))
            return true;
    }
    return false;
}

void raw_write(uint32_t addr, uint32_t value, uint32_t size) {
    ++g_guest_store_count;
    if (g_psx_track_last_store) {
        // A byte or half store leaves an address of all ones, which marks the stored value as not
        // current.
        g_guest_last_store_addr = size == 4 ? addr : 0xFFFFFFFFu;
        if (size == 4) g_guest_last_store_val = value;
    }
    // Status bit 16 isolates the cache: CPU stores then go to the cache and not to memory. DMA and
    // host stores are not made by the CPU, so they pass on to the normal path.
    if (psx_sr_ptr && (*psx_sr_ptr & 0x10000u) && !g_dma_exec_depth && !g_host_store_depth) {
        psx_core::ls_note_unreplayable();
        psx_icache_isc_store(psx_cache_ctrl, addr, value);
        // With bit 7 set and bit 0 clear the bytes land in the scratchpad array one by one,
        // wrapping at 1 KiB: a word 0x11223344 at offset 0x3FC puts 0x44 at 0x3FC and 0x11 at
        // 0x3FF.
        if ((psx_cache_ctrl & 0x81u) == 0x80u)
            for (uint32_t i = 0; i < size; ++i) psx_scratchpad[(addr + i) & 0x3FF] = (uint8_t)(value >> (8 * i));
        return;
    }
    if (addr >= 0xC0000000u) {
        if (size == 4 && addr == 0xFFFE0130u) {
            psx_cache_ctrl = value;
            return;
        }
        ++g_kseg2_ignored_writes;
        return;
    }
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys < 0x800000u) {
        const uint32_t off = phys & g_psx_ram_mask & ~(size - 1);
        // Must run before the bytes land: the filters and d44_note read the word that is still in
        // RAM. False means the store is dropped.
        if (!psx_core::ram_store_prologue(off, value, size)) return;
        if ((g_dma_exec_depth || g_host_store_depth) && g_pgxp_invalidate_word) g_pgxp_invalidate_word(off);
        store_bytes(psx_ram + off, value, size);
        return;
    }
    if (psx_core::arena_write(phys, size, value)) return;
    if (phys >= 0x1F000000u && phys < 0x1F800000u) return;
    if (phys >= 0x1F800000u && phys < 0x1F800400u) {
        const uint32_t off = phys & 0x3FF & ~(size - 1);
        // The shadow tables are keyed by address: the scratchpad's own, not RAM's.
        if ((g_dma_exec_depth || g_host_store_depth) && g_pgxp_invalidate_word)
            g_pgxp_invalidate_word(0x1F800000u | off);
        store_bytes(psx_scratchpad + off, value, size);
        return;
    }
    if (phys >= 0x1F801000u && phys < 0x1F804000u) {
        if (size == 4)
            mmio_write32(phys, value);
        else if (size == 2)
            mmio_write16(phys, value & 0xFFFF);
        else
            mmio_write8(phys, value & 0xFF);
    }
}

uint32_t instrumented_read(uint32_t addr, uint32_t size, bool ds) {
    if (g_ls_mode == 2 && g_ls_read_hook) return g_ls_read_hook(addr, size, 0);
    if (ds && g_ds_recording && !g_dma_exec_depth && !in_exception && g_ds_note_read) g_ds_note_read(addr, size);
    // Mode 1 reads first and reports the value afterwards. Inside an exception the read still
    // happens, but the hook is not told.
    if (g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && !g_dma_exec_depth) {
        s_ls_op_active = 1;
        uint32_t v = raw_read(addr, size);
        s_ls_op_active = 0;
        if (!in_exception && g_ls_read_hook) g_ls_read_hook(addr, size, v);
        return v;
    }
    return raw_read(addr, size);
}

void instrumented_write(uint32_t addr, uint32_t value, uint32_t size) {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    if (g_psx_render_pass_active) {
        psx_core::ls_note_unreplayable();  // the journal takes it past the hooks
        render_pass_store(addr, value, size);
        return;
    }
    if (g_ls_mode == 2 && g_ls_write_hook) {
        g_ls_write_hook(addr, size, value);
        return;
    }
    // A store while a DMA transfer runs is not the recorded function's own:
    // it ends the recording.
    if (size != 1 && g_ds_recording) {
        if (g_dma_exec_depth) {
            if (g_ds_note_dma_write) g_ds_note_dma_write();
        } else if (g_ds_note_write && !in_exception) {
            g_ds_note_write(addr, size);
        }
    }
    if (g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && !g_dma_exec_depth) {
        // The hook runs before the bytes land, so memory still holds the old value when it is
        // called.
        if (g_ls_write_hook) g_ls_write_hook(addr, size, value);
        s_ls_op_active = 1;
        raw_write(addr, value, size);
        s_ls_op_active = 0;
        return;
    }
    raw_write(addr, value, size);
}

// A set variable that does not start with a number gives 0, not the default.
int env_int(const char* name, int dflt) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : dflt;
}
}  // namespace

extern "C" void psx_ram_apply_size_request(void) {
    g_psx_ram_size = s_ram_8mb_requested ? 0x800000u : 0x200000u;
    g_psx_ram_mask = g_psx_ram_size - 1;
}
extern "C" int psx_mod_set_main_ram_8mb(int on) {
    s_ram_8mb_requested = on != 0;
    return 1;
}
extern "C" void psx_ram_reset_size_request(void) { s_ram_8mb_requested = 0; }

// Returns only with a full ROM image loaded; a file that cannot be opened or is too short ends the
// process.
extern "C" void memory_init(const char* bios_path) {
    reset_storage();
    // The ROM's first 512 KiB are what the machine uses, of an image of any
    // size (a longer dump); only a regular file is opened, never blocking.
    const psx::OpenedFile f = psx::open_file(bios_path, UINT64_MAX);
    if (!f) {
        std::fprintf(stderr, "FATAL: cannot open BIOS file: %s (%s)\n", bios_path, f.why.c_str());
        psx_end_process(1);
    }
    const int64_t n = psx::read_at(f.fd.get(), psx_bios_rom, PSX_BIOS_SIZE, 0);
    if (n != PSX_BIOS_SIZE) {
        std::fprintf(stderr, "FATAL: BIOS file %s is %lld bytes (expected %d)\n", bios_path, static_cast<long long>(n),
                     (int)PSX_BIOS_SIZE);
        psx_end_process(1);
    }
    compute_checksum();
}

namespace psx_core {
bool ram_store_filtered(uint32_t off, uint32_t value) { return store_filtered(off, value); }
void d44_note(uint32_t off, uint32_t value) {
    g_d44_ring[s_d44_idx] = {ld32(psx_ram + off), value, g_debug_last_store_pc, (uint32_t)g_dma_exec_depth,
                             g_dma_current_channel, g_dma_current_madr, g_dma_current_bcr, g_psx_frame_number};
    s_d44_idx = (s_d44_idx + 1) & 31;
    ++s_d44_count;
}
}  // namespace psx_core

extern "C" const PsxD44Rec* memory_get_d44_ring(uint32_t* index, uint32_t* count) {
    // The index is the slot to be written next, which holds the oldest record once the ring is
    // full. Either pointer may be null.
    if (index) *index = s_d44_idx;
    if (count) *count = s_d44_count;
    return g_d44_ring;
}

// Skips the recording hooks, but not the effects of raw_read: a device register is really read,
// and g_ram_read_watch is told of RAM words.
extern "C" uint32_t psx_read_word_raw(uint32_t addr) { return raw_read(addr, 4); }
namespace {
// A store made past the hooks: a recording in progress cannot replay it.
void raw_store_past_hooks(uint32_t addr, uint32_t value, uint32_t size) {
    // DMA stores are left out because the shadow does not record them on the hooked path either.
    if (!g_dma_exec_depth) psx_core::ls_note_unreplayable();
    raw_write(addr, value, size);
}
}  // namespace

extern "C" void psx_write_word_raw(uint32_t addr, uint32_t value) { raw_store_past_hooks(addr, value, 4); }
extern "C" uint32_t psx_peek_word_untraced(uint32_t addr) { return raw_read(addr, 4); }

extern "C" uint32_t psx_read_word(uint32_t addr) { return instrumented_read(addr, 4, true); }
extern "C" uint32_t psx_read_half(uint32_t addr) { return instrumented_read(addr, 2, true); }
extern "C" uint32_t psx_read_byte(uint32_t addr) { return instrumented_read(addr, 1, false); }
extern "C" void psx_write_word(uint32_t addr, uint32_t value) { instrumented_write(addr, value, 4); }
extern "C" void psx_write_half(uint32_t addr, uint32_t value) { instrumented_write(addr, value & 0xFFFF, 2); }
extern "C" void psx_write_byte(uint32_t addr, uint32_t value) { instrumented_write(addr, value & 0xFF, 1); }

extern "C" void psx_host_write_word(uint32_t addr, uint32_t value) {
    ++g_host_store_depth;
    psx_write_word(addr, value);
    --g_host_store_depth;
}
extern "C" void psx_host_write_half(uint32_t addr, uint32_t value) {
    ++g_host_store_depth;
    psx_write_half(addr, value);
    --g_host_store_depth;
}
extern "C" void psx_host_write_byte(uint32_t addr, uint32_t value) {
    ++g_host_store_depth;
    psx_write_byte(addr, value);
    --g_host_store_depth;
}

extern "C" int psx_peek_word(uint32_t addr, uint32_t* out) {
    // Reads memory without hooks, counters or device access. Unaligned addresses, I/O, the arenas
    // and the top region give 0 and leave *out as it was.
    if ((addr & 3) || addr >= 0xC0000000u) return 0;
    const uint32_t phys = addr & 0x1FFFFFFFu;
    const uint8_t* p = nullptr;
    if (phys < 0x800000u)
        p = psx_ram + (phys & g_psx_ram_mask);
    else if (phys >= 0x1F800000u && phys < 0x1F800400u)
        p = psx_scratchpad + (phys & 0x3FF);
    else if (phys >= 0x1FC00000u && phys < 0x1FC80000u)
        p = psx_bios_rom + (phys - 0x1FC00000u);
    if (!p) return 0;
    if (out) *out = ld32(p);
    return 1;
}

// Bytes written through this pointer pass no filter and no page tracking; after replacing RAM
// wholesale, overlay_watch_invalidate_after_ram_restore brings the watch and text state up to
// date.
extern "C" uint8_t* memory_get_ram_ptr(void) { return psx_ram; }
extern "C" uint8_t* memory_get_scratchpad_ptr(void) { return psx_scratchpad; }
extern "C" uint32_t memory_get_ram_bytes(void) { return g_psx_ram_size; }
extern "C" int psx_ram_8mb_active(void) { return g_psx_ram_size > 0x200000u; }
// Keeps the pointer, so the register must outlive its use here. With null the cache counts as not
// isolated.
extern "C" void memory_set_sr_ptr(uint32_t* sr) { psx_sr_ptr = sr; }
extern "C" uint32_t memory_get_sr(void) { return psx_sr_ptr ? *psx_sr_ptr : 0; }
extern "C" uint32_t memory_get_bios_checksum(void) { return s_bios_checksum; }
extern "C" void memory_clear_low_boot_scratch(void) {
    for (uint32_t a = 0; a < 16; a += 4) psx_write_word_raw(a, 0);
}

// ---- timed loads ----

namespace psx_core {

uint32_t region_latency(uint32_t phys, uint32_t size) {
    if (phys < 0x800000u) return 3;
    if (phys >= 0x1F801000u && phys < 0x1F803000u) {
        // PSX_MMIO_WAIT is read once; a value starting with 0 removes the I/O wait.
        if (s_mmio_wait < 0) {
            const char* v = std::getenv("PSX_MMIO_WAIT");
            s_mmio_wait = (v && v[0] == '0') ? 0 : 1;
        }
        if (!s_mmio_wait) return 0;
        // Matches 0x1F801C00 to 0x1F801FFF. The next test matches 0x1F801800 to 0x1F80180F at 6
        // cycles a byte, so a word costs 24.
        if ((phys & 0x1F803C00u) == 0x1F801C00u) return size == 4 ? 36 : 16;
        if ((phys & 0x1F803FF0u) == 0x1F801800u) return 6 * size;
        if (phys < 0x1F801024u || (phys >= 0x1F801040u && phys < 0x1F801060u) ||
            (phys >= 0x1F801070u && phys < 0x1F801078u) || (phys >= 0x1F801080u && phys < 0x1F801140u) ||
            (phys >= 0x1F801810u && phys < 0x1F801818u) || (phys >= 0x1F801820u && phys < 0x1F801828u))
            return 1;
        return 0;
    }
    return 0;
}

// Steps 2-6 of the bus access timing; base 2 for loads, 1 for LWC2.
void timed_access(CPUState* cpu, uint32_t addr, uint32_t size, uint32_t base, uint32_t rt, uint32_t regs,
                  bool is_load) {
    if (!psx_load_delay_enabled()) return;
    if (is_load) {
        psx_cyc_absorb(cpu);
        psx_cyc_clear_mask(cpu, regs);
        uint8_t t = cpu->ld_pending;
        // The previous load is retired here. If it aimed at the same register as this one, its
        // result is replaced, so its length goes to slot 0: pending 8 and rt 8 give 0, pending 8
        // and rt 9 give 8.
        const uint32_t tgt = (t == rt) ? 0u : t;
        cpu->ld_shadow[tgt] = (uint8_t)cpu->ld_pending_len;
        cpu->ld_last = (uint8_t)tgt;
        cpu->ld_absorb = (uint8_t)(cpu->ld_absorb | (tgt & 31));
        cpu->ld_pending = PSX_LD_NONE;
    }
    // A new bus access cancels the slot named by ld_absorb. If that was 0 and register 8 has just
    // been retired, it is now 8, and ld_shadow[8] returns to 0.
    cpu->ld_shadow[cpu->ld_absorb] = 0;
    cpu->ld_absorb = 0;
    const uint32_t phys = addr & 0x1FFFFFFFu;
    // The scratchpad is charged no cycles here, but the load still becomes the pending one, with
    // length 0.
    if (phys >= 0x1F800000u && phys < 0x1F800400u) {
        cpu->ld_pending_len = 0;
        cpu->ld_pending = (uint8_t)rt;
        return;
    }
    const uint32_t lat = region_latency(phys, size);
    cpu->ld_pending_len = base + lat;
    // A RAM load has 2 + 3 = 5 cycles, and 7 are charged when ld_last is PSX_LD_NONE.
    // ld_pending_len keeps the 5.
    uint32_t charge = base + lat + (cpu->ld_last == PSX_LD_NONE ? 2 : 0);
    psx_cpu_charge(charge);
    cpu->ld_pending = (uint8_t)rt;
    if (phys < 0x800000u) {
        if (s_poll_proof < 0) s_poll_proof = env_int("PSX_POLL_PROOF", 0);
        if (s_poll_proof > 0 && !g_ls_replay_active) psx_cpu_charge((uint32_t)s_poll_proof);
    }
}

}  // namespace psx_core

extern "C" void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t regs) {
    psx_core::timed_access(cpu, addr, 4, 2, rt, regs, true);
}

extern "C" uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t regs) {
    psx_core::timed_access(cpu, addr, 4, 2, rt, regs, true);
    return psx_read_word(addr);
}

extern "C" uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t regs) {
    psx_core::timed_access(cpu, addr, 2, 2, rt, regs, true);
    return psx_read_half(addr);
}

static inline bool direct_ram_ok(uint32_t phys) {
    // Each condition rules out an observer that a direct read would bypass; the DMA test keeps
    // transfers on the full path.
    return !(g_ls_mode | g_ds_recording) && !g_ram_read_watch && !g_dma_exec_depth && phys < 0x800000u;
}

extern "C" uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t regs) {
    psx_core::timed_access(cpu, addr, 1, 2, rt, regs, true);
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (direct_ram_ok(phys)) return psx_ram[phys & g_psx_ram_mask];
    return psx_read_byte(addr);
}

extern "C" uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t addr) {
    // An LWC2 fills no general register, so PSX_LD_NONE is passed as the target; from RAM it comes
    // to 1 + 3 = 4 cycles before the extra 2.
    psx_core::timed_access(cpu, addr, 4, 1, PSX_LD_NONE, 0, false);
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (direct_ram_ok(phys) && (phys & g_psx_ram_mask) < g_psx_ram_size) return ld32(psx_ram + (phys & g_psx_ram_mask & ~3u));
    return psx_read_word(addr);
}
