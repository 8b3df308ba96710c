// Every command word of the game program's debug server, from its own table:
// the table holds every documented word, each answers one line of JSON with
// the request's id, and none crashes, hangs or overflows on hostile numbers.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "debug_server/server_state.h"
#include "host/host_session.h"
#include "tests/runtime/debug_server/session.h"
#include "tests/support/debug_server_words.h"
#include "tests/support/json_check.h"

namespace {

// The documented command words, in table order.
const char* const kDocumentedWords[] = {
    "phase_profile", "starv_ring", "data_shards", "vsync_query_hle", "warm_cd_route", "phase_hot", "gcp_ring",
    "idle_skip", "lockstep", "lockstep_func", "ping", "xlate", "parity_dump", "parity_ctl", "devtrace_dump",
    "devtrace_ctl", "latency", "vk_perf", "game_options", "stack_profile", "xprobe", "xprobe_arm", "xprobe_watch",
    "ce_profile", "frame", "frame_fingerprint", "record_frame", "record_frame_dump", "record_reads_dump",
    "get_registers", "read_ram", "dump_ram", "write_ram", "gpu_state", "geom_correction", "pgxp", "pgxp_tri_ring",
    "pgxp_store_ring", "pgxp_shadow", "host_profile", "host_span_ring", "frame_wall_ring", "pgxp_miss_ring",
    "ws_aspect_cone_site", "ws_margin", "ws_hud_mode", "ws_tag_stats", "mod_counters", "mod_cmd",
    "host_launch_timings", "resident_status", "netplay_status", "resident_events", "capture_mark",
    "present_image_ring_stats", "render_thread", "frame_gen", "present_image_ring_get", "kernel_bless", "ws_aspect",
    "display_aspect", "perf", "hd_uploads", "window_size", "ws_nw", "debug_key", "host_pause", "host_key",
    "host_button", "menu_host", "host_mouse", "scanline", "ws_backdrop_ring", "ws_ui_groups", "ws_backdrop_margin",
    "ws_backdrop_stretch", "ws_dbg_stretch", "ws_far_threshold", "ws_dome", "ws_dome_probe", "ws_census",
    "qorv_freshfix", "mem_words", "vram_peek", "func_override", "gl_coh_ring", "gl_present_ring", "present_ring",
    "gpu_timeline", "nclip_stats", "frame_perf", "batch_sites", "post_aa", "post_shader", "fmv_chroma", "texture_lod",
    "accurate_blending", "texture_filter", "bloom", "dithering", "gl_ws_ablate", "gl_interp", "render_pass_stats",
    "openxr_stats", "openxr_views", "openxr_control", "openxr_input", "openxr_hands", "stereo_stats", "frame_trace",
    "stereo_dump", "render_pass_dump", "render_pass_refuse", "gl_wide_fast", "gl_texwin_batch", "synth_recurse",
    "gl_fbo_peek", "gl_vram_diff", "irq_state", "vblank_rate", "cycles_to_next_event", "timers_state", "cdrom_state",
    "cdrom_sector_dump", "cdrom_sector_history", "cdrom_sector_history_clear", "cdrom_command_history",
    "cdrom_command_history_clear", "cdrom_trace_dump", "cdrom_trace_clear", "dma_state", "dma_trace_dump",
    "dma_trace_clear", "dma_cdrom_history", "sio_state", "mc_status", "spu_status", "spu_voices", "spu_ram",
    "spu_events", "spu_events_reset", "audio_stats", "audio_wav", "audio_events", "card_buffer_dump", "sio_arm_audit",
    "sio_burst_stats", "pace_state", "chain_trace", "sio_trace", "sio_trace_window", "sio_pc_trace", "sio_pc_window",
    "sio_ctrl_reg_trace", "sio_ctrl_reg_window", "sio_ctrl_reg_clear", "restore_trace", "restore_trace_window",
    "restore_trace_clear", "thread_trace", "thread_trace_clear", "thread_ctx_ring", "sreg_trace_dump",
    "sreg_trace_find", "sreg_trace_stats", "sreg_trace_clear", "probe_trace", "probe_clear", "dirty_ram_stats",
    "dirty_ram_unsupported", "dirty_block_log", "dirty_flow_log", "dirty_insn_log", "dirty_insn_dump_file",
    "dirty_block_dump_file", "fntrace_arm", "fntrace_arm_clear", "fntrace_armed", "fntrace_clear", "fntrace_dump",
    "unknown_dispatch_log", "bioscall_dump", "guest_tty_dump", "bios_info", "hle_dump", "card_trace_dump",
    "card_txn_dump", "card_read_summary", "card_read_summary_reset", "card_data_writes", "card_data_writes_reset",
    "sio_irq_dump", "sio_irq_window", "evcb_snapshot", "evcb_walk_dump", "evcb_walk_stats", "imask_trace",
    "card_handoff", "watch", "unwatch", "wtrace_arm", "wtrace_disarm", "wtrace_disarm_all", "wtrace_reset",
    "wtrace_ranges", "wtrace_dump", "cdrom_timing_dump", "wtrace_stats", "wtrace_boot_dump", "wtrace_boot_summary",
    "wtrace_boot_stats", "wtrace_boot_reset", "wtrace_all_dump", "wtrace_all_stats", "wtrace_all_reset",
    "wtrace_trans_dump", "wtrace_trans_stats", "wtrace_trans_reset", "call_focus_dump", "call_focus_stats",
    "call_focus_reset", "wtrace_range", "wtrace_add", "wtrace_del", "wtrace_clear", "freeze_check", "d44_ring",
    "irqctx_ring", "irq_exc_stats", "dma_hold_stats", "dma_hold_ring", "sp_ring", "disp_ring", "cyc_watch",
    "cyc_watch_dump", "cyc_watch_clear", "pc_probe_arm", "pc_probe_dump", "pc_probe_clear", "mmio_dump", "mmio_clear",
    "capture_freeze", "rtrace_dump", "rtrace_clear", "rtrace_arm", "rtrace_ranges", "rtrace_stats", "gp1_dump",
    "mdec_state", "mdec_trace", "fmv_state", "mdec_trace_clear", "set_input", "press", "pad_status", "rewind_status",
    "clear_input", "input_route_clear", "input_route_append", "input_route_start", "input_route_stop",
    "input_route_status", "savestate", "savestate_status", "snapshot_status", "turbo", "turbo_state", "pause",
    "continue", "step", "run_to_frame", "dirty_break_range", "dirty_break_clear", "dirty_break_state", "history",
    "get_frame", "frame_range", "frame_timeseries", "first_failure", "read_frame_ram", "set_snapshot",
    "get_snapshots", "screenshot", "screenshot_file", "screenshot_hires", "present_shot", "present_shot_seq",
    "host_osd_shot", "display_ring_get", "display_ring_aux", "display_ring_stats", "dump_buffer", "wide_full",
    "video_info", "video_set", "display_timing", "hd_textures", "dynres", "dynres_force", "dynres_check",
    "screenshot_wide_hires", "wide_shot", "gpu_opcodes", "gpu_ring_stats", "gpu_frame_dump", "a0_history",
    "c0_history", "capture_quads", "get_quads", "gte_state", "gte_ring_dump", "gte_intpl_dump", "gte_frame_stats",
    "gte_latch_dump", "quit", "dispatch_stats", "segment_misses", "dispatch_check", "dispatch_tail", "card_mgr_trace",
    "card_mgr_clear", "fn_filter", "fn_disable", "fn_clear", "fn_stats", "fn_entry_dump", "fn_entry_tail",
    "fn_exit_dump", "overlay_dump", "cd_read_log", "runtime_menu", "disc_tray_log", "disc_select", "cd_reinsert",
    "overlay_loader_status", "overlay_candidates", "overlay_static_entries", "overlay_native_ring",
    "overlay_irq_suppress_on", "overlay_irq_suppress_off", "overlay_irq_ratelimit",
    "overlay_native_event_granularity", "event_ring_dump", "event_ring_tail", "event_ring_clear", "overlay_diff_on",
    "overlay_diff_off", "overlay_shadow_dump", "overlay_shadow_detail", "overlay_fp_dump", "dirty_insn_gate",
    "insn_freeze", "insn_freeze_status", "insn_freeze_target", "s3_smear_watch", "callret_watch",
    "insn_freeze_snapshot", "ra_load_watch", "overlay_native_on", "overlay_native_off", "overlay_native_block",
    "overlay_cps_probe", "overlay_capture_dump", "cdrom_instant_rate", "cd_overwrite", "cdrom_bursts", "cdrom_timing",
    "turbo_loads", "turbo_audio_sink", "load_transitions", "autocompile_status", "autocompile_run", "overlay_rescan",
    // The host's list of its menus, strips, questions and boxes, and the way
    // a tool opens one (docs/debug-server.md).
    "menus", "menu_open",
};

// Passed to the base session as its setup hook. It points the debug server at the session's CPU
// state and adds the host's command family to the server, so the host's words are looked up and
// sent along with the rest. Without the second call the comparison with the documented list would
// miss them.
void prepare(CPUState& cpu) {
    debug_server_set_cpu(&cpu);
    host_debug_commands_register();
}

// Binds the shared session to the guest that spins forever, so the machine keeps running until the
// host stops it, and to prepare() above. The tests here construct one before they call
// table_words(), because the hook is what registers the host's words.
struct Session : dbg_test::Session {
    Session() : dbg_test::Session(SPIN_EXE, prepare) {}
};

// The words this test sends, from the lookup itself (the test family aside).
std::vector<std::string> table_words() {
    // The vector keeps the words in the order the server lists them, while the set only remembers
    // which were already taken. Returning the set instead would sort the words and change the
    // order in which the tests send them.
    std::vector<std::string> out;
    std::set<std::string> seen;
    // rfind with position 0 can match only at the start of the word, so this is a prefix test. A
    // word listed twice goes out once, since insert().second is false the second time: "ping",
    // "test_a", "ping" gives just "ping".
    for (const std::string& w : debug_server_command_words())
        if (w.rfind("test_", 0) != 0 && seen.insert(w).second) out.push_back(w);
    return out;
}

// quit ends the server (it has a test of its own).
bool sent(const std::string& w) { return w != "quit"; }

// One line of valid JSON that carries the request's id (the I/O thread
// answers ping itself, with id 0).
void expect_one_line(const std::string& word, const std::string& keys, int id, const std::string& reply) {
    // The id in the request is ignored for this word, so the expected prefix below becomes
    // {"id":0, whatever number the caller counted up to.
    if (word == "ping") id = 0;
    // The failure text is cut to 300 characters because a reply may run to megabytes. An empty
    // reply is fine here, as substr(0, ...) accepts position 0 of an empty string.
    const std::string what = word + " " + keys + " -> " + reply.substr(0, 300);
    // This has to be an ASSERT, since back() below is undefined on an empty string. It returns
    // from this helper only: the caller's loop goes on with its next check and the next word.
    ASSERT_FALSE(reply.empty()) << what;
    EXPECT_EQ(dbg_test::lines_in(reply), 1u) << what;
    EXPECT_EQ(reply.back(), '\n') << what;
    EXPECT_TRUE(psx_test::JsonCheck::valid(reply)) << what;
    // The comma after the number is part of the match, so id 100 can't pass for 1001. The check
    // also fixes the form of the reply: id must be the first field, with no space before it.
    EXPECT_EQ(reply.rfind("{\"id\":" + std::to_string(id) + ",", 0), 0u) << what;
}

}  // namespace

