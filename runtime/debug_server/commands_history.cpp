// Past frames from the frame history ring: registers, interrupts, display,
// pad and copies of up to four watched RAM windows, read without stopping
// the emulation.
#include <algorithm>
#include <cstdlib>

#include "debug_server/reply_text.h"
#include "psx_debug_server.h"
#include "psx_frame_history.h"

namespace {

// Answers debug commands from the frame history ring, where frame_history_slot(f) finds the record
// of frame f and s_history_count is one past the newest frame. A command takes its frame numbers
// from the JSON line, checks that the ring still holds them and formats the records into one JSON
// reply that carries the request id. Ranges and the failure search go through held(), which also
// checks the frame number stored in the slot. The two snapshot-slot commands work on the shared
// s_snapshot_addrs and s_snapshot_active arrays instead of the ring.
bool in_buffer(uint64_t f) {
    // A null slot 0 means the ring has not been allocated, so no frame can be held.
    if (!frame_history_slot(0)) return false;
    const uint64_t count = s_history_count;
    // Once the count passes the ring size, the oldest frames are gone. With a ring of 100 records
    // and a count of 250, frames 150 to 249 are left; until the ring fills, the oldest is 0.
    const uint64_t oldest = count > FRAME_HISTORY_RING ? count - FRAME_HISTORY_RING : 0;
    return f >= oldest && f < count;
}

// With nothing recorded, oldest and newest both come out as 0, just as they do when only frame 0
// is held, so a client has to look at count to tell the two apart.
void cmd_history(int id, const char*) {
    const uint64_t count = s_history_count;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                          (unsigned long long)count,
                          (unsigned long long)(count > FRAME_HISTORY_RING ? count - FRAME_HISTORY_RING : 0),
                          (unsigned long long)(count ? count - 1 : 0));
}

void cmd_get_frame(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) return send_error(id, "missing frame");
    if (!in_buffer(uint64_t(frame))) return send_error(id, "frame not in buffer");
    const FrameHistoryRecord* r = frame_history_slot(uint64_t(frame));
    // Slots are reused, so the record must still carry the number asked for before its contents
    // are reported.
    if (r->frame != uint32_t(frame)) return send_error(id, "frame record mismatch");
    // last_func may fill its whole field with no terminator; the extra zeroed byte makes the copy
    // a valid C string for json_escape.
    char name[sizeof r->last_func + 1] = {};
    std::copy(r->last_func, r->last_func + sizeof r->last_func, name);
    char esc[200];
    json_escape(name, esc, sizeof esc);
    ReplyText t(2048);
    t.add(
        "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
        "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
        "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
        "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
        "\"last_func\":\"%s\",\"gpr\":[",
        id, r->frame, r->verify_pass, r->diff_count, r->cop0_sr, r->cop0_cause, r->cop0_epc, r->i_stat, r->i_mask,
        r->disp_x, r->disp_y, r->disp_w, r->disp_h, r->disp_disabled, r->pad_buttons, r->sio_stat, r->sio_ctrl,
        r->dispatch_count, (unsigned long long)r->total_dispatches, esc);
    for (int i = 0; i < 32; ++i) t.add("%s\"0x%08X\"", i ? "," : "", r->gpr[i]);
    t.add("]}");
    debug_server_send_line(t.c_str());
}

// The frames start..end of frame_range and frame_timeseries; false after an
// error reply.
bool range_keys(int id, const char* line, int* start, int* end) {
    *start = json_get_int(line, "start", -1);
    *end = json_get_int(line, "end", -1);
    // Both keys default to -1, so a missing key and a negative one get the same error.
    if (*start < 0 || *end < 0) {
        send_error(id, "missing start/end");
        return false;
    }
    // Both ends are included, so a difference of 199 is already 200 frames: 100 to 299 passes and
    // 100 to 300 is refused. An end before the start passes too and gives an empty list.
    if (int64_t(*end) - *start >= 200) {
        send_error(id, "max 200 frames per request");
        return false;
    }
    return true;
}

// Returns the record only if the frame is inside the ring's window and the slot really carries its
// number, otherwise null. Callers can therefore treat an unallocated ring, an overwritten frame
// and a mismatched record alike.
const FrameHistoryRecord* held(uint64_t f) {
    if (!in_buffer(f)) return nullptr;
    const FrameHistoryRecord* r = frame_history_slot(f);
    return r->frame == uint32_t(f) ? r : nullptr;
}

void cmd_frame_range(int id, const char* line) {
    int start, end;
    if (!range_keys(id, line, &start, &end)) return;
    ReplyText t(16384);
    t.add("{\"id\":%d,\"ok\":true,\"frames\":[", id);
    // 64-bit: end may be the largest int.
    for (int64_t f = start; f <= end; ++f) {
        // The separator depends on the position in the range, not on whether a record was found,
        // so unavailable frames keep the list well formed.
        const char* sep = f == start ? "" : ",";
        if (const FrameHistoryRecord* r = held(uint64_t(f)))
            t.add("%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}", sep,
                  r->frame, r->verify_pass, r->cop0_sr, r->i_stat, r->pad_buttons);
        else
            t.add("%s{\"frame\":%lld,\"available\":false}", sep, static_cast<long long>(f));
    }
    t.add("]}");
    debug_server_send_line(t.c_str());
}

