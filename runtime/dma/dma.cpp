// DMA controller registers, channel start, completion, cancellation and the
// timed transfers (MDEC in/out, CD-ROM, delayed completions).
#include "dma/dma.h"

#include <cstring>

#include "dma/dma_core.h"
#include "dma/dma_internal.h"
#include "dma/peers/capture_peer.h"
#include "dma/peers/debug_peer.h"
#include "psx_cdrom.h"
#include "psx_event_ring.h"
#include "dma/peers/gpu_peer.h"
#include "psx_mdec.h"
#include "psx_spu.h"
#include "spu/audio_trace.h"
#include "psx_fatal.h"

// Registers of the seven channels, indexed by channel number. The CHCR start bit stays set while a
// transfer is under way, and dma_complete_transfer clears it at the end, so guest code polling
// CHCR sees the channel as busy until then.
DmaChannel channels[7];
uint32_t dpcr;
// Holds only the stored bits. Bit 31 is worked out by dma_dicr_bit31 whenever the register is
// read, and the writes below leave it out.
uint32_t dicr;
MdecAsync mdec_async[2];
CdromAsync cdrom_async;
// Countdowns for transfers whose data has already moved but whose end must show up later. One slot
// per channel, run down by dma_advance.
DelayedComplete delayed_complete[7];
GpuLinkedListWalk gpu_linked_list;
uint32_t s_dma_ch_initiator_pc[7];

// Channel, address and BCR of the word being moved right now; -1 means no transfer. Code that
// moves data sets these and puts the former values back afterwards.
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr;
uint32_t g_dma_cur_bcr;

