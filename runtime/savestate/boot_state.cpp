// The snapshot container: header, section framing, compression, the order of
// sections and the loader that validates every section before it applies one.
#include "psx_boot_state.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dma/dma.h"
#include "exec/fntrace.h"
#include "gpu/gpu_renderer.h"
#include "gpu_sw/gpu_vram_dirty.h"
#include "psx_bus.h"
#include "psx_cdrom.h"
#include "psx_checksum.h"
#include "psx_code_integrity.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_gpu.h"
#include "psx_gte_controls.h"
#include "psx_icache.h"
#include "psx_irq.h"
#include "psx_mdec.h"
#include "psx_mod_arena.h"
#include "psx_spu.h"
#include "savestate/boot_state_mirror.h"
#include "savestate/boot_state_sections.h"
#include "sio/sio.h"
#include "timers/timers.h"

namespace {

// A row is 1024 pixels of 2 bytes, so 2048 bytes, and 512 rows make 1,048,576. The row copies in
// the mirror update rely on that 2048-byte stride.
constexpr uint32_t kVramBytes = 1024u * 512u * 2u;
// The CPU section is the first 524 bytes of CPUState as they lie in memory, so moving or resizing
// a field in that prefix changes the snapshot format.
constexpr uint32_t kCpuBytes = 524;
// XORed into the cookie of each header written here. The header check XORs the live parts back out
// and expects exactly this value, so changing it makes existing snapshots fail.
constexpr uint32_t kCookieBase = 0xEFC26E8Eu;
// Mixed in only while 8 MiB of main RAM is active. A cookie that is off by just this value
// therefore means the same mod layout with the other RAM size.
constexpr uint32_t kCookie8Mb = 0x384D4252u;
// Section encodings: stored as is, and zlib. The loader also reads a third,
// stored behind the CRC-32 of its bytes, which files of earlier builds
// hold; nothing writes it any more.
constexpr uint32_t kStored = 0, kZlib = 1, kStoredCrc = 2;

// The mirror is filled by copies of kVramBytes and written out as a whole section, so its array
// must have exactly that size.
static_assert(sizeof(BootStateVramMirror::bytes) == kVramBytes);

// Goes through memcpy because callers pass unaligned offsets; the bytes keep the host's order, in
// writing and in reading.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Ties a snapshot to the mod memory layout and RAM size of the running machine. Since XOR undoes
// itself, the loader can tell which of the two differs.
uint32_t live_cookie() {
    return psx_mod_memory_layout_cookie() ^ (psx_ram_8mb_active() ? kCookie8Mb : 0u) ^ kCookieBase;
}

// Counts how many bits from the top equal the top bit. 0x00FFFFFF gives 8 and 0xFFFF0000 gives 16;
// zero and all ones have no differing bit and give 32.
uint32_t lzcr_of(uint32_t lzcs) {
    if (lzcs == 0 || lzcs == 0xFFFFFFFFu) return 32;
    const uint32_t sign = lzcs >> 31;
    uint32_t n = 0;
    while (n < 32 && ((lzcs >> (31 - n)) & 1u) == sign) ++n;
    return n;
}

// Adds n bytes at the end, growing the block when needed. On failure the writer still holds its
// old block and length, so whoever owns the writer can still free it. A pointer into w->data may
// be stale after any call, since growing can move the block.
bool append(BootStateWriter* w, const void* data, uint64_t n) {
    if (w->used + n > w->capacity) {
        uint64_t cap = w->capacity ? w->capacity : 256u * 1024u;
        // Doubling keeps repeated appends cheap. With 262,144 bytes of capacity, 200,000 used and
        // 400,000 to add, it passes 524,288 and stops at 1,048,576.
        while (cap < w->used + n) {
            // Past this size a further doubling could wrap the 64-bit capacity and make the loop
            // run on, so the append fails instead.
            if (cap > (uint64_t(1) << 61)) return false;
            cap *= 2;
        }
        void* grown = std::realloc(w->data, cap);
        if (!grown) return false;
        w->data = static_cast<uint8_t*>(grown);
        w->capacity = cap;
    }
    // An empty section may come with a null pointer, which memcpy must not be given.
    if (n) std::memcpy(w->data + w->used, data, n);
    w->used += n;
    return true;
}

// Frames a section as id, encoding and a 64-bit stored length, then the payload. The length counts
// the bytes as stored, so a reader can step over a section it does not know. If the payload fails
// to append, the 16 header bytes are already in the buffer, and the snapshot must be dropped.
bool write_section_raw(BootStateWriter* w, uint32_t id, uint32_t encoding, const void* data, uint64_t n) {
    uint8_t head[16];
    put32(head, id);
    put32(head + 4, encoding);
    std::memcpy(head + 8, &n, 8);
    return append(w, head, 16) && append(w, data, n);
}

// For small fixed sections that gain nothing from zlib, and the fallback when compression is
// skipped or fails.
bool store_section(BootStateWriter* w, uint32_t id, const void* data, uint64_t n) {
    return write_section_raw(w, id, kStored, data, n);
}

// Sections of 256 bytes or more are compressed unless the writer is raw;
// one that cannot be compressed is stored as is.
bool write_section(BootStateWriter* w, uint32_t id, const void* data, uint64_t n) {
    // A device that has no memory to give makes the whole save fail rather than leave a section
    // with no content.
    if (!data && n) return false;
    // The upper limit exists because the compressed form keeps the unpacked length in 32 bits.
    if (!w->raw && n >= 256 && n < (uint64_t(1) << 32)) {
        uLongf bound = compressBound(uLong(n));
        // The 4 extra bytes in front hold the unpacked length, which the loader needs in order to
        // check and allocate before it inflates.
        uint8_t* z = static_cast<uint8_t*>(std::malloc(size_t(bound) + 4));
        if (z) {
            put32(z, uint32_t(n));
            // Level 1 favours speed over size. On entry bound is the room available and on return
            // the compressed size, so the stored length below is that size plus 4.
            if (compress2(z + 4, &bound, static_cast<const Bytef*>(data), uLong(n), 1) == Z_OK) {
                const bool ok = write_section_raw(w, id, kZlib, z, uint64_t(bound) + 4);
                std::free(z);
                return ok;
            }
            std::free(z);
        }
    }
    return store_section(w, id, data, n);
}

// Asks the device for its size, lets it write into a temporary block and stores that as one
// section. The block starts zeroed, so bytes the device leaves untouched come out as zero and not
// as heap contents.
template <typename Size, typename Write>
bool write_device(BootStateWriter* w, uint32_t id, Size size, Write write) {
    const uint64_t n = uint64_t(size());
    // At least one byte is requested, so a null result means out of memory and not an empty
    // device.
    uint8_t* buf = static_cast<uint8_t*>(std::calloc(n ? n : 1, 1));
    if (!buf) return false;
    write(buf);
    const bool ok = write_section(w, id, buf, n);
    std::free(buf);
    return ok;
}

// The five arrays pack into 6 + 12 + 6 + 12 + 12 = 48 bytes, the one length the loader accepts for
// section 5.
bool write_timer_section(BootStateWriter* w) {
    uint16_t value[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    timers_get_snapshot(value, mode, target, toggle, frac);
    uint8_t out[48];
    boot_state_pack_timers(out, value, mode, target, toggle, frac);
    return store_section(w, 5, out, 48);
}

// Takes the whole picture through the renderer, not from gpu_get_vram, so it also works when that
// returns null. The target must hold kVramBytes.
void read_vram_back(uint8_t* out) { gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(out)); }

// Brings the mirror up to date, copying just the changed rows when it can. The dirty marks are
// cleared at the end, so the mirror and the marks together describe VRAM: a row not marked is the
// same in both. Code that writes the mirror or clears the marks elsewhere must keep that true.
void sync_vram_mirror_for_save() {
    if (!gpu_vram_dirty_tracking()) {
        const uint16_t* vram = gpu_get_vram();
        if (vram)
            std::memcpy(g_vram_mirror.bytes, vram, kVramBytes);
        else
            read_vram_back(g_vram_mirror.bytes);
        g_vram_mirror.valid = true;
        g_vram_mirror.last_dirty_rows = 512;
        g_vram_mirror.last_incremental = false;
        return;
    }
    g_vram_mirror.last_dirty_rows = uint32_t(gpu_vram_dirty_row_count());
    const uint8_t* vram = reinterpret_cast<const uint8_t*>(gpu_get_vram());
    // With no VRAM array to copy rows from, the whole picture is read back, and the statistics
    // report a full copy whatever the dirty count was.
    if (!vram) {
        read_vram_back(g_vram_mirror.bytes);
        g_vram_mirror.valid = true;
        g_vram_mirror.last_dirty_rows = 512;
        g_vram_mirror.last_incremental = false;
    } else {
        // Changed rows alone are enough only when the mirror already holds an earlier full
        // picture. With all 512 rows dirty, a single copy replaces the row loop.
        const bool incremental = g_vram_mirror.last_dirty_rows < 512 && g_vram_mirror.valid;
        if (!incremental) {
            std::memcpy(g_vram_mirror.bytes, vram, kVramBytes);
            g_vram_mirror.valid = true;
        } else if (g_vram_mirror.last_dirty_rows > 0) {
            // One bit per row in eight 64-bit words. Row 70 is bit 6 of word 1, and its pixels
            // start at byte 70 * 2048 = 143,360. With no dirty rows this step is skipped and the
            // mirror is used as it stands.
            uint64_t mask[8];
            gpu_vram_dirty_mask(mask);
            for (uint32_t r = 0; r < 512; ++r)
                if ((mask[r >> 6] >> (r & 63)) & 1u) std::memcpy(g_vram_mirror.bytes + r * 2048u, vram + r * 2048u, 2048);
        }
        g_vram_mirror.last_incremental = incremental;
    }
    // An optional cross-check: the picture is read back through the renderer and compared with the
    // mirror. On a difference the readback wins, so the snapshot holds what the renderer reports.
    // If the check buffer cannot be allocated, the comparison is skipped and the save goes on.
    if (gpu_vram_dirty_verify_enabled()) {
        uint8_t* check = static_cast<uint8_t*>(std::malloc(kVramBytes));
        if (check) {
            read_vram_back(check);
            if (std::memcmp(check, g_vram_mirror.bytes, kVramBytes) != 0) {
                std::fprintf(stderr, "kestrune: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d \xE2\x80\x94 forcing full mirror\n",
                             g_vram_mirror.last_dirty_rows, int(g_vram_mirror.last_incremental));
                std::fflush(stderr);
                std::memcpy(g_vram_mirror.bytes, check, kVramBytes);
                g_vram_mirror.last_incremental = false;
                g_vram_mirror.last_dirty_rows = 512;
            }
            std::free(check);
        }
    }
    // Must follow the copies and the comparison: clearing earlier would lose the list of rows
    // still to be copied.
    gpu_vram_dirty_clear();
}

// The mirror serves only raw saves with dirty tracking on. Other saves read VRAM back into a
// temporary block and leave the mirror's pixels and the dirty marks alone, so the next raw save
// can still be incremental.
bool write_vram_section(BootStateWriter* w) {
    if (w->raw && gpu_vram_dirty_tracking()) {
        sync_vram_mirror_for_save();
        return write_section(w, 8, g_vram_mirror.bytes, kVramBytes);
    }
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(kVramBytes));
    if (!buf) return false;
    read_vram_back(buf);
    g_vram_mirror.last_dirty_rows = 512;
    g_vram_mirror.last_incremental = false;
    const bool ok = write_section(w, 8, buf, kVramBytes);
    std::free(buf);
    return ok;
}

