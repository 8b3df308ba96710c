// How guest code is entered: the function trace, the unknown-dispatch and
// BIOS-call recorders, the guest console, the BIOS image and the HLE ring.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "debug_server/reply_text.h"
#include "exec/bios_hle.h"
#include "exec/fntrace.h"
#include "psx_bus.h"
#include "psx_debug_server.h"
#include "psx_dispatch.h"
#include "psx_dispatch_recorders.h"
#include "psx_guest_tty.h"

namespace {

// The number of records the dump treats as still readable. With 5,000,000 recorded, the oldest it
// will ask for is 805,696.
constexpr uint64_t kFnRing = 4194304;

// Returns false and leaves *out alone when the key is missing, so callers set their default first.
// Text that is not a number still returns true, with 0. Base 0 accepts hex and decimal.
bool get_u64(const char* line, const char* key, uint64_t* out) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return false;
    *out = std::strtoull(text, nullptr, 0);
    return true;
}

// Arms one more target, or clears them all when the target is 0. A request without the key is an
// error, so a forgotten target cannot wipe the armed set.
void cmd_fntrace_arm(int id, const char* line) {
    char text[32];
    if (!json_get_str(line, "target", text, sizeof text)) return send_error(id, "missing target");
    const uint32_t target = json_get_hex(line, "target", 0);
    if (target == 0) {
        fntrace_arm_clear();
        return send_ok(id);
    }
    // The cast keeps the bit pattern: an address such as 0x80010000 is passed as a negative
    // number.
    fntrace_arm(int32_t(target));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target,
                          fntrace_arm_count());
}

void cmd_fntrace_arm_clear(int id, const char*) {
    fntrace_arm_clear();
    send_ok(id);
}

void cmd_fntrace_armed(int id, const char*) {
    ReplyText t(2048);
    // Read once, so the count in the reply and the length of the list agree.
    const uint32_t n = fntrace_arm_count();
    t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, n);
    bool first = true;
    for (uint32_t i = 0; i < n; ++i) t.add("%s\"0x%08X\"", t.sep(first), fntrace_arm_get(i));
    t.add("]}");
    debug_server_send_line(t.c_str());
}

void cmd_fntrace_clear(int id, const char*) {
    fntrace_clear();
    send_ok(id);
}

// Has two orders. With seq_lo or seq_hi it walks that window upwards from its oldest record; with
// neither it walks back from the newest. Both stop after count matches, so a window yields its
// oldest matches and a plain dump the latest ones.
void cmd_fntrace_dump(int id, const char* line) {
    const uint32_t target_lo = json_get_hex(line, "target_lo", 0);
    const uint32_t target_hi = json_get_hex(line, "target_hi", 0xFFFFFFFFu);
    uint64_t seq_lo = 0, seq_hi = 0;
    const bool has_lo = get_u64(line, "seq_lo", &seq_lo);
    const bool has_hi = get_u64(line, "seq_hi", &seq_hi);
    int count = json_get_int(line, "count", 256);
    if (count < 2) count = 1;
    if (uint64_t(count) > kFnRing) count = int(kFnRing);
    // One snapshot of the counter serves all the bounds below, so they stay consistent with each
    // other.
    const uint64_t total = g_fntrace_seq;
    const uint64_t available = std::min(total, kFnRing);
    uint64_t start = 0, end = 0, out_lo = 0, out_hi = 0;
    const bool window = has_lo || has_hi;
    if (window) {
        // The end is exclusive. A seq_hi that is missing, zero or beyond the total means up to the
        // newest record.
        end = (seq_hi >= 1 && seq_hi <= total) ? seq_hi : total;
        // Raises the start to the oldest readable record. With 5,000,000 recorded, a seq_lo of 100
        // becomes 805,696.
        start = std::max(total - available, seq_lo);
        // A window that starts past its end becomes empty instead of running backwards.
        if (start > end) start = end;
        out_lo = start, out_hi = end;
    }
    ReplyText t(65536);
    t.add(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
        "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
        id, (unsigned long long)total, (unsigned long long)available, (unsigned long long)out_lo,
        (unsigned long long)out_hi, target_lo, target_hi, fntrace_arm_count());
    int emitted = 0;
    bool first = true;
    // Returns false to stop the walk and true to go on. Records that are gone or filtered out
    // return true without using up the count.
    auto visit = [&](uint64_t seq) {
        const uint32_t* e = fntrace_ring_entry(seq);
        // The target range excludes its upper bound: target_hi 0x80020000 leaves out a function at
        // exactly that address.
        if (!e || e[1] < target_lo || e[1] >= target_hi) return true;
        // Tested after the filter, so the walk stops here only when another match was found that
        // no longer fits.
        if (emitted >= count || t.size() > 4194048) return false;
        t.add(
            "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%"
            "08X\","
            "\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
            t.sep(first), (unsigned long long)seq, e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[0]);
        ++emitted;
        return true;
    };
    if (window) {
        for (uint64_t s = start; s < end; ++s)
            if (!visit(s)) break;
    } else {
        // Since available never exceeds total, the subtraction cannot wrap below zero.
        for (uint64_t k = 0; k < available; ++k)
            if (!visit(total - 1 - k)) break;
    }
    t.add("],\"emitted\":%d}\n", emitted);
    debug_server_send_line(t.c_str());
}

