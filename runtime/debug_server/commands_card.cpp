// The serial port's memory-card and interrupt recorders, the interrupt-mask
// trace and the BIOS's event control blocks. Several replies go out in
// pieces, one line each, that together form one JSON object.
#include <algorithm>
#include <cstring>

#include "debug_server/reply_text.h"
#include "debug_server/trace_rings.h"
#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_crash_sources.h"
#include "psx_debug_server.h"
#include "psx_frame_count.h"
#include "psx_mmio.h"
#include "sio/sio_diag.h"

namespace {

// Turns the card, interrupt and interrupt-mask recorders, and the event control blocks in guest
// RAM, into JSON replies. The ring dumps borrow a pointer to the recorder's storage with its write
// position or total, pick a window of the latest records and list it from oldest to newest.
// Replies sent in pieces open the object, write commas between entries themselves and end with a
// piece that closes the object and carries a newline, so no early return may come between the
// first and last piece. The two card_read_summary and card_data_writes listings are built as one
// text instead.
const char* end_reason_name(unsigned r) {
    static const char* const names[] = {"open",       "success",       "abort_reselect", "abort_reset",
                                        "abort_slot", "abort_bad_cmd", "abort_other"};
    // The table covers 0 to 6, so 6 is abort_other and 7 is already unknown.
    return r < 7 ? names[r] : "unknown";
}

// Kind 0 and kinds above 5 both come out as a question mark, so a new kind needs a name and a
// higher bound here.
const char* handoff_kind_name(unsigned k) {
    static const char* const names[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    return k >= 1 && k <= 5 ? names[k] : "?";
}

const char* irq_source_name(unsigned s) { return s == 1 ? "card" : s == 2 ? "pad" : "unknown"; }

void cmd_card_trace_dump(int id, const char* line) {
    int count = json_get_int(line, "count", 200);
    if (count > 65536) count = 65536;
    char a[32], b[32];
    const bool filtered = json_get_str(line, "addr_lo", a, sizeof a) || json_get_str(line, "addr_hi", b, sizeof b);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id,
                          0ull, count, filtered ? 1 : 0);
}

// Read and write commands carry the sector in bytes 4 and 5 (MSB first).
unsigned txn_sector(const SioCardTxn& t) { return t.byte_count >= 6 ? unsigned(t.sent[4]) << 8 | t.sent[5] : 0; }

// Sends one transaction as a run of pieces: the head up to the open tx list, the bytes, the switch
// to rx, the bytes, the close. The caller sends the comma between transactions.
void emit_card_txn_json(const SioCardTxn& t, bool live) {
    debug_server_send_fmt(
        "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
        "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
        "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
        t.seq, t.slot, t.cmd, txn_sector(t), t.byte_count, t.acks, t.first_byte_seq, t.last_byte_seq, t.func_start,
        t.func_end, end_reason_name(t.end_reason), t.final_state, live ? "true" : "false");
    // The listing stops at 256 bytes while the bytes field keeps the full count: a transaction of
    // 300 bytes reports 300 and lists 256. Both lists use the same bound, so entry i of rx is the
    // reply to entry i of tx.
    const unsigned k = std::min<unsigned>(t.byte_count, 256);
    for (unsigned i = 0; i < k; ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("\"0x%02X\"", t.sent[i]);
    }
    debug_server_send_line("],\"rx\":[");
    for (unsigned i = 0; i < k; ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("\"0x%02X\"", t.reply[i]);
    }
    debug_server_send_line("]}");
}

void cmd_card_txn_dump(int id, const char* line) {
    int count = json_get_int(line, "count", 16);
    // Zero and negative counts become 1, and 100000 becomes 65536.
    count = std::clamp(count < 2 ? 1 : count, 1, 65536);
    const int slot = json_get_int(line, "slot", -1);
    const SioCardTxn* ring = nullptr;
    int index = 0, open = 0;
    const uint32_t closed = sio_get_card_txns(&ring, &index, &open);
    const int n = int(std::min<uint32_t>(closed, uint32_t(count)));
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%d,"
        "\"entries\":[",
        id, closed, open ? "true" : "false", slot, n);
    int emitted = 0;
    for (int k = 0; ring && k < n; ++k) {
        // index is the slot after the newest closed transaction, so the window starts n slots
        // before it; adding the ring size keeps the sum from going negative. With index 3 and n 5,
        // k 0 reads the second slot from the end and k 4 reads slot 2, the newest.
        const SioCardTxn& t = ring[unsigned(index - n + k + int(SIO_CARD_TXN_ENTRIES)) % SIO_CARD_TXN_ENTRIES];
        // The filter works inside the window already chosen, so count says how many transactions
        // were looked at and emitted how many matched.
        if (slot >= 0 && t.slot != unsigned(slot)) continue;
        if (emitted) debug_server_send_line(",");
        emit_card_txn_json(t, false);
        ++emitted;
    }
    // The transaction still in progress is fetched apart from the ring and goes last. It comes on
    // top of count, so emitted can be one more than n.
    const SioCardTxn* live = open ? sio_get_card_txn_live() : nullptr;
    if (live && (slot < 0 || live->slot == unsigned(slot))) {
        // Tests emitted rather than k or n, because the filter may have skipped every closed
        // transaction and a comma would then open the list.
        if (emitted) debug_server_send_line(",");
        emit_card_txn_json(*live, true);
        ++emitted;
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void cmd_card_read_summary(int id, const char*) {
    const CardReadSummary* ring = nullptr;
    const uint32_t n = card_read_summary_get(&ring);
    ReplyText t(16384);
    t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id, n, int(CARD_READ_SUMMARY_ENTRIES));
    bool first = true;
    // Slots are read from 0 upwards in storage order, never past the ring's capacity. The size
    // test starts an entry only while at least 513 of the 16384 bytes are left; an entry stays
    // under 300, so the closing brackets still fit. The count field can exceed the number of
    // entries listed.
    for (uint32_t i = 0; ring && i < n && i < CARD_READ_SUMMARY_ENTRIES && t.size() <= 15871; ++i) {
        const CardReadSummary& r = ring[i];
        // 16 bytes at two hex digits each, and the terminator.
        char peek[33];
        // Each call writes two digits and a terminator, which the next call overwrites; the last
        // one ends the string. Bytes 12 and AB give "12AB".
        for (int b = 0; b < 16; ++b) std::snprintf(peek + 2 * b, 3, "%02X", r.first[b]);
        t.add(
            "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
            "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
            "\"data_peek\":\"%s\"}",
            t.sep(first), (unsigned long long)r.seq, (unsigned long long)r.cycle, r.slot, r.cmd, r.frame, r.checksum,
            r.frame_index, r.func, r.store_pc, r.dest, peek);
    }
    t.add("]}");
    debug_server_send_line(t.c_str());
}

void cmd_card_read_summary_reset(int id, const char*) {
    card_read_summary_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void cmd_card_data_writes(int id, const char* line) {
    int count = json_get_int(line, "count", 256);
    count = std::clamp(count < 2 ? 1 : count, 1, 4096);
    const CardDataWrite* ring = nullptr;
    uint64_t total = 0;
    int head = 0;
    const uint32_t avail = card_data_writes_get(&ring, &total, &head);
    const uint32_t n = std::min<uint32_t>(uint32_t(count), avail);
    ReplyText t(65536);
    t.add("{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[", id,
          (unsigned long long)total, avail, int(n));
    bool first = true;
    // Stops at 65536 - 513, as an entry must not be cut in half. A few hundred entries fill the
    // text, and since the walk goes from old to new, the newest are the ones left out; a smaller
    // count brings them back.
    for (uint32_t k = 0; ring && k < n && t.size() <= 65023; ++k) {
        // head is the slot after the newest write. Adding the ring size offsets the subtraction:
        // with head 2 and n 4 the walk reads the last two slots, then 0 and 1.
        const CardDataWrite& w = ring[(uint32_t(head) - n + k + CARD_DATA_WRITE_ENTRIES) % CARD_DATA_WRITE_ENTRIES];
        t.add(
            "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
            "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
            t.sep(first), (unsigned long long)w.seq, (unsigned long long)w.cycle, w.address, w.value, w.size,
            w.mc_state, w.frame_index, w.slot, w.store_pc, w.func);
    }
    t.add("]}");
    debug_server_send_line(t.c_str());
}

void cmd_card_data_writes_reset(int id, const char*) {
    card_data_writes_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void send_irq_record(const SioIrqRecord& r) {
    debug_server_send_fmt(
        "{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
        "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
        "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
        r.irq_seq, irq_source_name(r.source), r.slot, r.delay, r.byte_seq, r.mc_state, r.device, r.ctrl & 0xFFFFu,
        r.func, r.ram_7514, r.istat_before, r.istat_after);
}

void cmd_sio_irq_dump(int id, const char* line) {
    int count = json_get_int(line, "count", 64);
    // The upper bound is the ring size, so the window can't run over the same record twice.
    count = std::clamp(count < 2 ? 1 : count, 1, int(SIO_IRQ_RING_ENTRIES));
    const int src = json_get_int(line, "src", -1);
    const SioIrqRecord* ring = nullptr;
    int index = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    const int shown = int(std::min<uint32_t>(total, uint32_t(count)));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,\"entries\":[", id, total,
                          shown, src);
    int emitted = 0;
    for (int k = 0; ring && total && k < shown; ++k) {
        // The subtraction may wrap below zero as unsigned, which lands on the right slot only for
        // a ring size that is a power of two. In a ring of 256, index 1 with 3 records shown
        // starts at slot 254, then 255 and 0.
        const SioIrqRecord& r = ring[(uint32_t(index) - uint32_t(shown) + uint32_t(k)) % SIO_IRQ_RING_ENTRIES];
        if (src >= 0 && r.source != unsigned(src)) continue;
        // The old value is tested and then raised, so the first record that passes the filter gets
        // no comma and later ones do.
        if (emitted++) debug_server_send_line(",");
        send_irq_record(r);
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// Looks records up by the serial byte they belong to instead of by age: it scans all that the ring
// still holds and keeps those from before bytes ahead of byte_seq to after bytes past it, both
// ends included.
void cmd_sio_irq_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return send_error(id, "missing byte_seq");
    const int before = json_get_int(line, "before", 8);
    const int after = json_get_int(line, "after", 16);
    const int src = json_get_int(line, "src", -1);
    const SioIrqRecord* ring = nullptr;
    int index = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    const uint32_t available = std::min<uint32_t>(total, SIO_IRQ_RING_ENTRIES);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,"
        "\"entries\":[",
        id, total, available, byte_seq, src);
    // Stops at 0 instead of wrapping: byte_seq 5 with before 8 and after 16 gives the range 0 to
    // 21. A negative before turns into a huge unsigned number and also gives 0.
    const uint32_t lo = uint32_t(byte_seq) <= uint32_t(before) ? 0 : uint32_t(byte_seq) - uint32_t(before);
    const uint32_t hi = uint32_t(byte_seq) + uint32_t(after);
    int emitted = 0;
    // n is a record's running number, not a slot; total - available is the oldest one still held.
    // With 10 records in a ring of 4, n runs from 6 to 9 and reads slots 2, 3, 0, 1, which relies
    // on record n being stored at n modulo the ring size.
    for (uint32_t n = total - available; ring && n < total; ++n) {
        const SioIrqRecord& r = ring[n % SIO_IRQ_RING_ENTRIES];
        if (r.byte_seq < lo || r.byte_seq > hi || (src >= 0 && r.source != unsigned(src))) continue;
        if (emitted++) debug_server_send_line(",");
        send_irq_record(r);
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

uint32_t read_word(uint32_t addr) {
    uint32_t v = 0;
    // Puts the word together from single bytes, lowest address first, so the result does not
    // depend on alignment or host byte order: 78 56 34 12 gives 0x12345678.
    for (int i = 0; i < 4; ++i) v |= (psx_read_byte(addr + uint32_t(i)) & 0xFFu) << (8 * i);
    return v;
}

void cmd_evcb_snapshot(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) return send_error(id, "no cpu ptr");
    // The BIOS keeps the address of its event control blocks at 0x120 and their total size in
    // bytes at 0x124.
    const uint32_t base = read_word(0x120), size = read_word(0x124);
    const uint32_t c7514 = read_word(0x7514), f75c0 = read_word(0x75C0), f755a = psx_read_byte(0x755A) & 0xFFu;
    // A block is 28 bytes, and the local array takes 32 of them: a size of 112 gives 4, while 1000
    // would give 35 and is held to 32.
    const uint32_t entry_count = std::min<uint32_t>(size / 28, 32);
    uint32_t blocks[32][5] = {};
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t ram_size = g_psx_ram_mask + 1;
    if (size >= 28 && ram) {
        // Turns the guest address into an offset into RAM by dropping the segment bits: with a 2
        // MB mask, 0xA000E028 becomes 0xE028.
        const uint32_t off = base & g_psx_ram_mask & 0x7FFFFFu;
        // A block is copied only if all its 28 bytes lie inside RAM, since base and size come from
        // guest memory and may hold anything. Only the first five words of a block are taken, and
        // blocks not copied stay zero but are still listed.
        for (uint32_t i = 0; i < entry_count && off + 28 * (i + 1) <= ram_size; ++i)
            std::memcpy(blocks[i], ram + off + 28 * i, sizeof blocks[i]);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
    // Opens a second object as the value of snapshot, so the end of the reply has to close two
    // objects. Both sequence fields and the tag are constants; the registers are read from the CPU
    // state at the time of the command.
    debug_server_send_fmt(
        "{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"%s\",\"evcb_base\":\"0x%08X\","
        "\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\","
        "\"counter_7514\":%u,\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
        ~0ull, ~0ull, "entry", base, size, entry_count, cpu->r[4], cpu->r[5], cpu->r[2], c7514, f755a, f75c0,
        uint32_t(s_frame_count));
    if (size >= 28) {
        // From 28 to 55 bytes there is exactly one whole block; from 56 up the count worked out
        // above applies.
        const uint32_t shown = size >= 56 ? entry_count : std::min<uint32_t>(entry_count, 1);
        for (uint32_t i = 0; i < shown; ++i) {
            if (i) debug_server_send_line(",");
            debug_server_send_fmt(
                "{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\","
                "\"mode\":\"0x%08X\",\"fhandler\":\"0x%08X\"}",
                i, blocks[i][0], blocks[i][1], blocks[i][2], blocks[i][3], blocks[i][4]);
        }
    }
    // Closes the entry list and the inner object; the piece after it closes the outer one.
    debug_server_send_line("]}");
    debug_server_send_line("}\n");
}

void cmd_evcb_walk_dump(int id, const char*) {
    if (!debug_trace_rings().evcb) return send_error(id, "evcb ring not allocated");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"shown\":%d,"
        "\"snapshots\":[",
        id, 0ull, 0ull, 0ull, 0);
    debug_server_send_line("]}\n");
}

void cmd_evcb_walk_stats(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,"
        "\"unwound_count\":%llu,\"pending_active\":%d,\"ring_cap\":%d,\"max_entries\":%d}\n",
        id, 0ull, 0ull, 0ull, 0ull, 0, 4096, 32);
}

void cmd_imask_trace(int id, const char* line) {
    const int count = json_get_int(line, "count", 64);
    const int only_b7c = json_get_int(line, "only_b7c", 0);
    uint32_t index = 0, recorded = 0;
    const PsxImaskTraceRec* ring = memory_get_imask_trace(&index, &recorded);
    int n = 0;
    // With nothing recorded n stays 0; otherwise it is 1 to 4096, so a count of -3 still shows one
    // record. The minimum is taken in 64 bits because recorded is unsigned and count signed, and a
    // 32-bit comparison would misjudge one of them.
    if (recorded) n = std::clamp(int(std::min<int64_t>(recorded, count)), 1, 4096);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d,\"count\":%d,"
        "\"entries\":[",
        id, int(memory_get_imask_bit7_set_count()), int(memory_get_imask_bit7_clear_count()), int(recorded), n);
    int emitted = 0;
    for (int k = 0; ring && k < n; ++k) {
        // The unsigned difference may wrap, which is harmless because 4096 divides 2 to the 32nd:
        // index 2 with n 5 starts at slot 4093.
        const PsxImaskTraceRec& r = ring[(index - uint32_t(n) + uint32_t(k)) % 4096u];
        // Skipped records still count towards n, so with only_b7c the list can be shorter than the
        // count field.
        if (only_b7c && !r.bit7_clear) continue;
        if (emitted++) debug_server_send_line(",");
        debug_server_send_fmt(
            "{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,"
            "\"b7s\":%d,\"b7c\":%d,\"exc\":%d}",
            r.old_mask, r.new_mask, r.func, r.store_pc, r.width, r.bit7_set, r.bit7_clear, r.in_exception);
    }
    debug_server_send_line("]}\n");
}

void cmd_card_handoff(int id, const char* line) {
    const int count = json_get_int(line, "count", 64);
    int index = 0, recorded = 0;
    const SioCardHandoffRecord* ring = sio_get_card_handoff(&index, &recorded);
    const int c = std::min(recorded, int(SIO_CARD_HANDOFF_ENTRIES));
    int n = std::min(count, c);
    // A negative count gives an empty list here, and so does 0, unlike the dumps that raise it to
    // 1.
    if (n < 0) n = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
                          sio_card_handoff_armed(), recorded, n);
    for (int k = 0; ring && k < n; ++k) {
        // index is the slot after the newest record, and 256 is added before the subtraction so
        // the sum stays non-negative. Index 3 with n 5 starts at slot 254. The literal has to
        // agree with SIO_CARD_HANDOFF_ENTRIES, which bounds n above.
        const SioCardHandoffRecord& r = ring[unsigned(256 + index - n + k) % 256u];
        if (k) debug_server_send_line(",");
        debug_server_send_fmt(
            "{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\","
            "\"func\":\"0x%08X\",\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
            handoff_kind_name(r.kind), r.byte, r.imask, r.store_pc, r.func, r.ctrl & 0xFFFFu, r.stat & 0xFFFFu,
            r.mc_state, (unsigned long long)r.cycle);
    }
    debug_server_send_line("]}\n");
}

}  // namespace

// Needs extern to be visible to the family list, which finds it by this name, and needs its null
// row last, since the array is passed on without a length.
extern const DebugCommand kDebugCommandsCard[] = {
    {"card_trace_dump", cmd_card_trace_dump},
    {"card_txn_dump", cmd_card_txn_dump},
    {"card_read_summary", cmd_card_read_summary},
    {"card_read_summary_reset", cmd_card_read_summary_reset},
    {"card_data_writes", cmd_card_data_writes},
    {"card_data_writes_reset", cmd_card_data_writes_reset},
    {"sio_irq_dump", cmd_sio_irq_dump},
    {"sio_irq_window", cmd_sio_irq_window},
    {"evcb_snapshot", cmd_evcb_snapshot},
    {"evcb_walk_dump", cmd_evcb_walk_dump},
    {"evcb_walk_stats", cmd_evcb_walk_stats},
    {"imask_trace", cmd_imask_trace},
    {"card_handoff", cmd_card_handoff},
    {nullptr, nullptr},
};
