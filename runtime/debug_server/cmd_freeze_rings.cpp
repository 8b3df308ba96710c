// A stuck emulation seen from outside: the freeze snapshot of exception,
// interrupt, serial-port, dirty-RAM and slice counters, and the small guest
// rings the core and the DMA controller keep. Nothing here changes state.
#include <cstdint>

#include "debug_server/cmd_text.h"
#include "dma/dma_diag.h"
#include "exec/dirty_ram_exec.h"
#include "exec/fntrace.h"
#include "exec/precise_slice.h"
#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_exceptions.h"
#include "psx_frame_count.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"

namespace {

using ull = unsigned long long;

// Collects the exception and serial-port figures through two calls, then prints them with the
// global counters as one flat JSON object. The text is added in several pieces, so each piece but
// the last ends in a comma that the next one relies on.
void cmd_freeze_check(int id, const char* line) {
    const int window = cmd_int_clamped(line, "window", 256, 1, 65536);
    // Results start at zero and are filled through pointers by the diagnostic calls below.
    uint64_t checks = 0, entries = 0, cooldown = 0, reentry = 0;
    int in_exc = 0;
    uint32_t dispatches = 0;
    psx_get_freeze_diag(&checks, &entries, &in_exc, &cooldown, &reentry, &dispatches);
    int sio_pending = 0, sio_countdown = 0, card_active = 0;
    uint16_t sio_stat = 0, sio_ctrl = 0;
    sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &card_active);
    const SioIrqRecord* ring = nullptr;
    int ring_index = 0;
    // Only the total returned here is printed; the ring pointer and its index are needed to make
    // the call.
    const uint32_t sio_irqs = sio_get_irq_ring(&ring, &ring_index);
    CmdText out;
    // A fixed size is enough because no list of records is printed: the number of fields never
    // varies.
    if (!out.alloc(8192)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,"
            "\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
            "\"exception_reentry_blocks\":%llu,",
            id, g_debug_current_func_addr, g_debug_last_store_pc, ull(checks), dispatches, in_exc, int(cooldown),
            ull(entries), ull(reentry));
    out.add("\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
            "\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",",
            sio_pending, sio_countdown, sio_stat, sio_ctrl, card_active, i_stat, i_mask);
    // This program keeps no set count for the asynchronous return nor a
    // third reach counter: they read 0.
    out.add("\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,"
            "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\",",
            g_async_rfe_resume_pc, g_dirty_safe_resume_pc, 0ull, ull(g_async_rfe_fire_count),
            ull(g_sentinel_reach_dirty), ull(g_sentinel_reach_traps), 0u);
    out.add("\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,"
            "\"dirty_ram_guard_yields\":%llu,",
            ull(g_dirty_ram_blocks_run), ull(g_dirty_ram_insns_run), ull(g_dirty_ram_aborts),
            ull(g_dirty_ram_guard_yields));
    out.add("\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
            "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\","
            "\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%llu,",
            ull(g_slice_fired), ull(g_slice_irq_taken), g_slice_last_block, g_slice_last_first_pc,
            g_slice_last_first_insn, uint32_t(g_slice_last_committed), g_slice_last_istat, g_slice_last_imask,
            g_slice_last_sr, ull(g_slice_entry_deliverable));
    out.add("\"fn_entry_total\":%llu,\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,"
            "\"mc_read_done\":%d,\"tx_writes\":%d,",
            0ull, sio_irqs, sio_get_seq(), int(sio_get_mc_max_state()), int(sio_get_mc_abort_count()),
            int(sio_get_mc_read_done()), int(sio_get_tx_writes()));
    // window is the clamped request value sent back; it selects nothing in this reply.
    out.add("\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":%d,\"step_count\":%d,\"run_to\":%d,"
            "\"client_connected\":%d,\"window\":%d,\"recent_func_min\":\"0x%08X\",\"recent_func_max\":\"0x%08X\","
            "\"recent_total\":%u,",
            ull(psx_get_cycle_count()), ull(s_frame_count), 0, 0, 0, 0, window, 0u, 0u, 0u);
    // No nested-gate state is kept in this program: its four values read 0.
    out.add("\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,"
            "\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,"
            "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[]}",
            ull(g_pczero_count), g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_async_rfe,
            g_pczero_dirty_safe, 0ull, 0ull, 0ull, 0ull);
    out.send();
}