// A positive tail lists single events and changes nothing. Without it the reply is a summary by
// address, and the counts are rebuilt afterwards, so asking for a summary alters what the next one
// reports.
void cmd_unknown_dispatch_log(int id, const char* line) {
    const uint64_t total = crash_trace_unknown_seq_get();
    int tail = json_get_int(line, "tail", 0);
    if (tail > 0) {
        if (tail > 65536) tail = 65536;
        const uint64_t n = std::min<uint64_t>({uint64_t(tail), total, 65536});
        ReplyText t(65536);
        t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"tail\":%d,\"entries\":[", id,
              (unsigned long long)total, crash_trace_unknown_unique_count(), int(n));
        bool first = true;
        for (uint64_t s = total - n; s < total; ++s) {
            UnknownDispatchEntry e{};
            // Sequence numbers map to ring slots by remainder. The tail limit must not exceed the
            // ring size, or two numbers would land on the same slot.
            crash_trace_unknown_get(&e, unsigned(s % DISPATCH_RECORDER_RING));
            t.add(
                "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                "\"a1\":\"0x%08X\",\"frame\":%u}",
                t.sep(first), (unsigned long long)e.seq, e.addr, e.phys, e.ra, e.a0, e.a1, e.frame);
            if (t.size() > 2096896) break;
        }
        t.add("]}\n");
        return debug_server_send_line(t.c_str());
    }
    ReplyText t(16384);
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"summary\":[", id, (unsigned long long)total,
          crash_trace_unknown_unique_count());
    // Works on a copy, because the selection below destroys the counts as it goes.
    std::vector<UnknownDispatchCount> slots(crash_trace_unknown_unique(),
                                            crash_trace_unknown_unique() + UNKNOWN_UNIQUE_SLOTS);
    bool first = true;
    // Picks the largest remaining count on each pass, for at most 200 rows. Counts of 5, 9 and 9
    // come out as slots 1, 2 and 0, since a tie keeps the lower slot.
    for (int k = 0; k < 200 && t.size() <= 2097024; ++k) {
        int best = -1;
        for (int i = 0; i < UNKNOWN_UNIQUE_SLOTS; ++i)
            if (slots[size_t(i)].phys && slots[size_t(i)].count &&
                (best < 0 || slots[size_t(i)].count > slots[size_t(best)].count))
                best = i;
        if (best < 0) break;
        t.add("%s{\"phys\":\"0x%08X\",\"count\":%llu}", t.sep(first), slots[size_t(best)].phys,
              (unsigned long long)slots[size_t(best)].count);
        // Zero marks the row as printed, and the search skips zero counts.
        slots[size_t(best)].count = 0;
    }
    // Counts start again from what the ring still holds.
    crash_trace_unknown_summary_rebuild();
    t.add("]}\n");
    debug_server_send_line(t.c_str());
}

