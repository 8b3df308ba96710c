// CD-ROM: the controller state, the last sector's bytes and the sector,
// command and register-trace rings.
#include <vector>

#include "debug_server/cmd_text.h"
#include "psx_cdrom_diag.h"

namespace {

using ull = unsigned long long;

// Takes one snapshot and prints it in a single reply. Several JSON names differ from the fields
// behind them: sector_available, sector_read_pos and sector_size come from the fifo fields.
// Arguments are matched to the format by position, so a new field must be added at the same place
// in both.
void cmd_cdrom_state(int id, const char*) {
    CdromDebugSnapshot d{};
    cdrom_debug_snapshot(&d);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
        "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,\"response_read\":%d,"
        "\"response_count\":%d,\"sector_available\":%d,\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d,"
        "\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,\"read_hold_cycles\":%llu,"
        "\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,\"int1_pending_now\":%u,"
        "\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,\"ring_dropped\":%llu,"
        "\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\","
        "\"active\":%d,\"delay\":%d,\"phase\":%d},\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,"
        "\"mode\":\"0x%02X\",\"have_raw\":%u},\"i_stat\":\"0x%08X\"}",
        id, ull(d.trace_seq), d.has_disc, d.index, d.stat, d.request, d.irq_enable, d.irq_flag, d.mode, d.param_count,
        d.response_read, d.response_count, d.fifo_has_data, d.fifo_pos, d.fifo_size, d.reading, d.read_min,
        d.read_sec, d.read_sect, d.read_cmd, d.read_delay, ull(d.reserved[0]), ull(d.reserved[1]), ull(d.int1_pended),
        ull(d.int1_lost), unsigned(d.pending_dataready), ull(d.accel_waits), ull(d.accel_wait_cycles),
        ull(d.ring_starved), ull(d.ring_dropped), d.filter_file, d.filter_channel, d.muted, d.seek_min, d.seek_sec,
        d.seek_sect, d.pending_cmd, d.pending_active, d.pending_due_in, d.pending_second, d.last_lba, d.last_size,
        unsigned(d.last_frame), d.last_mode, d.last_have_raw, uint32_t(d.i_stat));
}

// Sends part of the last sector as hex. The copy goes into a local buffer first, and the reply is
// sized from the number of bytes obtained rather than the number asked for.
void cmd_cdrom_sector_dump(int id, const char* line) {
    int offset = json_get_int(line, "offset", 0);
    // The offset is cast to unsigned below, where a negative one would become a huge position.
    if (offset < 0) offset = 0;
    const int len = cmd_int_clamped(line, "len", 128, 1, 2340);
    std::vector<uint8_t> bytes;
    CmdText out;
    // resize reports lack of memory by throwing; it is turned into an error reply here so that the
    // exception does not leave the command.
    try {
        bytes.resize(size_t(len));
    } catch (...) {
        return send_error(id, "oom");
    }
    CdromLastSectorInfo info{};
    const uint32_t got = cdrom_debug_copy_last_sector(uint32_t(offset), uint32_t(len), bytes.data(), &info);
    // Two hex digits per byte plus 512 for the header and the end: 128 bytes need 768.
    if (!out.alloc(size_t(got) * 2 + 512)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},\"last\":{\"lba\":%d,"
            "\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"offset\":%d,\"len\":%u,\"hex\":\"",
            id, info.fifo_pos < info.fifo_size ? 1 : 0, info.fifo_pos, info.fifo_size, info.last_lba, info.last_size,
            unsigned(info.last_frame), info.last_mode, info.last_have_raw, offset, got);
    for (uint32_t i = 0; i < got; ++i) out.add("%02x", bytes[i]);
    out.add("\"}");
    out.send();
}

