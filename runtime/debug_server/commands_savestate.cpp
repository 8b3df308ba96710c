// Savestate requests and their status, the interrupt-resume snapshot, the
// rewind status, the debug turbo flag, the dirty-RAM break, and the
// run-control words that answer they are removed (the server never stops
// the emulation; the recorder rings answer those questions instead).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug_server/cmd_text.h"
#include "debug_server/override_state.h"
#include "psx_debug_overrides.h"
#include "psx_debug_server.h"
#include "psx_exceptions.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "psx_snapshot_safety.h"

#include "exec/dirty_ram_exec.h"

namespace {

const char* tf(bool v) { return v ? "true" : "false"; }

// arg: the slot, plus 0x100 for a load. Ready once a save or load of that
// slot has finished since the request (the status generation moved on).
int savestate_outcome(int id, int arg, uint32_t since, char* out, size_t size) {
    SavestateStatus st{};
    savestate_get_status(&st);
    const int slot = arg & 0xFF;
    const bool load = (arg & 0x100) != 0;
    if (st.generation == since || st.last_op != (load ? 1 : 0) || st.last_slot != slot) return 0;
    if (st.last_ok)
        std::snprintf(out, size, "{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, load ? "load" : "save",
                      slot);
    else if (const char* why = load ? savestate_last_load_failure() : savestate_last_save_failure(); why && why[0]) {
        // A failed load or save says why, as the log does.
        char esc[700];
        json_escape(why, esc, sizeof esc);
        std::snprintf(out, size, "{\"id\":%d,\"ok\":false,\"error\":\"%s of slot %d failed: %s\"}", id,
                      load ? "load" : "save", slot, esc);
    } else {
        std::snprintf(out, size, "{\"id\":%d,\"ok\":false,\"error\":\"%s of slot %d failed\"}", id,
                      load ? "load" : "save", slot);
    }
    return 1;
}

// The slot a request names (0 to 11, as the files number it), read by the
// integer rule every handler follows (a quoted number and a hexadecimal one
// are numbers too). A refusal says what was sent, as sent: none at all, or a
// negative number, is a missing slot, a value the rule reads no number from
// is no slot number, and a number above 11 (however large) is out of range.
bool slot_given(int id, const char* line, int* slot) {
    char sent[40];
    if (!json_get_raw(line, "slot", sent, sizeof sent) || !sent[0]) {
        send_error(id, "missing slot");
        return false;
    }
    // A longer value was cut to the buffer: said as begun.
    const std::string shown = std::strlen(sent) + 1 >= sizeof sent ? std::string(sent) + "..." : std::string(sent);
    char why[160];
    int v = -1;
    if (!cmd_int(line, "slot", &v)) {
        std::snprintf(why, sizeof why, "slot %s is not a slot number (0..%d)", shown.c_str(), SAVESTATE_SLOT_COUNT - 1);
        send_error(id, why);
        return false;
    }
    if (v < 0) {
        send_error(id, "missing slot");
        return false;
    }
    // The rule's 32 bits saturate: only a value within them is the number sent.
    const int index = v != INT_MAX && savestate_slot_valid(v) ? v : -1;
    if (index < 0) {
        std::snprintf(why, sizeof why, "slot %s out of range (0..%d)", shown.c_str(), SAVESTATE_SLOT_COUNT - 1);
        send_error(id, why);
        return false;
    }
    *slot = index;
    return true;
}

void cmd_savestate(int id, const char* line) {
    int slot = -1;
    if (!slot_given(id, line, &slot)) return;
    char op[16];
    if (!json_get_str(line, "op", op, sizeof op)) return send_error(id, "missing op");
    const bool save = std::strcmp(op, "save") == 0;
    if (!save && std::strcmp(op, "load") != 0) return send_error(id, "op must be save|load");
    int accepted;
    const bool netplay = psx_netplay_active() != 0;
    SavestateStatus before{};
    savestate_get_status(&before);
    if (netplay) {
        if (!psx_netplay_is_host()) return send_error(id, "savestate refused (netplay guest; host-only)");
        accepted = save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot);
    } else {
        accepted = save ? savestate_request_save(slot) : savestate_request_load(slot);
    }
    // A refusal in the words the log and the screen gave.
    if (!accepted) {
        const char* why = savestate_last_refusal();
        return send_error(id, why && why[0] ? why : "savestate request refused");
    }
    // The reply waits for the outcome: ok only once the save is on disk (or
    // the load applied), an error when it failed.
    if (!netplay) return debug_server_defer_reply(savestate_outcome, id, slot | (save ? 0 : 0x100), before.generation);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

void cmd_savestate_status(int id, const char*) {
    char members[256] = {};
    savestate_status_json(members, sizeof members);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
}

void cmd_snapshot_status(int id, const char*) {
    const uint32_t pc = psx_irq_resume_context_snapshot_pc();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%u,\"site\":%d,"
        "\"pc\":\"0x%08X\",\"safe\":%s}",
        id, tf(g_psx_mod_function_entry_hooks != 0), unsigned(psx_snapshot_host_call_depth()),
        int(psx_irq_resume_context_snapshot_site()), pc, tf(psx_irq_resume_context_snapshot_safe_at(pc) != 0));
}