// A positive tail lists calls in order; otherwise the reply has one count per table and index, in
// slot order and not sorted. Both forms use the same filter.
void cmd_bioscall_dump(int id, const char* line) {
    const uint64_t total = psx_bioscall_seq_get();
    int tail = json_get_int(line, "tail", 0);
    const int index = json_get_int(line, "index", -1);
    char table_text[32];
    // Presence is kept apart from the value, so that table 0 can be asked for as a filter.
    const bool has_table = json_get_str(line, "table", table_text, sizeof table_text) != nullptr;
    const uint32_t table = has_table ? uint32_t(std::strtoul(table_text, nullptr, 0)) : 0;
    // Both conditions must hold. A negative index or a missing table matches everything.
    auto pass = [&](uint32_t t_, uint32_t i_) {
        return (index < 0 || i_ == uint32_t(index)) && (!has_table || t_ == table);
    };
    ReplyText t(65536);
    bool first = true;
    if (tail > 0) {
        if (tail > 65536) tail = 65536;
        const uint64_t n = std::min<uint64_t>({uint64_t(tail), total, 65536});
        t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%d,\"entries\":[", id, (unsigned long long)total, int(n));
        for (uint64_t s = total - n; s < total; ++s) {
            BiosCallEntry e{};
            psx_bioscall_get(&e, unsigned(s % DISPATCH_RECORDER_RING));
            // The filter runs inside the tail: a tail of 100 with an index gives the matches among
            // the last 100 calls, which may be few or none.
            if (!pass(e.table, e.index)) continue;
            if (t.size() > 2096640) break;
            t.add(
                "%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%"
                "08X\","
                "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\",\"in_exc\":%u,"
                "\"frame\":%u}",
                t.sep(first), (unsigned long long)e.seq, e.table, e.index, e.func, e.a0, e.a1, e.a2, e.a3, e.ra,
                e.current_func, unsigned(e.in_exc), e.frame);
        }
    } else {
        t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[", id, (unsigned long long)total,
              psx_bioscall_unique_count());
        const BiosCallCount* u = psx_bioscall_unique();
        for (int i = 0; i < BIOSCALL_UNIQUE_SLOTS; ++i) {
            // A zero count marks an unused slot.
            if (!u[i].count || !pass(u[i].table, u[i].index)) continue;
            if (t.size() > 2096896) break;
            t.add("%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", t.sep(first), u[i].table, u[i].index,
                  (unsigned long long)u[i].count);
        }
    }
    t.add("]}\n");
    debug_server_send_line(t.c_str());
}

void cmd_guest_tty_dump(int id, const char* line) {
    int size = json_get_int(line, "tail", 4096);
    size = std::clamp(size, 0, 65536);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    uint64_t total = 0;
    // A size of 0 passes null and asks for the total alone. The result is the number of bytes
    // copied, which can be less than the size requested.
    const size_t n = psx_guest_tty_snapshot(size ? bytes.data() : nullptr, size_t(size), &total);
    std::string hex;
    hex.reserve(n * 2);
    static const char digits[] = "0123456789abcdef";
    // The high half comes first, so byte 0x4A becomes "4a". Hex keeps quotes, control codes and
    // other raw console bytes from breaking the JSON.
    for (size_t i = 0; i < n; ++i) hex.push_back(digits[bytes[i] >> 4]), hex.push_back(digits[bytes[i] & 15]);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"%s\"}", id,
                          (unsigned long long)total, (unsigned long long)n, hex.c_str());
}

