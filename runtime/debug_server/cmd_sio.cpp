// Serial port and memory cards: registers and card protocol counters, the
// card images, the byte trace, the arming audit and pacing; the traces this
// program does not record answer empty.
#include <vector>

#include "debug_server/cmd_text.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"
#include "sio/sio_pad.h"

namespace {

using ull = unsigned long long;
constexpr uint32_t kTrace = SIO_TRACE_ENTRIES;
constexpr int kCardBytes = 131072;

void cmd_sio_state(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
        "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,"
        "\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%d,\"mc_abort_state\":%d,\"mc_abort_ctrl\":\"0x%04X\","
        "\"mc_max_state\":%d,\"tx_writes\":%d,\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data() & 0xFF, sio_get_pad_buttons(),
        int(sio_get_mc_probe_count()), int(sio_get_mc_ack_count()), int(sio_get_mc_cmd_count()),
        int(sio_get_mc_read_count()), int(sio_get_mc_read_done()), sio_get_mc_last_caller(),
        int(sio_get_mc_abort_count()), int(sio_get_mc_abort_state()), sio_get_mc_abort_ctrl() & 0xFFFF,
        int(sio_get_mc_max_state()), int(sio_get_tx_writes()), int(sio_get_tx_gated()),
        sio_get_last_ctrl_on_tx() & 0xFFFF);
}

void slot_json(int slot, char* out, size_t size) {
    const char* path = nullptr;
    uint8_t magic[2] = {};
    int present = 0, dirty = 0;
    memcard_debug_info(slot, &path, magic, &present, &dirty);
    char esc[1024];
    json_escape(path ? path : "", esc, sizeof esc);
    auto printable = [](uint8_t c) { return c >= 32 && c <= 126 ? char(c) : '?'; };
    std::snprintf(out, size,
                  "{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%c%c\",\"magic_hex\":\"%02X%02X\","
                  "\"flush_result\":%d}",
                  cmd_bool(present), cmd_bool(dirty), esc, printable(magic[0]), printable(magic[1]), magic[0], magic[1],
                  memcard_last_flush_result(slot));
}

void cmd_mc_status(int id, const char*) {
    char a[1400], b[1400];
    slot_json(0, a, sizeof a);
    slot_json(1, b, sizeof b);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot0\":%s,\"slot1\":%s}", id, a, b);
}

void cmd_card_buffer_dump(int id, const char* line) {
    const int slot = json_get_int(line, "slot", 0), offset = json_get_int(line, "offset", 0);
    int len = json_get_int(line, "len", 256);
    if (slot != 0 && slot != 1) return send_error(id, "bad slot");
    if (offset < 0 || offset > kCardBytes) return send_error(id, "bad offset");
    if (len <= 0) return send_error(id, "bad len");
    if (len > kCardBytes - offset) len = kCardBytes - offset;
    std::vector<uint8_t> bytes;
    CmdText out;
    try {
        bytes.resize(size_t(len) + 1);
    } catch (...) {
        return send_error(id, "alloc failed");
    }
    const uint32_t got = len ? memcard_debug_read_buffer(slot, uint32_t(offset), uint32_t(len), bytes.data()) : 0;
    if (!got) return send_error(id, "slot empty or read failed");
    if (!out.alloc(size_t(got) * 2 + 256)) return send_error(id, "alloc failed");
    out.add("{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"", id, slot, offset, int(got));
    for (uint32_t i = 0; i < got; ++i) out.add("%02x", bytes[i]);
    out.add("\"}");
    out.send();
}

void trace_entry(const SioTraceRecord& r) {
    debug_server_send_fmt("{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,"
                          "\"dev_post\":%d,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,"
                          "\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
                          r.byte_seq, r.sent, r.reply, r.mc_before, r.mc_after, r.dev_before, r.dev_after, r.ctrl,
                          r.func, r.aborted, r.countdown, r.in_exception, r.ram_7514, r.sr, r.slot_state[0],
                          r.slot_state[1]);
}

void cmd_sio_trace(int id, const char* line) {
    const int count = cmd_int_clamped(line, "count", 64, 1, int(kTrace));
    const SioTraceRecord* ring = nullptr;
    int index = 0;
    const uint32_t total = sio_get_trace(&ring, &index);
    const uint32_t n = total < uint32_t(count) ? total : uint32_t(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, int(n));
    for (uint32_t k = 0; k < n && ring; ++k) {
        if (k) debug_server_send_line(",");
        trace_entry(ring[(uint32_t(index) + kTrace - n + k) % kTrace]);
    }
    debug_server_send_fmt("]}\n");
}

void cmd_sio_trace_window(int id, const char* line) {
    const int seq = json_get_int(line, "seq", -1);
    if (seq < 0) return send_error(id, "missing seq");
    const int before = json_get_int(line, "before", 8), after = json_get_int(line, "after", 16);
    const SioTraceRecord* ring = nullptr;
    const uint32_t total = sio_get_trace(&ring, nullptr);
    const uint32_t oldest = total >= kTrace ? total - kTrace : 0;
    int64_t lo = int64_t(seq) - before;
    if (lo < int64_t(oldest)) lo = oldest;
    if (lo < 0) lo = 0;
    int64_t hi = int64_t(seq) + after;
    if (hi > int64_t(total) - 1) hi = int64_t(total) - 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,\"entries\":[", id, total, oldest,
                          seq);
    int emitted = 0;
    for (int64_t n = lo; n <= hi && ring; ++n) {
        if (emitted) debug_server_send_line(",");
        trace_entry(ring[uint64_t(n) % kTrace]);
        ++emitted;
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

void cmd_sio_arm_audit(int id, const char*) {
    SioArmAudit a{};
    sio_get_card_arm_audit(&a);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                          sio_get_card_arm_countdown_after());
    static const char* const names[] = {"card", "pad", "none"};
    for (int k = 0; k < 3; ++k) {
        if (k) debug_server_send_line(",");
        const auto& d = a.kind[k];
        debug_server_send_fmt("\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
                              "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                              names[k], unsigned(d.bytes), unsigned(d.acks_armed), unsigned(d.bytes_no_ack),
                              unsigned(d.acks_irq_disabled), d.last_ctrl & 0xFFFF, d.stat_before & 0xFFFF,
                              d.stat_after & 0xFFFF);
    }
    debug_server_send_fmt("}}\n");
}

void cmd_sio_burst_stats(int id, const char*) {
    uint64_t s[10] = {};
    sio_get_burst_stats(s);
    const char* reason = s[8] == 1 ? "idle" : s[8] == 2 ? "mode_clear" : s[8] == 3 ? "capped" : "n/a";
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,"
                          "\"break_idle\":%llu,\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,"
                          "\"last_iters\":%llu,\"last_break_reason\":\"%s\"}\n",
                          id, ull(s[0]), ull(s[1]), ull(s[2]), ull(s[3]), ull(s[4]), ull(s[5]), ull(s[6]), ull(s[7]),
                          reason);
}

