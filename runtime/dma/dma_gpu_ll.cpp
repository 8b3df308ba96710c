// DMA channel 2 in linked-list mode: the walk feeds GP0, and the start holds
// the guest CPU, advancing guest time event by event until the walk ends.
#include <cstring>

#include "dma/dma_core.h"
#include "dma/dma_internal.h"
#include "dma/peers/debug_peer.h"
#include "dma/peers/gpu_peer.h"
#include "platform/host_clock.h"

GpuOtStats gpu_ot_stats;
GpuHoldStats s_hold_stats;
GpuHoldRecord s_hold_ring[GPU_HOLD_RING_ENTRIES];
static uint64_t s_hold_seq;

namespace {

constexpr uint32_t kMaxNodes = 0x40000u;

uint32_t gpu_ll_resolve_address(void*, uint32_t address) { return psx_mod_gpu_dma_resolve_address(address); }
uint32_t gpu_ll_read_word(void*, uint32_t address) { return psx_read_word(address); }
void gpu_ll_observe_header(void*, uint32_t address, uint32_t header) {
    gpu_ws_validate_linked_list_header(address, header);
}
bool gpu_ll_begin_node(void*, uint32_t address, uint32_t words) {
    gpu_ws_validate_linked_list_node(address, words);
    gpu_set_gp0_linked_list_node(address, words);
    return true;
}
void gpu_ll_emit_word(void*, uint32_t address, uint32_t word) {
    g_dma_cur_madr = address;
    gpu_set_gp0_source(address);
    gpu_write_gp0(word);
}
void gpu_ll_complete(void*, int limit_hit) {
    const GpuLinkedListWalk& w = gpu_linked_list;
    GpuOtStats& s = gpu_ot_stats;
    const uint64_t cycles = psx_get_cycle_count() - s.walk_start_cycle;
    s.walks_completed++;
    s.last_nodes = w.nodes;
    s.last_steps = w.steps;
    s.last_cycles = cycles;
    if (w.nodes > s.max_nodes) s.max_nodes = w.nodes;
    if (w.steps > s.max_steps) s.max_steps = w.steps;
    if (cycles > s.max_cycles) s.max_cycles = cycles;
    gpu_timeline_note(5, w.nodes, w.steps);
    channels[2].madr = limit_hit ? w.current : 0xFFFFFFu;
    gpu_ws_end_linked_list();
    dma_complete_transfer(2);
}

void record_hold(uint64_t cycle_start, uint32_t steps, uint32_t iterations, int64_t host_ns) {
    const uint64_t cycles = psx_get_cycle_count() - cycle_start;
    const uint64_t us = host_ns > 0 ? uint64_t(host_ns) / 1000u : 0u;
    GpuHoldRecord& r = s_hold_ring[s_hold_seq % GPU_HOLD_RING_ENTRIES];
    r.seq = s_hold_seq++;
    r.cycle_start = cycle_start;
    r.cycles = cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(cycles);
    r.steps = steps;
    r.iterations = iterations;
    r.host_us = us > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(us);
    r.frame = dma_frame_number();
    r.store_pc = g_debug_last_store_pc;
    r.madr = channels[2].madr;
    r.in_exception = in_exception ? 1 : 0;
    r.still_active = gpu_linked_list.active;
    s_hold_stats.holds++;
    s_hold_stats.cycles += cycles;
    s_hold_stats.micros += us;
    s_hold_stats.steps += steps;
    s_hold_stats.iterations += iterations;
    if (in_exception) {
        s_hold_stats.exc_holds++;
        s_hold_stats.exc_cycles += cycles;
        s_hold_stats.exc_micros += us;
    }
}

// Deadline look-ahead. Every step of the walk (a header or a word) costs one
// cycle and none raises an interrupt except the last, so the walk's event is
// its end: a side-effect-free dry run finds it, and device service can then
// step the walk in long slices instead of cycle by cycle. The CPU is held
// meanwhile, so the list cannot change under the walk except through another
// channel writing RAM; then the end is found again when the guess is passed.
constexpr uint32_t kLookaheadCycles = 0x4000;
struct Lookahead {
    uint64_t walk_serial = ~0ull;
    uint32_t end_steps = 0;  // steps count at which the walk ends (or the scan stopped)
    bool ends = false;       // the scan saw the end
    bool by_limit = false;
};
Lookahead s_lookahead;
// Identifies one walk for the look-ahead cache; never reset.
uint64_t s_walk_serial;

struct DryRun {
    bool ended = false;
    bool stuck = false;
};
uint32_t dry_read(void* c, uint32_t address) {
    uint32_t v = 0;
    if (!psx_peek_word(address, &v)) {
        static_cast<DryRun*>(c)->stuck = true;
        return 0xFFFFFFu;  // ends the dry run at an address it cannot see
    }
    return v;
}
void dry_complete(void* c, int) { static_cast<DryRun*>(c)->ended = true; }
const GpuLinkedListOps dry_ops = {gpu_ll_resolve_address, dry_read, nullptr, nullptr, nullptr, dry_complete};

void lookahead_scan() {
    GpuLinkedListWalk copy = gpu_linked_list;
    DryRun run;
    dma_gpu_ll_advance(&copy, kLookaheadCycles, &dry_ops, &run);
    s_lookahead.walk_serial = s_walk_serial;
    s_lookahead.end_steps = copy.steps;
    s_lookahead.ends = run.ended && !run.stuck;
    s_lookahead.by_limit = copy.limit_hit;
}

inline bool walk_may_run() {
    return gpu_linked_list.active && dma_channel_started(2) && dma_channel_enabled(2);
}

// Holds the CPU until the walk ends: guest time moves by whole events and
// every device is serviced at its own cycle meanwhile.
void hold_cpu() {
    const uint64_t cycle_start = psx_get_cycle_count();
    const int64_t host_start = psx_host_mono_ns();
    const uint32_t steps_start = gpu_linked_list.steps;
    uint32_t iterations = 0;
    while (walk_may_run()) {
        const uint32_t steps_before = gpu_linked_list.steps;
        uint32_t w = dma_gpu_ll_deadline();
        if (g_psx_cyc_batch) {
            const uint32_t b = g_psx_cyc_batch;
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
            if (w + b < w) {
                psx_cycle_count += b;
                if (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle)
                    psx_devices_service_to_now();
            } else {
                w += b;
            }
        }
        if (w) {
            if (g_event_step_conservative || g_ls_replay_active) {
                psx_advance_cycles_slow(w);
            } else {
                psx_cycle_count += w;
                if (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle)
                    psx_devices_service_to_now();
            }
        }
        psx_devices_service_to_now();
        iterations++;
        if (gpu_linked_list.active && gpu_linked_list.steps == steps_before) break;
    }
    record_hold(cycle_start, gpu_linked_list.steps - steps_start, iterations, psx_host_mono_ns() - host_start);
}

}  // namespace