namespace {

constexpr uint32_t kChcrDir = 1u << 0;
constexpr uint32_t kChcrStepBack = 1u << 1;
constexpr uint32_t kChcrStart = 1u << 24;
constexpr uint32_t kChcrTrigger = 1u << 28;
// 0x80000 words are 2 MiB. A longer transfer stops the program in try_execute.
constexpr uint32_t kMaxWords = 0x80000u;
constexpr uint32_t kSpuCyclesPerWord = 48u;
constexpr uint32_t kMdecOutCyclesPerWord = 14u;

// Clears the two low bits as well as the bits above RAM, so a masked address is word aligned and
// mirrors fold together. With g_psx_ram_mask at 0x1FFFFF, 0x80010002 becomes 0x00010000.
inline uint32_t ram_mask() { return g_psx_ram_mask & 0x7FFFFCu; }
inline uint32_t ram_bytes() { return (g_psx_ram_mask & 0x7FFFFFu) + 1u; }
inline uint32_t mask_addr(uint32_t a) { return a & ram_mask(); }
// The backward step is -4 as an unsigned value. Adding it wraps modulo 2^32, and mask_addr then
// brings the sum back into RAM.
inline uint32_t step_of(int ch) { return (channels[ch].chcr & kChcrStepBack) ? uint32_t(-4) : 4u; }
inline uint32_t sync_mode(int ch) { return (channels[ch].chcr >> 9) & 3u; }
inline bool in_top_region(uint32_t a) { return a >= 0x1C0000u && a <= 0x1FFFFFu; }
// Stops at the maximum instead of wrapping, because finish_timed_now adds 0xFFFFFFFF to cycle
// counts that may already be above zero.
inline uint32_t sat_add(uint32_t a, uint32_t b) { return (a + b < a) ? 0xFFFFFFFFu : a + b; }
inline bool freeze_active() { return g_psx_render_pass_active != 0; }

// Snapshot of the published transfer. Transfers nest: try_execute publishes a channel and may then
// call finish_timed_now, whose advance function publishes again, so each level restores what it
// found.
struct Publish {
    int32_t ch;
    uint32_t madr, bcr;
};
inline Publish publish_save() { return Publish{g_dma_cur_ch, g_dma_cur_madr, g_dma_cur_bcr}; }
inline void publish_restore(const Publish& p) {
    g_dma_cur_ch = p.ch;
    g_dma_cur_madr = p.madr;
    g_dma_cur_bcr = p.bcr;
}

// A size field of 0 stands for 0x10000 words, so the result is never 0.
uint32_t block_size(uint32_t bcr) {
    uint32_t bs = bcr & 0xFFFFu;
    return bs ? bs : 0x10000u;
}
uint32_t block_count(uint32_t bcr) {
    uint32_t ba = bcr >> 16;
    return ba ? ba : 1u;
}

// For channel 3 a zero size field means the CD-ROM side supplies the length, and only that path
// can return 0. In sync mode 1 the fields multiply: BCR 0x00040010 gives 16 * 4 = 64 words. The
// largest product, 0x10000 * 0xFFFF, still fits in 32 bits.
uint32_t word_count(int ch) {
    const uint32_t bcr = channels[ch].bcr;
    if (ch == 3 && (bcr & 0xFFFFu) == 0) return cdrom_dma_sector_word_count();
    if (sync_mode(ch) == 1) return block_size(bcr) * block_count(bcr);
    return block_size(bcr);
}

// Called after the data has moved; only the end of the transfer, with its start bit and interrupt,
// is put off. With zero cycles, or during a cycle freeze, the channel completes at once and any
// older countdown is dropped.
void delay_completion(int ch, uint32_t words, uint32_t cycles) {
    if (freeze_active() || cycles == 0) {
        delayed_complete[ch] = DelayedComplete{};
        dma_complete_transfer(ch);
        return;
    }
    delayed_complete[ch] = DelayedComplete{1, words, cycles};
}

void run_gpu_block(uint32_t start) {
    DmaChannel& c = channels[2];
    const uint32_t mode = sync_mode(2);
    const bool from_ram = c.chcr & kChcrDir;
    uint32_t n;
    if (mode == 1) {
        // The raw fields are used here, without the zero rules of block_size and block_count, so a
        // zero in either gives n == 0 and the channel completes below without moving a word.
        n = (c.bcr >> 16) * (c.bcr & 0xFFFFu);
    } else if (from_ram) {
        n = block_size(c.bcr);
    } else {
        dma_complete_transfer(2);  // to RAM outside block mode: nothing moves
        return;
    }
    uint32_t a = start;
    if (n == 0) {
        c.madr = a;
        dma_complete_transfer(2);
        return;
    }
    const uint32_t step = step_of(2);
    for (uint32_t i = 0; i < n; ++i) {
        g_dma_cur_madr = a;
        if (from_ram) {
            const uint32_t w = psx_read_word(a);
            // The source address is handed over before the word itself, so the GPU side can tie
            // the GP0 word to its place in RAM.
            gpu_set_gp0_source(a);
            gpu_write_gp0(w);
        } else {
            psx_write_word(a, gpu_read_gpuread());
        }
        a = mask_addr(a + step);
    }
    c.madr = a;
    // One cycle per word: a 64-word block has moved by now but reports its end 64 cycles later.
    delay_completion(2, n, n);
}

// Builds an empty ordering table from the top down, whatever the step bit says. Each entry links
// to the word below and the last holds the end mark. Three words from 0x1000: 0x1000 gets 0xFFC,
// 0xFFC gets 0xFF8, 0xFF8 gets 0xFFFFFF. MADR is not moved on.
void run_otc(uint32_t words) {
    uint32_t a = mask_addr(channels[6].madr);
    for (uint32_t i = 0; i + 1 < words; ++i) {
        g_dma_cur_madr = a;
        psx_write_word(a, (a - 4) & 0xFFFFFCu);
        a = mask_addr(a - 4);
    }
    g_dma_cur_madr = a;
    psx_write_word(a, 0xFFFFFFu);
    dma_complete_transfer(6);
}

// Moves all words at once, then delays the completion by 48 cycles per word, so 16 words end after
// 768 cycles. The product is formed in 64 bits and clamped to the 32-bit countdown.
void run_spu(uint32_t words) {
    DmaChannel& c = channels[4];
    const bool from_ram = c.chcr & kChcrDir;
    const uint32_t step = step_of(4);
    uint32_t a = mask_addr(c.madr);
    const uint32_t start = a;
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = a;
        if (from_ram)
            spu_dma_write(psx_read_word(a));
        else
            psx_write_word(a, spu_dma_read());
        a = mask_addr(a + step);
    }
    c.madr = a;
    // Sound-RAM transfers: 8 from guest RAM, 11 back to it.
    audio_trace_event(from_ram ? 8 : 11, int32_t(words), start);
    const uint64_t cyc = uint64_t(words) * kSpuCyclesPerWord;
    delay_completion(4, words, cyc > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(cyc));
}

