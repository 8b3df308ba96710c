// Host services of the plugin interface. Each one that changes the machine
// first asks whether a host-output plugin of an own-view netplay plan is
// running (psx_mod_host_output_scope) and then does nothing.
#include <cmath>
#include <cstring>
#include <memory>

#include "dma/dma.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_ws.h"
#include "psx_bus.h"
#include "psx_cdrom.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"
#include "psx_gpu.h"
#include "psx_mod_arena.h"
#include "psx_mod_memory.h"
#include "psx_mod_services.h"
#include "psx_spu.h"
#include "psx_ws.h"
#include "psx_ws_cull.h"

namespace {

// Gives plugins C entry points that copy data into guest RAM, call guest functions, drive the SPU
// and GPU, and tag packets for widescreen. Calls that feed RAM, the SPU or VRAM test refused()
// before they touch anything, then hand over to the emulator's own functions. Texture packets run
// the other way: allocating an arena records it in arenas and installs two hooks, through which
// the GPU decoder later asks for a packet's bank and precise vertex data. Both hooks answer 0 for
// packets outside the recorded arenas.
constexpr uint32_t kPhys = 0x1FFFFFFFu;

bool refused() { return psx_mod_host_output_scope() != 0; }

// A guest source of `bytes` bytes: word-aligned, below KSEG2, inside RAM.
bool guest_ram_range(uint32_t address, uint64_t bytes) {
    if ((address & 3u) || address > 0xBFFFFFFFu) return false;
    // Dropping the top three bits makes the KUSEG, KSEG0 and KSEG1 views of one byte equal:
    // 0x80012340 and 0xA0012340 both become 0x00012340.
    const uint32_t phys = address & kPhys;
    // Compares with the room left instead of adding, so a huge length cannot wrap. With 2 MiB of
    // RAM, 0x801FFFFC leaves 4 bytes: a length of 4 passes and 8 fails.
    return phys < g_psx_ram_size && bytes <= uint64_t(g_psx_ram_size - phys);
}

// Carries the destination and source through the void* context of copy_resident. It sits on the
// stack of psx_mod_resident_cd_read, so it is valid only until that call returns.
struct ResidentCopy {
    uint32_t address;
    const uint8_t* sectors;
};

int copy_resident(int32_t lba, int32_t count, void* context) {
    const auto* c = static_cast<const ResidentCopy*>(context);
    // Asked again here because the callback runs from inside the CD-ROM code, after the caller's
    // own check.
    if (refused()) return 1;
    return dma_host_cdrom_write(c->address, c->sectors, uint32_t(count) * 2048u, lba);
}

// Runs a guest function in the middle of host code and puts the general registers, pc, hi and lo
// back afterwards. What the function wrote to guest memory stays. The stack pointer is left as it
// is, so the callee builds its frame below the interrupted code's.
uint32_t call_guest(CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0, uint32_t a1, uint32_t a2,
                    uint32_t a3) {
    uint32_t r[32];
    std::memcpy(r, cpu->r, sizeof r);
    const uint32_t pc = cpu->pc, hi = cpu->hi, lo = cpu->lo;
    // Registers 4 to 7 are the MIPS argument registers a0 to a3, and 31 is the return address.
    cpu->r[4] = a0;
    cpu->r[5] = a1;
    cpu->r[6] = a2;
    cpu->r[7] = a3;
    cpu->r[31] = return_address;
    psx_snapshot_host_call_begin();
    psx_dispatch_call(cpu, address, return_address);
    // The result must be read before the restore below, which overwrites register 2 with its old
    // value.
    const uint32_t v0 = cpu->r[2];
    std::memcpy(cpu->r, r, sizeof r);
    cpu->pc = pc;
    cpu->hi = hi;
    cpu->lo = lo;
    psx_snapshot_host_call_end();
    return v0;
}

struct PacketRange {
    uint32_t start;
    uint32_t length;
};
// Filled from the front by psx_mod_alloc_texture_packet_memory; entries are not removed, so the
// first arena_count slots are the valid ones.
PacketRange arenas[16];
uint32_t arena_count = 0;

// True when a whole record of needed bytes lies inside one arena; a record spanning two arenas
// does not count.
bool in_packet_range(uint32_t phys, uint32_t needed) {
    for (uint32_t i = 0; i < arena_count; ++i) {
        const PacketRange& r = arenas[i];
        if (needed == 76 && r.length <= 79) continue;
        // The length test comes first so that the subtraction cannot go below zero. An arena of
        // 100 bytes accepts a 36-byte packet up to offset 64.
        if (r.length >= needed && phys >= r.start && phys - r.start <= r.length - needed) return true;
    }
    return false;
}

bool read_float(uint32_t address, float& out) {
    const uint32_t bits = psx_mod_read_word(address);
    if ((bits & 0x7F800000u) == 0x7F800000u) return false;  // infinity or NaN
    std::memcpy(&out, &bits, 4);
    return true;
}

}  // namespace

