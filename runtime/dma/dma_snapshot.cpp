// DmaSnapshot: 253 bytes, packed little-endian, no padding.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "dma/dma_internal.h"
#include "dma/peers/gpu_peer.h"

namespace {

// Saves the controller's registers and in-flight transfers as a fixed byte record and restores
// them. Writer and Reader move a cursor through the buffer, so the order of calls is the format,
// and the write and read functions must stay in step field by field. Restoring decodes into
// locals, checks the list walk, and only then replaces the live state. Afterwards the look-ahead
// cache and the GPU's list tracking are brought in line with the restored walk.
struct Writer {
    uint8_t* p;
    void u8(uint8_t v) { *p++ = v; }
    void u32(uint32_t v) {
        for (int k = 0; k < 4; ++k) *p++ = uint8_t(v >> (8 * k));
    }
};
// Does no bounds checking; it relies on the exact size test made before it is constructed.
struct Reader {
    const uint8_t* p;
    uint8_t u8() { return *p++; }
    uint32_t u32() {
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return v;
    }
};

}  // namespace

extern "C" uint32_t dma_snapshot_bytes(void) { return DMA_SNAPSHOT_BYTES; }

// The caller must supply DMA_SNAPSHOT_BYTES of room. The sum is 84 for the channels, 8 for DPCR
// and DICR, 36 for MDEC, 18 for CD-ROM, 44 for the walk and 63 for delayed completions, which
// makes 253.
extern "C" void dma_snapshot_write(uint8_t* out) {
    if (!out) return;
    Writer w{out};
    for (const DmaChannel& c : channels) {
        w.u32(c.madr);
        w.u32(c.bcr);
        w.u32(c.chcr);
    }
    w.u32(dpcr);
    w.u32(dicr);
    for (const MdecAsync& m : mdec_async) {
        w.u8(m.active);
        w.u8(m.started);
        w.u32(m.total);
        w.u32(m.remaining);
        w.u32(m.elapsed);
        w.u32(m.reserved);
    }
    w.u8(cdrom_async.active);
    w.u8(cdrom_async.reserved);
    w.u32(cdrom_async.total);
    w.u32(cdrom_async.remaining);
    w.u32(cdrom_async.elapsed);
    w.u32(cdrom_async.start);
    const GpuLinkedListWalk& g = gpu_linked_list;
    w.u8(g.active);
    w.u8(g.state);
    w.u8(g.node_ok);
    w.u8(g.limit_hit);
    // The fields array in the reader lists these in the same order; a change to one needs the same
    // change in the other.
    for (uint32_t v : {g.start, g.current, g.next, g.node_words, g.word_index, g.countdown, g.nodes, g.max_nodes,
                       g.steps, g.empty_nodes})
        w.u32(v);
    for (const DelayedComplete& d : delayed_complete) {
        w.u8(d.pending);
        w.u32(d.words);
        w.u32(d.countdown);
    }
}

extern "C" int dma_snapshot_read(const uint8_t* in, uint32_t size) { return dma_snapshot_read_why(in, size, nullptr, 0); }

extern "C" int dma_snapshot_read_why(const uint8_t* in, uint32_t size, char* why, size_t why_size) {
    // Returns 0 in all cases so that callers can return its result directly; the message is
    // optional and is cut to why_size.
    auto refuse = [&](const char* field, unsigned value, const char* rule) {
        if (why && why_size) std::snprintf(why, why_size, "%s %u (%s)", field, value, rule);
        return 0;
    };
    if (!in) return 0;
    if (size != DMA_SNAPSHOT_BYTES) return refuse("section length", size, "not a DMA record's");
    Reader r{in};
    DmaChannel ch[7];
    for (DmaChannel& c : ch) {
        c.madr = r.u32();
        c.bcr = r.u32();
        c.chcr = r.u32();
    }
    const uint32_t new_dpcr = r.u32();
    // Bit 31 is dropped because it is derived from the other bits by dma_dicr_bit31 whenever it is
    // needed.
    const uint32_t new_dicr = r.u32() & 0x7FFFFFFFu;
    MdecAsync md[2];
    for (MdecAsync& m : md) {
        m.active = r.u8();
        m.started = r.u8();
        m.total = r.u32();
        m.remaining = r.u32();
        m.elapsed = r.u32();
        m.reserved = r.u32();
    }
    CdromAsync cd;
    cd.active = r.u8();
    cd.reserved = r.u8();
    cd.total = r.u32();
    cd.remaining = r.u32();
    cd.elapsed = r.u32();
    cd.start = r.u32();
    GpuLinkedListWalk g;
    g.active = r.u8();
    g.state = r.u8();
    g.node_ok = r.u8();
    g.limit_hit = r.u8();
    uint32_t* fields[] = {&g.start, &g.current,   &g.next,  &g.node_words, &g.word_index,
                          &g.countdown, &g.nodes, &g.max_nodes, &g.steps, &g.empty_nodes};
    for (uint32_t* f : fields) *f = r.u32();
    DelayedComplete dc[7];
    for (DelayedComplete& d : dc) {
        d.pending = r.u8();
        d.words = r.u32();
        d.countdown = r.u32();
    }
    // An inconsistent walk refuses the whole section before anything changes.
    if (g.state >= 4) return refuse("GPU list walk state", g.state, "it holds 0..3");
    // Equality is accepted: an index of 3 in a 3-word node passes, 4 is refused.
    if (g.word_index > g.node_words) return refuse("GPU list word index", g.word_index, "past the node's words");

    // Read before the walk is overwritten, because the old walk's GPU tracking has to be ended
    // below.
    const bool was_active = gpu_linked_list.active;
    std::memcpy(channels, ch, sizeof ch);
    dpcr = new_dpcr;
    dicr = new_dicr;
    std::memcpy(mdec_async, md, sizeof md);
    cdrom_async = cd;
    gpu_linked_list = g;
    // The cached end belongs to the replaced walk and would give a wrong deadline for the restored
    // one.
    dma_gpu_ll_forget_lookahead();
    std::memcpy(delayed_complete, dc, sizeof dc);
    if (was_active) gpu_ws_end_linked_list();
    if (gpu_linked_list.active) {
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(gpu_linked_list.start);
        // Begin and prepass start tracking from the head of the list, so the count of empty nodes
        // already passed is handed over to resume mid-list.
        gpu_ws_restore_linked_list_rank(gpu_linked_list.empty_nodes);
    }
    return 1;
}