// There is no device behind this channel: words read from RAM are dropped, and transfers to RAM
// write zeros. MADR still advances and the channel completes immediately.
void run_pio(uint32_t words) {
    DmaChannel& c = channels[5];
    const bool from_ram = c.chcr & kChcrDir;
    const uint32_t step = step_of(5);
    uint32_t a = mask_addr(c.madr);
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = a;
        if (from_ram)
            (void)psx_read_word(a);
        else
            psx_write_word(a, 0);
        a = mask_addr(a + step);
    }
    c.madr = a;
    dma_complete_transfer(5);
}

void advance_mdec_channel(int ch, uint32_t n);
void advance_cdrom(uint32_t n);

// A cycle freeze: timed work finishes before the start returns (as far as
// the far side supplies or accepts data).
void finish_timed_now(int ch) {
    // Repeats until the transfer ends or a pass moves nothing. In the second case the far side has
    // stalled, and the transfer stays active for dma_advance to carry on. The guard bounds the
    // loop in any case.
    for (int guard = 0; guard < 1 << 20; ++guard) {
        if (ch <= 1) {
            if (!mdec_async[ch].active) return;
            const uint32_t before = mdec_async[ch].remaining;
            advance_mdec_channel(ch, 0xFFFFFFFFu);
            if (mdec_async[ch].active && mdec_async[ch].remaining == before) return;
        } else {
            if (!cdrom_async.active) return;
            const uint32_t before = cdrom_async.remaining;
            advance_cdrom(0xFFFFFFFFu);
            if (cdrom_async.active && cdrom_async.remaining == before) return;
        }
    }
}

// Reached only from a CHCR write that sets the start bit. Linked-list, MDEC and CD-ROM transfers
// are merely set up here and moved by dma_advance; GPU block, SPU, PIO and OTC transfers move
// their data before this returns.
void try_execute(int ch) {
    DmaChannel& c = channels[ch];
    if (!(c.chcr & kChcrStart) || !dma_channel_enabled(ch)) return;
    // Only the trigger bit goes at the start; the start bit must stay, since the advance functions
    // refuse to move data without it.
    c.chcr &= ~kChcrTrigger;
    // A linked list has no length until it is walked, so it is recorded as 0 words and skips the
    // length check.
    const bool linked = ch == 2 && sync_mode(2) == 2 && (c.chcr & kChcrDir);
    const uint32_t words = linked ? 0 : word_count(ch);
    dma_trace_channel(0x53, ch, words, dicr, i_stat);
    event_ring_record_aux(EVENT_DMA_KICK, ch, int(c.chcr));
    event_ring_record_aux(EVENT_ENQ, ch + 1, int(words));
    if (!linked && words > kMaxWords)
        psx_fatal_haltf("DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)", ch,
                        words, c.madr, c.bcr, c.chcr);

    s_dma_ch_initiator_pc[ch] = g_debug_last_store_pc;
    const Publish saved = publish_save();
    g_dma_initiator_pc = g_debug_last_store_pc;
    g_dma_cur_ch = ch;
    g_dma_cur_madr = mask_addr(c.madr);
    g_dma_cur_bcr = c.bcr;
    g_dma_exec_depth++;

    switch (ch) {
    case 0:
    case 1: {
        MdecAsync& m = mdec_async[ch];
        // A second start write while the transfer is still running changes nothing here, so its
        // progress and word counts are kept.
        if (!m.active) {
            m = MdecAsync{1, 1, words, words, 0, 0};
            if (ch == 0)
                mdec_debug_dma_in_start(0, words);
            else
                mdec_debug_dma_out_start(1, words);
            if (freeze_active()) finish_timed_now(ch);
        }
        break;
    }
    case 2:
        if (linked)
            dma_gpu_ll_begin_channel2();
        else
            run_gpu_block(mask_addr(c.madr));
        break;
    case 3:
        // The CD-ROM channel only moves data to RAM. A start in the other direction is dropped:
        // the busy bits clear with no completion and no interrupt flag.
        if (c.chcr & kChcrDir) {
            c.chcr &= ~(kChcrStart | kChcrTrigger);
            break;
        }
        if (!cdrom_async.active) {
            // The start address is kept separately because MADR moves on with each advance, while
            // the capture and log calls at the end need the whole range.
            cdrom_async = CdromAsync{1, 0, words, words, 0, mask_addr(c.madr)};
            dma_cd_history_open(words);
            if (words == 0) {
                dma_cd_history_close();
                cdrom_async = CdromAsync{};
                dma_complete_transfer(3);
            } else if (freeze_active()) {
                finish_timed_now(3);
            }
        }
        break;
    case 4: run_spu(words); break;
    case 5: run_pio(words); break;
    case 6: run_otc(words); break;
    default: break;
    }

    g_dma_exec_depth--;
    publish_restore(saved);
}

