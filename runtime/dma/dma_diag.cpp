// DMA recorders (trace ring, CD-ROM DMA log and history) and their read-outs.
#include <cstring>

#include "dma/dma_core.h"
#include "dma/dma_internal.h"
#include "psx_cdrom_diag.h"

// Keeps rings of recent DMA activity and reads them, along with live controller state, back out. A
// recorder writes at its running counter modulo the ring size, so the newest record replaces the
// oldest, and a reader needs the counter as well as the ring to find the order. A CD-ROM transfer
// is gathered in one open record, through open, note and close, and reaches the history ring only
// at close. Read-outs either fill the caller's struct or hand back a pointer to the live ring.
static DmaTraceRecord dma_trace[DMA_TRACE_ENTRIES];
static uint64_t dma_trace_seq;
static CdDmaLogEntry cd_dma_log[CD_DMA_LOG_ENTRIES];
static uint32_t cd_dma_log_total;
static CdDmaHistoryRecord cd_history[CD_DMA_HISTORY_ENTRIES];
static uint64_t cd_history_seq;
// Holds the transfer in progress; its contents count only while cd_history_is_open is true.
static CdDmaHistoryRecord cd_history_open;
static bool cd_history_is_open;

// These sizes pin the record layout, so adding a field means taking space from reserved or
// changing the size here too.
static_assert(sizeof(DmaTraceRecord) == 80, "trace record is 80 bytes");
static_assert(sizeof(CdDmaHistoryRecord) == 224, "history record is 224 bytes");

// The drive's state at a transfer's start and end, packed into the record's
// twelve bytes: status, request, interrupt enable and flag, mode, pending
// command, reading, read command, then FIFO position and size (16 bits each).
static void cd_state(uint8_t out[12]) {
    CdromDebugSnapshot d;
    cdrom_debug_snapshot(&d);
    const uint8_t packed[12] = {d.stat,          d.request,       d.irq_enable,    d.irq_flag,
                                d.mode,          d.pending_cmd,   uint8_t(d.reading), d.read_cmd,
                                uint8_t(d.fifo_pos), uint8_t(d.fifo_pos >> 8), uint8_t(d.fifo_size),
                                uint8_t(d.fifo_size >> 8)};
    for (int i = 0; i < 12; ++i) out[i] = packed[i];
}

uint32_t dma_frame_number(void) { return uint32_t(g_vblank_raise_count); }

// Claims the next slot and fills the fields common to all trace kinds; the caller fills the rest
// through the returned reference. The slot is cleared first because it may hold an older record:
// sequence 16384 lands in slot 0 again.
static DmaTraceRecord& trace_next(uint32_t kind, int ch) {
    DmaTraceRecord& r = dma_trace[dma_trace_seq % DMA_TRACE_ENTRIES];
    std::memset(&r, 0, sizeof r);
    r.seq = dma_trace_seq++;
    r.frame = dma_frame_number();
    r.kind = kind;
    r.channel = ch;
    r.dpcr = dpcr;
    r.func = g_psx_current_func;
    r.store_pc = g_debug_last_store_pc;
    return r;
}

// The before values come in as arguments because dicr and i_stat are read here as they stand after
// the event.
void dma_trace_channel(uint32_t kind, int ch, uint32_t words, uint32_t dicr_before, uint32_t istat_before) {
    DmaTraceRecord& r = trace_next(kind, ch);
    r.words = words;
    r.a = channels[ch].madr;
    r.b = channels[ch].bcr;
    r.c = channels[ch].chcr;
    // Bit 31 is computed from the other bits for the record. For example, 0x01800000 has bit 23
    // and a flag in bits 24-30 set, so it is recorded as 0x81800000.
    r.dicr_before = dicr_before | dma_dicr_bit31(dicr_before);
    r.dicr_after = dicr | dma_dicr_bit31(dicr);
    r.istat_before = istat_before;
    r.istat_after = i_stat;
}

void dma_trace_dicr_write(uint32_t address, uint32_t value, uint32_t mask, uint32_t dicr_before,
                          uint32_t istat_before) {
    DmaTraceRecord& r = trace_next(0x57, -1);
    r.a = address;
    r.b = value;
    r.c = mask;
    r.dicr_before = dicr_before | dma_dicr_bit31(dicr_before);
    r.dicr_after = dicr | dma_dicr_bit31(dicr);
    r.istat_before = istat_before;
    r.istat_after = i_stat;
}

// Starts a record from channel 3's registers as they stand now, so it has to run before the
// transfer moves them. The sequence counter advances only at close, so opening again without a
// close discards the earlier record and reuses its number.
void dma_cd_history_open(uint32_t words) {
    CdDmaHistoryRecord& r = cd_history_open;
    std::memset(&r, 0, sizeof r);
    r.seq = cd_history_seq;
    r.frame_start = dma_frame_number();
    r.addr_start = channels[3].madr;
    r.words = words;
    r.bcr = channels[3].bcr;
    r.chcr = channels[3].chcr;
    r.dpcr = dpcr;
    r.dicr_start = dicr | dma_dicr_bit31(dicr);
    r.istat_start = i_stat;
    r.func = g_psx_current_func;
    r.store_pc = g_debug_last_store_pc;
    cd_state(r.cd_start);
    cd_history_is_open = true;
}

void dma_cd_history_note(uint32_t word) {
    if (!cd_history_is_open) return;
    CdDmaHistoryRecord& r = cd_history_open;
    // The first 16 words are kept as they come; later ones no longer enter this array.
    if (r.first_count < 16) r.first_words[r.first_count++] = word;
    // This array is a ring of 16. After 20 words last_count is 20, slots 0-3 hold words 16-19, and
    // the oldest kept word, number 4, is in slot 4.
    r.last_words[r.last_count % 16] = word;
    r.last_count++;
}

