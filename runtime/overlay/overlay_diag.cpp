// Loader diagnostics: the FP log (register fingerprints of native and
// interpreted calls), the native-call ring, the hot-entry table and the
// JSON views the debug server asks for.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "overlay_internal.h"
#include "psx_checksum.h"
#include "psx_cycles.h"
#include "psx_frame_count.h"
#include "psx_overlay_diag.h"
#include "platform/written_file.h"

namespace overlay {

namespace {

// One logged call: in and out are checksums of the register sets stored beside them, so records
// can be compared by two words and the differing register then looked up. Each set holds r0 to
// r31, then hi and lo.
struct FpRecord {
    uint64_t seq, cycle;
    uint32_t addr, in, out, native;
    uint32_t in_regs[34], out_regs[34];
};
// At 304 bytes a record the full log takes 19 MiB, which is why s_fp stays empty until the first
// call is logged.
constexpr size_t kFp = 65536;
std::vector<FpRecord> s_fp;
// Counts all records since the last reset, not just those kept. Its remainder by kFp is the next
// slot to write.
uint64_t s_fp_seq = 0;

// A seq of 0 marks a slot never filled, because numbering starts at 1. returned stays 0 until
// ring_returned is called, so a call that never came back can be seen.
struct RingRecord {
    uint32_t pc, crc, frame;
    uint64_t seq;
    uint32_t returned;
};
constexpr size_t kRing = 16384;
RingRecord s_nring[kRing];
uint64_t s_nring_pos = 0, s_nring_seq = 0;

struct Hot {
    uint32_t entry;
    uint64_t count;
};
Hot s_hot[256];
// -1 means the environment has not been read yet. ring_push then settles it to 0 or 1 for the rest
// of the run.
int s_hot_on = -1;

// Leaves out r0, which is constant zero on MIPS. The bytes are laid out low first by hand, so the
// checksum does not depend on the host's byte order.
uint32_t regs_crc(const uint32_t* regs) {
    // r1..r31, hi, lo: 132 bytes in this order.
    uint8_t b[132];
    for (int i = 0; i < 33; ++i) {
        const uint32_t v = regs[i + 1];
        b[4 * i] = uint8_t(v);
        b[4 * i + 1] = uint8_t(v >> 8);
        b[4 * i + 2] = uint8_t(v >> 16);
        b[4 * i + 3] = uint8_t(v >> 24);
    }
    return crc32_compute(b, sizeof b);
}

}  // namespace

// Returns the position before wrapping, which the caller passes to ring_returned when the call
// comes back.
uint64_t ring_push(uint32_t pc, uint32_t crc) {
    const uint64_t at = s_nring_pos++;
    s_nring[at % kRing] = RingRecord{pc, crc, uint32_t(s_frame_count), ++s_nring_seq, 0};
    if (s_hot_on < 0) {
        const char* v = std::getenv("PSX_RUNTIME_PERF_DIAG");
        s_hot_on = v && *v && *v != '0';
    }
    if (s_hot_on) {
        // Each slot holds one entry. Addresses 1 KiB apart share a slot: 0x80010004 and 0x80010404
        // both land in 177. The newcomer replaces the holder and starts at 1, so the counts are a
        // guide, not exact totals.
        Hot& h = s_hot[((pc & 0x1FFFFFFFu) >> 2) * 0xB1u % 256u];
        if (h.entry == (pc & 0x1FFFFFFFu)) ++h.count;
        else h = Hot{pc & 0x1FFFFFFFu, 1};
    }
    return at;
}

// Expects a position from ring_push with fewer than 16384 pushes since, as the slot is found by
// remainder alone.
void ring_returned(uint64_t at) { s_nring[at % kRing].returned = 1; }

// Leaves s_hot_on as it is, so the environment is not read again. Emptying s_fp makes the next
// overlay_fp_log fill it with zeroed records.
void diag_reset() {
    std::memset(s_nring, 0, sizeof s_nring);
    s_nring_pos = s_nring_seq = 0;
    std::memset(s_hot, 0, sizeof s_hot);
    s_fp.clear();
    s_fp_seq = 0;
}

}  // namespace overlay

using namespace overlay;

extern "C" {

// Read once and cached. Unset, empty, or any value starting with '0' means off.
int overlay_fp_enabled(void) {
    static int on = -1;
    if (on < 0) {
        const char* v = std::getenv("PSX_OVERLAY_FP_LOG");
        on = v && *v && *v != '0';
    }
    return on;
}

// hi and lo go to 32 and 33, the order regs_crc and the log records rely on.
void overlay_regs_snap(uint32_t snap[34], const CPUState* ctx) {
    std::memcpy(snap, ctx->r, 32 * sizeof(uint32_t));
    snap[32] = ctx->hi;
    snap[33] = ctx->lo;
}

// snap holds the registers from before the call and ctx those after it. Returns the checksum of
// the latter.
uint32_t overlay_fp_log(uint32_t pc, const uint32_t snap[34], const CPUState* ctx, int native) {
    if (s_fp.empty()) s_fp.resize(kFp);
    FpRecord& r = s_fp[s_fp_seq % kFp];
    r.seq = ++s_fp_seq;
    r.cycle = psx_get_cycle_count();
    r.addr = pc & 0x1FFFFFFFu;
    std::memcpy(r.in_regs, snap, sizeof r.in_regs);
    overlay_regs_snap(r.out_regs, ctx);
    r.in = regs_crc(r.in_regs);
    r.out = regs_crc(r.out_regs);
    r.native = native ? 1 : 0;
    return r.out;
}

int overlay_loader_write_fp_file(const char* path) {
    return overlay_loader_write_fp_stream(path ? psx::open_stream_for_writing(path, psx::WriteMode::Replace) : nullptr);
}

// Takes over f and closes it. Returns the number of records written, or -1 for a null stream or a
// failed close.
int overlay_loader_write_fp_stream(FILE* f) {
    if (!f) return -1;
    const uint64_t n = s_fp_seq < kFp ? s_fp_seq : kFp;
    std::fputs("[", f);
    for (uint64_t k = 0; k < n; ++k) {
        // Walks from the oldest kept record to the newest. After 65540 calls it starts at slot 4,
        // which holds seq 5.
        const FpRecord& r = s_fp[(s_fp_seq - n + k) % kFp];
        std::fprintf(f, "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\",\"native\":%d,\"in_regs\":[",
                     k ? ",\n" : "", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle), r.addr,
                     r.in, r.out, int(r.native));
        for (int i = 0; i < 34; ++i) std::fprintf(f, "%s\"0x%08X\"", i ? "," : "", r.in_regs[i]);
        std::fputs("],\"out_regs\":[", f);
        for (int i = 0; i < 34; ++i) std::fprintf(f, "%s\"0x%08X\"", i ? "," : "", r.out_regs[i]);
        std::fputs("]}", f);
    }
    std::fputs("]\n", f);
    return std::fclose(f) == 0 ? int(n) : -1;
}