// Runs when the guest writes 0 to the start bit. The transfer is forgotten without setting a DICR
// flag or raising an interrupt; words already moved stay, and MADR keeps the address reached.
// Clearing the countdown matters for SPU and GPU blocks, which would otherwise still report
// completion later.
void cancel_channel(int ch) {
    if (ch <= 1) {
        mdec_async[ch] = MdecAsync{};
    } else if (ch == 3) {
        if (cdrom_async.active) dma_cd_history_close();
        cdrom_async = CdromAsync{};
    } else if (ch == 2 && gpu_linked_list.active) {
        dma_gpu_ll_cancel_channel2();
    }
    delayed_complete[ch] = DelayedComplete{};
}

void mdec_end(int ch) {
    // Must be worked out before the record is cleared. It is less than the total when a transfer
    // ends early because its direction is wrong.
    const uint32_t moved = mdec_async[ch].total - mdec_async[ch].remaining;
    if (ch == 0)
        mdec_debug_dma_in_end(0, moved);
    else
        mdec_debug_dma_out_end(1, moved);
    mdec_async[ch] = MdecAsync{};
    delayed_complete[ch] = DelayedComplete{};
    dma_complete_transfer(ch);
}

void advance_mdec_channel(int ch, uint32_t n) {
    MdecAsync& m = mdec_async[ch];
    DmaChannel& c = channels[ch];
    if (!m.active || !dma_channel_started(ch) || !dma_channel_enabled(ch)) return;
    const bool from_ram = c.chcr & kChcrDir;
    // Channel 0 only feeds the MDEC and channel 1 only empties it. The wrong direction moves
    // nothing more, but it ends through the normal completion, so the channel does not stay busy.
    if ((ch == 0 && !from_ram) || (ch == 1 && from_ram)) {
        mdec_end(ch);
        return;
    }
    auto ready = [ch] { return ch == 0 ? mdec_dma_write_ready() != 0 : mdec_dma_read_ready() != 0; };
    // Returning before the cycles are added means time spent waiting for the MDEC earns no credit,
    // so there is no burst of words once it becomes ready.
    if (!ready()) return;
    m.elapsed = sat_add(m.elapsed, n);
    const uint32_t per = ch == 0 ? 1u : kMdecOutCyclesPerWord;
    // Cycles buy whole words and the rest is carried over. On output, 30 elapsed cycles allow 30 /
    // 14 = 2 words; 28 are spent and 2 remain for the next call.
    const uint32_t allowed = m.elapsed / per;
    if (allowed == 0) return;
    const uint32_t limit = allowed < m.remaining ? allowed : m.remaining;
    const uint32_t step = step_of(ch);
    uint32_t a = mask_addr(c.madr);
    uint32_t moved = 0;
    const Publish saved = publish_save();
    g_dma_cur_ch = ch;
    g_dma_cur_bcr = c.bcr;
    while (moved < limit && ready()) {
        g_dma_cur_madr = a;
        // Forward input hands a whole run straight from host RAM to the MDEC. The run must stop at
        // the end of RAM, since the pointer cannot wrap as mask_addr does: at 0x1FFFF8 in 2 MiB it
        // is cut to 2 words, and the next run begins at 0.
        if (ch == 0 && step == 4) {
            uint32_t run = limit - moved;
            const uint32_t to_end = (ram_bytes() - a) / 4;
            if (run > to_end) run = to_end;
            const uint32_t took =
                mdec_dma_write_words(reinterpret_cast<const uint32_t*>(g_psx_ram_base + a), run);
            // The MDEC may take fewer words than offered; taking none must leave the loop, or it
            // would spin without progress.
            if (took == 0) break;
            moved += took;
            a = mask_addr(a + 4 * took);
        } else if (ch == 0) {
            mdec_dma_write_word(psx_read_word(a));
            moved++;
            a = mask_addr(a + step);
        } else {
            psx_write_word(a, mdec_dma_read_word());
            moved++;
            a = mask_addr(a + step);
        }
    }
    publish_restore(saved);
    m.elapsed -= moved * per;
    m.remaining -= moved;
    c.madr = a;
    if (m.remaining == 0) mdec_end(ch);
}