void cmd_pace_state(int id, const char*) {
    SioPaceState p{};
    sio_get_pace_state(&p);
    const char* owner = p.bus_owner == 0 ? "none" : p.bus_owner == 1 ? "card" : p.bus_owner == 2 ? "pad" : "unknown";
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,"
        "\"shift_active\":%llu,\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%llu,"
        "\"bus_owner\":\"%s\",\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,"
        "\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,\"tx_buffer_promoted_during_card\":%llu,"
        "\"pad_byte_processed_in_card_data\":%llu,\"cross_device_pad_during_card\":%llu}\n",
        id, p.paced ? "cycle_paced" : "access_legacy", ull(p.quantum), p.paced ? 1 : 0, ull(p.shift_active),
        ull(p.shift_remaining), ull(p.buffered), ull(p.ack_pending), ull(p.ack_remaining), owner, ull(p.byte_index),
        ull(p.buffered_writes), ull(p.dropped_writes), 0ull, ull(p.promotions), ull(p.promotions_in_card),
        ull(p.pad_bytes_in_card_data), 0ull);
}

void cmd_chain_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[]}", id, 0ull, 0);
}

void cmd_sio_pc_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"entries\":[", id, 0ull, 0);
    debug_server_send_line("]}\n");
}

void cmd_sio_ctrl_reg_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, 0ull, 0ull);
    debug_server_send_line("]}\n");
}

void empty_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return send_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
                          0ull, 0ull, byte_seq);
    debug_server_send_fmt("],\"emitted\":%d}\n", 0);
}

void cmd_sio_ctrl_reg_clear(int id, const char*) { send_ok(id); }

}  // namespace

extern const DebugCommand kDebugCommandsSio[] = {
    {"sio_state", cmd_sio_state},
    {"mc_status", cmd_mc_status},
    {"card_buffer_dump", cmd_card_buffer_dump},
    {"sio_arm_audit", cmd_sio_arm_audit},
    {"sio_burst_stats", cmd_sio_burst_stats},
    {"pace_state", cmd_pace_state},
    {"chain_trace", cmd_chain_trace},
    {"sio_trace", cmd_sio_trace},
    {"sio_trace_window", cmd_sio_trace_window},
    {"sio_pc_trace", cmd_sio_pc_trace},
    {"sio_pc_window", empty_window},
    {"sio_ctrl_reg_trace", cmd_sio_ctrl_reg_trace},
    {"sio_ctrl_reg_window", empty_window},
    {"sio_ctrl_reg_clear", cmd_sio_ctrl_reg_clear},
    {nullptr, nullptr},
};
