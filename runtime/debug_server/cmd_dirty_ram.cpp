// Dirty RAM: the interpreter's counters and per-pc table, its page bitmaps,
// the last unsupported instruction and its single-entry logs. The block,
// flow and instruction logs are not kept in this program, so they read
// empty.
#include <cstdio>
#include <unistd.h>

#include "debug_server/cmd_text.h"
#include "exec/dirty_ram_exec.h"
#include "psx_code_integrity.h"
#include "psx_interp.h"
#include "psx_report_file.h"

namespace {

using ull = unsigned long long;

// Writes count words as a comma-separated list and leaves the brackets to the caller. Past 65471
// characters, 65 short of the 65536-byte buffer, the list is cut; the first word is always
// attempted, so an array may hold fewer words than asked for.
void bitmap_words(CmdText& out, uint32_t (*word)(uint32_t), uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (i && out.len() > 65471) break;
        out.add("%s\"0x%08X\"", i ? "," : "", word(i));
    }
}

// Reports the counters, then the per-pc records in a physical address range, then three page
// bitmaps. skip lets a client page through a table too large for one reply.
void cmd_dirty_ram_stats(int id, const char* line) {
    const uint32_t lo = json_get_hex(line, "lo", 0) & 0x1FFFFFFFu;
    // hi is exclusive. When absent it becomes 2^32, which needs 64 bits and lies above every
    // address, so nothing is cut off at the top.
    const uint64_t hi = cmd_has(line, "hi") ? (json_get_hex(line, "hi", 0) & 0x1FFFFFFFu) : 0x100000000ull;
    int skip = json_get_int(line, "skip", 0);
    if (skip < 0) skip = 0;
    CmdText out;
    out.alloc(65536);
    out.add("{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
            "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
            id, ull(g_dirty_ram_blocks_run), ull(g_dirty_ram_insns_run), ull(g_dirty_ram_aborts),
            ull(g_dirty_ram_guard_yields), ull(g_dirty_ram_native_handoffs), dirty_ram_get_bitmap_word(0));
    int matching = 0, emitted = 0;
    for (uint32_t i = 0; i < DIRTY_PC_TABLE; ++i) {
        DirtyPcRecord r;
        if (!dirty_ram_pc_record(i, &r) || !r.hits) continue;
        // Both bounds and the pc are reduced to physical addresses, so a range given as 0x80010000
        // also finds code run through another segment.
        const uint32_t phys = r.pc & 0x1FFFFFFFu;
        if (phys < lo || phys >= hi) continue;
        // matching rises for every record in range, even skipped ones or those the full buffer
        // refuses; that is why the loop continues instead of breaking. With 10 matches and skip 4,
        // the first four are passed over and up to six are printed.
        if (matching++ < skip || out.len() > 63487) continue;
        out.add("%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\",\"occ_ok\":%u,"
                "\"ext_ra\":\"0x%08X\"}",
                emitted ? "," : "", r.pc, ull(r.hits), ull(r.insns), ull(r.samples), r.occ_crc, r.occ_ok, r.ext_ra);
        ++emitted;
    }
    uint32_t words = dirty_ram_get_bitmap_word_count();
    // At most 64 words are listed, and the same limit serves all three bitmaps so that their
    // positions correspond.
    if (words > 64) words = 64;
    // per_pc_skipped is the smaller of the two numbers: skip 20 with 10 matches reports 10.
    out.add("],\"per_pc_matching\":%d,\"per_pc_skipped\":%d,\"per_pc_emitted\":%d,\"dirty_bitmap_words\":[", matching,
            matching < skip ? matching : skip, emitted);
    bitmap_words(out, dirty_ram_get_bitmap_word, words);
    out.add("],\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
            "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
            "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":[",
            ull(dirty_ram_text_native_blocked()), dirty_ram_text_diverged_pages(), 0ull, 0u, 0u, 0u, 0u, 0u);
    bitmap_words(out, dirty_ram_text_modified_bitmap_word, words);
    out.add("],\"text_diverged_bitmap_words\":[");
    bitmap_words(out, dirty_ram_text_diverged_bitmap_word, words);
    out.add("]}\n");
    out.send();
}

// A null reason, meaning none was recorded, is sent as an empty string; other text is escaped
// first because it goes inside JSON quotes.
void cmd_dirty_ram_unsupported(int id, const char*) {
    char reason[256];
    json_escape(g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "", reason, sizeof reason);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\","
                          "\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\","
                          "\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}\n",
                          id, ull(g_dirty_ram_aborts), ull(g_dirty_ram_unsupported_midblock),
                          g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
                          g_dirty_ram_last_unsupported_entry_sp, unsigned(g_dirty_ram_last_unsupported_insns),
                          g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn, reason);
}

// Serves both dirty_block_log and dirty_flow_log. The bounds are echoed back as parsed, with the
// full 32-bit range as the default.
void target_log(int id, const char* line) {
    const uint32_t lo = json_get_hex(line, "target_lo", 0), hi = json_get_hex(line, "target_hi", 0xFFFFFFFFu);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\","
                          "\"target_hi\":\"0x%08X\",\"entries\":[],\"emitted\":%d}\n",
                          id, 0ull, 0ull, lo, hi, 0);
}

void cmd_dirty_insn_log(int id, const char* line) {
    const uint32_t lo = json_get_hex(line, "pc_lo", 0), hi = json_get_hex(line, "pc_hi", 0xFFFFFFFFu);
    const int changed_only = json_get_int(line, "changed_only", 0) != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"pc_lo\":\"0x%08X\","
                          "\"pc_hi\":\"0x%08X\",\"changed_only\":%d,\"entries\":[],\"emitted\":%d}\n",
                          id, 0ull, 0ull, lo, hi, changed_only, 0);
}

// Creates the requested file, or the fallback when no path is given, and writes an empty JSON
// array so that a reader can still parse it.
void dump_file(int id, const char* line, const char* fallback) {
    char path[512];
    std::snprintf(path, sizeof path, "%s", fallback);
    json_get_str(line, "path", path, sizeof path);
    // A name a client sent: created below the diagnostics folder only.
    const int fd = psx_report_create_below(path);
    // fdopen runs only on a valid descriptor. The failure branch must close one that was opened
    // but got no stream.
    FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        if (fd >= 0) close(fd);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"open failed\"}\n", id);
    }
    std::fputs("[]\n", f);
    std::fclose(f);
    // A path has at most 511 characters; doubling each one with a backslash gives 1022, which
    // fits.
    char esc[1100];
    json_escape(path, esc, sizeof esc);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, esc, 0);
}

void cmd_dirty_insn_dump_file(int id, const char* line) { dump_file(id, line, "dirty_insn_log.json"); }
void cmd_dirty_block_dump_file(int id, const char* line) { dump_file(id, line, "dirty_block_log.json"); }

}  // namespace

// Two names share target_log because their replies have the same shape. The null pair ends the
// table.
extern const DebugCommand kDebugCommandsDirtyRam[] = {
    {"dirty_ram_stats", cmd_dirty_ram_stats},
    {"dirty_ram_unsupported", cmd_dirty_ram_unsupported},
    {"dirty_block_log", target_log},
    {"dirty_flow_log", target_log},
    {"dirty_insn_log", cmd_dirty_insn_log},
    {"dirty_insn_dump_file", cmd_dirty_insn_dump_file},
    {"dirty_block_dump_file", cmd_dirty_block_dump_file},
    {nullptr, nullptr},
};
