// Profiling, parity and lockstep: the phase sampler, the guest cycle
// profile, latency, the parity and device-event traces, the lockstep
// comparison and the switches of the execution shortcuts.
#include <algorithm>
#include <cstring>
#include <vector>

#include "debug_server/cmd_text.h"
#include "debug_server/phase_sampler.h"
#include "exec/datashard.h"
#include "exec/dirty_ram_exec.h"
#include "exec/idle_skip.h"
#include "exec/ls_shadow.h"
#include "exec/vsync_shortcut.h"
#include "mods/game_options_store.h"
#include "mods/text_xlate.h"
#include "psx_cdrom.h"
#include "psx_dispatch_recorders.h"
#include "psx_guest_cycle_profile.h"
#include "psx_latency_ring.h"
#include "psx_parity_trace.h"
#include "psx_starvation.h"

// The host's stack profile; absent in programs without the host frame loop.
int stack_profile_json(char* buf, int size);

namespace {

// A whole of zero gives 0, since 0/0 would print as nan, which JSON has no number for.
double share(uint64_t part, uint64_t whole) { return whole ? double(part) / double(whole) : 0.0; }

// Reports how the samples of the last seconds divide among the phases. The exc count is not part
// of the division: it is reported beside the others, whose shares add up to 1.
void cmd_phase_profile(int id, const char* line) {
    const int window = cmd_int_clamped(line, "window", 10, 1, 62);
    const PhaseWindow w = phase_sampler_window(window);
    // What the four named phases leave over. With 100 samples split 40, 5, 10 and 30, other is 15
    // and its share 0.15. The four must not add up to more than samples, or the unsigned result
    // would wrap.
    const uint32_t other = w.samples - w.interp - w.gpu - w.statics - w.native;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,\"interp_share\":%.4f,"
        "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,\"gpu_samples\":%u,"
        "\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,\"exc_samples\":%u,\"exc_share\":%.4f,"
        "\"samples_total\":%llu,\"interp_total\":%llu}",
        id, window, w.samples, w.interp, share(w.interp, w.samples), w.native, share(w.native, w.samples), w.statics,
        share(w.statics, w.samples), w.gpu, share(w.gpu, w.samples), other, share(other, w.samples), w.exc,
        share(w.exc, w.samples), static_cast<unsigned long long>(phase_sampler_samples_total()),
        static_cast<unsigned long long>(phase_sampler_interp_total()));
}

void cmd_starv_ring(int id, const char* line) {
    // This program keeps no starvation record: the ring always reads empty.
    (void)cmd_int_clamped(line, "count", 128, 1, 2048);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[]}", id,
                          static_cast<unsigned long long>(starvation_ring_total()), 0);
}

// Accepts only 0 and 1. Another value, or a line without the key, leaves the switch alone, so the
// same command also serves as a plain query.
void switch_if(const char* line, const char* key, void (*set)(int)) {
    int v;
    if (cmd_int(line, key, &v) && (v == 0 || v == 1)) set(v);
}

// The switch is set before the statistics are read, so the reply already shows the new state. The
// statistics go in as bare members straight after a comma, so at least one has to be written.
void cmd_data_shards(int id, const char* line) {
    switch_if(line, "enable", ds_set_enabled);
    char buf[1024] = "";
    ds_stats_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf);
}

// The three switches are independent and may come in one command. They share v, which is used only
// after the cmd_int for that key has succeeded.
void cmd_vsync_query_hle(int id, const char* line) {
    int v;
    if (cmd_int(line, "enable", &v) && (v == 0 || v == 1)) psx_vsync_query_hle_set_enabled(v);
    if (cmd_int(line, "horizon", &v) && (v == 0 || v == 1)) psx_vsync_query_hle_set_horizon_enabled(v);
    if (cmd_int(line, "extra", &v) && (v == 0 || v == 1)) psx_vsync_query_hle_set_extra_horizon_enabled(v);
    char buf[512] = "";
    psx_vsync_query_hle_stats_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf);
}