// Shared body of the buffer saves. It takes ownership of reuse: on failure that block is freed,
// and on success it comes back through *out, perhaps moved by a realloc. It must therefore come
// from malloc, and the caller must not touch the old pointer afterwards.
int save_to_buffer(CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** out, uint64_t* out_len, bool raw,
                   uint8_t* reuse = nullptr, uint64_t reuse_capacity = 0) {
    // Even this early exit frees the handed-over block, so a caller never has to work out who owns
    // it.
    if (!out || !out_len) {
        std::free(reuse);
        return 0;
    }
    *out = nullptr;
    *out_len = 0;
    BootStateWriter w{};
    w.raw = raw ? 1 : 0;
    // Starting sizes of 12 MiB for raw and 2 MiB for compressed snapshots keep regrowth rare;
    // append still enlarges the block if they fall short.
    w.capacity = reuse ? reuse_capacity : raw ? 0xC00000u : 0x200000u;
    w.data = reuse ? reuse : static_cast<uint8_t*>(std::malloc(w.capacity));
    if (!w.data) return 0;
    if (!boot_state_save_to(&w, cpu, bios, entry)) {
        std::free(w.data);
        return 0;
    }
    *out = w.data;
    *out_len = w.used;
    return 1;
}

// The monotonic clock does not jump when the wall clock is set, so differences between two
// readings are usable as durations.
struct timespec now_ts() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

}  // namespace

