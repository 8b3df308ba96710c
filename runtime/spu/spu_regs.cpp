// SPU register file, key-on/off, sound RAM transfers, the interrupt
// address, sample banks and the host's private voices.
#include <cstdlib>
#include <cstddef>
#include <cstring>

#include "spu/audio_trace.h"
#include "spu/spu_internal.h"
#include "spu/spu_shadow.h"

// Static storage starts out zeroed, so the first spu_init finds null bank pointers, which
// std::free accepts.
SpuState g_spu;

namespace {

constexpr uint32_t kSpuBase = 0x1F801C00;
// The range beyond offset 0x200 holds current volumes, 4 bytes for each of 24 voices, which is
// 0x60 bytes.
constexpr uint32_t kSpuEnd = 0x1F801E60;

void key_on(uint32_t bits, uint32_t first) {
    // The high register starts at voice 16, so only its low 8 bits name a voice; the second
    // condition ignores the rest.
    for (uint32_t b = 0; b < 16 && first + b < 24; ++b)
        if (bits & (1u << b)) spu_key_on_voice(first + b);
}

void key_off(uint32_t bits, uint32_t first) {
    for (uint32_t b = 0; b < 16 && first + b < 24; ++b) {
        SpuVoice& vc = g_spu.voices[first + b];
        if (!(bits & (1u << b)) || !vc.active) continue;
        spu_record_event(SPU_EV_KEY_OFF, first + b, vc.cur_addr);
        // The voice enters its release phase but stays active, so the mixer keeps ticking it while
        // the sound fades.
        vc.adsr_phase = 3;
        vc.adsr_ctr = 0;
    }
}

uint16_t current_volume(uint32_t voice, uint32_t side) {
    uint16_t reg = spu_voice_regs(voice)[side];
    return (uint16_t)spu_side_volume(reg, g_spu.sweep_voice[voice][side]);
}

}  // namespace

void spu_irq_test_slow(uint32_t address, uint32_t length) {
    // The flag is latched: once set, no further interrupt is raised until SPUCNT is written with
    // bit 0x40 clear. A zero length must stop here, as address + length - 1 would wrap at address
    // 0.
    if (!(g_spu.regs[SPU_REG_SPUCNT] & 0x40) || g_spu.irq_flag || length == 0) return;
    uint16_t target = g_spu.regs[SPU_REG_IRQ_ADDR];
    // Compares whole 8-byte units touched by the access: address 0x100C with length 8 covers units
    // 0x201 and 0x202.
    for (uint32_t unit = address / 8; unit <= (address + length - 1) / 8; ++unit) {
        if ((uint16_t)unit != target) continue;
        g_spu.irq_flag = 1;
        psx_irq_raise(PSX_IRQ_SPU, (int)(unit * 8));
        spu_record_event(SPU_EV_IRQ, 0xFF, unit * 8);
        return;
    }
}