// Same order as cmd_data_shards: the switch first, then the counters.
void cmd_warm_cd_route(int id, const char* line) {
    switch_if(line, "enable", cdrom_warm_route_set_enabled);
    char buf[512] = "";
    cdrom_warm_route_stats_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, buf);
}

void cmd_phase_hot(int id, const char* line) {
    const int top = cmd_int_clamped(line, "top", 20, 1, 64);
    char set[16] = "native";
    json_get_str(line, "set", set, sizeof set);
    // Only the first letter is looked at: a set that begins with s means the static table, and
    // anything else means native. The reply names the table used, not the text sent.
    const bool statics = set[0] == 's';
    const PhaseHotTable t = phase_sampler_hot(statics);
    // Has to match the number of slots in the sampler's table, since the loop indexes count and
    // addr up to it.
    constexpr int kSlots = 4096;
    // Rank by count, the slot met first winning ties.
    std::vector<int> order;
    for (int i = 0; i < kSlots; ++i)
        if (t.count[i]) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return t.count[a] > t.count[b]; });
    CmdText out;
    out.alloc(4096);
    out.add("{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,\"top\":[", id,
            statics ? "static" : "native", static_cast<unsigned long long>(t.total),
            static_cast<unsigned long long>(t.drops));
    // Also stops once the text has reached 4,000 bytes, so a large top can return fewer rows than
    // asked for.
    for (int k = 0; k < top && k < int(order.size()) && out.len() < 4000; ++k) {
        const int i = order[size_t(k)];
        // The share is taken against all samples of the table's total, not against the rows
        // listed, so the shares shown need not add up to 1.
        out.add("%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}", k ? "," : "", t.addr[i],
                static_cast<unsigned long long>(t.count[i]), share(t.count[i], t.total));
    }
    out.add("]}");
    out.send();
}

// An unknown letter falls back to fn instead of failing. cmd_gcp_ring passes only the first letter
// of the key, so "ra" and "r" group alike.
uint32_t gcp_key(const GcpSample& s, char key) {
    switch (key) {
    case 'r': return s.ra;
    case 'n': return s.native;
    case 'b': return s.block;
    case 'd': return s.disp;
    default: return s.fn;
    }
}

