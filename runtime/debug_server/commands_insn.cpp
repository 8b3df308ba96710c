// Aids that chase one guest instruction or one call window: the
// dirty-instruction gate, the instruction-log freeze, the freeze-target
// snapshot, the s3 and ra-load watches and the call/return watch.
#include <algorithm>
#include <cstring>

#include "debug_server/reply_text.h"
#include "exec/dirty_ram_exec.h"
#include "exec/fntrace.h"
#include "exec/insn_watch.h"
#include "psx_debug_server.h"

namespace {

// Arms and reads out debugging watches whose state lives in globals shared with the instruction
// execution and tracing code. Most commands both set and report: keys present in the JSON line
// change the globals, and the reply gives the resulting values. Arming a watch clears its valid
// flag, frozen flag or sequence count first, so that a later query does not take an old capture
// for a new one. Register dumps pair this name table with a 32-entry array, so the names must stay
// in MIPS register number order.
const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Tells a missing key from one whose value is 0, which json_get_hex with a default of 0 cannot do;
// without it a plain query would overwrite a setting with 0.
bool has_key(const char* line, const char* key) {
    char text[32];
    return json_get_str(line, key, text, sizeof text) != nullptr;
}

// Writes only the 32 members, with no braces; the callers open the regs object before the call and
// close it after.
void add_regs(ReplyText& t, const uint32_t* gpr) {
    for (int i = 0; i < 32; ++i) t.add("%s\"%s\":\"0x%08X\"", i ? "," : "", kRegNames[i], gpr[i]);
}

// Each bound can be changed alone, and a request with neither just reports the gate.
void cmd_dirty_insn_gate(int id, const char* line) {
    if (has_key(line, "lo")) g_insn_gate_lo = json_get_hex(line, "lo", 0);
    if (has_key(line, "hi")) g_insn_gate_hi = json_get_hex(line, "hi", 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id, g_insn_gate_lo,
                          g_insn_gate_hi);
}

// Every call restarts the hit count and unfreezes the log, even without addr, in which case the
// earlier address is kept. Use insn_freeze_status to look without disturbing them.
void cmd_insn_freeze(int id, const char* line) {
    // Drops the top three bits, so the same RAM location matches through any of its segments:
    // 0x80012340 and 0xA0012340 both become 0x00012340.
    if (has_key(line, "addr")) g_insn_freeze_addr = json_get_hex(line, "addr", 0) & 0x1FFFFFFFu;
    g_insn_freeze_nth = uint32_t(json_get_int(line, "nth", 1));
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, g_insn_freeze_addr,
                          g_insn_freeze_nth);
}

void cmd_insn_freeze_status(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
        "\"insn_log_seq\":%llu}\n",
        id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, int(g_insn_log_frozen),
        (unsigned long long)g_dirty_ram_insn_log_seq);
}

// Also re-arms on every call, dropping the captured snapshot even if no target is given. Unlike
// the address of insn_freeze, the target is stored unmasked, so its segment bits count.
void cmd_insn_freeze_target(int id, const char* line) {
    if (has_key(line, "target")) g_insn_freeze_on_target = json_get_hex(line, "target", 0);
    g_insn_log_frozen = 0;
    g_freeze_snap_valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, g_insn_freeze_on_target);
}

// Prints the snapshot whether or not one was taken; the pc, instruction and registers mean
// something only when valid is 1.
void cmd_insn_freeze_snapshot(int id, const char*) {
    ReplyText t(2048);
    t.add(
        "{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\",\"target\":\"0x%"
        "08X\","
        "\"regs\":{",
        id, int(g_freeze_snap_valid), g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb, g_insn_freeze_on_target);
    add_regs(t, g_freeze_snap_gpr);
    t.add("}}\n");
    debug_server_send_line(t.c_str());
}

void cmd_s3_smear_watch(int id, const char* line) {
    // The presence of lo decides whether this is a new watch or a query. The other keys are then
    // replaced as well, with 0 where missing, so lo without hi leaves lo < hi false and the watch
    // reported as not armed.
    if (has_key(line, "lo")) {
        g_s3_smear_lo = json_get_hex(line, "lo", 0);
        g_s3_smear_hi = json_get_hex(line, "hi", 0);
        g_s3_smear_excl = json_get_hex(line, "excl", 0);
        // Only the flag is cleared; the old pc and s3 values still appear in the reply until the
        // next capture, so read valid first.
        g_s3_smear_valid = 0;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
        "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\","
        "\"call_target\":\"0x%08X\",\"frame\":%u}\n",
        id, g_s3_smear_lo < g_s3_smear_hi ? "true" : "false", g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl,
        int(g_s3_smear_valid), g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old, g_s3_smear_new, g_s3_smear_tgt,
        g_s3_smear_frame);
}