uint32_t spu_read(uint32_t address) {
    // Envelopes, sweeps, end flags and the capture position move with time, so they are brought up
    // to the present before being read.
    spu_catch_up();
    // Drops the segment bits, so 0xBF801DAA and 0x1F801DAA reach the same register.
    uint32_t a = address & 0x1FFFFFFF;
    if (a < kSpuBase || a >= kSpuEnd) return 0;
    uint32_t off = a - kSpuBase;
    if (off >= 0x200) {
        // Offset 0x206 gives voice 6 / 4 = 1 and side (6 / 2) & 1 = 1, the right.
        uint32_t v = (off - 0x200) / 4;
        return current_volume(v, ((off - 0x200) / 2) & 1);
    }
    uint32_t idx = off / 2;
    if (idx < 24 * 8) {
        uint32_t v = idx / 8;
        switch (idx & 7) {
            case 0:
            case 1: {
                uint16_t reg = g_spu.regs[idx];
                // Bit 15 marks sweep mode, where the moving level is returned; a fixed volume
                // reads back as written.
                return (reg & 0x8000) ? (uint16_t)g_spu.sweep_voice[v][idx & 1].level : reg;
            }
            // Gives the live envelope level, not the value last written to this register.
            case 6: return g_spu.voices[v].adsr_level;
            default: return g_spu.regs[idx];
        }
    }
    switch (idx) {
        case SPU_REG_MAIN_VOL_L:
        case SPU_REG_MAIN_VOL_R: {
            uint16_t reg = g_spu.regs[idx];
            return (reg & 0x8000) ? (uint16_t)g_spu.sweep_main[idx - SPU_REG_MAIN_VOL_L].level : reg;
        }
        case SPU_REG_ENDX_LO: return g_spu.endx_latch & 0xFFFF;
        case SPU_REG_ENDX_HI: return (g_spu.endx_latch >> 16) & 0xFF;
        case SPU_REG_STATUS: {
            uint16_t cnt = g_spu.regs[SPU_REG_SPUCNT];
            // Bits 0 to 5 mirror SPUCNT, 0x40 is the latched interrupt, and SPUCNT bit 0x20 also
            // appears as 0x80. The last term tells which half of the capture buffers is being
            // written: position 0x204 gives 0x800.
            return (cnt & 0x3F) | (g_spu.irq_flag ? 0x40u : 0u) | ((cnt & 0x20) << 2) | ((g_spu.capture_pos & 0x200) << 2);
        }
        case SPU_REG_CUR_MAIN_L:
        case SPU_REG_CUR_MAIN_R: {
            uint32_t side = idx - SPU_REG_CUR_MAIN_L;
            return (uint16_t)spu_side_volume(g_spu.regs[SPU_REG_MAIN_VOL_L + side], g_spu.sweep_main[side]);
        }
        default: return g_spu.regs[idx];
    }
}

void spu_write(uint32_t address, uint32_t value) {
    // Frames due before this write must still be mixed with the old register values.
    spu_catch_up();
    uint32_t a = address & 0x1FFFFFFF;
    // Stops at 0x200, earlier than spu_read, so the current volumes cannot be written.
    if (a < kSpuBase || a >= kSpuBase + 0x200) return;
    audio_trace_event(1, (int32_t)address, value & 0xFFFF);
    uint32_t idx = (a - kSpuBase) / 2;
    uint16_t val = (uint16_t)value;
    // Stored before the switch because the handlers depend on it: the interrupt test reads SPUCNT
    // and the interrupt address from regs and must see the new values.
    g_spu.regs[idx] = val;
    if (idx < 24 * 8) {
        uint32_t v = idx / 8;
        switch (idx & 7) {
            case 0:
            case 1: spu_apply_volume_write(g_spu.sweep_voice[v][idx & 1], val); break;
            // Rounded down to a 16-byte sample block: 0x0203 * 8 = 0x1018 becomes 0x1010.
            case 7: g_spu.voices[v].rep_addr = ((uint32_t)val * 8) & 0x7FFF0; break;
            default: break;
        }
        return;
    }
    switch (idx) {
        case SPU_REG_MAIN_VOL_L:
        case SPU_REG_MAIN_VOL_R: spu_apply_volume_write(g_spu.sweep_main[idx - SPU_REG_MAIN_VOL_L], val); break;
        case SPU_REG_KON_LO:
            g_spu.kon_latch = (g_spu.kon_latch & 0xFFFF0000u) | val;
            key_on(val, 0);
            break;
        case SPU_REG_KON_HI:
            g_spu.kon_latch = (g_spu.kon_latch & 0xFFFFu) | ((uint32_t)val << 16);
            key_on(val, 16);
            break;
        case SPU_REG_KOFF_LO:
            g_spu.koff_latch = (g_spu.koff_latch & 0xFFFF0000u) | val;
            key_off(val, 0);
            break;
        case SPU_REG_KOFF_HI:
            g_spu.koff_latch = (g_spu.koff_latch & 0xFFFFu) | ((uint32_t)val << 16);
            key_off(val, 16);
            break;
        // Restarts the reverb cursor at the new base, which keeps it from lying below the work
        // area.
        case SPU_REG_MBASE: g_spu.rev_cur = (uint32_t)val * 8; break;
        // Moving the interrupt address onto the current transfer address triggers at once, without
        // waiting for a transfer.
        case SPU_REG_IRQ_ADDR: spu_irq_test(g_spu.transfer_addr, 2); break;
        case SPU_REG_XFER_ADDR:
            g_spu.transfer_addr = (uint32_t)val * 8;
            if (val == g_spu.regs[SPU_REG_IRQ_ADDR]) spu_irq_test(g_spu.transfer_addr, 2);
            break;
        case SPU_REG_XFER_FIFO:
            spu_irq_test(g_spu.transfer_addr, 2);
            if (g_spu.transfer_addr + 1 <= 0x7FFFF) {
                g_spu.ram[g_spu.transfer_addr] = (uint8_t)val;
                g_spu.ram[g_spu.transfer_addr + 1] = (uint8_t)(val >> 8);
            }
            // Wraps at the end of the 512 KB sound RAM, so an upload running past it continues at
            // 0.
            g_spu.transfer_addr = (g_spu.transfer_addr + 2) & 0x7FFFF;
            break;
        case SPU_REG_SPUCNT:
            // Clearing bit 0x40 acknowledges the interrupt and rearms it. Setting it tests the
            // transfer address right away.
            if (!(val & 0x40))
                g_spu.irq_flag = 0;
            else
                spu_irq_test(g_spu.transfer_addr, 2);
            break;
        default: break;
    }
}