// Has three forms: with a path it writes the samples to a CSV file, with a key it sums their
// weight by address, and with neither it sends only the ring's state. The path wins over the key.
void cmd_gcp_ring(int id, const char* line) {
    const uint64_t total = guest_cycle_profile_total();
    const uint64_t oldest_i = guest_cycle_profile_oldest();
    GcpSample first{}, last{};
    // The test for a total of zero comes first because total - 1 would wrap. If either end cannot
    // be read, both are reported as 0.
    const bool both = total && guest_cycle_profile_get(oldest_i, &first) && guest_cycle_profile_get(total - 1, &last);
    const uint32_t period = guest_cycle_profile_period();
    char base[512];
    // Members without braces, so that all three forms of the reply can start with them and add
    // their own.
    std::snprintf(base, sizeof base,
                  "\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%llu,\"capacity\":%u,\"oldest_frame\":%u,"
                  "\"newest_frame\":%u,\"oldest_cycle\":%llu,\"newest_cycle\":%llu",
                  id, period, static_cast<unsigned long long>(total),
                  guest_cycle_profile_capacity(), both ? first.frame : 0u, both ? last.frame : 0u,
                  static_cast<unsigned long long>(both ? first.cycle : 0),
                  static_cast<unsigned long long>(both ? last.cycle : 0));
    int lo = json_get_int(line, "frame_lo", 0);
    if (lo < 0) lo = 0;
    int hi_in = json_get_int(line, "frame_hi", -1);
    // A missing or negative frame_hi becomes the largest 32-bit value, so no frame is above it.
    const uint32_t hi = hi_in < 0 ? 0xFFFFFFFFu : uint32_t(hi_in);
    char path[512] = "";
    if (json_get_str(line, "path", path, sizeof path) && path[0]) {
        uint64_t rows = 0, weight = 0;
        if (!guest_cycle_profile_write_csv(path, uint32_t(lo), hi, &rows, &weight))
            return send_error(id, "cannot open path");
        return debug_server_send_fmt("{%s,\"rows\":%llu,\"weight\":%llu}", base, static_cast<unsigned long long>(rows),
                                     static_cast<unsigned long long>(weight));
    }
    char key[16] = "";
    if (!json_get_str(line, "key", key, sizeof key) || !key[0]) return debug_server_send_fmt("{%s}", base);
    const int top = cmd_int_clamped(line, "top", 32, 1, 256);
    // A power of two, which the hash below relies on for its spread.
    constexpr unsigned kSlots = 16384;
    std::vector<uint32_t> addr;
    std::vector<uint64_t> wsum;
    std::vector<uint8_t> used;
    // The table lives on the heap, and running out of memory is answered with an error instead of
    // an exception leaving the handler.
    try {
        addr.assign(kSlots, 0);
        wsum.assign(kSlots, 0);
        used.assign(kSlots, 0);
    } catch (...) {
        return send_error(id, "oom");
    }
    uint64_t rows = 0, weight = 0, drops = 0;
    // Samples are numbered from the start of the recording. The total was read once above, so
    // samples added meanwhile do not prolong the loop, and one that can no longer be read is
    // skipped.
    for (uint64_t i = oldest_i; i < total; ++i) {
        GcpSample s;
        if (!guest_cycle_profile_get(i, &s) || s.frame < uint32_t(lo) || s.frame > hi) continue;
        ++rows;
        weight += s.weight;
        const uint32_t a = gcp_key(s, key[0]);
        // The two low bits are dropped because instruction addresses are multiples of four. The
        // factor is odd and the table a power of two, so 16,384 consecutive words all start at
        // different slots: 0x80010000 gives 0, 0x80010004 gives 14769 and 0x80010008 gives 13154.
        unsigned slot = unsigned((uint64_t(a >> 2) * 14769u) % kSlots);
        bool placed = false;
        // Looks at up to 64 neighbouring slots, wrapping at the end of the table, and takes the
        // first that is free or already holds this address. Nothing is ever removed, so a free
        // slot proves that the address was not stored further on.
        for (int probe = 0; probe < 64; ++probe, slot = (slot + 1) % kSlots) {
            if (used[slot] && addr[slot] != a) continue;
            // Occupied slots need a mark of their own, because 0 is a possible address.
            used[slot] = 1;
            addr[slot] = a;
            wsum[slot] += s.weight;
            placed = true;
            break;
        }
        // This weight is already part of the total, so when drops is not zero the shares of all
        // addresses add up to less than 1.
        if (!placed) drops += s.weight;
    }
    std::vector<unsigned> order;
    for (unsigned i = 0; i < kSlots; ++i)
        if (used[i]) order.push_back(i);
    // Equal weights stay in slot order, which is the order of the hash and not of the addresses.
    std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) { return wsum[a] > wsum[b]; });
    CmdText out;
    // A row takes at most 67 bytes, with a weight of 20 digits, so 96 leaves room; the 1,024 cover
    // the base members and the key.
    if (!out.alloc(size_t(top) * 96 + 1024)) return send_error(id, "oom");
    char esc[40];
    json_escape(key, esc, sizeof esc);
    out.add("{%s,\"key\":\"%s\",\"rows\":%llu,\"weight\":%llu,\"drops\":%llu,\"top\":[", base, esc,
            static_cast<unsigned long long>(rows), static_cast<unsigned long long>(weight),
            static_cast<unsigned long long>(drops));
    for (int k = 0; k < top && k < int(order.size()); ++k) {
        const unsigned i = order[size_t(k)];
        out.add("%s{\"addr\":\"0x%08X\",\"weight\":%llu,\"share\":%.4f}", k ? "," : "", addr[i],
                static_cast<unsigned long long>(wsum[i]), share(wsum[i], weight));
    }
    out.add("]}");
    out.send();
}

