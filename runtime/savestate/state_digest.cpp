// Per-part CRC-32 digests of the machine state.
#include "psx_state_digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dma/dma.h"
#include "psx_bus.h"
#include "psx_cdrom.h"
#include "psx_checksum.h"
#include "psx_code_integrity.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_gpu.h"
#include "psx_icache.h"
#include "psx_irq.h"
#include "psx_mdec.h"
#include "psx_spu.h"
#include "savestate/boot_state_sections.h"
#include "sio/sio.h"
#include "timers/timers.h"

extern "C" int psx_mod_netplay_has_state_digest(void);
extern "C" uint32_t psx_mod_netplay_state_digest(void);

namespace {

// Growable scratch buffers, kept between calls so a digest allocates only
// until it has seen a section's size.
struct Scratch {
    uint8_t* data = nullptr;
    uint64_t capacity = 0;
    uint8_t* reserve(uint64_t n) {
        if (n > capacity) {
            void* grown = std::realloc(data, n);
            if (!grown) return nullptr;
            data = static_cast<uint8_t*>(grown);
            capacity = n;
        }
        return data;
    }
};
Scratch s_cd, s_gpu, s_dev, s_sio, s_sio_parts;

int s_spu_regs_only = -1;

uint32_t crc_begin() { return 0xFFFFFFFFu; }
uint32_t crc_add(uint32_t c, const void* p, size_t n) { return crc32_update(c, p, n); }
uint32_t crc_add32(uint32_t c, uint32_t v) { return crc32_update(c, &v, 4); }
uint32_t crc_end(uint32_t c) { return ~c; }

// CRC-32 of one device section written into a scratch buffer; 0 when empty.
template <typename Size, typename Write>
uint32_t section_crc(Scratch& s, Size size, Write write) {
    const uint64_t n = uint64_t(size());
    if (!n) return 0;
    uint8_t* buf = s.reserve(n);
    if (!buf) return 0;
    write(buf);
    return crc32_compute(buf, size_t(n));
}

uint32_t cdrom_crc() { return section_crc(s_cd, cdrom_snapshot_bytes, cdrom_snapshot_write); }
uint32_t mdec_crc() { return section_crc(s_dev, mdec_snapshot_bytes, mdec_snapshot_write); }
uint32_t spu_crc() { return section_crc(s_dev, spu_snapshot_bytes, spu_snapshot_write); }

bool mod_digest_present() { return psx_mod_netplay_has_state_digest(); }

}  // namespace