extern "C" {

int psx_mod_resident_cd_read(uint32_t guest_address, const uint8_t* sectors, uint32_t lba, uint32_t count) {
    // The count limit keeps the byte length computed in copy_resident within 32 bits: 0x1FFFFF
    // sectors of 2048 bytes give 0xFFFFF800.
    if ((guest_address & 3u) || count == 0 || count > 0x1FFFFFu || !sectors || refused()) return 0;
    ResidentCopy copy{guest_address, sectors};
    // The third argument points at the last sector of the run, so sectors must hold count full
    // blocks of 2048 bytes.
    return cdrom_resident_complete_read(int32_t(lba), int32_t(count), sectors + uint64_t(count - 1) * 2048,
                                        copy_resident, &copy);
}

int psx_mod_resident_cd_sector(uint32_t lba, const void* sector) {
    if (refused()) return 0;
    return cdrom_resident_feed_sector(int32_t(lba), static_cast<const uint8_t*>(sector));
}

int psx_mod_dma_write_ram(uint32_t guest_address, const uint8_t* data, uint32_t length, uint32_t lba) {
    if (refused()) return 0;
    return dma_host_cdrom_write(guest_address, data, length, int(lba));
}

// Copies host bytes into guest RAM at any alignment and returns 1 on success. The whole range is
// checked first, so a refused call writes nothing. Null data is accepted only with length 0.
int psx_mod_host_write_ram(uint32_t guest_address, const uint8_t* data, uint32_t length) {
    if (refused() || (!data && length) || guest_address >= 0xC0000000u) return 0;
    const uint32_t phys = guest_address & kPhys;
    if (phys >= g_psx_ram_size || length > g_psx_ram_size - phys) return 0;
    uint32_t a = guest_address, i = 0;
    // Single bytes up to the next word boundary, whole words after that, then the leftover bytes.
    // Six bytes at 0x80010003 become one byte, one word at 0x80010004 and one byte at 0x80010008.
    for (; i < length && (a & 3u); ++i, ++a) psx_host_write_byte(a, data[i]);
    // The word is built byte by byte in little-endian order, so data needs no alignment and the
    // host's byte order does not matter.
    for (; length - i >= 4; i += 4, a += 4)
        psx_host_write_word(a, uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                                   uint32_t(data[i + 3]) << 24);
    for (; i < length; ++i, ++a) psx_host_write_byte(a, data[i]);
    return 1;
}

uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3) {
    if (!cpu || refused()) return 0;
    return call_guest(cpu, address, return_address, a0, a1, a2, a3);
}

// Calls a guest function inside a cycle window bounded by cycle_limit, so that its time need not
// be charged to the guest. Both outputs are optional and are cleared before the first early
// return.
uint32_t psx_mod_call_guest_uncharged_counted(CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit,
                                              int* charged, uint64_t* counted) {
    if (charged) *charged = 0;
    if (counted) *counted = 0;
    if (!cpu || refused()) return 0;
    // Timing state that call_guest does not save. It has to be captured before the window opens,
    // because the guest function can change it.
    const uint64_t muldiv = cpu->muldiv_ready, gte = cpu->gte_ready;
    uint8_t load_delay[33 + 3];
    std::memcpy(load_delay, cpu->ld_shadow, sizeof load_delay);
    const uint32_t pending_len = cpu->ld_pending_len;
    CycleFreezeSave window;
    if (!psx_cycle_uncharged_begin(&window, cycle_limit)) return call_guest(cpu, address, return_address, a0, a1, a2, a3);
    const uint32_t v0 = call_guest(cpu, address, return_address, a0, a1, a2, a3);
    // Read while the window is still open; psx_cycle_uncharged_end closes it.
    if (counted) *counted = psx_cycle_uncharged_counted();
    // Nonzero means the call stays free, so the multiply, GTE and load-delay state goes back to
    // its value before the call. Otherwise the cycles stand, the changed state is kept to match
    // them, and charged is set to 1.
    if (psx_cycle_uncharged_end(&window)) {
        cpu->muldiv_ready = muldiv;
        cpu->gte_ready = gte;
        std::memcpy(cpu->ld_shadow, load_delay, sizeof load_delay);
        cpu->ld_pending_len = pending_len;
    } else if (charged) {
        *charged = 1;
    }
    return v0;
}

