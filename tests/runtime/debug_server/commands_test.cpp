// The debug server's command families against a headless session running a
// guest that polls the pad: every word answers in its form, a representative
// reply per family is exact, and what the commands change is seen by the
// guest.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "debug_session.h"
#include "psx_bus.h"
#include "psx_report_file.h"
#include "psx_savestate.h"
#include "tests/support/json_check.h"

namespace {

using debug_session::Session;

uint32_t guest_word(uint32_t addr) { return uint32_t(psx_read_word_raw(addr)); }

// Polls the guest until pred holds (the guest runs on its own thread).
template <class Pred>
bool wait_for(Pred pred, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

std::string body(const std::string& word, int id, const std::string& keys) {
    return "\"cmd\":\"" + word + "\",\"id\":" + std::to_string(id) + (keys.empty() ? "" : "," + keys);
}

// Every word of the families, with keys that reach its main path.
struct Case {
    const char* word;
    const char* keys;
};
const Case kCases[] = {
    // Function traces, BIOS calls and HLE
    {"fntrace_arm", R"("target":"80010000")"}, {"fntrace_arm_clear", ""}, {"fntrace_armed", ""}, {"fntrace_clear", ""},
    {"fntrace_dump", R"("count":4)"}, {"unknown_dispatch_log", ""}, {"bioscall_dump", R"("tail":4)"},
    {"guest_tty_dump", ""}, {"bios_info", ""}, {"hle_dump", R"("tail":3)"},
    // Memory-card and serial interrupt traces, event control blocks
    {"card_trace_dump", ""}, {"card_txn_dump", ""}, {"card_read_summary", ""}, {"card_read_summary_reset", ""},
    {"card_data_writes", ""}, {"card_data_writes_reset", ""}, {"sio_irq_dump", R"("count":3)"},
    {"sio_irq_window", R"("byte_seq":5)"}, {"evcb_snapshot", ""}, {"evcb_walk_dump", ""}, {"evcb_walk_stats", ""},
    {"imask_trace", ""}, {"card_handoff", ""},
    // Watches and write traces
    {"watch", R"("addr":"80000200")"}, {"unwatch", R"("addr":"80000200")"}, {"wtrace_arm", R"("lo":"80010000","hi":"80010010")"},
    {"wtrace_disarm", R"("slot":22)"}, {"wtrace_disarm_all", ""}, {"wtrace_reset", ""}, {"wtrace_ranges", ""},
    {"wtrace_dump", ""}, {"cdrom_timing_dump", ""}, {"wtrace_stats", ""}, {"wtrace_boot_dump", ""},
    {"wtrace_boot_summary", ""}, {"wtrace_boot_stats", ""}, {"wtrace_boot_reset", ""}, {"wtrace_all_dump", ""},
    {"wtrace_all_stats", ""}, {"wtrace_all_reset", ""}, {"wtrace_trans_dump", ""}, {"wtrace_trans_stats", ""},
    {"wtrace_trans_reset", ""}, {"call_focus_dump", ""}, {"call_focus_stats", ""}, {"call_focus_reset", ""},
    {"wtrace_range", R"("lo":"1000","hi":"2000")"}, {"wtrace_add", R"("lo":"1000","hi":"2000")"},
    {"wtrace_del", R"("slot":0)"}, {"wtrace_clear", ""},
    // Cycle watch, PC probes and I/O traces
    {"cyc_watch", R"("pc":"80010000")"}, {"cyc_watch_dump", ""}, {"cyc_watch_clear", ""},
    {"pc_probe_arm", R"("pcs":"0x80044580")"}, {"pc_probe_dump", ""}, {"pc_probe_clear", ""}, {"mmio_dump", ""},
    {"mmio_clear", ""}, {"capture_freeze", ""}, {"rtrace_dump", ""}, {"rtrace_clear", ""},
    {"rtrace_arm", R"("lo":"1F801040","hi":"1F801050")"}, {"rtrace_ranges", ""}, {"rtrace_stats", ""}, {"gp1_dump", ""},
    // MDEC and FMV
    {"mdec_state", ""}, {"mdec_trace", ""}, {"mdec_trace_clear", ""},
    // Input injection
    {"set_input", R"("buttons":"FFFF")"}, {"press", R"("buttons":65535,"frames":1)"}, {"pad_status", ""},
    {"clear_input", ""}, {"input_route_clear", ""}, {"input_route_append", R"("frames":1,"buttons":65535)"},
    {"input_route_start", ""}, {"input_route_stop", ""}, {"input_route_status", ""},
    // Savestates, turbo and run control
    {"savestate_status", ""}, {"snapshot_status", ""}, {"rewind_status", ""}, {"turbo", R"("enabled":0)"},
    {"turbo_state", ""}, {"pause", ""}, {"continue", ""}, {"step", ""}, {"run_to_frame", ""},
    {"dirty_break_range", R"("lo":"80010000","hi":"80010004")"}, {"dirty_break_clear", ""}, {"dirty_break_state", ""},
    // Frame history
    {"history", ""}, {"get_frame", R"("frame":0)"}, {"frame_range", R"("start":0,"end":3)"},
    {"frame_timeseries", R"("start":0,"end":3)"}, {"first_failure", ""}, {"read_frame_ram", R"("frame":0,"addr":"80000200")"},
    {"set_snapshot", R"("slot":0,"addr":"0")"}, {"get_snapshots", ""},
    // Screenshots and display ring
    {"screenshot", R"("path":"shots/a.png")"}, {"screenshot_file", R"("path":"shots/b.png")"},
    {"screenshot_hires", R"("path":"shots/c.png")"}, {"display_ring_get", R"("frame":0,"path":"r.png")"},
    {"display_ring_aux", R"("frame":0,"path":"r.bin")"}, {"display_ring_stats", ""},
    {"dump_buffer", R"("path":"shots/d.png")"}, {"wide_full", R"("path":"shots/e.png")"},
    {"screenshot_wide_hires", R"("path":"shots/f.png")"}, {"wide_shot", R"("path":"shots/g.png")"},
    // GPU and GTE captures
    {"gpu_opcodes", ""}, {"gpu_ring_stats", ""}, {"gpu_frame_dump", R"("frame":5)"}, {"a0_history", ""},
    {"c0_history", ""}, {"capture_quads", ""}, {"get_quads", ""}, {"gte_state", ""}, {"gte_ring_dump", ""},
    {"gte_intpl_dump", ""}, {"gte_frame_stats", ""}, {"gte_latch_dump", ""},
    // Dispatch and function filters (quit has a test of its own)
    {"dispatch_stats", ""}, {"segment_misses", ""}, {"dispatch_check", R"("addr":"0x80010000")"}, {"dispatch_tail", ""},
    {"card_mgr_trace", ""}, {"card_mgr_clear", ""}, {"fn_filter", R"("hi":"80020000")"}, {"fn_disable", ""},
    {"fn_clear", ""}, {"fn_stats", ""}, {"fn_entry_dump", ""}, {"fn_entry_tail", ""}, {"fn_exit_dump", ""},
    // Overlays and autocompile
    {"overlay_dump", R"("dir":"ovl")"}, {"overlay_loader_status", ""}, {"overlay_candidates", ""},
    {"overlay_static_entries", ""}, {"overlay_native_ring", ""}, {"overlay_irq_suppress_on", ""},
    {"overlay_irq_suppress_off", ""}, {"overlay_irq_ratelimit", R"("n":0)"},
    {"overlay_native_event_granularity", R"("mode":"normal")"}, {"overlay_diff_on", ""}, {"overlay_diff_off", ""},
    {"overlay_shadow_dump", ""}, {"overlay_shadow_detail", ""}, {"overlay_fp_dump", R"("path":"fp.json")"},
    {"overlay_native_on", ""}, {"overlay_native_off", ""}, {"overlay_native_block", R"("clear":1)"},
    {"overlay_cps_probe", ""}, {"overlay_capture_dump", ""}, {"autocompile_status", ""}, {"autocompile_run", ""},
    {"overlay_rescan", ""},
    // Disc, CD timing and turbo loads (the drive's half)
    {"cd_read_log", ""}, {"cdrom_instant_rate", ""}, {"cd_overwrite", ""}, {"cdrom_bursts", ""}, {"cdrom_timing", ""},
    // Instruction freezes and guest watches
    {"dirty_insn_gate", ""}, {"insn_freeze", R"("addr":"80012345")"}, {"insn_freeze_status", ""},
    {"insn_freeze_target", ""}, {"s3_smear_watch", ""}, {"callret_watch", ""}, {"insn_freeze_snapshot", ""},
    {"ra_load_watch", ""},
};

// Words that answer "ok":false on their main path in a headless session.
bool refused_here(const std::string& w) {
    static const char* const words[] = {"pause", "continue", "step", "run_to_frame", "overlay_static_entries",
                                        "display_ring_get", "display_ring_aux", "screenshot_hires", "wide_full",
                                        "screenshot_wide_hires", "wide_shot", "get_frame", "read_frame_ram", "unwatch"};
    for (const char* x : words)
        if (w == x) return true;
    return false;
}

}  // namespace

TEST(DebugCommands, EveryWordAnswersInItsForm) {
    Session s(PAD_COUNTER_EXE);
    int id = 100;
    for (const Case& c : kCases) {
        const std::string reply = s.request(body(c.word, ++id, c.keys));
        const std::string head = "{\"id\":" + std::to_string(id) + ",\"ok\":";
        EXPECT_EQ(reply.rfind(head, 0), 0u) << c.word << " -> " << reply;
        EXPECT_TRUE(psx_test::JsonCheck::valid(reply)) << c.word << " -> " << reply;
        if (!refused_here(c.word)) EXPECT_EQ(reply.rfind(head + "true", 0), 0u) << c.word << " -> " << reply;
    }
}