namespace {
// This process's CPU time so far, all its threads'.
double process_cpu_seconds() {
    struct rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // User and system time are added, whole seconds first and then microseconds scaled by 1e6.
    // With 1 s 250000 us of user time and 0 s 500000 us of system time the result is 1.75.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

// The comparison runs in both directions, so a word added to the server without being documented
// fails just as a documented word that has gone does. The checks are EXPECTs, which lets one run
// name all the words that differ.
TEST(DebugEveryWord, TheTableHoldsEveryDocumentedWord) {
    Session s;
    const std::vector<std::string> words = table_words();
    const std::set<std::string> table(words.begin(), words.end());
    for (const char* w : kDocumentedWords) EXPECT_TRUE(table.count(w)) << "missing command: " << w;
    const std::set<std::string> documented(std::begin(kDocumentedWords), std::end(kDocumentedWords));
    for (const std::string& w : words) EXPECT_TRUE(documented.count(w)) << "undocumented command: " << w;
    // The set drops repeats, so a word entered twice in the array doesn't count towards this
    // number. Adding or removing a documented word means changing the array and this count
    // together.
    EXPECT_EQ(documented.size(), 375u);
}

// Sends the words with no arguments, so this covers what a command does when its keys are absent.
// One session serves the whole loop, and whatever state a word leaves behind is there for the
// words after it.
TEST(DebugEveryWord, EveryWordAnswersOneLineOfJson) {
    Session s;
    int id = 1000;
    for (const std::string& w : table_words()) {
        if (!sent(w)) continue;
        // Counted only for words that are sent, so the first request carries 1001 and no two share
        // an id. A late reply to an earlier word would therefore fail the id check.
        ++id;
        // The body is written as bare fields without the enclosing braces. The empty second
        // argument says that no further keys were sent; it only serves the failure text.
        expect_one_line(w, "", id, s.request("\"cmd\":\"" + w + "\",\"id\":" + std::to_string(id)));
    }
}

// Numbers at the ends of every range, for the keys the commands read.
TEST(DebugEveryWord, HostileNumbersAreRefusedOrClampedEverywhere) {
    Session s;
    // A request line sets all of these at once to the same value, so the test needs no table of
    // which command reads which key. A command that starts reading a new numeric key is covered
    // only once that key is added here.
    const char* const keys[] = {"count", "n", "start", "end", "frame", "len", "x", "y", "w", "h", "tail", "slot",
                                "index", "frames", "window", "top", "seq", "offset", "from", "lo_frame", "frame_lo",
                                "frame_hi", "size", "scale", "skip", "max", "num", "den", "value", "lazy"};
    // In order: the largest and smallest 32-bit signed integers, minus one, a number of about 1e20
    // that doesn't fit even in 64 bits (the unsigned limit is about 1.8e19), and the largest
    // 32-bit unsigned integer.
    const char* const values[] = {"2147483647", "-2147483648", "-1", "99999999999999999999", "4294967295"};
    std::vector<std::string> lines;
    for (const char* v : values) {
        std::string keys_text;
        // Each key brings its own leading comma, so the text can be appended straight after the
        // id: for -1 it begins ,"count":-1,"n":-1.
        for (const char* k : keys) keys_text += std::string(",\"") + k + "\":" + v;
        // The addresses go as hex strings. FFFFFFFC is the last aligned word of a 32-bit address
        // space, so reading past it wraps to 0, and lo above hi makes an inverted range whose
        // length underflows if it is subtracted unchecked.
        keys_text += ",\"addr\":\"FFFFFFFC\",\"pc\":\"FFFFFFFF\",\"lo\":\"FFFFFFFF\",\"hi\":\"0\"";
        lines.push_back(keys_text);
    }
    // A pc with the lazy index asked for, which no session has built.
    lines.push_back(",\"pc\":\"80010000\",\"lazy\":1");
    int id = 5000;
    for (const std::string& w : table_words()) {
        if (!sent(w)) continue;
        // Six lines go to each word: the five values above and the lazy pc request. All of them
        // use the same session, so a command that damages the server shows up in the requests that
        // follow it.
        for (const std::string& keys_text : lines) {
            ++id;
            // What the request cost this process (the server and the
            // machine run in it): CPU time, which a loaded machine does not
            // stretch.
            const double cpu0 = process_cpu_seconds();
            const std::string reply = s.request("\"cmd\":\"" + w + "\",\"id\":" + std::to_string(id) + keys_text);
            // Read before the reply is checked, so that validating a large JSON text isn't charged
            // to the command.
            const double cpu = process_cpu_seconds() - cpu0;
            expect_one_line(w, keys_text, id, reply);
            // A command that takes a count of 2147483647 at its word and loops over it would
            // exceed this limit. The check still runs when the reply was empty, because the
            // helper's ASSERT doesn't leave this loop.
            EXPECT_LT(cpu, 5.0) << w << keys_text;
            // The limit is 8 * 1048576 = 8388608 bytes, so a command must bound its output
            // whatever count it is asked for.
            EXPECT_LT(reply.size(), size_t(8) << 20) << w << keys_text;
        }
    }
}