uint32_t spu_dma_write(uint32_t word) {
    spu_catch_up();
    uint32_t at = g_spu.transfer_addr;
    spu_irq_test(at, 4);
    // A word that would cross the end of RAM is not stored, yet the address still moves on;
    // spu_dma_read returns 0 in the same case.
    if (at + 3 <= 0x7FFFF) std::memcpy(g_spu.ram + at, &word, 4);
    g_spu.transfer_addr = (at + 4) & 0x7FFFF;
    return g_spu.transfer_addr;
}

uint32_t spu_dma_read(void) {
    spu_catch_up();
    uint32_t at = g_spu.transfer_addr;
    spu_irq_test(at, 4);
    uint32_t word = 0;
    if (at + 3 <= 0x7FFFF) std::memcpy(&word, g_spu.ram + at, 4);
    g_spu.transfer_addr = (at + 4) & 0x7FFFF;
    return word;
}

uint32_t spu_ctrl_read(void) { return g_spu.regs[SPU_REG_SPUCNT]; }

void spu_init(void) {
    // The banks are heap copies, so they have to be freed before the memset wipes their pointers.
    for (auto& b : g_spu.banks) std::free(b.data);
    std::memset(&g_spu, 0, sizeof g_spu);
    spu_event_reset();
    spu_mix_reset();
    spu_shadow_reset();
    spu_register_device();
}

int32_t spu_register_sample_bank(uint32_t index, const void* data, uint32_t length) {
    // Bank 0 cannot be registered: spu_bind_next_voice_bank accepts it without data, as the choice
    // of no registered bank. Lengths must be whole 16-byte blocks.
    if (index < 1 || index > 31 || !data || length < 1 || length > SPU_RAM_BYTES || (length % 16) != 0) return 0;
    SpuSampleBank& b = g_spu.banks[index];
    // A filled bank is never replaced. Registering the same bytes again succeeds, different ones
    // fail, so voices already reading the bank keep valid data.
    if (b.data) return b.length == length && std::memcmp(b.data, data, length) == 0;
    b.data = static_cast<uint8_t*>(std::malloc(length));
    if (!b.data) return 0;
    std::memcpy(b.data, data, length);
    b.length = length;
    return 1;
}