// Sets the global switch directly, then reports it with the counters. Values other than 0 and 1
// are ignored.
void cmd_idle_skip(int id, const char* line) {
    int v;
    if (cmd_int(line, "enable", &v) && (v == 0 || v == 1)) g_idle_skip_enabled = v;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,\"last_pc\":\"0x%08X\","
        "\"last_quantum\":%u}",
        id, g_idle_skip_enabled, static_cast<unsigned long long>(g_idle_skip_count),
        static_cast<unsigned long long>(g_idle_skip_cycles), g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

// Serves both lockstep commands: func picks one of two functions at each step, so the two of a
// pair must keep the same signature. The settings are applied before the report is fetched.
void lockstep_common(int id, const char* line, bool func) {
    const int record_only = json_get_int(line, "record_only", -1);
    if (record_only >= 0) (func ? ls_func_set_record_only : ls_set_record_only)(record_only);
    const int lo = json_get_int(line, "lo", -1), hi = json_get_int(line, "hi", -1);
    // The window changes only when both ends are given and neither is negative; one end alone is
    // ignored.
    if (lo >= 0 && hi >= 0) (func ? ls_func_set_window : ls_set_window)(uint32_t(lo), uint32_t(hi));
    // Filled with zeros, so a report function that writes nothing leaves an empty string, and null
    // is sent in its place.
    std::vector<char> buf(func ? 8192 : 4096, 0);
    (func ? ls_get_func_json : ls_get_diverge_json)(buf.data(), int(buf.size()));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, func ? "lockstep_func" : "lockstep",
                          buf[0] ? buf.data() : "null");
}

void cmd_lockstep(int id, const char* line) { lockstep_common(id, line, false); }
void cmd_lockstep_func(int id, const char* line) { lockstep_common(id, line, true); }

// A missing sub asks for stats. The 1 MiB buffer is on the heap, as it would be a heavy load for a
// thread's stack.
void cmd_xlate(int id, const char* line) {
    char sub[32] = "stats";
    json_get_str(line, "sub", sub, sizeof sub);
    std::vector<char> buf;
    try {
        buf.assign(1u << 20, 0);
    } catch (...) {
        return send_error(id, "oom");
    }
    const int n = text_xlate_debug_json(sub, buf.data(), int(buf.size()));
    if (n <= 0) buf[0] = 0;
    // Ends the text inside the buffer even if the writer filled it to the last byte; the %s below
    // reads up to the first zero.
    buf[buf.size() - 1] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, buf.data());
}