// Moves one word per cycle for as long as the drive has data. As with the MDEC, cycles that pass
// while the drive is not ready are not counted.
void advance_cdrom(uint32_t n) {
    CdromAsync& cd = cdrom_async;
    DmaChannel& c = channels[3];
    if (!cd.active || !dma_channel_started(3) || (c.chcr & kChcrDir) || !dma_channel_enabled(3)) return;
    if (!cdrom_dma_ready()) return;
    cd.elapsed = sat_add(cd.elapsed, n);
    const uint32_t ram = ram_bytes();
    // Limits a byte range to the end of RAM, because the capture and log calls take one flat range
    // while the transfer itself wraps.
    auto cut = [ram](uint32_t start, uint64_t bytes) {
        return uint32_t(bytes > uint64_t(ram - start) ? ram - start : bytes);
    };
    // Equal counts mean no word has moved yet, which is the last moment the old contents of the
    // target range can still be captured.
    if (cd.remaining == cd.total && !in_top_region(cd.start))
        overlay_capture_before_dma(cd.start, cut(cd.start, uint64_t(cd.total) * 4));
    const uint32_t step = step_of(3);
    uint32_t a = mask_addr(c.madr);
    uint32_t moved = 0;
    const Publish saved = publish_save();
    g_dma_cur_ch = 3;
    g_dma_cur_bcr = c.bcr;
    while (moved < cd.elapsed && cd.remaining && cdrom_dma_ready()) {
        const uint32_t w = cdrom_dma_read();
        g_dma_cur_madr = a;
        psx_write_word(a, w);
        dirty_ram_mark_executable_range(a, 4);
        dma_cd_history_note(w);
        a = mask_addr(a + step);
        cd.remaining--;
        moved++;
    }
    publish_restore(saved);
    cd.elapsed -= moved;
    c.madr = a;
    if (cd.remaining == 0) {
        dma_cd_history_close();
        // The range runs upward from the start address, so it describes the data only for a
        // forward step; backward transfers are neither logged nor captured.
        if (cd.total != 0 && step == 4 && !in_top_region(cd.start)) {
            const uint32_t bytes = cut(cd.start, uint64_t(cd.total) * 4);
            const int lba = cdrom_get_setloc_lba();
            if (lba >= 0) dma_cd_log_add(lba, cd.start, bytes);
            overlay_capture_on_dma(cd.start, bytes, g_psx_ram_base + cd.start);
        }
        // cd refers to cdrom_async itself, so its total and start must be used before this line.
        cd = CdromAsync{};
        delayed_complete[3] = DelayedComplete{};
        dma_complete_transfer(3);
    }
}

}  // namespace