// The copy of VRAM kept between raw saves. Saving and loading both write it, and its valid flag
// says whether an incremental update may build on it.
BootStateVramMirror g_vram_mirror;

// Lays the arrays end to end at offsets 0, 6, 18, 24 and 36. The 32-bit modes start at offset 6,
// which is not aligned, hence the byte copies. The unpacking twin must use the same offsets.
void boot_state_pack_timers(uint8_t out[48], const uint16_t value[3], const uint32_t mode[3], const uint16_t target[3],
                            const uint32_t toggle[3], const uint32_t frac[3]) {
    std::memcpy(out, value, 6);
    std::memcpy(out + 6, mode, 12);
    std::memcpy(out + 18, target, 6);
    std::memcpy(out + 24, toggle, 12);
    std::memcpy(out + 36, frac, 12);
}

// Fills only the caller's arrays, so the content check can use it on a snapshot without disturbing
// the live timers.
void boot_state_unpack_timers(const uint8_t in[48], uint16_t value[3], uint32_t mode[3], uint16_t target[3],
                              uint32_t toggle[3], uint32_t frac[3]) {
    std::memcpy(value, in, 6);
    std::memcpy(mode, in + 6, 12);
    std::memcpy(target, in + 18, 6);
    std::memcpy(toggle, in + 24, 12);
    std::memcpy(frac, in + 36, 12);
}