// Lists the recorded entries, by default as many as the ring holds. With transitions set, a run of
// equal dispatch entries becomes one line with its length in reps.
void cmd_parity_dump(int id, const char* line) {
    const int count = cmd_int_clamped(line, "count", PARITY_RING, 1, PARITY_RING);
    const bool transitions = json_get_int(line, "transitions", 0) != 0;
    std::vector<ParityEntry> e;
    try {
        e.resize(size_t(count));
    } catch (...) {
        return send_error(id, "oom");
    }
    const unsigned got = parity_trace_get(e.data(), unsigned(count));
    CmdText out;
    if (!out.alloc(12u << 20)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[", id,
            static_cast<unsigned long long>(parity_trace_total()), parity_trace_is_armed(), parity_trace_is_frozen(),
            got);
    // Entries count as equal by epc, state and the six watched words. The other fields, such as
    // cycle and pc, may differ within a run and are then shown for one entry only.
    auto same = [](const ParityEntry& a, const ParityEntry& b) {
        return a.epc == b.epc && a.state == b.state && std::memcmp(a.w, b.w, sizeof a.w) == 0;
    };
    const unsigned kDispatch = 0;
    unsigned emitted = 0;
    // The limit is the 12 MiB of the buffer less 2,048 bytes: 12,582,912 - 2,048 = 12,580,864.
    // That keeps room for one more entry and the closing part.
    for (unsigned i = 0; i < got && out.len() <= 12580864u; ++i) {
        const ParityEntry& p = e[i];
        unsigned reps = 1;
        // Moves i to the last entry of the run while p stays on the first, which the others are
        // compared with. Entries of another kind are not folded.
        if (transitions && p.kind == kDispatch) {
            while (i + 1 < got && e[i + 1].kind == p.kind && same(e[i + 1], p)) ++i, ++reps;
        }
        // The last entry of the run is the one printed: if entries 5 to 8 are equal, the line
        // shows entry 8 with reps 4.
        const ParityEntry& q = e[i];
        const bool ok = out.add(
            "%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\","
            "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\","
            "\"target\":\"0x%08X\",\"w\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
            "\"wwpc\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
            "\"wwcy\":[%llu,%llu,%llu,%llu,%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u],"
            "\"wwt\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}",
            emitted ? "," : "", static_cast<unsigned long long>(q.seq), q.frame,
            static_cast<unsigned long long>(q.cycle), reps, parity_kind_str(q.kind), q.cur_tcb, q.pc, q.ra, q.sp,
            q.epc, q.state, q.target, q.w[0], q.w[1], q.w[2], q.w[3], q.w[4], q.w[5], q.wwpc[0], q.wwpc[1],
            q.wwpc[2], q.wwpc[3], q.wwpc[4], q.wwpc[5], static_cast<unsigned long long>(q.wwcy[0]),
            static_cast<unsigned long long>(q.wwcy[1]), static_cast<unsigned long long>(q.wwcy[2]),
            static_cast<unsigned long long>(q.wwcy[3]), static_cast<unsigned long long>(q.wwcy[4]),
            static_cast<unsigned long long>(q.wwcy[5]), q.wwf[0], q.wwf[1], q.wwf[2], q.wwf[3], q.wwf[4], q.wwf[5],
            q.wwt[0], q.wwt[1], q.wwt[2], q.wwt[3], q.wwt[4], q.wwt[5]);
        if (!ok) break;
        ++emitted;
    }
    // Lower than count when runs were folded or the text ran out of room, so a client can tell
    // lines from entries.
    out.add("],\"emitted\":%u}\n", emitted);
    out.send();
}

// The reset comes before the arming, so one command with both starts from an empty trace. Without
// either key it only reports the settings.
void cmd_parity_ctl(int id, const char* line) {
    if (json_get_int(line, "reset", 0) != 0) parity_trace_reset();
    int v;
    if (cmd_int(line, "arm", &v) && (v == 0 || v == 1)) parity_trace_arm(v);
    uint32_t tcb = 0, trigger = 0, watch[PARITY_WATCH_MAX] = {};
    const int n = parity_trace_settings(&tcb, &trigger, watch, PARITY_WATCH_MAX);
    // Each word takes 13 characters: a comma, two quotes, 0x and eight digits. The extra byte is
    // for the end mark.
    char words[PARITY_WATCH_MAX * 13 + 1] = "";
    // The count is checked against the array size as well, so a larger n cannot lead past watch or
    // words.
    for (int i = 0, at = 0; i < n && i < PARITY_WATCH_MAX; ++i)
        at += std::snprintf(words + at, sizeof words - size_t(at), "%s\"0x%08X\"", i ? "," : "", watch[i]);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu,\"tcb\":\"0x%08X\","
                          "\"trigger\":\"0x%08X\",\"watch\":[%s]}\n",
                          id, parity_trace_is_armed(), parity_trace_is_frozen(),
                          static_cast<unsigned long long>(parity_trace_total()), tcb, trigger, words);
}

// Reads the number from text because a cycle count can exceed an int. Base 0 takes the notation
// from the prefix: "0x10" is 16, "010" is 8 and "10" is 10.
uint64_t u64_key(const char* line, const char* key, uint64_t fallback) {
    char v[32];
    if (!json_get_str(line, key, v, sizeof v)) return fallback;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 0);
    // No digits at all gives the fallback; text after the digits is ignored.
    return end == v ? fallback : uint64_t(n);
}

