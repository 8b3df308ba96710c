// Interrupts, timers and DMA: the interrupt controller, VBlank timing, the
// distance to the next device event, the root counters, the DMA controller
// and its recorder rings.
#include "debug_server/cmd_text.h"
#include "dma/dma.h"
#include "dma/dma_diag.h"
#include "psx_cdrom.h"
#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_exceptions.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "sio/sio.h"
#include "timers/timers.h"

namespace gpu {
// Declared by hand here, so the types must be kept equal to those of the definitions.
extern int32_t g_doff_min_last, g_doff_max_last, g_doff_cnt_last;
}

namespace {

using ull = unsigned long long;

void cmd_irq_state(int id, const char*) {
    // Without a CPU the status register reads as 0, so IEc, IM2 and BEV are then 0 as well, while
    // the controller values are still the real ones.
    const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[PSX_COP0_SR] : 0;
    // Pending is only status masked by enable; whether the CPU would take the interrupt also
    // depends on the SR bits printed next to it. An SR of 0x00400401 shows IEc, IM2 and BEV all as
    // 1.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
                          "\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
                          id, i_stat, i_mask, i_stat & i_mask, sr, int(sr & 1), int((sr >> 10) & 1),
                          int((sr >> 22) & 1), dma_get_dpcr(), dma_get_dicr());
}

// Reads live counters and the timing now in force, and resets nothing, so a rate comes from the
// difference between two replies.
void cmd_vblank_rate(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,\"doff_min\":%d,"
        "\"doff_max\":%d,\"doff_cnt\":%u,\"video_standard\":\"%s\",\"vblank_cycles\":%u,\"hblank_cycles\":%u,"
        "\"lines_per_frame\":%u,\"video_standard_changes\":%u}",
        id, ull(g_vblank_raise_count), ull(g_vblank_deliver_count), ull(gpu_pollhack_vblank_count()),
        gpu::g_doff_min_last, gpu::g_doff_max_last, unsigned(gpu::g_doff_cnt_last),
        psx_video_timing_is_pal() ? "PAL" : "NTSC", g_psx_vblank_cycles, g_psx_hblank_cycles, g_psx_lines_per_frame,
        psx_video_timing_generation());
}

// Prints the combined distance next to that of each device, so one can see which device sets it.
// The combined figure comes from its own call, not from the four values after it, and each device
// is asked with the current mask.
void cmd_cycles_to_next_event(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,"
                          "\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
                          id, i_stat, i_mask, cycles_to_next_event(), timers_cycles_to_irq(i_mask),
                          cdrom_cycles_to_irq(i_mask), dma_cycles_to_irq(i_mask), sio_cycles_to_irq(i_mask));
}

void cmd_timers_state(int id, const char*) {
    // Zeroed first, then filled by one snapshot call, so all three counters are formatted from the
    // same copy.
    uint16_t value[3] = {}, target[3] = {};
    uint32_t mode[3] = {}, line[3] = {}, frac[3] = {};
    timers_get_snapshot(value, mode, target, line, frac);
    CmdText out;
    out.alloc(1024);
    out.add("{\"id\":%d,\"ok\":true,\"timers\":[", id);
    // Modes are held in 32 bits; the mask keeps the printed value at the four digits the format
    // promises.
    for (int c = 0; c < 3; ++c)
        out.add("%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}", c ? "," : "",
                c, value[c], mode[c] & 0xFFFF, target[c], int(line[c]), frac[c]);
    out.add("]}");
    out.send();
}