// Milliseconds from an arbitrary starting point, with a fraction; only the difference of two calls
// means anything.
extern "C" double boot_state_mono_ms(void) {
    const struct timespec ts = now_ts();
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Appends the header and all sections to the writer. On 0 the writer may hold part of a snapshot,
// which stays the caller's to free. The order of the writes matters, because the loader applies
// sections in the order it meets them: the cycle counter must come before the CPU timing, which is
// rebuilt on top of it.
extern "C" int boot_state_save_to(BootStateWriter* w, CPUState* cpu, uint32_t bios, uint32_t entry) {
    if (!w || !cpu) return 0;
    const uint32_t mod_bytes = psx_mod_memory_snapshot_bytes();
    const bool scaled = psx_guest_cycle_scale_config() != 1;
    // Nineteen sections are always written, plus one each for mod memory and for a cycle scale
    // other than 1. Adding a section below means raising this count: the loader refuses bytes left
    // over after the counted sections, and also a count it cannot fill.
    const uint32_t count = 18 + (mod_bytes ? 1 : 0) + 1 + (scaled ? 1 : 0);
    // Done before anything is read, because work still pending here would leave the sections
    // describing different moments.
    psx_cyc_batch_flush();
    psx_devices_service_to_now();
    spu_catch_up();

    uint8_t head[BOOT_STATE_HEADER_BYTES];
    const uint32_t cookie = live_cookie();
    // The order fixes the byte offsets used in reading: each field is at 4 times its index, so the
    // section count is at 28 and the cookie at 32.
    const uint32_t fields[9] = {BOOT_STATE_MAGIC, BOOT_STATE_VERSION,         bios,  entry, BOOT_STATE_CODEGEN_HASH,
                                BOOT_STATE_ABI_TAG, BOOT_STATE_CODEGEN_VERSION, count, cookie};
    for (int i = 0; i < 9; ++i) put32(head + 4 * i, fields[i]);
    if (!append(w, head, sizeof head)) return 0;

    // The CPU section is prepared in a copy, so the correction below never reaches the running
    // CPU.
    uint8_t cpu_bytes[kCpuBytes];
    std::memcpy(cpu_bytes, cpu, kCpuBytes);
    // Data register 31 is computed from register 30 rather than taken from the struct, where it
    // may not match.
    put32(cpu_bytes + offsetof(CPUState, cop2d) + 31 * 4, lzcr_of(cpu->cop2d[30]));
    if (!write_section(w, 1, cpu_bytes, kCpuBytes)) return 0;
    if (!write_section(w, 2, memory_get_ram_ptr(), memory_get_ram_bytes())) return 0;
    if (!write_section(w, 3, memory_get_scratchpad_ptr(), 1024)) return 0;
    if (mod_bytes && !write_device(w, 17, psx_mod_memory_snapshot_bytes, psx_mod_memory_snapshot_write)) return 0;
    // Status, mask and the cycles since the last VBlank, 4 bytes each. The loader also takes an
    // 8-byte form without the third value.
    uint8_t irq[12];
    put32(irq, i_stat);
    put32(irq + 4, i_mask);
    put32(irq + 8, interrupts_get_cycles_since_vblank());
    if (!store_section(w, 4, irq, 12)) return 0;
    if (!write_timer_section(w)) return 0;
    // Flushed once more right before the counter is read, so the stored clock includes cycles
    // batched since the first flush.
    psx_cyc_batch_flush();
    const uint64_t clock = psx_cycle_count;
    if (!store_section(w, 6, &clock, 8)) return 0;
    if (!write_device(w, 7, gpu_snapshot_bytes, gpu_snapshot_write)) return 0;
    if (!write_vram_section(w)) return 0;
    if (!write_device(w, 9, spu_snapshot_bytes, spu_snapshot_write)) return 0;
    if (!write_section(w, 10, spu_get_ram_ptr(), spu_get_ram_bytes())) return 0;
    if (!write_device(w, 11, cdrom_snapshot_bytes, cdrom_snapshot_write)) return 0;
    if (!write_device(w, 12, dma_snapshot_bytes, dma_snapshot_write)) return 0;
    if (!write_device(w, 13, sio_snapshot_bytes, sio_snapshot_write)) return 0;
    if (!write_device(w, 15, mdec_snapshot_bytes, mdec_snapshot_write)) return 0;
    if (!write_section(w, 16, g_psx_icache_tv, 4096)) return 0;
    // The bitmap has 4 bytes per word. A full 64 words make 256 bytes, just enough for
    // write_section to compress it; a shorter map is stored as is.
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    uint32_t bitmap[64] = {};
    for (uint32_t i = 0; i < words && i < 64; ++i) bitmap[i] = dirty_ram_get_bitmap_word(i);
    if (!write_section(w, 14, bitmap, uint64_t(words < 64 ? words : 64) * 4)) return 0;
    // Stored as a plain 0 or 1 in 4 bytes, the only values the loader's content check lets
    // through.
    const uint32_t started = fntrace_is_game_started() ? 1 : 0;
    if (!store_section(w, 18, &started, 4)) return 0;
    if (!write_device(w, 21, spu_cd_snapshot_bytes, spu_cd_snapshot_write)) return 0;
    uint8_t timing[48];
    // Deadlines are saved as cycles remaining, not as absolute times. A result due at 1,000,040
    // with the clock at 1,000,000 is stored as 40, and one already due as 0, which also keeps the
    // unsigned subtraction from wrapping.
    const uint64_t now = psx_cycle_count;
    put32(timing, cpu->gte_ready > now ? uint32_t(cpu->gte_ready - now) : 0u);
    put32(timing + 4, cpu->muldiv_ready > now ? uint32_t(cpu->muldiv_ready - now) : 0u);
    // These 40 bytes from ld_shadow onward are the load-delay state. The content check reads the
    // absorb, last and pending register numbers out of them by their CPUState offsets.
    std::memcpy(timing + 8, reinterpret_cast<const uint8_t*>(cpu) + offsetof(CPUState, ld_shadow), 40);
    if (!store_section(w, 20, timing, 48)) return 0;
    // Uses the same flag that went into the section count, so the two cannot disagree.
    if (scaled) {
        uint32_t scale[3];
        psx_guest_cycle_scale_snapshot(scale);
        if (!store_section(w, 19, scale, 12)) return 0;
    }
    return 1;
}

// The result is a malloc block that the caller must free. It uses zlib for larger sections,
// trading time for size.
extern "C" int boot_state_save_buffer(CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** out, uint64_t* len) {
    return save_to_buffer(cpu, bios, entry, out, len, false);
}

// Skips zlib, so the snapshot is larger but quicker to make, and can draw on the VRAM mirror.
// Loading needs no hint, as each section names its encoding.
extern "C" int boot_state_save_buffer_raw(CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** out,
                                          uint64_t* len) {
    return save_to_buffer(cpu, bios, entry, out, len, true);
}

// Lets a caller recycle the block of an earlier snapshot. The buffer is given up in every case,
// even on failure; continue with *out. A null buffer means a fresh allocation, whatever capacity
// says.
extern "C" int boot_state_save_buffer_raw_into(CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t* buffer,
                                               uint64_t capacity, uint8_t** out, uint64_t* len) {
    return save_to_buffer(cpu, bios, entry, out, len, true, buffer, buffer ? capacity : 0);
}

// Compares the header alone with the running machine and touches nothing. Size and memory-layout
// problems end the check at once, while the other mismatches are collected into one
// comma-separated list. The reason buffer is optional, and the return value does not depend on it.
extern "C" int boot_state_check_buffer(const uint8_t* data, uint64_t len, uint32_t bios, uint32_t entry, char* reason,
                                       size_t reason_size) {
    if (reason && reason_size) reason[0] = '\0';
    bool ok = true;
    // Marks the check as failed even when there is nowhere to put the text.
    auto add = [&](const char* fmt, auto... args) {
        ok = false;
        if (!reason || !reason_size) return;
        char one[96];
        std::snprintf(one, sizeof one, fmt, args...);
        const size_t have = std::strlen(reason), need = std::strlen(one) + (have ? 1 : 0);
        // A message goes in whole or not at all. With 20 characters present, a 30-character
        // message needs 20 + 31 + 1 = 52 bytes, counting the comma and the terminator.
        if (have + need + 1 > reason_size) return;
        if (have) std::strcat(reason, ",");
        std::strcat(reason, one);
    };
    // Must come first, since the fields below are read at fixed offsets without further checks.
    if (!data || len < BOOT_STATE_HEADER_BYTES) {
        add("%s", "missing_or_truncated");
        return 0;
    }
    if (len > BOOT_STATE_MAX_BYTES) {
        add("%s", "too_large");
        return 0;
    }
    // The section count at offset 28 is not looked at here; the parser checks it.
    const uint32_t magic = get32(data), version = get32(data + 4), sum = get32(data + 8), pc = get32(data + 12);
    const uint32_t hash = get32(data + 16), abi = get32(data + 20), ver = get32(data + 24), cookie = get32(data + 32);
    if (magic != BOOT_STATE_MAGIC) add("magic=%08X(want %08X)", magic, BOOT_STATE_MAGIC);
    // Removing the live layout and RAM parts from the stored cookie leaves kCookieBase when both
    // agree. If only the RAM size differs, kCookie8Mb is left over as well, and that case gets its
    // own message.
    const uint32_t diff = psx_mod_memory_layout_cookie() ^ (psx_ram_8mb_active() ? kCookie8Mb : 0u) ^ cookie;
    if (diff == (kCookieBase ^ kCookie8Mb)) {
        // The snapshot's size is inferred, not stored: there are two sizes, so a mismatch on an 8
        // MiB machine means a 2 MiB snapshot, and the reverse.
        const unsigned live = psx_ram_8mb_active() ? 8u : 2u;
        add("main_ram=%uMiB(want %uMiB)", live == 8 ? 2u : 8u, live);
        return 0;
    }
    if (diff != kCookieBase) {
        add("%s", "enhancement_memory_layout_or_execution_profile");
        return 0;
    }
    // Versions 7 and 8 are still read although only the current one is written; the parser demands
    // the game-started section of version 9 alone.
    if (version < 7 || version > 9) add("version=%u(want %u..%u)", version, 7u, 9u);
    if (sum != bios) add("bios=%08X(want %08X)", sum, bios);
    if (pc != entry) add("entry=%08X(want %08X)", pc, entry);
    if (hash != BOOT_STATE_CODEGEN_HASH) add("codegen_hash=%08X(want %08X)", hash, BOOT_STATE_CODEGEN_HASH);
    if (abi != BOOT_STATE_ABI_TAG) add("abi_tag=%d(want %d)", int(abi), int(BOOT_STATE_ABI_TAG));
    if (ver != BOOT_STATE_CODEGEN_VERSION) add("codegen_ver=%u(want %u)", ver, BOOT_STATE_CODEGEN_VERSION);
    return ok ? 1 : 0;
}

// ---- Loading -------------------------------------------------------------

// Every length is checked against the live machine before anything is
// allocated for it, so a section can never ask for more than a real state of
// this machine holds.
bool boot_state_section_length_ok(uint32_t id, uint64_t n) {
    // Fixed layouts must match exactly. Where a device's state varies in length, only an upper
    // bound is tested here and its content check has to judge the rest.
    switch (id) {
        case 1: return n == kCpuBytes;
        case 2: return n == memory_get_ram_bytes();
        case 3: return n == 1024;
        case 4: return n == 12 || n == 8;
        case 5: return n == 48;
        case 6: return n == 8;
        case 7: return n == uint64_t(gpu_snapshot_bytes());
        case 8: return n == kVramBytes;
        // The range test comes first because the SPU check takes a signed 32-bit length, which a
        // larger value would not survive.
        case 9: return n < 0x80000000u && spu_snapshot_len_ok(int32_t(n));
        case 10: return n == spu_get_ram_bytes();
        case 11: return n <= cdrom_snapshot_bytes();
        case 12: return n == dma_snapshot_bytes();
        case 13: return n <= sio_snapshot_bytes();
        case 14: return n % 4 == 0 && n / 4 <= dirty_ram_get_bitmap_word_count();
        case 15: return n <= mdec_snapshot_max_bytes();
        case 16: return n == 4096;
        case 17: return n == psx_mod_memory_snapshot_bytes();
        case 18: return n == 4;
        case 19: return n == 12;
        case 20: return n == 48;
        // A 4-byte frame count followed by 4 bytes for each frame, up to a full ring.
        case 21: return n % 4 == 0 && n >= 4 && n <= 4 + 4ull * SPU_CD_RING_FRAMES;
        default: return false;
    }
}

// The largest cycle counter a state may carry: far beyond any session
// (4,300 years of console time) and low enough that no deadline the devices
// set ahead of it overflows.
constexpr uint64_t kMaxCycleCount = uint64_t(1) << 62;
// The longest a multiply, divide or GTE result may still be pending: the
// slowest instruction's latency at the largest cycle scale, with room.
constexpr uint32_t kMaxInterlockCycles = 1u << 16;

// Indexed by section id, with slot 0 unused because ids start at 1. A new section needs its name
// at its own index, and the bound below has to grow with the table.
const char* section_name(uint32_t id) {
    static const char* const names[22] = {
        "",           "CPU",          "RAM",           "scratchpad",     "interrupts",  "root counters",
        "cycle counter", "GPU",       "VRAM",          "SPU",            "SPU RAM",     "CD-ROM",
        "DMA",        "serial port",  "dirty RAM map", "MDEC",           "instruction cache", "mod memory",
        "game started", "cycle scale", "CPU timing",   "CD audio ring"};
    return id < 22 ? names[id] : "unknown";
}

// The cycles since the last VBlank a state of this video standard can
// hold. The VBlank is raised when the count reaches the frame, unless it is
// held back: inside an exception handler, and while a memory-card
// transaction is open, until ten frame periods pass without progress. A
// save at the interrupt check comes before the VBlank the same check raises,
// so the count stands past the frame by as long as it was held; a standard
// that changed from PAL to NTSC leaves a count of up to a PAL frame. Ten
// frame periods past the frame bound all of these; the VBlanks due then are
// raised one after another once the game runs again.
uint32_t vblank_phase_limit(bool pal) {
    // With a hold of ten frames this comes to eleven frame periods. The limit itself is excluded:
    // the highest count accepted is one less.
    return (pal ? PSX_PAL_FRAME_CYCLES : PSX_NTSC_FRAME_CYCLES) * (PSX_CARD_VBLANK_HOLD_FRAMES + 1);
}

// Content checks: every field the machine later uses as an index, a count,
// a deadline or a cycle value must be one the machine can hold. On a
// refusal why says which field and its value.
bool section_content_ok(uint32_t id, const uint8_t* p, uint64_t n, char* why, size_t why_size) {
    // Always returns false, so a test can be written as "condition or say", formatting the text
    // only on a refusal.
    auto say = [&](const char* fmt, auto... args) {
        std::snprintf(why, why_size, fmt, args...);
        return false;
    };
    switch (id) {
        case 1: {
            const uint32_t r0 = get32(p + offsetof(CPUState, r));
            return r0 == 0 || say("register 0 holds 0x%08X (it is always 0)", r0);
        }
        case 5: {
            uint16_t value[3], target[3];
            uint32_t mode[3], toggle[3], frac[3];
            boot_state_unpack_timers(p, value, mode, target, toggle, frac);
            return timers_snapshot_check(mode, toggle, frac, why, why_size) != 0;
        }
        case 6: {
            // Copied out because a stored section lies at whatever offset the file gives it, which
            // need not be aligned.
            uint64_t clock;
            std::memcpy(&clock, p, 8);
            return clock < kMaxCycleCount ||
                   say("cycle %llu (it holds less than 2^62)", static_cast<unsigned long long>(clock));
        }
        // The devices' own checks; when one refuses, its explaining twin
        // names the field.
        case 7: return gpu_snapshot_validate(p, int(n)) || (gpu_snapshot_check(p, int(n), why, why_size), false);
        // The comma expression runs the explaining check just for its text and then yields false,
        // whatever that check returns.
        case 11:
            return cdrom_snapshot_validate(p, uint32_t(n)) || (cdrom_snapshot_check(p, uint32_t(n), why, why_size), false);
        case 13: return sio_snapshot_validate(p, uint32_t(n)) || (sio_snapshot_check(p, uint32_t(n), why, why_size), false);
        case 15:
            return mdec_snapshot_validate(p, uint32_t(n)) || (mdec_snapshot_check(p, uint32_t(n), why, why_size), false);
        case 17: return psx_mod_memory_snapshot_validate(p, uint32_t(n)) != 0 || say("%s", "another mod plan's memory");
        case 16: {
            // Each entry is invalid (1) or the word address the cache last
            // filled it with: one of its own line (the index is the
            // address's word bits), 2 added when the word was not fetched.
            for (uint32_t i = 0; i < 1024; ++i) {
                const uint32_t e = get32(p + 4 * i);
                // Bits 2 to 11 of the address must equal the index. For entry 5, 0x80010014
                // passes, and so does 0x80010016 with its 2 added; 0x80010018 belongs to entry 6
                // and is refused. A set lowest bit is allowed only in the value 1 itself.
                if (e != 1 && (((e >> 2) & 0x3FF) != i || (e & 1)))
                    return say("entry %u holds 0x%08X (an address of line %u)", i, e, i);
            }
            return true;
        }
        case 18: return (p[0] <= 1 && p[1] == 0 && p[2] == 0 && p[3] == 0) || say("flag 0x%08X (it holds 0 or 1)", get32(p));
        case 20: {
            // The load-delay bytes index the 33-byte shadow array: the absorb
            // register is a real one (0..31), the others may also be "none".
            const uint8_t* ld = p + 8 - offsetof(CPUState, ld_shadow);
            const unsigned absorb = ld[offsetof(CPUState, ld_absorb)], last = ld[offsetof(CPUState, ld_last)],
                           pending = ld[offsetof(CPUState, ld_pending)];
            if (absorb >= PSX_LD_NONE) return say("load absorb register %u (it holds 0..%u)", absorb, PSX_LD_NONE - 1);
            if (last > PSX_LD_NONE) return say("last load register %u (it holds 0..%u)", last, PSX_LD_NONE);
            if (pending > PSX_LD_NONE) return say("pending load register %u (it holds 0..%u)", pending, PSX_LD_NONE);
            // The pending GTE and multiply/divide results: no later than the
            // slowest instruction leaves them.
            if (get32(p) > kMaxInterlockCycles)
                return say("GTE result due in %u cycles (at most %u)", get32(p), kMaxInterlockCycles);
            // The second word is held to the same limit as the GTE one, because both are added to
            // the clock on loading.
            if (get32(p + 4) > kMaxInterlockCycles)
                return say("multiply/divide result due in %u cycles (at most %u)", get32(p + 4), kMaxInterlockCycles);
            return true;
        }
        // The count must fit the bytes that follow it: a section of 404 bytes has room for (404 -
        // 4) / 4 = 100 frames. The length check has already made sure the count word is there.
        case 21: return get32(p) <= (n - 4) / 4 || say("%u frames counted in room for %u", get32(p), unsigned((n - 4) / 4));
        // Memory images such as RAM and VRAM end up here, since any byte pattern is a possible
        // content.
        default: return true;
    }
}

// Walks the sections, unpacks and checks each, and changes nothing in the machine. The data must
// already cover the header, because the count is read before any length test. Sections that were
// not compressed point into the input, so it must outlive the result. Call boot_state_parsed_free
// afterwards, also on a refusal, to release what was unpacked by then.
int boot_state_parse(const uint8_t* data, uint64_t len, BootStateParsed* out) {
    *out = BootStateParsed{};
    // Returns 0 so that each failing test can return it directly. Id 0 stands for a fault of the
    // whole snapshot and leaves out the section name.
    auto refuse = [out](uint32_t id, const char* why) {
        if (id)
            std::snprintf(out->refusal, sizeof out->refusal, "section %u (%s): %s", id, section_name(id), why);
        else
            std::snprintf(out->refusal, sizeof out->refusal, "%s", why);
        return 0;
    };
    const uint32_t count = get32(data + 28);
    if (count < 1 || count > 256) return refuse(0, "section count out of range (1..256)");
    out->version = get32(data + 4);
    uint64_t off = BOOT_STATE_HEADER_BYTES;
    char why[160];
    for (uint32_t i = 0; i < count; ++i) {
        // off never passes len, so this subtraction cannot wrap; the test below keeps it that way
        // before off moves on.
        if (len - off < 16) return refuse(0, "fewer sections than the header counts");
        const uint32_t id = get32(data + off);
        const uint32_t encoding = get32(data + off + 4);
        uint64_t stored;
        std::memcpy(&stored, data + off + 8, 8);
        off += 16;
        // Compared with what is left instead of adding stored to off, since a huge 64-bit length
        // could wrap the sum and look small.
        if (stored > BOOT_STATE_MAX_BYTES || stored > len - off) return refuse(id < 22 ? id : 0, "cut short");
        const uint8_t* payload = data + off;
        // Moves on before the payload is decoded, so skipping an unknown section needs no more
        // than continue.
        off += stored;
        if (encoding > kStoredCrc) {
            std::snprintf(why, sizeof why, "unknown encoding %u", encoding);
            return refuse(id < 22 ? id : 0, why);
        }
        // Sections of later versions are stepped over unread; each known one
        // comes once.
        if (id < 1 || id > 21) continue;
        // One bit per id, which the range test has limited to 1 through 21. Because duplicates are
        // refused, no more than 21 entries of the sections array are filled.
        if (out->present & (1u << id)) return refuse(id, "given twice");
        out->present |= 1u << id;
        BootStateParsedSection& sec = out->sections[out->count];
        sec.id = id;
        if (encoding == kZlib) {
            if (stored < 4) return refuse(id, "cut short");
            // The claimed length is tested before the allocation, so a damaged number cannot ask
            // for a huge block.
            const uint32_t raw_len = get32(payload);
            if (raw_len < 1 || !boot_state_section_length_ok(id, raw_len)) {
                std::snprintf(why, sizeof why, "length %u", raw_len);
                return refuse(id, why);
            }
            sec.owned = static_cast<uint8_t*>(std::malloc(raw_len));
            if (!sec.owned) return refuse(id, "out of memory");
            // Counted as soon as the block exists: if inflating fails below, the cleanup finds the
            // entry and frees it.
            ++out->count;
            // Goes in as the room available and comes back as the bytes produced. Fewer bytes than
            // announced count as damage even when zlib reports success.
            uLongf got = raw_len;
            const double t0 = boot_state_mono_ms();
            const int z = uncompress(sec.owned, &got, payload + 4, uLong(stored - 4));
            out->inflate_ms += boot_state_mono_ms() - t0;
            if (z != Z_OK || got != raw_len) return refuse(id, "damaged");
            sec.data = sec.owned;
            sec.length = raw_len;
        } else if (encoding == kStoredCrc) {
            // The checksum covers the bytes after it, so the first 4 are compared and then left
            // out of the section's data.
            if (stored < 4 || crc32_compute(payload + 4, size_t(stored - 4)) != get32(payload))
                return refuse(id, "damaged");
            sec.data = payload + 4;
            sec.length = stored - 4;
            ++out->count;
        } else {
            sec.data = payload;
            sec.length = stored;
            ++out->count;
        }
        // For a compressed section this repeats the earlier test; for the two stored encodings it
        // is the first one.
        if (!boot_state_section_length_ok(id, sec.length)) {
            std::snprintf(why, sizeof why, "length %llu", static_cast<unsigned long long>(sec.length));
            return refuse(id, why);
        }
        why[0] = '\0';
        // Has to follow the length test, because the content checks read at fixed offsets without
        // looking at the size of the smaller sections.
        if (!section_content_ok(id, sec.data, sec.length, why, sizeof why))
            return refuse(id, why[0] ? why : "holds a value the machine cannot hold");
    }
    // The counted sections end the snapshot: anything behind them means the
    // count (which no checksum covers) was damaged.
    if (off != len) return refuse(0, "bytes after the last counted section");
    // Sections 1 to 15 are mandatory. The instruction cache, cycle scale, CPU timing and CD audio
    // ring may be absent, and then nothing is applied for them.
    for (uint32_t id = 1; id <= 15; ++id)
        if (!(out->present & (1u << id))) return refuse(id, "missing");
    if (psx_mod_memory_snapshot_bytes() && !(out->present & (1u << 17))) return refuse(17, "missing");
    if (out->version == 9 && !(out->present & (1u << 18))) return refuse(18, "missing");
    // The VBlank phase follows the state's own video standard (its GPU
    // section), not the one the running game has.
    const BootStateParsedSection* irq = nullptr;
    // Neither pointer stays null, because sections 4 and 7 have just been found present. The test
    // waits until here since the two may come in either order.
    const BootStateParsedSection* gpu = nullptr;
    for (uint32_t i = 0; i < out->count; ++i) {
        if (out->sections[i].id == 4) irq = &out->sections[i];
        if (out->sections[i].id == 7) gpu = &out->sections[i];
    }
    // The 8-byte form carries no phase to check; it is applied as 0.
    if (irq->length == 12) {
        const bool pal = gpu_snapshot_video_pal(gpu->data, int(gpu->length)) == 1;
        const uint32_t phase = get32(irq->data + 8), limit = vblank_phase_limit(pal);
        if (phase >= limit) {
            std::snprintf(why, sizeof why, "cycles since VBlank %u (%s state holds 0..%u)", phase,
                          pal ? "a PAL" : "an NTSC", limit - 1);
            return refuse(4, why);
        }
    }
    return 1;
}

// Repeats the parse only to obtain its message. An empty string means that the parser accepts the
// snapshot or that memory ran out. The data must cover the header, as for the parser itself.
void boot_state_refusal(const uint8_t* data, uint64_t len, char* out, size_t out_size) {
    if (!out || !out_size) return;
    out[0] = '\0';
    BootStateParsed* parsed = static_cast<BootStateParsed*>(std::calloc(1, sizeof(BootStateParsed)));
    if (!parsed) return;
    if (!boot_state_parse(data, len, parsed)) std::snprintf(out, out_size, "%s", parsed->refusal);
    boot_state_parsed_free(parsed);
    std::free(parsed);
}

// Entries that point into the input have a null owned pointer, which free ignores. Resetting the
// count makes a second call free nothing; the struct itself stays with the caller.
void boot_state_parsed_free(BootStateParsed* p) {
    for (uint32_t i = 0; i < p->count; ++i) std::free(p->sections[i].owned);
    p->count = 0;
}

namespace {

// Why the last load stopped at a section its device refused.
char s_apply_refusal[256] = "";

// Writes one checked section into the live machine. False means a device refused the values, and
// some of them leave why empty, so the caller supplies a general text. The three timers receive
// the cost of RAM, VRAM and SPU RAM.
bool apply_section(const BootStateParsedSection& s, CPUState* cpu, double* ram_ms, double* vram_ms, double* spu_ms,
                   char* why, size_t why_size) {
    const uint8_t* p = s.data;
    const uint32_t n = uint32_t(s.length);
    const double t0 = boot_state_mono_ms();
    switch (s.id) {
        case 1:
            // Replaces just the saved prefix; CPUState fields behind it keep their values unless
            // the CPU timing section sets them.
            std::memcpy(cpu, p, kCpuBytes);
            gte_canonicalize_cpu_state(cpu);
            return true;
        case 2:
            std::memcpy(memory_get_ram_ptr(), p, n);
            psx_kernel_bless_note_range(0, n);
            *ram_ms += boot_state_mono_ms() - t0;
            return true;
        case 3: std::memcpy(memory_get_scratchpad_ptr(), p, 1024); return true;
        case 4:
            i_stat = get32(p);
            i_mask = get32(p + 4);
            // The shorter form has no VBlank phase, so the count starts again from 0.
            interrupts_set_cycles_since_vblank(n == 12 ? get32(p + 8) : 0);
            // Comes after both registers are in place, because the pending line depends on status
            // and mask together.
            psx_irq_refresh_cause_ip2();
            return true;
        case 5: {
            uint16_t value[3], target[3];
            uint32_t mode[3], toggle[3], frac[3];
            boot_state_unpack_timers(p, value, mode, target, toggle, frac);
            timers_set_snapshot(value, mode, target, toggle, frac);
            return true;
        }
        case 6:
            std::memcpy(&psx_cycle_count, p, 8);
            // The fraction of a cycle is not in the snapshot, so counting resumes on a whole
            // cycle.
            g_psx_gcs_frac = 0;
            return true;
        case 7: return gpu_snapshot_read(p, int(n)) != 0;
        case 8:
            gr_vram_transfer_in(0, 0, 1024, 512, reinterpret_cast<const uint16_t*>(p));
            // After the upload the mirror equals VRAM, so the marks are cleared and the next raw
            // save can be incremental. Clearing has to come last, or rows marked by the upload
            // itself would be copied again. Without tracking the mirror is declared stale instead,
            // which forces a full copy the next time it is used.
            if (gpu_vram_dirty_tracking()) {
                std::memcpy(g_vram_mirror.bytes, p, kVramBytes);
                g_vram_mirror.valid = true;
                gpu_vram_dirty_clear();
            } else {
                g_vram_mirror.valid = false;
            }
            *vram_ms += boot_state_mono_ms() - t0;
            return true;
        case 9:
            // The SPU keeps its own explanation, which is fetched only after a refusal.
            if (spu_snapshot_read(p, n)) return true;
            std::snprintf(why, why_size, "%s", spu_snapshot_refusal());
            return false;
        case 10:
            std::memcpy(spu_get_ram_ptr(), p, n);
            *spu_ms += boot_state_mono_ms() - t0;
            return true;
        case 11: return cdrom_snapshot_read(p, n) != 0;
        case 12: return dma_snapshot_read_why(p, n, why, why_size) != 0;
        case 13: return sio_snapshot_read(p, n) != 0;
        case 14: {
            uint32_t words[64] = {};
            std::memcpy(words, p, n);
            dirty_ram_set_bitmap_words(words, n / 4);
            return true;
        }
        case 15: return mdec_snapshot_read(p, n) != 0;
        case 16: std::memcpy(g_psx_icache_tv, p, 4096); return true;
        case 17: return psx_mod_memory_snapshot_read(p, n) != 0;
        case 18: fntrace_restore_game_started(p[0]); return true;
        case 19: {
            uint32_t scale[3];
            std::memcpy(scale, p, 12);
            psx_guest_cycle_scale_restore(scale);
            return true;
        }
        case 20:
            std::memcpy(reinterpret_cast<uint8_t*>(cpu) + offsetof(CPUState, ld_shadow), p + 8, 40);
            // Turns the remaining cycles back into absolute times: 40 left with a restored clock
            // of 5,000,000 gives 5,000,040. This is right only once the cycle counter section has
            // been applied.
            cpu->gte_ready = psx_cycle_count + get32(p);
            cpu->muldiv_ready = psx_cycle_count + get32(p + 4);
            psx_cycles_note_restored_cpu_timing();
            return true;
        case 21:
            if (spu_cd_snapshot_read(p, n)) return true;
            std::snprintf(why, why_size, "%u frames counted in %u bytes (4 each after the count)", n >= 4 ? get32(p) : 0u, n);
            return false;
        default: return true;
    }
}

// Checks the header, parses everything, and only then touches the machine, so damage found in
// those two stages leaves it unchanged. With atomic set, a raw snapshot taken just before applying
// also covers a refusal by a device. Without it, such a refusal leaves the sections applied so far
// in place.
int load_buffer(const uint8_t* data, uint64_t len, uint32_t bios, uint32_t entry, CPUState* cpu, bool atomic) {
    const double t0 = boot_state_mono_ms();
    if (!cpu) return 0;
    char reason[256];
    if (!boot_state_check_buffer(data, len, bios, entry, reason, sizeof reason)) {
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s\n", reason[0] ? reason : "unknown");
        return 0;
    }
    BootStateParsed* parsed = static_cast<BootStateParsed*>(std::calloc(1, sizeof(BootStateParsed)));
    if (!parsed) return 0;
    if (!boot_state_parse(data, len, parsed)) {
        boot_state_parsed_free(parsed);
        std::free(parsed);
        return 0;
    }
    // A device may still refuse while applying: keep the machine as it was.
    uint8_t* backup = nullptr;
    uint64_t backup_len = 0;
    // Taken after the parse, so a bad snapshot costs no backup. If the backup cannot be made, the
    // load is given up while the machine is still untouched.
    if (atomic && !boot_state_save_buffer_raw(cpu, bios, entry, &backup, &backup_len)) {
        boot_state_parsed_free(parsed);
        std::free(parsed);
        return 0;
    }
    double ram_ms = 0, vram_ms = 0, spu_ms = 0;
    const double apply0 = boot_state_mono_ms();
    bool ok = true;
    char why[192] = "";
    uint32_t refused = 0;
    // Runs in file order and stops at the first refusal, keeping the id for the message because
    // the parsed sections are freed before it is written.
    for (uint32_t i = 0; i < parsed->count && ok; ++i) {
        ok = apply_section(parsed->sections[i], cpu, &ram_ms, &vram_ms, &spu_ms, why, sizeof why);
        if (!ok) refused = parsed->sections[i].id;
    }
    // Saved now because the report at the end comes after the parsed data is gone.
    const double inflate_ms = parsed->inflate_ms;
    boot_state_parsed_free(parsed);
    std::free(parsed);
    if (!ok) {
        // Which section, and what in it, in the words the loader's checks use.
        std::snprintf(s_apply_refusal, sizeof s_apply_refusal, "section %u (%s): %s", refused, section_name(refused),
                      why[0] ? why : "its device refused the values");
        if (backup) {
            std::fprintf(stderr, "boot_state: %s; the previous state is restored\n", s_apply_refusal);
            // The restore runs without atomic, so it takes no backup of its own and the recursion
            // ends after one level.
            load_buffer(backup, backup_len, bios, entry, cpu, false);
            std::free(backup);
        }
        return 0;
    }
    std::free(backup);
    // Waits until all sections are in, since the RAM that the overlay watch refers to has been
    // replaced.
    overlay_watch_invalidate_after_ram_restore();
    const double total = boot_state_mono_ms() - t0;
    // What remains of the apply time after the three measured parts: 30 ms in all with 5, 8 and 1
    // ms measured gives 16 ms.
    const double other = boot_state_mono_ms() - apply0 - ram_ms - vram_ms - spu_ms;
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                 "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 inflate_ms, ram_ms, vram_ms, spu_ms, other, total, size_t(len));
    return 1;
}

}  // namespace

// Faster, as it makes no backup, but a refusal by a device leaves a mix of old and new state. Use
// the atomic form when the game has to carry on after a failed load.
extern "C" int boot_state_load_buffer(const uint8_t* data, uint64_t len, uint32_t bios, uint32_t entry,
                                      CPUState* cpu) {
    return load_buffer(data, len, bios, entry, cpu, false);
}

extern "C" int boot_state_load_buffer_atomic(const uint8_t* data, uint64_t len, uint32_t bios, uint32_t entry,
                                             CPUState* cpu) {
    // Cleared at the start, so the text read afterwards belongs to this load and not to an earlier
    // one.
    s_apply_refusal[0] = '\0';
    return load_buffer(data, len, bios, entry, cpu, true);
}

// Points to static storage that the next load may overwrite; do not free it. It is empty when an
// atomic load succeeded or was turned down before any section was applied. The parser's reasons
// come from boot_state_refusal.
const char* boot_state_apply_refusal(void) { return s_apply_refusal; }

// Finds the saved program counter without loading anything. It parses the whole snapshot,
// inflating included, so it costs far more than a header read, but a result of 1 also means every
// section passed its checks. On failure *pc is 0; a null pc is allowed and asks only for the
// verdict.
extern "C" int boot_state_peek_pc(const uint8_t* data, uint64_t len, uint32_t* pc) {
    if (pc) *pc = 0;
    if (!data || len < BOOT_STATE_HEADER_BYTES || len > BOOT_STATE_MAX_BYTES) return 0;
    BootStateParsed* parsed = static_cast<BootStateParsed*>(std::calloc(1, sizeof(BootStateParsed)));
    if (!parsed) return 0;
    int ok = boot_state_parse(data, len, parsed);
    if (ok) {
        for (uint32_t i = 0; i < parsed->count; ++i)
            if (parsed->sections[i].id == 1 && pc) *pc = get32(parsed->sections[i].data + offsetof(CPUState, pc));
    }
    boot_state_parsed_free(parsed);
    std::free(parsed);
    return ok;
}


// Tells whether execution can resume at this address. It must be non-zero, a multiple of 4
// (0x80010002 fails), none of the three fixed addresses and known to the dispatcher. The cheap
// comparisons run first, so the lookup sees only aligned addresses.
extern "C" int psx_state_resume_pc_usable(uint32_t pc) {
    return pc != 0 && (pc & 3) == 0 && pc != 0x80000000u && pc != 0x80000080u && pc != 0xBFC00180u &&
           psx_is_dispatchable(pc);
}