void dma_cd_history_close(void) {
    // Without an open record, as after dma_diag_reset, a close adds nothing to the ring.
    if (!cd_history_is_open) return;
    CdDmaHistoryRecord& r = cd_history_open;
    r.frame_end = dma_frame_number();
    r.addr_end = channels[3].madr;
    r.dicr_end = dicr | dma_dicr_bit31(dicr);
    r.istat_end = i_stat;
    cd_state(r.cd_end);
    r.seq = cd_history_seq;
    cd_history[cd_history_seq % CD_DMA_HISTORY_ENTRIES] = r;
    cd_history_seq++;
    cd_history_is_open = false;
}

void dma_cd_log_add(int lba, uint32_t address, uint32_t bytes) {
    cd_dma_log[cd_dma_log_total % CD_DMA_LOG_ENTRIES] = CdDmaLogEntry{uint32_t(lba), address, bytes};
    cd_dma_log_total++;
}

// Also clears the GPU list and hold statistics defined in dma_gpu_ll.cpp. A CD-ROM record still
// open is dropped, so further notes and the close are ignored until the next open.
void dma_diag_reset(void) {
    std::memset(dma_trace, 0, sizeof dma_trace);
    dma_trace_seq = 0;
    std::memset(cd_dma_log, 0, sizeof cd_dma_log);
    cd_dma_log_total = 0;
    std::memset(cd_history, 0, sizeof cd_history);
    cd_history_seq = 0;
    cd_history_is_open = false;
    std::memset(&gpu_ot_stats, 0, sizeof gpu_ot_stats);
    std::memset(&s_hold_stats, 0, sizeof s_hold_stats);
    std::memset(s_hold_ring, 0, sizeof s_hold_ring);
}

extern "C" void dma_debug_get_state(DmaDebugState* out) {
    if (!out) return;
    out->dpcr = dpcr;
    out->dicr = dicr | dma_dicr_bit31(dicr);
    for (int ch = 0; ch < 7; ++ch) {
        DmaDebugChannel& d = out->ch[ch];
        d.madr = channels[ch].madr;
        d.bcr = channels[ch].bcr;
        d.chcr = channels[ch].chcr;
        // An idle channel reports zeros; the branches below overwrite them.
        d.busy = 0;
        d.pending_words = 0;
        d.pending_cycles = 0;
        if (ch <= 1 && mdec_async[ch].active) {
            d.busy = 1;
            d.pending_words = mdec_async[ch].remaining;
            // For the MDEC and CD-ROM channels this is the time already elapsed, while for the
            // list walk and a delayed completion it is a countdown.
            d.pending_cycles = mdec_async[ch].elapsed;
        } else if (ch == 3 && cdrom_async.active) {
            d.busy = 1;
            d.pending_words = cdrom_async.remaining;
            d.pending_cycles = cdrom_async.elapsed;
        } else if (ch == 2 && gpu_linked_list.active) {
            d.busy = 1;
            // The length of a list is not known in advance, so this is the number of steps already
            // taken, not the number left.
            d.pending_words = gpu_linked_list.steps;
            d.pending_cycles = gpu_linked_list.countdown;
        }
        // Checked last and outside the chain above, so a pending delayed completion replaces the
        // values of a running transfer on the same channel.
        if (delayed_complete[ch].pending) {
            d.busy = 1;
            d.pending_words = delayed_complete[ch].words;
            d.pending_cycles = delayed_complete[ch].countdown;
        }
    }
}

extern "C" void dma_debug_get_gpu_ot_stats(GpuOtStats* out) {
    if (!out) return;
    *out = gpu_ot_stats;
    // These two fields are taken from live state at the time of the call, after the struct copy
    // that would otherwise overwrite them.
    out->ch2_initiator_pc = s_dma_ch_initiator_pc[2];
    out->walk_active = gpu_linked_list.active;
}

extern "C" void dma_debug_get_gpu_hold(GpuHoldStats* totals, const GpuHoldRecord** ring) {
    if (totals) *totals = s_hold_stats;
    if (ring) *ring = s_hold_ring;
}

// Returns the number of records made since the last clear or reset. The newest is at (count - 1) %
// DMA_TRACE_ENTRIES, provided the count is not zero.
extern "C" uint64_t dma_debug_get_trace(const DmaTraceRecord** ring) {
    if (ring) *ring = dma_trace;
    return dma_trace_seq;
}

extern "C" void dma_debug_clear_trace(void) {
    std::memset(dma_trace, 0, sizeof dma_trace);
    dma_trace_seq = 0;
}

extern "C" uint64_t dma_debug_get_cdrom_history(const CdDmaHistoryRecord** ring) {
    if (ring) *ring = cd_history;
    return cd_history_seq;
}

extern "C" uint32_t cd_dma_log_get_total(void) { return cd_dma_log_total; }

// The index counts from the first entry since reset, not from the oldest one kept. With a total of
// 70000, entries 4464 to 69999 can be read, and entry 65536 is in slot 0. Outside that range lba
// becomes -1 and the other outputs stay untouched.
extern "C" void cd_dma_log_get_entry(uint32_t i, int* lba, uint32_t* address, uint32_t* bytes) {
    const uint32_t total = cd_dma_log_total;
    const uint32_t first = total > CD_DMA_LOG_ENTRIES ? total - CD_DMA_LOG_ENTRIES : 0;
    if (i < first || i >= total) {
        if (lba) *lba = -1;
        return;
    }
    const CdDmaLogEntry& e = cd_dma_log[i % CD_DMA_LOG_ENTRIES];
    if (lba) *lba = int(e.lba);
    if (address) *address = e.address;
    if (bytes) *bytes = e.bytes;
}