// Both snapshots are taken before any text is built, so formatting does not read the controller
// again.
void cmd_dma_state(int id, const char*) {
    DmaDebugState s{};
    dma_debug_get_state(&s);
    GpuOtStats ot{};
    dma_debug_get_gpu_ot_stats(&ot);
    CmdText out;
    out.alloc(4096);
    out.add("{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, s.dpcr, s.dicr);
    // Stopping at 3904 of 4096 characters leaves room for one more row. The closing bracket is
    // added after the loop in any case, which keeps the JSON balanced.
    for (int c = 0; c < 7 && out.len() < 3904; ++c) {
        const DmaDebugChannel& ch = s.ch[c];
        out.add("%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
                "\"remaining_words\":%u,\"cycles_accum\":%u}",
                c ? "," : "", c, ch.madr, ch.bcr, ch.chcr, ch.busy, ch.pending_words, ch.pending_cycles);
    }
    out.add("]");
    out.add(",\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,\"nodes_last\":%u,"
            "\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,\"cycles_max\":%llu,\"active\":%u}",
            ull(ot.walks_started), ull(ot.walks_refused), ull(ot.walks_completed), ull(ot.walks_cancelled),
            ot.last_nodes, ot.max_nodes, ot.last_steps, ot.max_steps, ull(ot.last_cycles), ull(ot.max_cycles),
            ot.walk_active);
    out.add(",\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,\"cancel_ring_count\":%u,"
            "\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
            ull(ot.chcr_polls), ull(ot.chcr_polls_during_walk), ot.cancel_count, ot.ch2_initiator_pc);
    const uint32_t n = ot.cancel_count;
    if (n > 0 && out.len() <= 3903) {
        bool first = true;
        // Cancels sit in a ring of eight and are listed oldest first: with a count of 11, k runs
        // from 3 to 10, through slots 3 to 7 and then 0 to 2.
        for (uint32_t k = n > 8 ? n - 8 : 0; k < n && out.len() < 3904; ++k) {
            const GpuOtCancel& c = ot.cancels[k % 8];
            out.add("%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
                    first ? "" : ",", c.store_pc, c.chcr, c.nodes, c.steps, c.cycles, c.polls);
            // A flag decides on the comma because k need not start at zero.
            first = false;
        }
    }
    out.add("]}");
    out.send();
}

// Records store the kind as a character code; one not listed here prints as unknown, so the row is
// still shown.
const char* dma_kind(uint32_t k) {
    switch (k) {
    case 'W': return "write";
    case 'S': return "start";
    case 'C': return "complete";
    default: return "unknown";
    }
}

// Lists the newest `count` records in order of sequence. Fewer may come out, since mismatched
// slots are passed over and not made up for by older records.
void cmd_dma_trace_dump(int id, const char* line) {
    const int count = cmd_int_clamped(line, "count", 256, 1, int(DMA_TRACE_ENTRIES));
    const DmaTraceRecord* ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring);
    CmdText out;
    if (!out.alloc(size_t(count) * 512 + 256)) return send_error(id, "oom");
    // The first record is the later of two starts. With a total of 1000 and a count of 256, back
    // is 744. The tests before the subtractions stop the unsigned values from wrapping while few
    // records exist.
    const uint64_t oldest = total >= DMA_TRACE_ENTRIES ? total - DMA_TRACE_ENTRIES : 0;
    const uint64_t back = total >= uint64_t(count) ? total - uint64_t(count) : 0;
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, ull(total), ull(oldest));
    int emitted = 0;
    // Ending 512 characters before the end of the buffer leaves space for one full row and the
    // closing text. The ring pointer is tested because it starts out null.
    for (uint64_t s = back > oldest ? back : oldest; s < total && ring && out.len() < size_t(count) * 512 - 256; ++s) {
        const DmaTraceRecord& r = ring[s % DMA_TRACE_ENTRIES];
        // A slot is trusted only if it carries the number looked for; otherwise it holds a
        // different record and would be listed under the wrong position.
        if (r.seq != s) continue;
        out.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\","
                "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
                "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                emitted ? "," : "", ull(r.seq), r.frame, dma_kind(r.kind), unsigned(r.channel), r.words, r.a, r.b, r.c,
                r.dpcr, r.dicr_before, r.dicr_after, r.istat_before, r.istat_after, r.func, r.store_pc);
        ++emitted;
    }
    out.add("],\"emitted\":%d}", emitted);
    out.send();
}

void cmd_dma_trace_clear(int id, const char*) {
    dma_debug_clear_trace();
    send_ok(id);
}