// Lists the last 32 records, oldest first. With a count of 40 the sequence runs from 8 to 39, that
// is slots 8 to 31 and then 0 to 7.
void cmd_d44_ring(int id, const char*) {
    uint32_t next = 0, count = 0;
    const PsxD44Rec* ring = memory_get_d44_ring(&next, &count);
    CmdText out;
    if (!out.alloc(8192)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(count));
    const uint32_t n = count < 32 ? count : 32;
    // The length check stops 257 characters before the end of the 8192-byte buffer, which keeps
    // room for the closing brackets.
    for (uint32_t i = 0; i < n && out.len() <= 7935; ++i) {
        // The sequence number is worked out from the total. Widening to 64 bits before the
        // arithmetic matches the type it is printed in.
        const uint64_t seq = uint64_t(count) - n + i;
        const PsxD44Rec& r = ring[seq % 32];
        out.add("%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
                i ? "," : "", ull(seq), r.frame, r.old_word, r.new_value, r.store_pc, int(r.dma_depth),
                int(r.channel), r.madr, r.bcr);
    }
    out.add("]}");
    out.send();
}

// The frame filter of the ring commands: -1 (absent) lets every frame in.
struct FrameFilter {
    int lo, hi;
    explicit FrameFilter(const char* line) : lo(json_get_int(line, "frame_lo", -1)), hi(json_get_int(line, "frame_hi", -1)) {}
    bool keeps(uint32_t frame) const {
        // Each bound is tested for being non-negative before it is cast; otherwise -1 would turn
        // into the largest frame number. Both ends are inclusive: lo 100 and hi 120 keep frames
        // 100 to 120.
        return !(lo >= 0 && frame < uint32_t(lo)) && !(hi >= 0 && frame > uint32_t(hi));
    }
};

// Number of records to visit: the least of the total, the ring size and the count asked for. A
// total of 10 with a count of 128 gives 10, so the callers' total - n cannot go below zero.
uint64_t newest(uint64_t total, uint64_t cap, int count) {
    const uint64_t held = total < cap ? total : cap;
    return uint64_t(count) < held ? uint64_t(count) : held;
}

// Prints the interrupt records oldest first. count picks the newest records before the frame
// filter is applied, so a narrow frame range may return few entries or none.
void cmd_irqctx_ring(int id, const char* line) {
    const int count = cmd_int_clamped(line, "count", 128, 1, 4096);
    const FrameFilter f(line);
    uint64_t total = 0;
    const PsxIrqCtxRecord* ring = psx_irqctx_ring(&total);
    const uint64_t n = newest(total, 4096, count);
    CmdText out;
    if (!out.alloc(size_t(n) * 480 + 512)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    int emitted = 0;
    for (uint64_t i = 0; i < n && out.len() < n * 480; ++i) {
        // The 4096 here, in the clamp and in newest must all equal the ring's length, or slots and
        // sequence numbers drift apart.
        const PsxIrqCtxRecord& r = ring[(total - n + i) % 4096];
        if (!f.keeps(r.frame)) continue;
        // Some JSON names differ from the fields: d44 prints probe, take_pc prints resume_cand,
        // and same_thread prints restored_or_3.
        out.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
                "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
                "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
                "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
                "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\","
                "\"pump_site\":%u,\"exit_cycle\":%llu}",
                emitted ? "," : "", ull(r.seq), ull(r.cycle_entry), r.frame, r.vblank, r.probe, r.cd_dma,
                int(r.dma_depth), r.sr_before, r.istat, r.imask, r.resume_cand, r.epc, r.exit_pc, r.exit_reason,
                r.restored_or_3, r.restored, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved, r.ra_exit, r.ra_saved,
                r.restarts, r.sp_entry, r.pump_site, ull(r.cycle_exit));
        ++emitted;
    }
    out.add("],\"emitted\":%d}", emitted);
    out.send();
}

// Gives deliveries and cycles for each interrupt source, with the overall totals in front. The
// names are matched to the counters by position, so their order must be the one
// psx_exc_source_stats uses.
void cmd_irq_exc_stats(int id, const char*) {
    static const char* const kSources[12] = {"vblank", "gpu",  "cdrom", "dma",  "tmr0",     "tmr1",
                                             "tmr2",   "sio0", "sio1",  "spu",  "lightpen", "sw"};
    // The two arrays are not initialised here; psx_exc_source_stats has to fill all twelve places
    // of each before they are printed.
    uint64_t deliveries[12], cycles[12], exits = 0, spent = 0, total = 0;
    psx_exc_source_stats(deliveries, cycles, &exits, &spent);
    // Called for the total alone, which becomes the deliveries figure; the returned ring is
    // ignored.
    psx_irqctx_ring(&total);
    CmdText out;
    if (!out.alloc(2048)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,\"exits\":%llu,"
            "\"exc_cycles\":%llu,\"src\":{",
            id, ull(psx_get_cycle_count()), ull(s_frame_count), ull(total), ull(exits), ull(spent));
    for (int i = 0; i < 12; ++i)
        out.add("%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", i ? "," : "", kSources[i], ull(deliveries[i]), ull(cycles[i]));
    out.add("}}");
    out.send();
}