int32_t spu_bind_next_voice_bank(uint32_t voice, uint32_t bank) {
    if (voice > 23 || bank > 31) return 0;
    if (bank != 0 && !g_spu.banks[bank].data) return 0;
    g_spu.voices[voice].next_bank = bank;
    return 1;
}

int32_t spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t regs[8], uint32_t mode) {
    if (voice > 23 || bank < 1 || bank > 31 || !g_spu.banks[bank].data || mode > 3 || !regs) return 0;
    uint32_t v = 24 + voice;
    // From here on mix_chunk goes through 48 voices instead of 24.
    g_spu.private_enabled = 1;
    g_spu.private_modes[voice] = (uint8_t)mode;
    std::memcpy(g_spu.private_regs[voice], regs, 16);
    SpuVoice& vc = g_spu.voices[v];
    // Clears cur_addr and every field declared after it and keeps those before it, so the field
    // order in SpuVoice matters.
    std::memset(&vc.cur_addr, 0, sizeof(SpuVoice) - offsetof(SpuVoice, cur_addr));
    vc.bank = bank;
    vc.active = 1;
    // Clearing the lowest bit before the multiplication aligns to 16 bytes: 0x0203 becomes 0x0202
    // and then 0x1010.
    vc.cur_addr = (uint32_t)(regs[3] & 0xFFFE) * 8;
    vc.rep_addr = (uint32_t)(regs[7] & 0xFFFE) * 8;
    // Decoded samples have indices 0 to 27, so 28 says that none is left to play.
    vc.pos = 28;
    spu_apply_volume_write(g_spu.sweep_voice[v][0], regs[0]);
    spu_apply_volume_write(g_spu.sweep_voice[v][1], regs[1]);
    g_spu.key_on_count++;
    spu_record_event(SPU_EV_KEY_ON, v, vc.cur_addr);
    return 1;
}

// Works like key_off: the voices are released, not cut, and stay in spu_private_voice_active until
// they end. Mask bits above 23 are ignored.
void spu_private_voice_stop(uint32_t mask) {
    for (uint32_t i = 0; i < 24; ++i) {
        SpuVoice& vc = g_spu.voices[24 + i];
        if (!(mask & (1u << i)) || !vc.active) continue;
        spu_record_event(SPU_EV_KEY_OFF, 24 + i, vc.cur_addr);
        vc.adsr_phase = 3;
        vc.adsr_ctr = 0;
    }
}

int32_t spu_private_voice_volume(uint32_t voice, int16_t left, int16_t right) {
    if (voice > 23) return 0;
    // Both places need the value: the registers choose between fixed volume and sweep, while the
    // sweep state holds the running level.
    g_spu.private_regs[voice][0] = (uint16_t)left;
    g_spu.private_regs[voice][1] = (uint16_t)right;
    spu_apply_volume_write(g_spu.sweep_voice[24 + voice][0], (uint16_t)left);
    spu_apply_volume_write(g_spu.sweep_voice[24 + voice][1], (uint16_t)right);
    return 1;
}

uint32_t spu_private_voice_active(void) {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < 24; ++i)
        if (g_spu.voices[24 + i].active) mask |= 1u << i;
    return mask;
}

uint8_t* spu_get_ram_ptr(void) { return g_spu.ram; }
uint32_t spu_get_ram_bytes(void) { return SPU_RAM_BYTES; }

uint32_t spu_ram_peek(uint32_t address, void* out, uint32_t length) {
    if (address > 0x7FFFF || !out) return 0;
    // Shortens the copy at the end of RAM: address 0x7FFF0 with length 64 returns 16 bytes. Unlike
    // a DMA read, it neither catches up nor tests the interrupt address.
    uint32_t n = length < SPU_RAM_BYTES - address ? length : SPU_RAM_BYTES - address;
    std::memcpy(out, g_spu.ram + address, n);
    return n;
}