uint32_t psx_mod_call_guest_uncharged(CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit, int* charged) {
    return psx_mod_call_guest_uncharged_counted(cpu, address, return_address, a0, a1, a2, a3, cycle_limit, charged,
                                                nullptr);
}

int psx_mod_spu_sample_bank(uint32_t bank, const void* adpcm, uint32_t length) {
    return refused() ? 0 : spu_register_sample_bank(bank, adpcm, length);
}

int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank) {
    return refused() ? 0 : spu_bind_next_voice_bank(voice, bank);
}

int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t regs[8], uint32_t mode) {
    return refused() ? 0 : spu_private_voice_play(voice, bank, regs, mode);
}

void psx_mod_spu_private_voice_stop(uint32_t voice_mask) {
    if (!refused()) spu_private_voice_stop(voice_mask);
}

int psx_mod_spu_private_voice_volume(uint32_t voice, int left, int right) {
    return refused() ? 0 : spu_private_voice_volume(voice, int16_t(left), int16_t(right));
}

// Not gated by refused(), so it also answers inside the host-output scope.
uint32_t psx_mod_spu_private_voice_active(void) { return spu_private_voice_active(); }

// Performs by hand the steps of a guest DMA upload to sound RAM: set the address, select the
// transfer mode, push the words. The target must be a multiple of 8 below 512 KiB and the length a
// multiple of 4.
int psx_mod_spu_upload(uint32_t spu_address, uint32_t guest_source, uint32_t length, int stop_after) {
    if (refused() || (spu_address & 7u) || spu_address >= 0x80000u || (length & 3u) || length > 0x80000u ||
        !guest_ram_range(guest_source, length))
        return 0;
    // The transfer address register counts in units of 8 bytes, so 0x1010 is written as 0x202.
    spu_write(0x1F801DA6u, spu_address / 8);
    // Bits 4 and 5 of the control register select the transfer mode. They are cleared first so
    // that 0x20, DMA write, is the only mode set, and control can later serve as the stopped
    // value.
    const uint32_t control = spu_ctrl_read() & ~0x30u;
    spu_write(0x1F801DAAu, control | 0x20u);
    for (uint32_t i = 0; i < length; i += 4) spu_dma_write(psx_mod_read_word(guest_source + i));
    if (stop_after) spu_write(0x1F801DAAu, control);
    return 1;
}

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t guest_source) {
    if (refused() || x >= 1024 || width < 1 || width > 1024 || y >= 512 || height < 1 || height > 512) return 0;
    // Pixels are 16 bits and travel two to a word, with an odd count rounded up: 3 by 3 pixels
    // need 5 words. The limits above keep the product at or below 524288.
    const uint32_t words = (width * height + 1) / 2;
    if (!guest_ram_range(guest_source, uint64_t(words) * 4)) return 0;
    gpu_set_gp0_source(guest_source);
    // DMA direction off, texture cache cleared, then the CPU-to-VRAM copy command with its
    // position and size words. The GPU takes the words after these as pixels, so exactly the
    // computed number must follow.
    gpu_write_gp1(0x04000000u);
    gpu_write_gp0(0x01000000u);
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(x | y << 16);
    gpu_write_gp0(width | height << 16);
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t address = guest_source + i * 4;
        // Updated for each word, so the GPU side is told the guest address that word came from.
        gpu_set_gp0_source(address);
        gpu_write_gp0(psx_mod_read_word(address));
    }
    // Larger images end with the direction set to CPU-to-GP0, smaller ones with it off: 5 by 6
    // pixels leave it off, 31 by 1 switch it on.
    if (width * height > 30) gpu_write_gp1(0x04000002u);
    return 1;
}

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t size, uint32_t alignment) {
    // The free slot is checked before allocating, so memory that was handed out can always be
    // recorded.
    if (refused() || size < 40 || arena_count >= 16) return 0;
    const uint32_t address = psx_mod_gpu_dma_memory_alloc(size, alignment);
    if (address) {
        arenas[arena_count++] = PacketRange{address & kPhys, size};
        // From the first packet arena on, the GPU decoder asks which
        // triangles sample a texture bank; until then it pays nothing.
        g_psx_mod_texture_packet_bank = mod_texture_packet_bank;
        g_psx_mod_texture_packet_precision = mod_texture_packet_precision;
    }
    return address;
}