const GpuLinkedListOps gpu_ll_ops = {gpu_ll_resolve_address, gpu_ll_read_word, gpu_ll_observe_header,
                                     gpu_ll_begin_node,      gpu_ll_emit_word, gpu_ll_complete};

void dma_gpu_ll_forget_lookahead(void) { s_walk_serial++; }

// Cycles until the walk's next event that matters to the rest of the
// machine: its end, or the look-ahead's horizon.
uint32_t dma_gpu_ll_deadline(void) {
    const GpuLinkedListWalk& w = gpu_linked_list;
    if (!w.active) return 0xFFFFFFFFu;
    const uint32_t c = w.countdown ? w.countdown : 1u;
    if (s_lookahead.walk_serial != s_walk_serial || w.steps >= s_lookahead.end_steps) lookahead_scan();
    if (w.steps >= s_lookahead.end_steps) return c;
    const uint32_t left = s_lookahead.end_steps - w.steps;
    if (!s_lookahead.ends) return left > 1 ? left - 1 + c : c;  // horizon: no event before it
    return c + left - 1 + (s_lookahead.by_limit ? 1u : 0u);
}

void dma_gpu_ll_begin_channel2(void) {
    if (gpu_linked_list.active) {
        gpu_ot_stats.walks_refused++;
        return;
    }
    const uint32_t address = psx_mod_gpu_dma_resolve_address(channels[2].madr);
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(address);
    dma_gpu_ll_start(&gpu_linked_list, address, kMaxNodes);
    dma_gpu_ll_forget_lookahead();
    gpu_timeline_note(4, address, 0);
    gpu_ot_stats.walks_started++;
    gpu_ot_stats.walk_start_cycle = psx_get_cycle_count();
    gpu_ot_stats.walk_polls = 0;
    if (g_psx_render_pass_active) {
        dma_gpu_ll_advance(&gpu_linked_list, 0xFFFFFFFFu, &gpu_ll_ops, nullptr);
        return;
    }
    if (psx_in_device_service || g_ls_replay_active || g_psx_guest_time_frozen) return;
    hold_cpu();
}

void dma_gpu_ll_cancel_channel2(void) {
    GpuOtStats& s = gpu_ot_stats;
    const GpuLinkedListWalk& w = gpu_linked_list;
    GpuOtCancel& c = s.cancels[s.cancel_count % 8];
    c.store_pc = g_debug_last_store_pc;
    c.chcr = channels[2].chcr;
    c.nodes = w.nodes;
    c.steps = w.steps;
    const uint64_t cycles = psx_get_cycle_count() - s.walk_start_cycle;
    c.cycles = cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(cycles);
    c.polls = s.walk_polls;
    s.cancel_count++;
    s.walks_cancelled++;
    gpu_ws_end_linked_list();
    dma_gpu_ll_cancel(&gpu_linked_list);
}

void dma_gpu_ll_advance_channel2(uint32_t n) {
    const int32_t ch = g_dma_cur_ch;
    const uint32_t madr = g_dma_cur_madr, bcr = g_dma_cur_bcr;
    g_dma_cur_ch = 2;
    g_dma_cur_bcr = channels[2].bcr;
    dma_gpu_ll_advance(&gpu_linked_list, n, &gpu_ll_ops, nullptr);
    g_dma_cur_ch = ch;
    g_dma_cur_madr = madr;
    g_dma_cur_bcr = bcr;
}