// Common end of every channel. The flag is set only if both the channel's enable bit and the
// master enable, bit 23, are on. The interrupt is raised only when bit 31 was low before, so a
// second channel finishing while a flag is pending adds its flag but no new interrupt. For channel
// 2, DICR 0x00840000 becomes 0x04840000.
void dma_complete_transfer(int ch) {
    const uint32_t dicr_before = dicr;
    const uint32_t istat_before = i_stat;
    channels[ch].chcr &= ~(kChcrStart | kChcrTrigger);
    if ((dicr & (1u << (16 + ch))) && (dicr & 0x800000u)) {
        const uint32_t was = dma_dicr_bit31(dicr);
        dicr |= 1u << (24 + ch);
        if (!was) psx_irq_raise(3, int(dicr >> 24 & 0x7F));
    }
    dma_trace_channel(0x43, ch, 0, dicr_before, istat_before);
    event_ring_record_aux(EVENT_DMA_DONE, ch, int(channels[ch].chcr));
    event_ring_record_aux(EVENT_DEQ, ch + 1, int(channels[ch].chcr));
}

extern "C" void dma_init(void) {
    std::memset(channels, 0, sizeof channels);
    std::memset(mdec_async, 0, sizeof mdec_async);
    cdrom_async = CdromAsync{};
    std::memset(delayed_complete, 0, sizeof delayed_complete);
    std::memset(&gpu_linked_list, 0, sizeof gpu_linked_list);
    dma_gpu_ll_forget_lookahead();
    std::memset(s_dma_ch_initiator_pc, 0, sizeof s_dma_ch_initiator_pc);
    // Each nibble holds a channel's priority, 1 to 7, with its enable bit clear, so no channel can
    // run until the guest writes DPCR.
    dpcr = 0x07654321u;
    dicr = 0;
    g_dma_cur_ch = -1;
    g_dma_cur_madr = g_dma_cur_bcr = g_dma_initiator_pc = 0;
    g_dma_exec_depth = 0;
    dma_diag_reset();
}

extern "C" uint32_t dma_read(uint32_t address) {
    if (address == 0x1F8010F0u) return dpcr;
    if (address == 0x1F8010F4u) return dicr | dma_dicr_bit31(dicr);
    if (address >= 0x1F801080u && address < 0x1F8010F0u) {
        // Each channel has 16 bytes of registers: 0x1F8010A8 is offset 0x28, so channel 2,
        // register 8. The upper bound of the range keeps the index at 6 or below. Addresses
        // between registers fall through and count as open bus.
        const int ch = int((address - 0x1F801080u) >> 4);
        switch (address & 0xF) {
        case 0: return channels[ch].madr;
        case 4: return channels[ch].bcr;
        case 8:
            if (ch == 2) {
                gpu_ot_stats.chcr_polls++;
                if (gpu_linked_list.active) {
                    gpu_ot_stats.chcr_polls_during_walk++;
                    gpu_ot_stats.walk_polls++;
                }
            }
            return channels[ch].chcr;
        case 0xC: return 0;
        default: break;
        }
    }
    g_io_openbus_reads++;
    return 0;
}