// The count limits how many events are fetched, and the filters work on those alone. A narrow
// cycle window with a small count can therefore come back empty though the ring holds matching
// events.
void cmd_devtrace_dump(int id, const char* line) {
    const int count = cmd_int_clamped(line, "count", 65536, 1, DEVICE_TRACE_RING);
    const uint64_t cyc_lo = u64_key(line, "cyc_lo", 0), cyc_hi = u64_key(line, "cyc_hi", ~0ull);
    const int src = json_get_int(line, "src", -1);
    std::vector<DeviceEvent> e;
    try {
        e.resize(size_t(count));
    } catch (...) {
        return send_error(id, "oom");
    }
    const unsigned got = device_trace_get(e.data(), unsigned(count));
    CmdText out;
    if (!out.alloc(12u << 20)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
            static_cast<unsigned long long>(device_trace_total()), device_trace_is_armed(), got);
    unsigned emitted = 0;
    // Here 256 bytes are kept back from the 12 MiB, as these entries are much shorter than those
    // of cmd_parity_dump.
    for (unsigned i = 0; i < got && out.len() <= 12582656u; ++i) {
        const DeviceEvent& d = e[i];
        // The window includes cyc_lo and excludes cyc_hi, so windows laid end to end do not repeat
        // an event: 100 to 200 and 200 to 300 list cycle 200 once. A negative src admits every
        // source.
        if (d.cycle < cyc_lo || d.cycle >= cyc_hi || (src >= 0 && d.srcn != unsigned(src))) continue;
        if (!out.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
                     emitted ? "," : "", static_cast<unsigned long long>(d.seq),
                     static_cast<unsigned long long>(d.cycle), d.frame, d.srcn, device_source_str(d.srcn), d.detail))
            break;
        ++emitted;
    }
    out.add("],\"emitted\":%u}\n", emitted);
    out.send();
}

// Resets before it arms, as cmd_parity_ctl does, and reports the state that results.
void cmd_devtrace_ctl(int id, const char* line) {
    if (json_get_int(line, "reset", 0) != 0) device_trace_reset();
    int v;
    if (cmd_int(line, "arm", &v) && (v == 0 || v == 1)) device_trace_arm(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id, device_trace_is_armed(),
                          static_cast<unsigned long long>(device_trace_total()));
}

// Sends the summary alone unless raw is set; count matters only for the raw frames, while window
// shapes only the summary.
void cmd_latency(int id, const char* line) {
    const int window = json_get_int(line, "window", 240);
    const bool raw = json_get_int(line, "raw", 0) != 0;
    const int count = json_get_int(line, "count", 120);
    char summary[2048] = "";
    latency_ring_summary_json(summary, sizeof summary, window);
    if (!raw) return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary[0] ? summary : "{}");
    // The frame list is made only when asked for. If nothing is written, an empty list is sent to
    // keep the reply valid JSON.
    std::vector<char> frames(16384, 0);
    latency_ring_dump_json(frames.data(), frames.size(), count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary[0] ? summary : "{}",
                          frames[0] ? frames.data() : "[]");
}

void cmd_vk_perf(int id, const char* line) {
    (void)json_get_int(line, "count", 60);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, "[]");
}

void cmd_game_options(int id, const char*) {
    // The description is sized first: a cut one would not be JSON.
    char probe[1] = "";
    // The first call has room for the end mark only and is made for its result, the length of the
    // full text.
    const int need = game_options_debug_json(probe, sizeof probe);
    // One byte more than the length, for the end mark: a length of 300 gives 301 bytes. A negative
    // length counts as 0, which leaves a single zero byte.
    std::vector<char> buf(size_t(need > 0 ? need : 0) + 1, 0);
    game_options_debug_json(buf.data(), int(buf.size()));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, buf[0] ? buf.data() : "{}");
}

void cmd_stack_profile(int id, const char*) {
    // The zeros matter: an empty report is recognised by its first byte and sent as an empty
    // object.
    std::vector<char> buf(24576, 0);
    stack_profile_json(buf.data(), int(buf.size()));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, buf[0] ? buf.data() : "{}");
}

void cmd_xprobe(int id, const char*) {
    std::vector<char> buf(56000, 0);
    dirty_ram_xprobe_json(buf.data(), int(buf.size()));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, buf[0] ? buf.data() : "{}");
}