// Walks the sector ring from the newest record back and stops after count matches. The filter runs
// before the counting, so a request for one lba searches all the records still held.
void cmd_cdrom_sector_history(int id, const char* line) {
    const int count = cmd_int_clamped(line, "count", 64, 1, int(CDROM_HISTORY_SIZE));
    // Presence is tested apart from the value, because 0 is itself an lba that can be asked for.
    const bool by_lba = cmd_has(line, "lba");
    const int32_t lba = int32_t(json_get_hex(line, "lba", 0));
    const CdromSectorRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    CmdText out;
    // Each entry is budgeted 760 characters, of which up to 256 are the hex of 128 data bytes.
    const size_t cap = size_t(count) * 760 + 256;
    if (!out.alloc(cap)) return send_error(id, "oom");
    // Sequence number of the oldest record the ring can still hold: with five records more than
    // CDROM_HISTORY_SIZE it is 5, since 0 to 4 have been overwritten.
    const uint64_t oldest = total >= CDROM_HISTORY_SIZE ? total - CDROM_HISTORY_SIZE : 0;
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, ull(total), ull(oldest));
    int emitted = 0;
    // The test compares s before lowering it, so the body sees total - 1 down to oldest, and an
    // empty history ends at once. Requiring 760 free characters before each entry leaves the 256
    // extra for the opening and closing text.
    for (uint64_t s = total; s-- > oldest && ring && emitted < count && out.len() < cap - 760;) {
        const CdromSectorRecord& r = ring[s % CDROM_HISTORY_SIZE];
        // A slot whose stored number differs from s does not hold the record being looked for and
        // is passed over.
        if (r.seq != s || (by_lba && r.lba != lba)) continue;
        out.add("%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
                "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\","
                "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,"
                "\"bytes_len\":%u,\"hex\":\"",
                emitted ? "," : "", ull(r.seq), r.lba, r.size, unsigned(r.frame), r.mode, r.have_raw, r.raw_mode,
                r.subheader[0], r.subheader[1], r.subheader[2], r.subheader[3], r.to_ring, r.xa_audio, 0u,
                unsigned(r.captured));
        // bytes_len gives the captured size, while at most 128 bytes are printed; the hex string
        // may therefore be shorter than bytes_len suggests.
        for (unsigned i = 0; i < r.captured && i < 128 && out.room() >= 4; ++i) out.add("%02x", r.data[i]);
        out.add("\"}");
        ++emitted;
    }
    out.add("],\"emitted\":%d}", emitted);
    out.send();
}

// Lists controller commands newest first, with the register state stored beside each. As in the
// sector history, records outside the frame range do not use up the count.
void cmd_cdrom_command_history(int id, const char* line) {
    const int count = cmd_int_clamped(line, "count", 128, 1, int(CDROM_HISTORY_SIZE));
    // -1 stands for no bound, so either end of the range can be left open; frame_lo 100 alone
    // keeps frame 100 and later.
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    const CdromCommandRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    CmdText out;
    // Larger than the sector budget's 760, as an entry carries two value lists of up to 16 items
    // besides its registers.
    const size_t cap = size_t(count) * 800 + 256;
    if (!out.alloc(cap)) return send_error(id, "oom");
    const uint64_t oldest = total >= CDROM_HISTORY_SIZE ? total - CDROM_HISTORY_SIZE : 0;
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, ull(total), ull(oldest));
    int emitted = 0;
    for (uint64_t s = total; s-- > oldest && ring && emitted < count && out.len() < cap - 800;) {
        const CdromCommandRecord& r = ring[s % CDROM_HISTORY_SIZE];
        if (r.seq != s || (lo >= 0 && r.frame < lo) || (hi >= 0 && r.frame > hi)) continue;
        out.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,"
                "\"params\":[",
                emitted ? "," : "", ull(r.seq), ull(r.cycle), unsigned(r.frame),
                r.kind == 'C' ? "exec" : r.kind == 'Q' ? "queued" : "unknown", r.command, r.param_count);
        // param_count is printed as stored, but the list stops at 16 values, and earlier if the
        // buffer is nearly full. The response list below is limited in the same way.
        for (unsigned i = 0; i < r.param_count && i < 16 && out.len() < cap - 96; ++i)
            out.add("%s\"0x%02X\"", i ? "," : "", r.params[i]);
        out.add("],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
                "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\","
                "\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,"
                "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":[",
                r.stat, r.request, r.irq_enable, r.irq_flag, r.mode, r.seek_min, r.seek_sec, r.seek_sect, r.read_min,
                r.read_sec, r.read_sect, r.read_cmd, r.reading, r.pending_cmd, r.pending_active, r.queued_cmd,
                r.queued_valid, uint32_t(r.func_addr), uint32_t(r.store_pc), uint32_t(r.i_stat));
        for (unsigned i = 0; i < r.response_count && i < 16 && out.len() < cap - 16; ++i)
            out.add("%s\"0x%02X\"", i ? "," : "", r.response[i]);
        out.add("]}");
        ++emitted;
    }
    out.add("],\"emitted\":%d}", emitted);
    out.send();
}