extern "C" void netplay_core_digest_parts(const CPUState* cpu, PsxCoreDigestParts* parts) {
    if (!parts) return;
    *parts = PsxCoreDigestParts{};
    if (!cpu) return;
    uint32_t c = crc_begin();
    c = crc_add(c, cpu->r, 128);
    c = crc_add32(c, cpu->pc);
    c = crc_add32(c, cpu->hi);
    c = crc_add32(c, cpu->lo);
    for (int i = 12; i <= 14; ++i) c = crc_add32(c, cpu->cop0[i]);
    c = crc_add(c, cpu->cop2d, 128);
    c = crc_add(c, cpu->cop2c, 128);
    parts->cpu = crc_end(c);

    c = crc_begin();
    const uint64_t clock = psx_cycle_count;
    c = crc_add(c, &clock, 8);
    c = crc_add32(c, i_stat);
    c = crc_add32(c, i_mask);
    c = crc_add32(c, interrupts_get_cycles_since_vblank());
    c = crc_add(c, g_psx_icache_tv, 4096);
    parts->clk = crc_end(c);

    uint16_t value[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    timers_get_snapshot(value, mode, target, toggle, frac);
    uint8_t packed[48];
    boot_state_pack_timers(packed, value, mode, target, toggle, frac);
    parts->tim = crc32_compute(packed, 48);

    const uint8_t* ram = memory_get_ram_ptr();
    parts->ram = ram ? crc32_compute(ram, memory_get_ram_bytes()) : 0;

    const uint32_t words = dirty_ram_get_bitmap_word_count();
    if (words) {
        c = crc_begin();
        for (uint32_t i = 0; i < words; ++i) c = crc_add32(c, dirty_ram_get_bitmap_word(i));
        parts->dirty = crc_end(c);
    }
    const bool mod = mod_digest_present();
    parts->mod = mod ? psx_mod_netplay_state_digest() : 0;
    uint32_t all[6] = {parts->cpu, parts->clk, parts->tim, parts->ram, parts->dirty, parts->mod};
    parts->core = crc32_compute(all, mod ? 24 : 20);
}

extern "C" uint32_t netplay_core_digest(const CPUState* cpu) {
    PsxCoreDigestParts p;
    netplay_core_digest_parts(cpu, &p);
    return p.core;
}

extern "C" uint32_t netplay_av_digest(void) {
    const uint64_t n = uint64_t(gpu_snapshot_bytes());
    const uint16_t* vram = gpu_get_vram();
    if (!n && !vram) return 0;
    uint32_t c = crc_begin();
    if (n) {
        uint8_t* buf = s_gpu.reserve(n);
        if (!buf) return 0;
        gpu_snapshot_write(buf);
        // The closing 24-bit presentation bookkeeping is host pacing, not state.
        if (n > 11) std::memset(buf + n - 12, 0, 12);
        c = crc_add(c, buf, size_t(n));
    }
    if (vram) c = crc_add(c, vram, 1024u * 512u * 2u);
    return crc_end(c);
}

extern "C" uint32_t netplay_cdrom_digest(void) { return cdrom_crc(); }
extern "C" uint32_t netplay_spu_regs_digest(void) { return spu_crc(); }

extern "C" uint32_t netplay_spu_digest(void) {
    if (s_spu_regs_only < 0) {
        const char* v = std::getenv("PSX_RB_SPU_DIG_REGS_ONLY");
        s_spu_regs_only = v && std::strcmp(v, "1") == 0;
        if (s_spu_regs_only) {
            std::fprintf(stderr, "kestrune: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 \xE2\x80\x94 skip SPU RAM in spu/aux)\n");
            std::fflush(stderr);
        }
    }
    const uint32_t s = spu_crc();
    uint32_t c = crc_add32(crc_begin(), s);
    const uint8_t* ram = spu_get_ram_ptr();
    if (ram && !s_spu_regs_only) c = crc_add(c, ram, spu_get_ram_bytes());
    return crc_end(c);
}

extern "C" uint32_t netplay_mdec_digest(void) { return mdec_crc(); }

extern "C" uint32_t netplay_aux_digest(void) {
    uint32_t c = crc_add32(crc_begin(), netplay_spu_digest());
    return crc_end(crc_add32(c, mdec_crc()));
}

extern "C" uint32_t netplay_spad_digest(void) {
    const uint8_t* spad = memory_get_scratchpad_ptr();
    return spad ? crc32_compute(spad, 1024) : 0;
}

extern "C" uint32_t netplay_dma_digest(void) { return section_crc(s_dev, dma_snapshot_bytes, dma_snapshot_write); }

extern "C" uint32_t netplay_sio_digest(void) {
    const uint64_t n = sio_snapshot_bytes();
    if (!n) return 0;
    uint8_t* buf = s_sio.reserve(n);
    if (!buf) return 0;
    sio_snapshot_write(buf);
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    if (ends[4] == n && ends[3] <= n) return crc32_compute(buf, ends[3]);
    return crc32_compute(buf, size_t(n));
}

extern "C" void netplay_sio_digest_parts(PsxSioDigestParts* parts) {
    if (!parts) return;
    *parts = PsxSioDigestParts{};
    const uint64_t n = sio_snapshot_bytes();
    if (!n) return;
    uint8_t* buf = s_sio_parts.reserve(n);
    if (!buf) return;
    sio_snapshot_write(buf);
    uint32_t e[5];
    sio_snapshot_section_ends(e);
    if (e[4] != n || !(e[0] <= e[1] && e[1] <= e[2] && e[2] <= e[3] && e[3] <= n)) return;
    parts->regs = crc32_compute(buf, e[0]);
    parts->pads = crc32_compute(buf + e[0], e[1] - e[0]);
    parts->cards = crc32_compute(buf + e[1], e[2] - e[1]);
    parts->pacing = crc32_compute(buf + e[2], e[3] - e[2]);
    parts->tail = crc32_compute(buf + e[3], size_t(n - e[3]));
}

extern "C" uint32_t netplay_baseline_ext_digest(void) {
    const uint32_t parts[5] = {netplay_aux_digest(), cdrom_crc(), netplay_spad_digest(), netplay_dma_digest(),
                               netplay_sio_digest()};
    return crc32_compute(parts, sizeof parts);
}

extern "C" uint32_t netplay_master_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    const uint32_t parts[2] = {netplay_core_digest(cpu), cdrom_crc()};
    return crc32_compute(parts, sizeof parts);
}

extern "C" void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src) {
    if (!dst || !src) return;
    std::memcpy(dst, src, sizeof(CPUState));
    dst->pc = 0;
}