// Returns the texture bank a plugin hid in a shaded textured triangle, or 0 for none. Commands
// 0x34 to 0x37 take 9 words, which is the 36 bytes asked of the arena.
int mod_texture_packet_bank(uint32_t packet_address, const uint32_t* words, int word_count) {
    if (word_count != 9 || !words) return 0;
    const uint32_t command = words[0] >> 24;
    if (command < 0x34 || command > 0x37 || !in_packet_range(packet_address & kPhys, 36)) return 0;
    // Words 3 and 6 hold the second and third vertex colours, whose top byte carries no colour.
    // With 0x02 in word 3 and 0x01 in word 6 the bank is 0x0102, or 258.
    return int((words[6] >> 24) << 8 | (words[3] >> 24));
}

// Reads the extra data placed behind a 36-byte packet: a marker word at 36, three perspective
// floats at 40 and six position floats at 52, ending at 76. The outputs may be partly filled when
// it returns 0, so use them only after a 1.
int mod_texture_packet_precision(uint32_t packet_address, float perspective[3], float positions[6]) {
    if (!perspective || !positions || !in_packet_range(packet_address & kPhys, 76)) return 0;
    if (psx_mod_read_word(packet_address + 36) != 0x48545031u) return 0;
    for (int i = 0; i < 3; ++i) {
        float v;
        // Zero and negative values are refused, while exactly 1 is allowed.
        if (!read_float(packet_address + 40 + 4 * uint32_t(i), v) || !(v > 0.0f && v <= 1.0f)) return 0;
        perspective[i] = v;
    }
    for (int i = 0; i < 6; ++i) {
        float v;
        if (!read_float(packet_address + 52 + 4 * uint32_t(i), v) || std::fabs(v) > 2048.0f) return 0;
        positions[i] = v;
    }
    return 1;
}

int psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }
int psx_mod_widescreen_view_x_margin(void) { return gpu_ws_configured_x_reveal(); }
// Like the tag and anchor calls below that return an int, it reports 1 once the request has been
// passed on, whatever the GPU side does with it.
int psx_mod_set_widescreen_view_anchor(int enable, int anchor) {
    gpu_ws_set_manual_view_anchor(enable, anchor);
    return 1;
}
int psx_mod_tag_hud_primitive(uint32_t packet, int arg) {
    gpu_ws_tag_hud_primitive(packet, arg);
    return 1;
}
// Anchoring goes through gpu_ws_tag_hud_prim, a different function from the
// gpu_ws_tag_hud_primitive behind psx_mod_tag_hud_primitive.
int psx_mod_anchor_hud_primitive(uint32_t packet, int arg) {
    gpu_ws_tag_hud_prim(packet, arg);
    return 1;
}
int psx_mod_anchor_hud_primitive_projected(uint32_t packet, int arg) {
    gpu_ws_tag_hud_prim_projected(packet, arg);
    return 1;
}
int psx_mod_set_gte_sxy_tracking(int on) { return gpu_ws_set_gte_sxy_tracking(on); }
int psx_mod_gte_sxy_recent(uint32_t x, uint32_t y) { return gpu_ws_gte_sxy_recent(int(x), int(y)); }
void psx_mod_tag_screen_mask_quad(uint32_t packet) { gpu_ws_tag_screen_mask_quad(packet); }
void psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float radius) {
    gpu_ws_tag_radial_screen_mask_quad(packet, radius);
}
int psx_mod_tag_world_primitive(uint32_t packet, int flag) {
    gpu_ws_tag_world_primitive(packet, flag);
    return 1;
}
void psx_mod_tag_feedback_rect(uint32_t packet) { gpu_ws_tag_feedback_rect(packet); }
void psx_mod_set_adaptive_backdrop_preload(int on) { gpu_ws_set_adaptive_backdrop_preload(on); }

uint32_t psx_mod_display_width(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return uint32_t(info.width);
}

uint32_t psx_mod_display_height(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return uint32_t(info.height);
}

}  // extern "C"