// Walks forward from the oldest transfer by default, or from `count` records before the end when
// newest is set. The frame filter comes after that choice, so newest with a frame range searches
// just the last `count` records, while the default searches the whole ring.
void cmd_dma_cdrom_history(int id, const char* line) {
    const int count = cmd_int_clamped(line, "count", 256, 1, int(CD_DMA_HISTORY_ENTRIES));
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const CdDmaHistoryRecord* ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    CmdText out;
    if (!out.alloc(size_t(count) * 1152 + 256)) return send_error(id, "oom");
    const uint64_t oldest = total >= CD_DMA_HISTORY_ENTRIES ? total - CD_DMA_HISTORY_ENTRIES : 0;
    uint64_t start = oldest;
    // The count is compared with the total first because the subtraction is unsigned. With a total
    // of 5000, a count of 100 and a ring that reaches back that far, the walk starts at 4900.
    if (newest && uint64_t(count) < total && oldest < total - uint64_t(count)) start = total - uint64_t(count);
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, ull(total), ull(oldest));
    int emitted = 0;
    // The limit leaves 1152 characters free, the budget of one row with both word lists. Rows that
    // are filtered out do not use up the count.
    for (uint64_t s = start; s < total && ring && emitted < count && out.len() < size_t(count) * 1152 - 896; ++s) {
        const CdDmaHistoryRecord& r = ring[s % CD_DMA_HISTORY_ENTRIES];
        if (r.seq != s) continue;
        // Only the starting frame is compared, so a transfer that began before frame_lo and ended
        // inside the range is left out.
        if ((frame_lo >= 0 && r.frame_start < uint32_t(frame_lo)) || (frame_hi >= 0 && r.frame_start > uint32_t(frame_hi)))
            continue;
        // The controller state at both ends: mode at byte 4, the sector
        // buffer's read position and size as 16-bit values from byte 8.
        const int pos0 = r.cd_start[8] | r.cd_start[9] << 8, size0 = r.cd_start[10] | r.cd_start[11] << 8;
        const int pos1 = r.cd_end[8] | r.cd_end[9] << 8, size1 = r.cd_end[10] | r.cd_end[11] << 8;
        // Taken from the addresses, four bytes to a word: a move from 0x80010000 to 0x80010800 is
        // 512 words. It is compared with the requested count to set completed.
        const uint32_t moved = (r.addr_end - r.addr_start) / 4;
        // The lba is always sent as -1. Available bytes are size minus read position, held at 0
        // when the position has passed the size: size 2048 at position 512 leaves 1536.
        out.add("%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
                "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
                "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
                "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,"
                "\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,"
                "\"sector_available_end\":%u,\"completed\":%u,\"first_words\":",
                emitted ? "," : "", ull(r.seq), r.frame_start, r.frame_end, r.addr_start, r.addr_end, r.words, moved,
                r.bcr, r.chcr, r.dpcr, r.dicr_start, r.dicr_end, r.istat_start, r.istat_end, r.func, r.store_pc, -1,
                size0, pos0, pos1, r.cd_start[4], unsigned(size0 > pos0 ? size0 - pos0 : 0),
                unsigned(size1 > pos1 ? size1 - pos1 : 0), unsigned(moved >= r.words));
        // The helper wants the start of the buffer and a position, so the start is worked out as
        // the tail minus the length. grew() must follow, or the next add would not know about the
        // text written past it.
        size_t pos = out.len();
        const unsigned first = r.first_count < 16 ? r.first_count : 16;
        append_word_array(out.tail() - out.len(), out.cap(), &pos, r.first_words, first);
        out.grew();
        out.add(",\"last_words\":");
        // The last words, oldest first.
        uint32_t last[16];
        const unsigned nl = r.last_count < 16 ? r.last_count : 16;
        // last_words is a ring of 16 indexed by last_count. With 20 words seen, the copy starts at
        // slot 4 and ends at slot 3; with 5 seen, it takes slots 0 to 4.
        for (unsigned k = 0; k < nl; ++k) last[k] = r.last_words[(r.last_count - nl + k) % 16];
        pos = out.len();
        append_word_array(out.tail() - out.len(), out.cap(), &pos, last, nl);
        out.grew();
        out.add("}");
        ++emitted;
    }
    out.add("],\"emitted\":%d}", emitted);
    out.send();
}

}  // namespace

// Made visible to other units by extern; the null row ends the list, so new commands go above it.
extern const DebugCommand kDebugCommandsIrqDma[] = {
    {"irq_state", cmd_irq_state},
    {"vblank_rate", cmd_vblank_rate},
    {"cycles_to_next_event", cmd_cycles_to_next_event},
    {"timers_state", cmd_timers_state},
    {"dma_state", cmd_dma_state},
    {"dma_trace_dump", cmd_dma_trace_dump},
    {"dma_trace_clear", cmd_dma_trace_clear},
    {"dma_cdrom_history", cmd_dma_cdrom_history},
    {nullptr, nullptr},
};