void cmd_rewind_status(int id, const char*) {
    uint32_t interval = 0, fmv_interval = 0, depth = 0;
    psx_rewind_cadence(&interval, &fmv_interval, &depth);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,\"snaps\":%u,"
                          "\"interval\":%u,\"fmv_interval\":%u,\"depth\":%u}\n",
                          id, tf(psx_rewind_enabled()), tf(psx_rewind_is_open()), tf(psx_rewind_title_blocked()),
                          unsigned(psx_rewind_snap_count()), unsigned(interval), unsigned(fmv_interval), unsigned(depth));
}

void cmd_turbo(int id, const char* line) {
    int v = json_get_int(line, "enabled", -1);
    if (v < 0) v = json_get_int(line, "on", -1);
    if (v < 0) return send_error(id, "missing enabled");
    debug_turbo_flag() = v ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_server_turbo_enabled());
}

void cmd_turbo_state(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_server_turbo_enabled());
}

void cmd_pause(int id, const char*) {
    send_error(id,
               "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
               "synthesizing a snapshot");
}
void cmd_continue(int id, const char*) { send_error(id, "continue is removed (pause is removed; nothing to resume)"); }
void cmd_step(int id, const char*) {
    send_error(id,
               "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
               "synchronously");
}
void cmd_run_to_frame(int id, const char*) {
    send_error(id,
               "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead");
}

void cmd_dirty_break_range(int id, const char* line) {
    char text[32];
    if (!json_get_str(line, "lo", text, sizeof text)) return send_error(id, "missing lo");
    const uint32_t lo = uint32_t(std::strtoul(text, nullptr, 16));
    if (!json_get_str(line, "hi", text, sizeof text)) return send_error(id, "missing hi");
    const uint32_t hi = uint32_t(std::strtoul(text, nullptr, 16));
    if (lo >= hi) return send_error(id, "invalid range");
    DebugDirtyBreak& b = debug_dirty_break();
    b.lo = lo;
    b.hi = hi;
    b.target = b.ra = b.a0 = b.a1 = b.a2 = b.a3 = b.sp = b.frame = 0;
    b.active = true;
    g_debug_dirty_break_armed = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void cmd_dirty_break_clear(int id, const char*) {
    debug_dirty_break().active = false;
    send_ok(id);
}

void cmd_dirty_break_state(int id, const char*) {
    const DebugDirtyBreak& b = debug_dirty_break();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
        "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
        "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":%s}",
        id, tf(b.active), b.lo, b.hi, (unsigned long long)b.hits, b.target, b.ra, b.a0, b.a1, b.a2, b.a3, b.sp, b.frame,
        "false");
}

}  // namespace

extern const DebugCommand kDebugCommandsSavestate[] = {
    {"savestate", cmd_savestate},
    {"savestate_status", cmd_savestate_status},
    {"snapshot_status", cmd_snapshot_status},
    {"rewind_status", cmd_rewind_status},
    {"turbo", cmd_turbo},
    {"turbo_state", cmd_turbo_state},
    {"pause", cmd_pause},
    {"continue", cmd_continue},
    {"step", cmd_step},
    {"run_to_frame", cmd_run_to_frame},
    {"dirty_break_range", cmd_dirty_break_range},
    {"dirty_break_clear", cmd_dirty_break_clear},
    {"dirty_break_state", cmd_dirty_break_state},
    {nullptr, nullptr},
};