// Only bits set in mask change, which lets byte and halfword writes share this path.
extern "C" void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask) {
    if (address == 0x1F8010F0u) {
        dpcr = (dpcr & ~mask) | (value & mask);
        return;
    }
    if (address == 0x1F8010F4u) {
        const uint32_t before = dicr;
        const uint32_t istat_before = i_stat;
        const uint32_t was = dma_dicr_bit31(dicr);
        // Bits 0-6 and 15-23 are plainly writable. Flags in bits 24-30 are cleared by writing 1
        // and unaffected by 0: writing 0x08880000 over the same value leaves 0x00880000.
        const uint32_t keep = mask & 0x00FF807Fu;
        dicr = (dicr & ~keep) | (value & keep);
        dicr &= ~(value & mask & 0x7F000000u);
        // A write can itself raise the interrupt, by the force bit or by turning on the master
        // enable with flags pending, but only if bit 31 was low beforehand.
        if (!was) {
            if (value & mask & 0x8000u)
                psx_irq_raise(3, int(dicr >> 24 & 0x7F));
            else if ((dicr & 0x800000u) && (dicr & 0x7F000000u))
                psx_irq_raise(3, int(dicr >> 24 & 0x7F));
        }
        dma_trace_dicr_write(address, value, mask, before, istat_before);
        return;
    }
    if (address >= 0x1F801080u && address < 0x1F8010F0u) {
        const int ch = int((address - 0x1F801080u) >> 4);
        DmaChannel& c = channels[ch];
        switch (address & 0xF) {
        case 0: c.madr = (c.madr & ~mask) | (value & mask); return;
        case 4: c.bcr = (c.bcr & ~mask) | (value & mask); return;
        case 8:
            c.chcr = (c.chcr & ~mask) | (value & mask);
            // A narrow write that does not cover bit 24 changes the register but neither starts
            // nor cancels anything.
            if (mask & kChcrStart) {
                if (!(value & kChcrStart))
                    cancel_channel(ch);
                else
                    try_execute(ch);
            }
            return;
        case 0xC: return;
        default: break;
        }
    }
    g_io_openbus_writes++;
}

extern "C" void dma_write(uint32_t address, uint32_t value) { dma_write_masked(address, value, 0xFFFFFFFFu); }

extern "C" uint32_t dma_get_dicr(void) { return dicr | dma_dicr_bit31(dicr); }
extern "C" uint32_t dma_get_dpcr(void) { return dpcr; }

extern "C" int dma_cdrom_transfer_active(void) {
    const uint32_t chcr = channels[3].chcr;
    // Bit 15 of DPCR is the enable bit of channel 3 (3 * 4 + 3).
    return cdrom_async.active && (chcr & kChcrStart) && !(chcr & kChcrDir) && (dpcr & 0x8000u);
}

extern "C" void dma_advance(uint32_t n) {
    if (n == 0) return;
    advance_mdec_channel(0, n);
    advance_mdec_channel(1, n);
    if (gpu_linked_list.active && dma_channel_started(2) && dma_channel_enabled(2)) dma_gpu_ll_advance_channel2(n);
    advance_cdrom(n);
    for (int ch = 0; ch < 7; ++ch) {
        DelayedComplete& d = delayed_complete[ch];
        if (!d.pending) continue;
        // Stops at 0 rather than wrapping when the step is longer than the wait: 50 left and n =
        // 80 completes now.
        d.countdown = d.countdown > n ? d.countdown - n : 0;
        if (d.countdown == 0) {
            d = DelayedComplete{};
            dma_complete_transfer(ch);
        }
    }
}

// Cycles until dma_advance next has something to do, 0xFFFFFFFF if nothing is due. A stalled MDEC
// or CD-ROM gives no deadline, since time alone does not move it.
extern "C" uint32_t dma_cycles_to_internal_event(void) {
    uint32_t best = 0xFFFFFFFFu;
    auto take = [&best](uint32_t v) {
        if (v < best) best = v;
    };
    for (int ch = 0; ch < 2; ++ch) {
        const MdecAsync& m = mdec_async[ch];
        if (!m.active || !dma_channel_started(ch) || !dma_channel_enabled(ch)) continue;
        const bool from_ram = channels[ch].chcr & kChcrDir;
        // True when the direction is wrong for the channel; the next advance ends such a transfer,
        // so it is due in one cycle.
        if ((ch == 0) != from_ram) {
            take(1);
        } else if (ch == 0) {
            if (mdec_dma_write_ready()) take(1);
        } else if (mdec_dma_read_ready()) {
            // Waits for the rest of one output word: 5 cycles banked leave 9. From 13 up the
            // answer is 1, which also keeps the subtraction from reaching 0 or wrapping.
            take(m.elapsed >= kMdecOutCyclesPerWord - 1 ? 1u : kMdecOutCyclesPerWord - m.elapsed);
        }
    }
    if (cdrom_async.active && dma_channel_started(3) && dma_channel_enabled(3)) {
        if ((channels[3].chcr & kChcrDir) || cdrom_dma_ready()) take(1);
    }
    if (dma_channel_started(2) && dma_channel_enabled(2)) take(dma_gpu_ll_deadline());
    for (int ch = 0; ch < 7; ++ch)
        if (delayed_complete[ch].pending) take(delayed_complete[ch].countdown);
    return best;
}