// A compact form of frame_range with short keys. A frame that is not held becomes a plain null, so
// element i of the list always stands for frame start + i.
void cmd_frame_timeseries(int id, const char* line) {
    int start, end;
    if (!range_keys(id, line, &start, &end)) return;
    ReplyText t(16384);
    t.add("{\"id\":%d,\"ok\":true,\"ts\":[", id);
    for (int64_t f = start; f <= end; ++f) {
        const char* sep = f == start ? "" : ",";
        if (const FrameHistoryRecord* r = held(uint64_t(f)))
            t.add(
                "%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\","
                "\"dc\":%u}",
                sep, r->frame, r->verify_pass, r->cop0_sr, r->i_stat, r->i_mask, r->pad_buttons, r->dispatch_count);
        else
            t.add("%snull", sep);
    }
    t.add("]}");
    debug_server_send_line(t.c_str());
}

// Walks from the oldest held frame to the newest, so the answer is the earliest failure still in
// the ring, not necessarily the first of the run. Only a verify_pass of exactly 0 counts as a
// failure; frame -1 in the reply means none was found.
void cmd_first_failure(int id, const char*) {
    const uint64_t count = s_history_count;
    for (uint64_t f = count > FRAME_HISTORY_RING ? count - FRAME_HISTORY_RING : 0; f < count; ++f) {
        const FrameHistoryRecord* r = held(f);
        if (r && r->verify_pass == 0)
            return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame,
                                         r->diff_count);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void cmd_read_frame_ram(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) return send_error(id, "missing frame");
    if (!frame_history_slot(0)) return send_error(id, "ring buffer not allocated");
    char text[32];
    if (!json_get_str(line, "addr", text, sizeof text)) return send_error(id, "missing addr");
    // The address is hexadecimal with or without a 0x prefix; text with no hex digits becomes 0.
    const uint32_t addr = uint32_t(std::strtoul(text, nullptr, 16));
    const int len = std::clamp(json_get_int(line, "len", 1), 1, 128);
    if (!in_buffer(uint64_t(frame))) return send_error(id, "frame not in buffer");
    const FrameHistoryRecord* r = frame_history_slot(uint64_t(frame));
    // The window bases come from the record itself, not from the current s_snapshot_addrs, so
    // bytes are matched to the addresses they were stored under.
    for (int w = 0; w < SNAPSHOT_SLOTS; ++w) {
        const uint32_t base = r->snapshot_addrs[w];
        // The whole request must fit in one window; a range that runs across two is not pieced
        // together. The sums are 64-bit because a 32-bit addr + len could wrap near the top of the
        // address space and seem to fit.
        if (base == 0 || addr < base || uint64_t(addr) + uint64_t(len) > uint64_t(base) + SNAPSHOT_BYTES) continue;
        // Large enough because the test above also bounds len by SNAPSHOT_BYTES, at two digits a
        // byte plus the terminator.
        char hex[2 * SNAPSHOT_BYTES + 1];
        for (int i = 0; i < len; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", r->snapshot_bytes[w][addr - base + uint32_t(i)]);
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}", id, frame, addr, len,
            hex);
    }
    send_error(id, "address not in any snapshot region for this frame");
}

// Points one of the four slots at a RAM address. Address 0 switches the slot off, in line with
// read_frame_ram, which skips windows whose base is 0.
void cmd_set_snapshot(int id, const char* line) {
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot > 3) return send_error(id, "invalid slot (0-3)");
    char text[32];
    if (!json_get_str(line, "addr", text, sizeof text)) return send_error(id, "missing addr");
    const uint32_t addr = uint32_t(std::strtoul(text, nullptr, 16));
    s_snapshot_addrs[slot] = addr;
    s_snapshot_active[slot] = addr != 0 ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void cmd_get_snapshots(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":1,"
        "\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":3,"
        "\"addr\":\"0x%08X\",\"active\":%d}]}",
        id, s_snapshot_addrs[0], s_snapshot_active[0], s_snapshot_addrs[1], s_snapshot_active[1], s_snapshot_addrs[2],
        s_snapshot_active[2], s_snapshot_addrs[3], s_snapshot_active[3]);
}

}  // namespace

// A const array at namespace scope is private to its file in C++ unless declared extern. The null
// pair marks the end, as the table carries no length.
extern const DebugCommand kDebugCommandsHistory[] = {
    {"history", cmd_history},
    {"get_frame", cmd_get_frame},
    {"frame_range", cmd_frame_range},
    {"frame_timeseries", cmd_frame_timeseries},
    {"first_failure", cmd_first_failure},
    {"read_frame_ram", cmd_read_frame_ram},
    {"set_snapshot", cmd_set_snapshot},
    {"get_snapshots", cmd_get_snapshots},
    {nullptr, nullptr},
};