// Asks for the totals without the ring by passing null. The JSON names are shifted against the
// fields: words prints steps, and steps prints iterations.
void cmd_dma_hold_stats(int id, const char*) {
    GpuHoldStats t{};
    dma_debug_get_gpu_hold(&t, nullptr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,\"held_cycles\":%llu,\"host_us\":%llu,"
                          "\"words\":%llu,\"steps\":%llu,\"exc_count\":%llu,\"exc_held_cycles\":%llu,"
                          "\"exc_host_us\":%llu}",
                          id, ull(s_frame_count), ull(t.holds), ull(t.cycles), ull(t.micros), ull(t.steps),
                          ull(t.iterations), ull(t.exc_holds), ull(t.exc_cycles), ull(t.exc_micros));
}

void cmd_dma_hold_ring(int id, const char* line) {
    // The ring holds 4,096 records: a larger count asks for nothing more.
    const int count = cmd_int_clamped(line, "count", 256, 1, 4096);
    const FrameFilter f(line);
    GpuHoldStats t{};
    const GpuHoldRecord* ring = nullptr;
    dma_debug_get_gpu_hold(&t, &ring);
    // Without a ring n becomes 0, so the reply has an empty list but still carries the total.
    const uint64_t n = ring ? newest(t.holds, 4096, count) : 0;
    CmdText out;
    if (!out.alloc(size_t(n) * 260 + 256)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(t.holds));
    int emitted = 0;
    // For n = 0 the unsigned n * 260 - 4 would wrap to a huge value, but i < n fails first and it
    // is never evaluated. Keep the two tests in this order.
    for (uint64_t i = 0; i < n && out.len() < n * 260 - 4; ++i) {
        const GpuHoldRecord& r = ring[(t.holds - n + i) % 4096];
        if (!f.keeps(r.frame)) continue;
        // As in the totals, words comes from steps and steps from iterations, so the two commands
        // agree with each other.
        out.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,\"words\":%u,\"steps\":%u,"
                "\"host_us\":%u,\"kick_pc\":\"0x%08X\",\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
                emitted ? "," : "", ull(r.seq), ull(r.cycle_start), r.frame, r.cycles, r.steps, r.iterations,
                r.host_us, r.store_pc, r.madr, unsigned(r.in_exception), unsigned(r.still_active));
        ++emitted;
    }
    out.add("],\"emitted\":%d}", emitted);
    out.send();
}

// Lists the newest stack-pointer records, oldest first, from a ring of 512. There is no frame
// filter, so the loop index alone decides where commas go.
void cmd_sp_ring(int id, const char* line) {
    const int count = cmd_int_clamped(line, "count", 64, 1, 512);
    // The counter is read once, so the reported total, the record count and the slots all follow
    // from the same value.
    const uint64_t total = g_spdom_seq;
    const uint64_t n = newest(total, 512, count);
    CmdText out;
    if (!out.alloc(size_t(n) * 200 + 256)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    for (uint64_t i = 0; i < n && out.len() < n * 200; ++i) {
        const PsxSpdomRecord& r = g_spdom_ring[(total - n + i) % 512];
        out.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
                "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
                i ? "," : "", ull(r.seq), ull(r.cycle), r.frame, r.prev_sp, r.new_sp, r.pc, r.r31, r.thread_word);
    }
    out.add("]}");
    out.send();
}

// Lists the newest dispatch records, oldest first, from a ring of 128. With a total of 300 and a
// count of 64 the sequence runs from 236 to 299, that is slots 108 to 127 and then 0 to 43.
void cmd_disp_ring(int id, const char* line) {
    const int count = cmd_int_clamped(line, "count", 64, 1, 128);
    const uint64_t total = g_disp_tail_seq;
    const uint64_t n = newest(total, 128, count);
    CmdText out;
    if (!out.alloc(size_t(n) * 130 + 256)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, ull(total));
    for (uint64_t i = 0; i < n && out.len() < n * 130 + 56; ++i) {
        // The printed sequence number is derived from the position, not read from the record, so
        // it is right only while slot and total stay in step.
        const uint64_t seq = total - n + i;
        const PsxDispTail& r = g_disp_tail[seq % 128];
        out.add("%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
                i ? "," : "", ull(seq), ull(r.cycle), r.pc, r.r31, r.r29);
    }
    out.add("]}");
    out.send();
}

}  // namespace

// The null pair ends the table, so new commands go before it. extern gives the const array
// external linkage, while the handlers stay private to this file.
extern const DebugCommand kDebugCommandsFreezeRings[] = {
    {"freeze_check", cmd_freeze_check}, {"d44_ring", cmd_d44_ring},         {"irqctx_ring", cmd_irqctx_ring},
    {"irq_exc_stats", cmd_irq_exc_stats}, {"dma_hold_stats", cmd_dma_hold_stats}, {"dma_hold_ring", cmd_dma_hold_ring},
    {"sp_ring", cmd_sp_ring},           {"disp_ring", cmd_disp_ring},       {nullptr, nullptr}};
