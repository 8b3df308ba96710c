// What the devices handed to the recording fakes of their peers, for tests
// to inspect. A fake is linked only where its owner is not, so the
// owner's library takes over as soon as it is linked.
#pragma once
#include <cstdint>
#include <vector>

struct PeerSinkLog {
    std::vector<uint32_t> gp0_words;
    std::vector<uint32_t> gp0_sources;
    std::vector<uint32_t> gpuread_words;  // answers queued for GPUREAD (popped front)
    uint32_t gpuread_latch = 0;
    uint32_t ll_begins = 0, ll_ends = 0, ll_prepasses = 0, ll_nodes = 0, ll_headers = 0;
    uint32_t ll_restored_rank = 0;

    std::vector<uint32_t> mdec_in;
    std::vector<uint32_t> mdec_out;  // words the MDEC offers to channel 1 (popped front)
    int mdec_in_ready = 1;
    uint32_t mdec_in_starts = 0, mdec_out_starts = 0, mdec_in_ends = 0, mdec_out_ends = 0;

    std::vector<uint32_t> spu_in;
    std::vector<uint32_t> spu_out;  // words the SPU offers (popped front; 0 when empty)

    std::vector<uint32_t> cd_data;  // the drive's FIFO as words (popped front)
    uint32_t cd_sector_words = 512;
    int cd_lba = -1;
    std::vector<uint32_t> capture_before, capture_after;  // address, bytes pairs

    uint32_t debug_polls = 0;
    std::vector<uint32_t> timeline;  // kind, a, b triples

    // The host's frame-interpolation setters: (setter, value) pairs, the
    // setter 0 source, 1 blend, 2 rate; the setter named here answers 0.
    std::vector<uint32_t> interp_setters;
    uint32_t interp_refusing = 0xFFFFFFFFu;
};

PeerSinkLog& peer_sink_log();
void peer_sink_reset();

// The next queued answer, or `empty` when none is left.
inline uint32_t peer_sink_pop(std::vector<uint32_t>& q, uint32_t empty = 0) {
    if (q.empty()) return empty;
    const uint32_t w = q.front();
    q.erase(q.begin());
    return w;
}