// Case matters in these codes: S is a sector and s a skipped one, D is dma and d a cdda sector. A
// code missing here is shown as unknown.
const char* trace_kind(uint8_t k) {
    switch (k) {
    case 'A': return "xa_audio";
    case 'C': return "cmd";
    case 'D': return "dma";
    case 'F': return "fire_irq";
    case 'I': return "set_irq";
    case 'N': return "init";
    case 'O': return "overwrite";
    case 'P': return "int1_lost";
    case 'R': return "read";
    case 'S': return "sector";
    case 'W': return "write";
    case 'X': return "xa_unsupported";
    case 'a': return "xa_skip";
    case 'd': return "cdda_sector";
    case 'f': return "irq_masked";
    case 's': return "sector_skip";
    default: return "unknown";
    }
}

// Prints the register trace oldest first, unlike the two histories. The window is the last count
// records and the frame filter is applied inside it, so a filtered request can return fewer
// entries although older matches are still in the ring.
void cmd_cdrom_trace_dump(int id, const char* line) {
    const int count = cmd_int_clamped(line, "count", 256, 1, int(CDROM_TRACE_SIZE));
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    const CdromTraceRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    CmdText out;
    if (!out.alloc(size_t(count) * 640 + 256)) return send_error(id, "oom");
    const uint64_t oldest = total >= CDROM_TRACE_SIZE ? total - CDROM_TRACE_SIZE : 0;
    // With 1000 records and a count of 256 the start is 744. As count cannot exceed
    // CDROM_TRACE_SIZE, the start never falls before the oldest record held.
    const uint64_t back = total >= uint64_t(count) ? total - uint64_t(count) : 0;
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, ull(total), ull(oldest));
    int emitted = 0;
    // Stopping 384 short of count * 640 leaves at least 640 characters of the buffer for the entry
    // being added and the closing text.
    for (uint64_t s = back > oldest ? back : oldest; s < total && ring && out.len() < size_t(count) * 640 - 384; ++s) {
        const CdromTraceRecord& r = ring[s % CDROM_TRACE_SIZE];
        if (r.seq != s || (lo >= 0 && r.frame < lo) || (hi >= 0 && r.frame > hi)) continue;
        // addr, val and w carry the record's value, value2 and extra in that order; what they mean
        // depends on the kind.
        out.add("%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
                "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\","
                "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
                "\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,"
                "\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,"
                "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
                emitted ? "," : "", ull(r.seq), trace_kind(r.kind), uint32_t(r.value), uint32_t(r.value2), r.extra,
                uint32_t(r.func_addr), uint32_t(r.store_pc), unsigned(r.frame), uint32_t(r.i_stat), r.index, r.stat,
                r.request, r.irq_enable, r.irq_flag, r.mode, r.param_count, r.response_read, r.response_count,
                r.fifo_has_data, r.fifo_pos, r.fifo_size, r.pending_cmd, r.pending_active, r.pending_due_in,
                r.reading, r.read_cmd, r.read_delay);
        // Counts printed entries, not visited ones: the comma depends on it, since a skipped first
        // record must not leave a leading comma.
        ++emitted;
    }
    out.add("],\"emitted\":%d}", emitted);
    out.send();
}

// The three rings are cleared by separate commands, so emptying one leaves the other two readable.
void cmd_cdrom_sector_history_clear(int id, const char*) {
    cdrom_debug_clear_sector_history();
    send_ok(id);
}
void cmd_cdrom_command_history_clear(int id, const char*) {
    cdrom_debug_clear_command_history();
    send_ok(id);
}
void cmd_cdrom_trace_clear(int id, const char*) {
    cdrom_debug_clear_trace();
    send_ok(id);
}

}  // namespace

// The handlers have internal linkage and are reached through this table. extern is needed because
// a const array at namespace scope would otherwise be local to this file, and the null pair marks
// the end.
extern const DebugCommand kDebugCommandsCdrom[] = {
    {"cdrom_state", cmd_cdrom_state},
    {"cdrom_sector_dump", cmd_cdrom_sector_dump},
    {"cdrom_sector_history", cmd_cdrom_sector_history},
    {"cdrom_sector_history_clear", cmd_cdrom_sector_history_clear},
    {"cdrom_command_history", cmd_cdrom_command_history},
    {"cdrom_command_history_clear", cmd_cdrom_command_history_clear},
    {"cdrom_trace_dump", cmd_cdrom_trace_dump},
    {"cdrom_trace_clear", cmd_cdrom_trace_clear},
    {nullptr, nullptr},
};
