// Unknown-dispatch and BIOS-call recorders (see psx_dispatch_recorders.h).
#include "diag/signal_format.h"
#include "psx_dispatch_recorders.h"

#include <cstdio>

#include "psx_crash_sources.h"


namespace {

// Record n lives at n modulo the ring size, so a new record overwrites the oldest once the ring is
// full.
UnknownDispatchEntry s_unknown_ring[DISPATCH_RECORDER_RING];
uint64_t s_unknown_seq;
UnknownDispatchCount s_unknown_unique[UNKNOWN_UNIQUE_SLOTS];
int s_unknown_unique_count;

BiosCallEntry s_bioscall_ring[DISPATCH_RECORDER_RING];
uint64_t s_bioscall_seq;
BiosCallCount s_bioscall_unique[BIOSCALL_UNIQUE_SLOTS];
int s_bioscall_unique_count;

// Keeps the low 32 bits of the frame counter; 0 when no counter is registered.
uint32_t frame_low() {
    const PsxCrashSources* s = psx_crash_trace_sources();
    return s->frame_count ? uint32_t(*s->frame_count) : 0;
}

// Address 0 marks an empty slot, so it is only in the ring.
void count_unknown(uint32_t phys) {
    if (phys == 0) return;
    // Linear probing from the word address: 0x1000 and 0x1002 both start at 0x400 modulo the table
    // size, yet get separate slots. Slots are never freed singly, so the first empty one proves
    // the address is new. With the table full, a new address goes uncounted and stays only in the
    // ring.
    for (uint32_t i = 0; i < UNKNOWN_UNIQUE_SLOTS; ++i) {
        UnknownDispatchCount& slot = s_unknown_unique[((phys >> 2) + i) % UNKNOWN_UNIQUE_SLOTS];
        if (slot.phys == phys) {
            ++slot.count;
            return;
        }
        if (slot.phys == 0) {
            slot = UnknownDispatchCount{phys, 1};
            ++s_unknown_unique_count;
            return;
        }
    }
}

}  // namespace

extern "C" void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
    // Numbers start at 0, so after the increment s_unknown_seq is both the total and the next
    // number.
    const uint64_t n = s_unknown_seq++;
    s_unknown_ring[n % DISPATCH_RECORDER_RING] = UnknownDispatchEntry{n, addr, phys, ra, a0, a1, frame_low()};
    count_unknown(phys);
}

// Takes a sequence number, not an age: with 60 records, the report's last 50 are 10 to 59. The
// caller bounds it by the total, since an unwritten slot reads as zeros.
extern "C" UnknownDispatchEntry* crash_trace_unknown_get(UnknownDispatchEntry* out, unsigned index) {
    if (out) *out = s_unknown_ring[index % DISPATCH_RECORDER_RING];
    return out;
}
extern "C" uint64_t crash_trace_unknown_seq_get(void) { return s_unknown_seq; }
extern "C" int crash_trace_unknown_unique_count(void) { return s_unknown_unique_count; }
extern "C" const UnknownDispatchCount* crash_trace_unknown_unique(void) { return s_unknown_unique; }
// Recounts from the ring alone, so addresses whose records were overwritten drop out and the
// counts cover at most one ring of records.
extern "C" void crash_trace_unknown_summary_rebuild(void) {
    for (UnknownDispatchCount& slot : s_unknown_unique) slot = UnknownDispatchCount{0, 0};
    s_unknown_unique_count = 0;
    const uint64_t kept = s_unknown_seq < DISPATCH_RECORDER_RING ? s_unknown_seq : DISPATCH_RECORDER_RING;
    for (uint64_t n = s_unknown_seq - kept; n < s_unknown_seq; ++n)
        count_unknown(s_unknown_ring[n % DISPATCH_RECORDER_RING].phys);
}

extern "C" uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
extern "C" uint32_t crash_trace_dispatch_ring_get(unsigned) { return 0; }

extern "C" void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1,
                                    uint32_t a2, uint32_t a3, uint32_t ra) {
    // Sources may be unset; a missing pointer or callback is recorded as 0.
    const PsxCrashSources* s = psx_crash_trace_sources();
    const uint64_t n = s_bioscall_seq++;
    BiosCallEntry& e = s_bioscall_ring[n % DISPATCH_RECORDER_RING];
    e = BiosCallEntry{n, table, index, func, a0, a1, a2, a3, ra,
                      s->last_func_addr ? *s->last_func_addr : 0, frame_low(),
                      uint8_t(s->in_exception && s->in_exception() ? 1 : 0)};
    // Mixes both keys into the start slot: table 0xA0 with index 2 gives 40 ^ 866 = 842, before
    // the modulo.
    const uint32_t h = (table >> 2) ^ (index * 433u);
    for (uint32_t i = 0; i < BIOSCALL_UNIQUE_SLOTS; ++i) {
        BiosCallCount& slot = s_bioscall_unique[(h + i) % BIOSCALL_UNIQUE_SLOTS];
        // A zero count marks an empty slot here, so table 0 with index 0 is a valid pair. This
        // test must come before the key match, or that pair would match an empty slot and miss the
        // unique count.
        if (slot.count == 0) {
            slot = BiosCallCount{table, index, 1};
            ++s_bioscall_unique_count;
            return;
        }
        if (slot.table == table && slot.index == index) {
            ++slot.count;
            return;
        }
    }
}

extern "C" BiosCallEntry* psx_bioscall_get(BiosCallEntry* out, unsigned index) {
    if (out) *out = s_bioscall_ring[index % DISPATCH_RECORDER_RING];
    return out;
}
extern "C" uint64_t psx_bioscall_seq_get(void) { return s_bioscall_seq; }
extern "C" int psx_bioscall_unique_count(void) { return s_bioscall_unique_count; }
extern "C" const BiosCallCount* psx_bioscall_unique(void) { return s_bioscall_unique; }

extern "C" int ce_profile_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    int n = psx_sig_format(buf, size_t(size),
                          "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,"
                          "\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[");
    // A header that does not fit answers size - 1, a length the crash report's fragment() rejects
    // as cut.
    if (n < 0 || n >= size) return n < 0 ? 0 : size - 1;
    const int m = psx_sig_format(buf + n, size_t(size - n), "]}");
    return m > 0 && m < size - n ? n + m : n;
}
