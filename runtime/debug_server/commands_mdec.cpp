// The MDEC's register and decode state and its event trace (which this
// MDEC does not keep, so the trace answers an empty list).
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "psx_debug_server.h"
#include "psx_mdec.h"

namespace {

// Reports the MDEC's state as one JSON object and answers trace requests with sequence bounds but
// an empty entry list. The state command copies everything into a local struct before formatting
// it. The trace commands share the event total, from which the limits of a request are worked out.
void cmd_mdec_state(int id, const char*) {
    // Zeroed first, so a field the call does not fill prints as 0.
    MdecDebugState m{};
    mdec_debug_get_state(&m);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
        "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
        "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,"
        "\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
        "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
        id, m.command, m.expected, m.received, m.output_length, m.output_read_pos, m.depth, m.bit26, m.bit25, m.busy,
        m.reserved, m.dma_in_enable, m.dma_out_enable, m.last_status, m.macroblocks_decoded, m.blocks_decoded,
        m.decode_result, m.halfwords_consumed, m.halfwords_given, m.dma_in_words, m.words_read, m.reads_past_end,
        (unsigned long long)mdec_debug_get_event_total());
}

// Leaves *out alone when the key is missing, so the caller's default survives. Base 0 lets the
// prefix choose the radix: "0x10" is 16, "16" is 16 and "010" is octal 8.
bool read_u64(const char* line, const char* key, uint64_t* out) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return false;
    *out = std::strtoull(text, nullptr, 0);
    return true;
}

void cmd_mdec_trace(int id, const char* line) {
    const uint64_t total = mdec_debug_get_event_total();
    // At most the last 4096 events count as available, and the last 256 are the default range: a
    // total of 5000 gives oldest 904 and a default seq_lo of 4744.
    const uint64_t oldest = total >= 4096 ? total - 4096 : 0;
    uint64_t seq_lo = total >= 256 ? total - 256 : 0, seq_hi = total;
    read_u64(line, "seq_lo", &seq_lo);
    // A start before the oldest event is moved up to it, and below an end past the total is pulled
    // back.
    seq_lo = std::max(seq_lo, oldest);
    if (read_u64(line, "seq_hi", &seq_hi)) seq_hi = std::min(seq_hi, total);
    // Clamped before it sizes the buffer, so a negative or huge count cannot turn into a huge
    // allocation.
    const int count = std::clamp(json_get_int(line, "count", 256), 1, 4096);
    // This MDEC records no events: the copy takes none.
    std::vector<uint8_t> events(size_t(count) * 64);
    const uint32_t copied = total ? mdec_debug_copy_events(events.data(), 0) : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
        "\"entries\":[],\"emitted\":%u}",
        id, (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)seq_lo,
        (unsigned long long)seq_hi, copied);
}

void cmd_mdec_trace_clear(int id, const char*) {
    mdec_debug_clear();
    send_ok(id);
}

}  // namespace

extern const DebugCommand kDebugCommandsMdec[] = {
    {"mdec_state", cmd_mdec_state},
    {"mdec_trace", cmd_mdec_trace},
    {"mdec_trace_clear", cmd_mdec_trace_clear},
    {nullptr, nullptr},
};