// Every call arms the probe, with 0 for each missing value, so there is no form that only reads
// the settings.
void cmd_xprobe_arm(int id, const char* line) {
    const int trip = json_get_int(line, "frame_trip", 0), kb = json_get_int(line, "stk_kb", 0),
              warmup = json_get_int(line, "warmup", 0);
    dirty_ram_xprobe_arm(trip, kb, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, trip, kb,
                          warmup);
}

// With targets the watch list is set anew from the text; without it the command only reports the
// list. The reply is read back from the probe in both cases.
void cmd_xprobe_watch(int id, const char* line) {
    char targets[512];
    if (json_get_str(line, "targets", targets, sizeof targets)) {
        // Addresses in hexadecimal, separated by commas or blanks.
        uint32_t list[64];
        int n = 0;
        for (char* p = targets; *p && n < 64;) {
            while (*p == ',' || *p == ' ' || *p == ';' || *p == '\t') ++p;
            if (!*p) break;
            char* end = nullptr;
            // The 0x prefix is optional in base 16, so "80010000,0x80020000" gives two addresses.
            // Reading stops at the separator, which the next round skips.
            const unsigned long v = std::strtoul(p, &end, 16);
            // Text that is not hexadecimal ends the reading, and the addresses before it are kept.
            if (end == p) break;
            list[n++] = uint32_t(v);
            p = end;
        }
        dirty_ram_xprobe_watch_set(list, n);
    }
    const int count = dirty_ram_xprobe_watch_count();
    char text[760] = "";
    size_t len = 0;
    for (int i = 0; i < count; ++i) {
        char one[16];
        const int n = std::snprintf(one, sizeof one, "%s\"0x%08X\"", i ? "," : "", dirty_ram_xprobe_watch_get(i));
        // An address takes 12 characters and each further one 13 with its comma, so 57 fit (740
        // characters) and a 58th would reach 753. The count in the reply still covers the whole
        // list.
        if (len + size_t(n) >= 744) break;
        // Copies the end mark too, so the text is a complete string after every step and the next
        // address overwrites that mark.
        std::memcpy(text + len, one, size_t(n) + 1);
        len += size_t(n);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, text,
                          count ? ""
                                : ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless "
                                  "of what the game calls; pass targets=0x... to watch\"");
}

void cmd_ce_profile(int id, const char*) {
    // Starts empty, so that a profile which writes nothing is sent as an empty object.
    char buf[512] = "";
    ce_profile_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, buf[0] ? buf : "{}");
}

}  // namespace

// The word extern is needed here: a const object at namespace scope is otherwise private to its
// file and could not be linked from elsewhere.
extern const DebugCommand kDebugCommandsProfiling[] = {
    {"phase_profile", cmd_phase_profile},
    {"starv_ring", cmd_starv_ring},
    {"data_shards", cmd_data_shards},
    {"vsync_query_hle", cmd_vsync_query_hle},
    {"warm_cd_route", cmd_warm_cd_route},
    {"phase_hot", cmd_phase_hot},
    {"gcp_ring", cmd_gcp_ring},
    {"idle_skip", cmd_idle_skip},
    {"lockstep", cmd_lockstep},
    {"lockstep_func", cmd_lockstep_func},
    {"xlate", cmd_xlate},
    {"parity_dump", cmd_parity_dump},
    {"parity_ctl", cmd_parity_ctl},
    {"devtrace_dump", cmd_devtrace_dump},
    {"devtrace_ctl", cmd_devtrace_ctl},
    {"latency", cmd_latency},
    {"vk_perf", cmd_vk_perf},
    {"game_options", cmd_game_options},
    {"stack_profile", cmd_stack_profile},
    {"xprobe", cmd_xprobe},
    {"xprobe_arm", cmd_xprobe_arm},
    {"xprobe_watch", cmd_xprobe_watch},
    {"ce_profile", cmd_ce_profile},
    {nullptr, nullptr},
};