static uint32_t cycles_to_irq_filtered(bool deliverable_only) {
    uint32_t best = 0xFFFFFFFFu;
    // With the filter on, a channel counts only if its completion would set a DICR flag, the same
    // two-bit test as in dma_complete_transfer.
    auto counts = [deliverable_only](int ch) {
        return !deliverable_only || ((dicr & 0x800000u) && (dicr & (1u << (16 + ch))));
    };
    auto take = [&best](uint32_t v) {
        if (v < best) best = v;
    };
    for (int ch = 0; ch < 2; ++ch) {
        const MdecAsync& m = mdec_async[ch];
        if (m.active && counts(ch)) take(m.remaining > m.elapsed ? m.remaining - m.elapsed : 0);
    }
    if (cdrom_async.active && counts(3))
        take(cdrom_async.remaining > cdrom_async.elapsed ? cdrom_async.remaining - cdrom_async.elapsed : 0);
    if (gpu_linked_list.active && counts(2)) take(dma_gpu_ll_deadline());
    for (int ch = 0; ch < 7; ++ch)
        if (delayed_complete[ch].pending && counts(ch)) take(delayed_complete[ch].countdown);
    return best;
}

extern "C" uint32_t dma_cycles_to_irq(uint32_t mask) {
    // Bit 3 is the DMA interrupt line, the one passed to psx_irq_raise. If it is masked off, no
    // wait can end in this interrupt.
    if (!(mask & 8u)) return 0xFFFFFFFFu;
    return cycles_to_irq_filtered(false);
}

extern "C" uint32_t dma_cycles_to_deliverable_irq(uint32_t mask) {
    if (!(mask & 8u)) return 0xFFFFFFFFu;
    return cycles_to_irq_filtered(true);
}

// Writes sector data into guest RAM directly from the host, with the same dirty marking, capture
// and log as a channel 3 transfer, but without touching its registers or raising an interrupt.
// Returns 0 with nothing written if the arguments are misaligned, null or run past RAM; zero bytes
// succeed. A negative lba skips the log.
extern "C" int dma_host_cdrom_write(uint32_t address, const void* words, uint32_t bytes, int lba) {
    if ((address & 3u) || (bytes & 3u) || (!words && bytes)) return 0;
    const uint32_t p = address & ram_mask();
    const uint32_t ram = ram_bytes();
    // Comparing with the room left, rather than adding p and bytes, avoids overflow for huge
    // sizes.
    if (p >= ram || bytes > ram - p) return 0;
    if (bytes == 0) return 1;
    const Publish saved = publish_save();
    g_dma_cur_ch = 3;
    g_dma_cur_bcr = bytes / 4;
    const bool top = in_top_region(p);
    if (!top) overlay_capture_before_dma(p, bytes);
    const uint8_t* src = static_cast<const uint8_t*>(words);
    for (uint32_t off = 0; off < bytes; off += 4) {
        uint32_t w;
        // The copy allows the host buffer to have any alignment.
        std::memcpy(&w, src + off, 4);
        g_dma_cur_madr = p + off;
        psx_write_word(p + off, w);
    }
    dirty_ram_mark_executable_range(p, bytes);
    if (!top) {
        if (lba >= 0) dma_cd_log_add(lba, p, bytes);
        overlay_capture_on_dma(p, bytes, g_psx_ram_base + p);
    }
    publish_restore(saved);
    return 1;
}

extern "C" int dma_gpu_linked_list_active(void) { return gpu_linked_list.active; }