void cmd_ra_load_watch(int id, const char* line) {
    // A new value discards the earlier capture; without the key the reply shows what has been
    // caught so far.
    if (has_key(line, "value")) {
        g_ra_load_watch = json_get_hex(line, "value", 0);
        g_ra_load_snap_valid = 0;
    }
    ReplyText t(2048);
    t.add(
        "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
        "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",\"regs\":{",
        id, g_ra_load_watch, int(g_ra_load_snap_valid), g_ra_load_snap_pc, g_ra_load_snap_insn,
        g_ra_load_snap_before_ra, g_ra_load_snap_srcaddr);
    add_regs(t, g_ra_load_snap_gpr);
    t.add("}}\n");
    debug_server_send_line(t.c_str());
}

// Equal bounds make an empty window, which records nothing, and resetting the sequence number
// drops the recorded entries from later listings.
void callret_disarm() {
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
}

// One command with four uses, tested in this order: disarm, arm with lo and hi, lo alone, and
// otherwise a listing of the latest records. A hi without lo falls through to the listing and
// changes nothing.
void cmd_callret_watch(int id, const char* line) {
    char text[32];
    // Accepts both a nonzero number and the string "true".
    const bool disarm = json_get_int(line, "disarm", 0) != 0 ||
                        (json_get_str(line, "disarm", text, sizeof text) && std::strcmp(text, "true") == 0);
    if (disarm) {
        callret_disarm();
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n", id);
    }
    const bool has_lo = has_key(line, "lo"), has_hi = has_key(line, "hi");
    if (has_lo && has_hi) {
        g_callret_lo = json_get_hex(line, "lo", 0);
        g_callret_hi = json_get_hex(line, "hi", 0);
        // Restarts the numbering, so records from the previous window do not show up under the new
        // one.
        g_callret_seq = 0;
        // An empty window is still stored, but the reply says armed false and adds a note, so that
        // a client does not wait for records that cannot come.
        const bool armed = g_callret_hi > g_callret_lo;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id,
                                     g_callret_lo, g_callret_hi, armed ? "true" : "false",
                                     armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
    }
    if (has_lo) {
        // A nonzero lo alone is refused with the window untouched, since guessing hi could
        // silently end a recording in progress. Only lo=0 is accepted, as another way to disarm.
        if (json_get_hex(line, "lo", 0) != 0)
            return debug_server_send_fmt(
                "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
                "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n",
                id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi);
        callret_disarm();
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
            "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n",
            id);
    }
    const uint64_t total = g_callret_seq;
    // Lists at most the newest 64 records, oldest first: with a total of 100 those are numbers 36
    // to 99. Listing does not consume them.
    const uint64_t n = std::min<uint64_t>(total, 64);
    // The starting size grows with the number of records, 512 bytes for each plus 512 for the
    // header.
    ReplyText t(size_t(n) * 512 + 512);
    t.add("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[", id,
          callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi, (unsigned long long)total);
    bool first = true;
    for (uint64_t s = total - n; s < total; ++s) {
        const CallRetRecord* r = callret_record(s);
        // A record that cannot be fetched is skipped before a separator is written, so entries may
        // number fewer than 64 without a stray comma.
        if (!r) continue;
        // Keys ending in _b hold the registers at the call, those ending in _a the values from the
        // end_ fields. By MIPS numbering r29 is sp, r31 ra, r16 s0, r19 s3 and r2 v0.
        t.add(
            "%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\",\"ra_b\":"
            "\"0x%08X\","
            "\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\",\"sp_a\":\"0x%08X\","
            "\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,\"esc\":%u,\"in_exc\":%"
            "u,"
            "\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
            t.sep(first), (unsigned long long)r->cycle, r->frame, r->caller, r->target, r->end_code, r->r29, r->r31,
            r->r16, r->r19, r->end_pc, r->end_r31, r->end_r29, r->end_r16, r->end_r19, r->end_r2, r->bail,
            r->rfe_pending, r->esc_reason, r->in_exc, r->static_hits, r->blocks_run, r->freeze_diag, r->current_func);
    }
    t.add("]}");
    debug_server_send_line(t.c_str());
}

}  // namespace

// Lookup is by name, so the order of entries need not follow the functions above.
extern const DebugCommand kDebugCommandsInsn[] = {
    {"dirty_insn_gate", cmd_dirty_insn_gate},
    {"insn_freeze", cmd_insn_freeze},
    {"insn_freeze_status", cmd_insn_freeze_status},
    {"insn_freeze_target", cmd_insn_freeze_target},
    {"s3_smear_watch", cmd_s3_smear_watch},
    {"callret_watch", cmd_callret_watch},
    {"insn_freeze_snapshot", cmd_insn_freeze_snapshot},
    {"ra_load_watch", cmd_ra_load_watch},
    {nullptr, nullptr},
};