void cmd_bios_info(int id, const char*) {
    const PsxBiosImage& b = psx_bios_image;
    char image_id[256], sha[160];
    // The descriptor's strings may be null and are then reported as empty.
    json_escape(b.image_id ? b.image_id : "", image_id, sizeof image_id);
    json_escape(b.sha256 ? b.sha256 : "", sha, sizeof sha);
    // This sum comes from the memory side and the other from the image descriptor; match is 1 when
    // the two are equal.
    const uint32_t loaded = memory_get_bios_checksum();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,"
        "\"bundled\":%d,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\","
        "\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\","
        "\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
        id, image_id, sha, b.crc32, b.size, int(b.bundled), b.kbless_ram_lo, b.kbless_ram_hi, b.kbless_rom_off,
        b.shell_entry_phys, b.deliver_event_ret, b.image_wordsum, loaded, loaded == b.image_wordsum ? 1 : 0);
}

// Without a positive tail the reply is just the backend's status and the total. A request that
// uses since must therefore send a tail as well.
void cmd_hle_dump(int id, const char* line) {
    const uint64_t total = psx_hle_ring_seq();
    const int tail = json_get_int(line, "tail", 0);
    if (tail <= 0) {
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,"
            "\"total\":%llu}\n",
            id, psx_bios_hle_backend_name(), psx_bios_hle_boot_skip_enabled(), psx_bios_hle_boot_turbo_active(),
            (unsigned long long)total);
    }
    const int fn = json_get_int(line, "fn", -1);
    const int route = json_get_int(line, "route", -1);
    const int since = json_get_int(line, "since", -1);
    const uint64_t n = std::min<uint64_t>({uint64_t(tail), 16384, total});
    const uint64_t oldest = total > 16384 ? total - 16384 : 0;
    // A since of 0 or more overrides the tail and runs to the newest record. With total 20000, a
    // tail of 50 starts at 19950, while a since of 100 is raised to 3616, the oldest of the last
    // 16384. A since beyond the total gives no entries.
    const uint64_t start = since >= 0 ? std::max<uint64_t>(uint64_t(since), oldest) : total - n;
    ReplyText t(65536);
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, (unsigned long long)total,
          (unsigned long long)start);
    int truncated = 0;
    bool first = true;
    for (uint64_t s = start; s < total; ++s) {
        const PsxHleRecord* r = psx_hle_ring_entry(s);
        // Negative fn and route values match everything.
        if (!r || (fn >= 0 && r->function != uint32_t(fn)) || (route >= 0 && r->outcome != uint32_t(route))) continue;
        // Reached only with a matching record in hand, so truncated set to 1 means at least one
        // match was left out.
        if (t.size() > 8388096) {
            truncated = 1;
            break;
        }
        t.add(
            "%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
            "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
            t.sep(first), (unsigned long long)r->seq, (unsigned long long)r->first_cycle,
            (unsigned long long)r->last_cycle, r->vector, r->function, r->a0, r->a1, r->a2, r->a3, r->ra, r->result,
            r->repeat, r->thread_word, unsigned(r->in_exception), unsigned(r->outcome));
    }
    t.add("],\"truncated\":%d}\n", truncated);
    debug_server_send_line(t.c_str());
}

}  // namespace

// The names here are what clients send; renaming a handler does not affect them, but renaming a
// string does.
extern const DebugCommand kDebugCommandsFnTrace[] = {
    {"fntrace_arm", cmd_fntrace_arm},
    {"fntrace_arm_clear", cmd_fntrace_arm_clear},
    {"fntrace_armed", cmd_fntrace_armed},
    {"fntrace_clear", cmd_fntrace_clear},
    {"fntrace_dump", cmd_fntrace_dump},
    {"unknown_dispatch_log", cmd_unknown_dispatch_log},
    {"bioscall_dump", cmd_bioscall_dump},
    {"guest_tty_dump", cmd_guest_tty_dump},
    {"bios_info", cmd_bios_info},
    {"hle_dump", cmd_hle_dump},
    {nullptr, nullptr},
};