// Hands out the busiest entry and sets all counts to zero, so each call covers the time since the
// one before. Entries keep their slots, and on a tie the lower slot wins. With the table off the
// results are zero.
uint64_t overlay_loader_take_hot_native(uint32_t* addr, uint64_t* count) {
    Hot best{0, 0};
    if (s_hot_on > 0) {
        for (const Hot& h : s_hot)
            if (h.count > best.count) best = h;
        for (Hot& h : s_hot) h.count = 0;
    }
    if (addr) *addr = best.entry;
    if (count) *count = best.count;
    return best.count;
}

uint32_t psx_overlay_resident_crc_at(uint32_t, uint32_t* out) {
    if (out) *out = 0;
    return L().last_crc;
}

int overlay_loader_dump_candidates_at(uint32_t addr, char* buf, int size) {
    if (!buf || size <= 0) return 0;
    const uint32_t phys = addr & 0x1FFFFFFFu;
    int n = std::snprintf(buf, size_t(size), "[");
    bool first = true;
    const std::vector<Candidate>& cand = L().cand;
    for (size_t i = 0; i < cand.size(); ++i) {
        const Candidate& c = cand[i];
        if (c.addr != phys) continue;
        // Ends the list early when space runs short. The array is still closed, so a full buffer
        // gives fewer candidates; one of 100 bytes gives just "[]".
        if (n > size - 180) break;
        uint32_t live = 0;
        // Recomputed from the candidate's ranges at each request, so match tells whether the code
        // there now is what the candidate was built for.
        const bool ok = ranges_crc(c.starts, c.lens, c.nranges, live);
        n += std::snprintf(buf + n, size_t(size - n),
                           "%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\","
                           "\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u,"
                           "\"device_touch\":%d}",
                           first ? "" : ",", int(i), c.addr, c.seg, c.state, c.nranges, c.crc, live, ok && live == c.crc,
                           c.val_gen, ranges_pagegen(c.starts, c.lens, c.nranges), c.dll, c.diff_passes, c.device_touch);
        first = false;
    }
    if (n < size - 1) n += std::snprintf(buf + n, size_t(size - n), "]");
    return n;
}

int overlay_loader_dump_native_ring(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    const Loader& l = L();
    int n = std::snprintf(buf, size_t(size),
                          "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
                          l.native_exec, static_cast<unsigned long long>(l.native_calls_total),
                          static_cast<unsigned long long>(l.would_run_native), overlay_loader_get_inprogress());
    for (uint64_t k = 0; k < kRing && k < s_nring_pos; ++k) {
        // Newest first. The bound on k by s_nring_pos keeps the subtraction from going below zero
        // while the ring is still filling.
        const RingRecord& r = s_nring[(s_nring_pos - 1 - k) % kRing];
        if (r.seq == 0 || n > size - 140) break;
        n += std::snprintf(buf + n, size_t(size - n), "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}",
                           k ? "," : "", r.pc, r.crc, r.frame, static_cast<unsigned long long>(r.seq), int(r.returned));
    }
    // Needs room for both brackets and the terminator.
    if (n < size - 2) n += std::snprintf(buf + n, size_t(size - n), "]}");
    return n;
}

// Each output may be null and is then skipped. The last checksum is delivered through two of them.
void overlay_loader_get_reload_debug(int32_t* valid_count, uint32_t* selfmod, int32_t* cand_n, int32_t* ndlls,
                                     uint32_t* last_crc, uint32_t* rehashes, uint32_t* rehash_miss, uint32_t* last_crc_again) {
    const Loader& l = L();
    if (valid_count) *valid_count = l.valid_count;
    if (selfmod) *selfmod = l.selfmod;
    if (cand_n) *cand_n = int32_t(l.cand.size());
    if (ndlls) *ndlls = int32_t(l.dlls.size());
    if (last_crc) *last_crc = l.last_crc;
    if (rehashes) *rehashes = l.rehashes;
    if (rehash_miss) *rehash_miss = l.rehash_miss;
    if (last_crc_again) *last_crc_again = l.last_crc;
}

void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
    const Loader& l = L();
    if (total_us) *total_us = l.load_total_us;
    if (max_us) *max_us = l.load_max_us;
    if (last_us) *last_us = l.load_last_us;
}

uint64_t overlay_loader_gen_fastpath(void) { return L().gen_fastpath; }
uint64_t overlay_loader_segment_native(void) { return L().segment_native; }
uint64_t overlay_loader_segment_alias_interp(void) { return L().segment_alias_interp; }

}  // extern "C"
