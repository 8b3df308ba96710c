// The debug server's command families against a headless session running a
// guest that polls the pad: every word answers in its form, a representative
// reply per family is exact, and what the commands change is seen by the
// guest.
#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime/debug_server/session.h"
#include "psx_bus.h"
#include "psx_crash_sources.h"
#include "psx_frame_count.h"
#include "psx_report_file.h"
#include "psx_savestate.h"
#include "tests/support/json_check.h"
#include "tests/support/patience.h"
#include "tests/support/savestate_state.h"

namespace {

// The session of these tests: the guest's CPU record registered with the
// server and save slots in the session's folder.
void prepare(CPUState& cpu) {
    // Being static, the folder is made on the first call and kept until the process ends, so the
    // sessions of one run share their slot files. A test that moves this folder has to put it back
    // for the ones after it.
    static psx_test::TempDir slots{"psx_dbg_slots"};
    debug_server_set_cpu(&cpu);
    savestate_reset();
    // The configure call comes after the reset, which would otherwise undo it. It takes the pc the
    // record holds at this moment, so prepare has to be handed a record whose pc is already set.
    savestate_configure(slots.path.c_str(), memory_get_bios_checksum(), cpu.pc, "zazerazi", 0);
    savestate_set_content_scope("");
}

// Binds the guest program and prepare to the shared session class, so that a test gets its server
// and running guest from the single line "Session s;". The destructor at the end of the scope
// takes them down again.
struct Session : dbg_test::Session {
    Session() : dbg_test::Session(PAD_COUNTER_EXE, prepare) {}
};

// Reads guest RAM from the test's thread while the guest goes on running. Two calls may therefore
// see different moments; a test that needs a stable figure stores it in a local first.
uint32_t guest_word(uint32_t addr) { return uint32_t(psx_read_word_raw(addr)); }

// Polls the guest until pred holds (the guest runs on its own thread).
template <class Pred>
bool wait_for(Pred pred) {
    // The predicate is evaluated again and again, with two milliseconds handed on as the pace, so
    // it must read the guest anew inside its body and not compare values captured earlier. The
    // result is false when the condition did not come to hold, which is why callers wrap it in
    // ASSERT_TRUE.
    return psx_test::wait_until(pred, std::chrono::milliseconds(2));
}

// Builds the members of a request without the outer braces: body("watch", 7, "\"addr\":\"0\"")
// gives "cmd":"watch","id":7,"addr":"0". The comma is added just when there are keys, as a
// trailing one would not be valid JSON. Nothing is escaped here, so the keys must already be JSON
// text.
std::string body(const std::string& word, int id, const std::string& keys) {
    return "\"cmd\":\"" + word + "\",\"id\":" + std::to_string(id) + (keys.empty() ? "" : "," + keys);
}

// Every word of the families, with keys that reach its main path.
struct Case {
    const char* word;
    // A JSON fragment without a leading comma, or the empty string for a word sent bare. Hex
    // addresses are quoted text in it, while counts and slots are plain numbers.
    const char* keys;
};
// The order counts, because one session plays the table from top to bottom. For instance
// wtrace_arm takes slot 22, behind the 22 default ranges 0 to 21, and the wtrace_disarm after it
// names that slot; input_route_append likewise fills the route that input_route_start then needs.
// A new word belongs after the ones whose state it uses.
const Case kCases[] = {
    // Function traces, BIOS calls and HLE
    {"fntrace_arm", R"("target":"80010000")"},
    {"fntrace_arm_clear", ""},
    {"fntrace_armed", ""},
    {"fntrace_clear", ""},
    {"fntrace_dump", R"("count":4)"},
    {"unknown_dispatch_log", ""},
    {"bioscall_dump", R"("tail":4)"},
    {"guest_tty_dump", ""},
    {"bios_info", ""},
    {"hle_dump", R"("tail":3)"},
    // Memory-card and serial interrupt traces, event control blocks
    {"card_trace_dump", ""},
    {"card_txn_dump", ""},
    {"card_read_summary", ""},
    {"card_read_summary_reset", ""},
    {"card_data_writes", ""},
    {"card_data_writes_reset", ""},
    {"sio_irq_dump", R"("count":3)"},
    {"sio_irq_window", R"("byte_seq":5)"},
    {"evcb_snapshot", ""},
    {"evcb_walk_dump", ""},
    {"evcb_walk_stats", ""},
    {"imask_trace", ""},
    {"card_handoff", ""},
    // Watches and write traces
    {"watch", R"("addr":"80000200")"},
    {"unwatch", R"("addr":"80000200")"},
    {"wtrace_arm", R"("lo":"80010000","hi":"80010010")"},
    {"wtrace_disarm", R"("slot":22)"},
    {"wtrace_disarm_all", ""},
    {"wtrace_reset", ""},
    {"wtrace_ranges", ""},
    {"wtrace_dump", ""},
    {"cdrom_timing_dump", ""},
    {"wtrace_stats", ""},
    {"wtrace_boot_dump", ""},
    {"wtrace_boot_summary", ""},
    {"wtrace_boot_stats", ""},
    {"wtrace_boot_reset", ""},
    {"wtrace_all_dump", ""},
    {"wtrace_all_stats", ""},
    {"wtrace_all_reset", ""},
    {"wtrace_trans_dump", ""},
    {"wtrace_trans_stats", ""},
    {"wtrace_trans_reset", ""},
    {"call_focus_dump", ""},
    {"call_focus_stats", ""},
    {"call_focus_reset", ""},
    {"wtrace_range", R"("lo":"1000","hi":"2000")"},
    {"wtrace_add", R"("lo":"1000","hi":"2000")"},
    {"wtrace_del", R"("slot":0)"},
    {"wtrace_clear", ""},
    // Cycle watch, PC probes and I/O traces
    {"cyc_watch", R"("pc":"80010000")"},
    {"cyc_watch_dump", ""},
    {"cyc_watch_clear", ""},
    {"pc_probe_arm", R"("pcs":"0x80044580")"},
    {"pc_probe_dump", ""},
    {"pc_probe_clear", ""},
    {"mmio_dump", ""},
    {"mmio_clear", ""},
    {"capture_freeze", ""},
    {"rtrace_dump", ""},
    {"rtrace_clear", ""},
    {"rtrace_arm", R"("lo":"1F801040","hi":"1F801050")"},
    {"rtrace_ranges", ""},
    {"rtrace_stats", ""},
    {"gp1_dump", ""},
    // MDEC and FMV
    {"mdec_state", ""},
    {"mdec_trace", ""},
    {"mdec_trace_clear", ""},
    // Input injection
    {"set_input", R"("buttons":"FFFF")"},
    {"press", R"("buttons":65535,"frames":1)"},
    {"pad_status", ""},
    {"clear_input", ""},
    {"input_route_clear", ""},
    {"input_route_append", R"("frames":1,"buttons":65535)"},
    {"input_route_start", ""},
    {"input_route_stop", ""},
    {"input_route_status", ""},
    // Savestates, turbo and run control
    {"savestate_status", ""},
    {"snapshot_status", ""},
    {"rewind_status", ""},
    {"turbo", R"("enabled":0)"},
    {"turbo_state", ""},
    {"pause", ""},
    {"continue", ""},
    {"step", ""},
    {"run_to_frame", ""},
    {"dirty_break_range", R"("lo":"80010000","hi":"80010004")"},
    {"dirty_break_clear", ""},
    {"dirty_break_state", ""},
    // Frame history
    {"history", ""},
    {"get_frame", R"("frame":0)"},
    {"frame_range", R"("start":0,"end":3)"},
    {"frame_timeseries", R"("start":0,"end":3)"},
    {"first_failure", ""},
    {"read_frame_ram", R"("frame":0,"addr":"80000200")"},
    {"set_snapshot", R"("slot":0,"addr":"0")"},
    {"get_snapshots", ""},
    // Screenshots and display ring
    {"screenshot", R"("path":"shots/a.png")"},
    {"screenshot_file", R"("path":"shots/b.png")"},
    {"screenshot_hires", R"("path":"shots/c.png")"},
    {"display_ring_get", R"("frame":0,"path":"r.png")"},
    {"display_ring_aux", R"("frame":0,"path":"r.bin")"},
    {"display_ring_stats", ""},
    {"dump_buffer", R"("path":"shots/d.png")"},
    {"wide_full", R"("path":"shots/e.png")"},
    {"screenshot_wide_hires", R"("path":"shots/f.png")"},
    {"wide_shot", R"("path":"shots/g.png")"},
    // GPU and GTE captures
    {"gpu_opcodes", ""},
    {"gpu_ring_stats", ""},
    {"gpu_frame_dump", R"("frame":5)"},
    {"a0_history", ""},
    {"c0_history", ""},
    {"capture_quads", ""},
    {"get_quads", ""},
    {"gte_state", ""},
    {"gte_ring_dump", ""},
    {"gte_intpl_dump", ""},
    {"gte_frame_stats", ""},
    {"gte_latch_dump", ""},
    // Dispatch and function filters (quit has a test of its own)
    {"dispatch_stats", ""},
    {"segment_misses", ""},
    {"dispatch_check", R"("addr":"0x80010000")"},
    {"dispatch_tail", ""},
    {"card_mgr_trace", ""},
    {"card_mgr_clear", ""},
    {"fn_filter", R"("hi":"80020000")"},
    {"fn_disable", ""},
    {"fn_clear", ""},
    {"fn_stats", ""},
    {"fn_entry_dump", ""},
    {"fn_entry_tail", ""},
    {"fn_exit_dump", ""},
    // Overlays and autocompile
    {"overlay_dump", R"("dir":"ovl")"},
    {"overlay_loader_status", ""},
    {"overlay_candidates", ""},
    {"overlay_static_entries", ""},
    {"overlay_native_ring", ""},
    {"overlay_irq_suppress_on", ""},
    {"overlay_irq_suppress_off", ""},
    {"overlay_irq_ratelimit", R"("n":0)"},
    {"overlay_native_event_granularity", R"("mode":"normal")"},
    {"overlay_diff_on", ""},
    {"overlay_diff_off", ""},
    {"overlay_shadow_dump", ""},
    {"overlay_shadow_detail", ""},
    {"overlay_fp_dump", R"("path":"fp.json")"},
    {"overlay_native_on", ""},
    {"overlay_native_off", ""},
    {"overlay_native_block", R"("clear":1)"},
    {"overlay_cps_probe", ""},
    {"overlay_capture_dump", ""},
    {"autocompile_status", ""},
    {"autocompile_run", ""},
    {"overlay_rescan", ""},
    // Disc, CD timing and turbo loads (the drive's half)
    {"cd_read_log", ""},
    {"cdrom_instant_rate", ""},
    {"cd_overwrite", ""},
    {"cdrom_bursts", ""},
    {"cdrom_timing", ""},
    // Instruction freezes and guest watches
    {"dirty_insn_gate", ""},
    {"insn_freeze", R"("addr":"80012345")"},
    {"insn_freeze_status", ""},
    {"insn_freeze_target", ""},
    {"s3_smear_watch", ""},
    {"callret_watch", ""},
    {"insn_freeze_snapshot", ""},
    {"ra_load_watch", ""},
};

// Words that answer "ok":false on their main path in a headless session.
bool refused_here(const std::string& w) {
    // Listing a word here merely lifts the demand for "ok":true; the caller does not demand false
    // in its place. The id, the shape of the reply and its JSON are still checked for these words.
    static const char* const words[] = {"pause",
                                        "continue",
                                        "step",
                                        "run_to_frame",
                                        "overlay_static_entries",
                                        "display_ring_get",
                                        "display_ring_aux",
                                        "screenshot_hires",
                                        "wide_full",
                                        "screenshot_wide_hires",
                                        "wide_shot",
                                        "get_frame",
                                        "read_frame_ram",
                                        "unwatch"};
    for (const char* x : words)
        if (w == x) return true;
    return false;
}

}  // namespace

// Sends the whole table through one session and checks form, not content, so a word that breaks
// the connection or the JSON shows up together with the words after it. The failure text carries
// the word and the raw reply.
TEST(DebugCommands, EveryWordAnswersInItsForm) {
    Session s;
    int id = 100;
    for (const Case& c : kCases) {
        // The id is raised inside this call, before the expected head is built from it on the next
        // line. The first case is thus sent as 101, and its reply has to begin with
        // {"id":101,"ok": and not with the id of a neighbour.
        const std::string reply = s.request(body(c.word, ++id, c.keys));
        const std::string head = "{\"id\":" + std::to_string(id) + ",\"ok\":";
        // rfind with position 0 can match at the very start only, so a result of 0 means "begins
        // with" and a miss gives npos. The tests below use the same idiom wherever the tail of a
        // reply varies.
        EXPECT_EQ(reply.rfind(head, 0), 0u) << c.word << " -> " << reply;
        EXPECT_TRUE(psx_test::JsonCheck::valid(reply)) << c.word << " -> " << reply;
        if (!refused_here(c.word)) {
            EXPECT_EQ(reply.rfind(head + "true", 0), 0u) << c.word << " -> " << reply;
        }
    }
}

// One exact reply per family, on a fresh session.
TEST(DebugCommands, GoldenRepliesPerFamily) {
    // The session is shared by the cases, so they too depend on order: the route is cleared (id
    // 20) just before the append (id 8), and that is what makes "steps":1 certain. The ids need
    // not rise; they only have to come back unchanged.
    Session s;
    // Replies are compared byte for byte, including the newline that ends each one, so a changed
    // key order or number format fails here. The text with the slot range uses the R"x( )x"
    // delimiter because it contains a closing bracket followed by a quote, which would end a plain
    // raw string early.
    const struct {
        std::string body, reply;
    } cases[] = {
        {R"("cmd":"fntrace_arm","id":1,"target":"80010000")", R"({"id":1,"ok":true,"target":"0x80010000","armed":1})"
                                                              "\n"},
        {R"("cmd":"fntrace_arm","id":2,"target":"0")", R"({"id":2,"ok":true})"
                                                       "\n"},
        {R"("cmd":"evcb_walk_stats","id":3)",
         R"({"id":3,"ok":true,"total":0,"entry_count":0,"exit_count":0,"unwound_count":0,"pending_active":0,"ring_cap":4096,"max_entries":32})"
         "\n"},
        {R"("cmd":"wtrace_stats","id":4)",
         R"({"id":4,"ok":true,"total":0,"capacity":262144,"oldest_seq":0,"newest_seq":0,"ranges":22})"
         "\n"},
        {R"("cmd":"cyc_watch","id":5,"pc":"80010000","n":5000)",
         R"({"id":5,"ok":true,"anchor":"0x80010000","anchor_phys":"0x00010000","end":"0x00000000","end_phys":"0x00000000","region":0,"max_hits":1024})"
         "\n"},
        {R"("cmd":"mdec_trace","id":6,"seq_lo":"5")",
         R"({"id":6,"ok":true,"total":0,"oldest":0,"seq_lo":5,"seq_hi":0,"entries":[],"emitted":0})"
         "\n"},
        {R"("cmd":"set_input","id":7,"connected":2,"buttons":"FFBF")",
         R"({"id":7,"ok":false,"error":"connected must be -1 (automatic), 0, or 1"})"
         "\n"},
        {R"("cmd":"input_route_clear","id":20)", R"({"id":20,"ok":true})"
                                                 "\n"},
        {R"("cmd":"input_route_append","id":8,"frames":2,"buttons":65471)", R"({"id":8,"ok":true,"steps":1})"
                                                                            "\n"},
        {R"("cmd":"savestate","id":9,"slot":12,"op":"save")",
         R"x({"id":9,"ok":false,"error":"slot 12 out of range (0..11)"})x"
         "\n"},
        {R"("cmd":"get_snapshots","id":10)",
         R"({"id":10,"ok":true,"snapshots":[{"slot":0,"addr":"0x00000000","active":0},{"slot":1,"addr":"0x00000000","active":0},{"slot":2,"addr":"0x00000000","active":0},{"slot":3,"addr":"0x00000000","active":0}]})"
         "\n"},
        {R"("cmd":"display_ring_stats","id":11)",
         R"({"id":11,"ok":true,"capacity":64,"valid":0,"oldest_frame":0,"newest_frame":0})"
         "\n"},
        {R"("cmd":"gpu_ring_stats","id":12)",
         R"({"id":12,"ok":true,"total":0,"capacity":0,"max_words":12,"oldest_frame":0,"newest_frame":0})"
         "\n"},
        {R"("cmd":"dispatch_check","id":13,"addr":"0x80010000")",
         R"({"id":13,"ok":true,"addr":"0x80010000","found":false,"total":0})"
         "\n"},
        {R"("cmd":"overlay_irq_ratelimit","id":14,"n":-3)", R"({"id":14,"ok":true,"irq_suppress":1,"ratelimit":1})"
                                                            "\n"},
        {R"("cmd":"cd_overwrite","id":15)",
         R"({"id":15,"ok":true,"overwrites":0,"first":{"prev_int":0,"new_int":0,"frame":0},"last":{"prev_int":0,"new_int":0,"frame":0}})"
         "\n"},
        {R"("cmd":"insn_freeze","id":16,"addr":"80012345")", R"({"id":16,"ok":true,"freeze_addr":"0x00012345","nth":1})"
                                                             "\n"},
        {R"("cmd":"callret_watch","id":17,"lo":"80020000","hi":"80010000")",
         R"({"id":17,"ok":true,"lo":"0x80020000","hi":"0x80010000","armed":false,"note":"empty window (hi <= lo) - NOT recording"})"
         "\n"},
        {R"("cmd":"step","id":18)",
         R"({"id":18,"ok":false,"error":"step is removed; query a ring buffer over the window of interest instead of advancing N frames synchronously"})"
         "\n"},
        {R"("cmd":"card_handoff","id":19,"count":0)",
         "{\"id\":19,\"ok\":true,\"armed\":0,\"total\":0,\"count\":0,\"entries\":[]}\n"},
        // Arming the loader's probe resets what it recorded.
        {R"("cmd":"overlay_cps_probe","id":21,"addr":"80012000")",
         R"({"id":21,"ok":true,"probe_pc":"0x00012000","count":0,"chosen_addr":"0x00000000","ci":-2,"chosen_nranges":-1,"cands_in_range":0,"crc_matched":-1,"outcome":-1})"
         "\n"},
    };
    // EXPECT and not ASSERT: one differing reply does not keep the remaining families from being
    // compared.
    for (const auto& c : cases) EXPECT_EQ(s.request(c.body), c.reply) << c.body;
}

namespace {

// The pixels of a PNG the server wrote (stored deflate blocks, filter 0).
bool read_png(const std::string& path, unsigned* w, unsigned* h, std::vector<uint8_t>* rgb) {
    // Reads the file without a PNG library, which works because stored blocks hold the bytes
    // uncompressed. It returns false for a file that is absent, too short or without the expected
    // chunks, and callers assert the result before they touch the pixels.
    std::ifstream f(path, std::ios::binary);
    const std::string d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // PNG keeps its integers big-endian. Each char goes through uint8_t first, since a plain char
    // may be signed and a byte such as 0xF8 would then smear ones over the higher bits.
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
               uint8_t(d[at + 3]);
    };
    // The signature takes 8 bytes and the IHDR chunk 25 more (length 4, type 4, data 13, CRC 4),
    // hence 33. The chunk type therefore sits at offset 12, the width at 16 and the height at 20.
    if (d.size() < 33 || d.compare(12, 4, "IHDR") != 0) return false;
    *w = be32(16), *h = be32(20);
    // Takes the first IDAT chunk as the one that holds the whole stream; data split over several
    // chunks would not be joined.
    const size_t idat = d.find("IDAT");
    if (idat == std::string::npos) return false;
    std::string raw;
    // Starts behind the four letters of the chunk type and the two bytes of the zlib header. The
    // loop has no condition of its own and leaves through the final flag of the last block.
    for (size_t p = idat + 6;;) {
        const uint8_t final = uint8_t(d[p]);
        // A stored block opens with one flag byte, a little-endian length and the complement of
        // that length, so the data begins 5 bytes in. One block holds 65535 bytes at most: a 320
        // by 240 picture has 240 rows of 961 bytes, 230640 in all, and so needs at least four
        // blocks.
        const size_t len = uint8_t(d[p + 1]) | size_t(uint8_t(d[p + 2])) << 8;
        raw.append(d, p + 5, len);
        p += 5 + len;
        if (final & 1) break;
    }
    // Callers hand in the same vector for several pictures, so the old pixels have to go first.
    rgb->clear();
    // Each row is one filter byte followed by three bytes per pixel, and the filter byte is
    // skipped. At width 320, row 1 covers raw bytes 961 to 1921 and its pixels are 962 to 1921.
    // The output is then a plain block in which pixel (x, y) starts at (y * w + x) * 3.
    for (unsigned y = 0; y < *h; ++y)
        rgb->insert(rgb->end(), raw.begin() + y * (*w * 3 + 1) + 1, raw.begin() + (y + 1) * (*w * 3 + 1));
    return true;
}

// Where the server put a file it was asked to write below the folder.
std::string diag_path(const std::string& name) {
    char out[4096];
    // Asks for the path of a made-up name to learn which folder is in use. If that fails the
    // function returns an empty path, and the caller's attempt to open the file reports it.
    if (psx_report_path("probe", out, sizeof out) != 0) return "";
    std::string path = out;
    // Cuts the five letters of "probe" off the end and leaves the folder with its separator, so
    // the wanted name can be appended as it is, subfolder included.
    return path.substr(0, path.size() - 5) + name;
}

// The guest's running count of pad polls. Besides telling that the guest is alive, it is the clock
// of these tests: waiting for a number of polls does not depend on how fast the machine is.
uint32_t polls() { return guest_word(0x80000204); }
// The pad word of the latest poll. Its bits are active low, so 0xFFFF means nothing is pressed and
// 0xFFBF has the one bit 6 held down.
uint32_t pad_read() { return guest_word(0x80000200); }

// Waits for two whole polls after now, so the next read is a fresh one.
uint32_t fresh_pad() {
    // One further poll would not be enough: it may have been under way when the command took
    // effect and still carry the old word. The second one began after the count was taken. If the
    // polls stop, the wait gives up and the last word seen is returned, for the caller's
    // comparison to judge.
    const uint32_t n = polls();
    wait_for([&] { return polls() >= n + 2; });
    return pad_read();
}

}  // namespace

// Follows an injected word all the way: the command sets it on the server's side, the guest reads
// it through its pad polling, and the test looks at what the guest stored in its own RAM. Held
// words, timed presses and routes are taken in turn, each ending at 0xFFFF so the next starts from
// an idle pad.
TEST(DebugCommands, InjectedInputIsWhatTheGuestReads) {
    Session s;
    ASSERT_TRUE(wait_for([] { return polls() > 2; })) << "the guest does not poll";
    // The idle word is checked first; without this the later return to 0xFFFF would prove little.
    EXPECT_EQ(fresh_pad(), 0xFFFFu);
    // set_input takes the word as hex text, whereas press and the route steps below take it as a
    // decimal number: 65279 is 0xFEFF, 65023 is 0xFDFF and 64511 is 0xFBFF.
    EXPECT_EQ(s.request(R"("cmd":"set_input","id":1,"buttons":"FFBF")"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(fresh_pad(), 0xFFBFu) << "a held word stays";
    EXPECT_EQ(fresh_pad(), 0xFFBFu);
    EXPECT_EQ(s.request(R"("cmd":"clear_input","id":2,"port":1)"), "{\"id\":2,\"ok\":true}\n");
    EXPECT_EQ(fresh_pad(), 0xFFFFu);

    // A press lapses by itself after its number of polls.
    const uint32_t down = guest_word(0x80000210);
    // The length of a press is counted in the guest's polls, and the guest keeps its own tally of
    // polls that saw it at 0x80000210. The tally was read before the command, so only the
    // difference matters.
    EXPECT_EQ(s.request(R"("cmd":"press","id":3,"buttons":65279,"frames":3)"), "{\"id\":3,\"ok\":true}\n");
    ASSERT_TRUE(wait_for([&] { return guest_word(0x80000210) == down + 3; }));
    EXPECT_EQ(fresh_pad(), 0xFFFFu);
    // Read again after fresh_pad, at least two polls later. A press that outlived its three polls
    // would have raised the tally by now, which the wait above alone could not tell.
    EXPECT_EQ(guest_word(0x80000210), down + 3) << "three polls saw the press, no more";
    // An override of -1 with no frames left is how the status shows that nothing is being injected
    // any more.
    const std::string status = s.request(R"("cmd":"pad_status","id":4)");
    EXPECT_NE(status.find("\"override\":-1,\"override_frames\":0"), std::string::npos) << status;

    // A route plays its steps in order, then the plain pad again: the
    // guest's record of the words it changed to (each step lasts a few of
    // its polls only, which a loaded machine's test may never see).
    const uint32_t changes = guest_word(0x80000214);
    // An earlier session may have left steps behind, so the route is emptied before the two
    // appends. Their replies are not looked at, because "steps":2 in the answer to the start
    // covers them.
    s.request(R"("cmd":"input_route_clear","id":5)");
    s.request(R"("cmd":"input_route_append","id":6,"frames":40,"buttons":65023)");
    s.request(R"("cmd":"input_route_append","id":7,"frames":40,"buttons":64511)");
    // Only the front of this reply is compared, as the start frame differs from run to run.
    const std::string started = s.request(R"("cmd":"input_route_start","id":8)");
    EXPECT_EQ(started.rfind("{\"id\":8,\"ok\":true,\"steps\":2,\"start_frame\":", 0), 0u) << started;
    // Three changes are due: to the first step's word, to the second's, and back to the idle pad.
    // Waiting for the count and not for the words themselves means a slow test thread cannot miss
    // a step.
    ASSERT_TRUE(wait_for([&] { return guest_word(0x80000214) >= changes + 3; }));
    // The guest logs the words in a ring of 16 entries from 0x80000220 on, and the count before a
    // change is the index of its entry. With 15 changes before the route, the three words lie in
    // entries 15, 0 and 1, that is at 0x8000025C, 0x80000220 and 0x80000224.
    auto changed_to = [&](uint32_t n) { return guest_word(0x80000220 + 4 * ((changes + n) % 16)); };
    EXPECT_EQ(changed_to(0), 0xFDFFu);
    EXPECT_EQ(changed_to(1), 0xFBFFu);
    EXPECT_EQ(changed_to(2), 0xFFFFu);
    EXPECT_EQ(guest_word(0x80000214), changes + 3) << "the route changed the word three times";
    // An index equal to the number of steps marks a route that has been played out; the steps stay
    // stored and could be started again.
    EXPECT_EQ(s.request(R"("cmd":"input_route_status","id":9)"),
              "{\"id\":9,\"ok\":true,\"active\":false,\"steps\":2,\"index\":2,\"remaining\":0}\n");
}

TEST(DebugCommands, ScreenshotsShowWhatTheGuestDraws) {
    Session s;
    // The guest reports the colour it has drawn at 0x8000020C, and a shot taken before that could
    // still show an empty screen. Colours have red in the low byte and blue in the third, so 0xF8
    // is red and 0xF80000 is blue.
    ASSERT_TRUE(wait_for([] { return guest_word(0x8000020C) == 0xF8u; }));
    EXPECT_EQ(s.request(R"("cmd":"screenshot","id":1,"path":"shots/red.png")"),
              "{\"id\":1,\"ok\":true,\"path\":\"shots/red.png\",\"width\":320,\"height\":240}\n");
    unsigned w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_png(diag_path("shots/red.png"), &w, &h, &rgb));
    // Guards the indexing below: the pixel data must fill the stated size exactly, which is 230400
    // bytes for 320 by 240.
    ASSERT_EQ(w * h * 3, rgb.size());
    EXPECT_EQ(w, 320u);
    // A lower bound and not an exact value, since the frame buffer holds 5 bits per channel: 0xF8
    // is stored as 31 and comes back as 0xF8 or 0xFF, depending on how it is widened.
    EXPECT_GE(rgb[0], 0xF0);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 0);

    // The guest shows blue now: the next shot says so.
    psx_write_word(0x80000104, 0xF80000u);
    ASSERT_TRUE(wait_for([] { return guest_word(0x8000020C) == 0xF80000u; }));
    s.request(R"("cmd":"screenshot_file","id":2,"path":"shots/blue.png")");
    ASSERT_TRUE(read_png(diag_path("shots/blue.png"), &w, &h, &rgb));
    // Red gone from the first pixel and blue in the last one, at byte 2 + 3 * 76799 = 230399, show
    // that the new picture covers the frame from one end to the other.
    EXPECT_EQ(rgb[0], 0);
    EXPECT_GE(rgb[2 + 3 * (w * h - 1)], 0xF0) << "the last pixel";
}

// Files go below the diagnostics folder only; the names in replies are
// escaped.
TEST(DebugCommands, CaptureFilesStayInTheDiagnosticsFolder) {
    Session s;
    ASSERT_TRUE(wait_for([] { return guest_word(0x8000020C) == 0xF8u; }));
    // An absolute name in the session's own folder: the spot can be written to, so what keeps the
    // file from appearing is the check of the name and not a lack of permission.
    const std::string outside = s.state.path.string() + "/outside.png";
    // The names try three ways out of the folder: an absolute path, a leading "..", and a ".."
    // behind an ordinary part, as in "a/../../escape.png". The errors are written as they travel,
    // so the quotes around ".." keep their JSON backslashes.
    const struct {
        std::string body, error;
    } refused[] = {
        {R"("cmd":"screenshot_file","id":1,"path":")" + outside + "\"", "cannot open file"},
        {R"("cmd":"dump_buffer","id":2,"path":"../escape.png")", "cannot open file"},
        {R"("cmd":"screenshot","id":3,"path":"a/../../escape.png")", "cannot open file"},
        // A refused dump says so, never "ok" with nothing written.
        {R"("cmd":"overlay_fp_dump","id":5,"path":"../escape.json")",
         R"(overlay_fp_dump: path refused (a relative name below the diagnostics folder, without \"..\") or not writable)"},
        {R"("cmd":"overlay_fp_dump","id":6,"path":")" + s.state.path.string() + "/outside.json\"",
         R"(overlay_fp_dump: path refused (a relative name below the diagnostics folder, without \"..\") or not writable)"},
        {R"("cmd":"event_ring_dump","id":7,"path":"../escape.json")", "event_ring file open failed"},
        {R"("cmd":"dirty_insn_dump_file","id":8,"path":"../escape.json")", "open failed"},
    };
    for (const auto& c : refused) {
        const std::string reply = s.request(c.body);
        EXPECT_NE(reply.find("\"ok\":false,\"error\":\"" + c.error + "\""), std::string::npos)
            << c.body << " -> " << reply;
    }
    // A refusal in the reply is not enough, because the file could have been made before the error
    // was noticed. The disk is therefore looked at as well.
    EXPECT_FALSE(std::ifstream(outside).good());
    EXPECT_FALSE(std::ifstream(s.state.path / "outside.json").good());
    EXPECT_FALSE(std::filesystem::exists(s.state.path / "escape.json"));
    // The same dump to a name it takes answers with what it wrote.
    const std::string taken = s.request(R"("cmd":"overlay_fp_dump","id":9,"path":"fp/ok.json")");
    EXPECT_EQ(taken.rfind(R"({"id":9,"ok":true,"file":"fp/ok.json","entries":)", 0), 0u) << taken;
    // The raw string sends a single backslash before the "i", which is no JSON escape. The server
    // keeps it as a character of the name and has to double it in the reply; written out
    // unescaped, it would make the reply invalid JSON.
    const std::string reply = s.request(R"("cmd":"screenshot_file","id":4,"path":"we\ird.png")");
    EXPECT_EQ(reply, "{\"id\":4,\"ok\":true,\"path\":\"we\\\\ird.png\",\"width\":320,\"height\":240}\n");
    EXPECT_TRUE(psx_test::JsonCheck::valid(reply));
}

TEST(DebugCommands, ASavestateLoadBringsBackTheRamTheGuestSees) {
    // Set before the session is built so that it holds from the guest's first step. The
    // environment belongs to the whole process, hence the unsetenv at the end, which leaves later
    // tests without it.
    setenv("PSX_HLE_SCHEDULER", "1", 1);
    Session s;
    ASSERT_TRUE(wait_for([] { return polls() > 50; }));
    EXPECT_EQ(s.request(R"("cmd":"savestate","id":1,"slot":0,"op":"save")"),
              "{\"id\":1,\"ok\":true,\"op\":\"save\",\"slot\":0}\n");
    // Used in the failure message alone, to show how far the count is from the point of the save.
    const uint32_t at_request = polls();
    ASSERT_TRUE(wait_for([&] {
        const std::string st = s.request(R"("cmd":"savestate_status","id":2)");
        // Both parts are needed: nothing is pending before a save has begun either, and only
        // last_ok tells that one has finished well.
        return st.find("\"pending\":0") != std::string::npos && st.find("\"last_ok\":1") != std::string::npos;
    })) << s.request(R"("cmd":"savestate_status","id":3)");
    // Finishes the outstanding slot writes, so the load further down finds the complete file.
    savestate_flush_writes();
    // Lets the guest run 200 polls on, so the jump back is too large to be mistaken for anything
    // else. If the save was at 60 and the count is now 80, the mark is 280; the load brings the
    // count back to about 60, well below the 180 tested for. As the count is over 50 already, the
    // unsigned subtraction of 100 cannot wrap.
    const uint32_t before_load = polls() + 200;
    ASSERT_TRUE(wait_for([&] { return polls() > before_load; }));
    EXPECT_EQ(s.request(R"("cmd":"savestate","id":4,"slot":0,"op":"load")"),
              "{\"id\":4,\"ok\":true,\"op\":\"load\",\"slot\":0}\n");
    // The guest's own count goes back to about where it was saved.
    EXPECT_TRUE(wait_for([&] { return polls() < before_load - 100; })) << polls() << " saved near " << at_request;
    unsetenv("PSX_HLE_SCHEDULER");
}

// The save reply tells what happened to the save: ok once the file is
// written, an error when it could not be.
TEST(DebugCommands, ASavestateSaveAnswersWithItsOutcome) {
    setenv("PSX_HLE_SCHEDULER", "1", 1);
    Session s;
    ASSERT_TRUE(wait_for([] { return polls() > 50; }));
    // Asked for only once the session exists, since prepare is what configures the folder. It must
    // not be empty, because the renames below act on it.
    const std::filesystem::path dir = savestate_dir();
    ASSERT_FALSE(dir.empty());
    // Slot 3 is the file _slot03, the fourth in the menu.
    EXPECT_EQ(s.request(R"("cmd":"savestate","id":1,"slot":3,"op":"save")"),
              "{\"id\":1,\"ok\":true,\"op\":\"save\",\"slot\":3}\n");
    // Looked for straight after the reply, without waiting on the status: the answer itself
    // promises that the file is there. The front part of the file name is not of interest, so the
    // slot's ending is searched for.
    bool written = false;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        written = written || e.path().filename().string().find("_slot03.pst") != std::string::npos;
    EXPECT_TRUE(written) << "ok means the slot file is there";
    // The folder replaced by a file: the save cannot be written.
    const std::filesystem::path aside = dir.string() + ".aside";
    // Moved aside and not deleted, as the folder with its slots serves the later sessions of this
    // process too.
    std::filesystem::rename(dir, aside);
    // The temporary stream creates an ordinary file under the folder's name and closes it at the
    // end of the statement. Opening anything below that name now fails with "Not a directory",
    // even for a user whom permissions would not stop.
    std::ofstream(dir) << "not a folder";
    // The reply says why, as the log does.
    const std::string failed = s.request(R"("cmd":"savestate","id":2,"slot":4,"op":"save")");
    // The cause comes before the path, so that a reply cut short keeps it.
    EXPECT_EQ(failed.rfind("{\"id\":2,\"ok\":false,\"error\":\"save of slot 4 failed: the slot's file cannot be "
                           "written (temporary write failed: Not a directory); the slot keeps its previous state. "
                           "File: " + dir.string() + "/",
                           0),
              0u)
        << failed;
    // Together with the prefix above this pins both ends of the message and leaves open just the
    // file name's front part. The closing brace and newline show that the reply was not cut short.
    EXPECT_NE(failed.find("_slot04.pst\"}\n"), std::string::npos) << failed;
    std::filesystem::remove(dir);
    std::filesystem::rename(aside, dir);
    unsetenv("PSX_HLE_SCHEDULER");
}

namespace {
// Atomic because the handler need not run on the test's thread, while wait_for reads the count
// there. It sits at namespace scope since the handler is a plain function and cannot capture
// anything.
std::atomic<int> g_quits{0};
void test_quit() { ++g_quits; }
}  // namespace

// quit answers before the session ends: its reply reaches the client whole.
TEST(DebugCommands, QuitRepliesThenEndsTheSession) {
    {
        // The inner block ends the session before the handler is taken away, so a quit that is
        // still being carried out finds the handler in place.
        Session s;
        // Must be set before quit is sent. Without a handler the command ends the process, as the
        // death test below shows, and would take the test program with it.
        debug_server_set_quit_handler(test_quit);
        EXPECT_EQ(s.request(R"("cmd":"quit","id":77)"), "{\"id\":77,\"ok\":true}\n");
        // The session's end comes after the reply has gone out.
        EXPECT_TRUE(wait_for([] { return g_quits.load() == 1; }));
    }
    // Puts back the state without a host, on which the death test relies.
    debug_server_set_quit_handler(nullptr);
}

TEST(DebugCommandsDeathTest, QuitWithoutAHostStopsTheProcessWithStatusZero) {
    // With this style the child process starts the test program afresh and runs only this test in
    // it. A bare fork would copy a process whose other threads are gone but may have held locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child. The quit ends the process while the loop at its end is waiting,
    // so the destructor of the session is not reached, and its folder has to be registered for
    // removal at exit beforehand.
    EXPECT_EXIT(
        {
            Session s;
            s.state.remove_at_exit();
            const std::string reply = s.request(R"("cmd":"quit","id":5)");
            // Only reached when the reply came before the exit: say so.
            std::fprintf(stderr, "reply=%s", reply.c_str());
            for (;;) psx_test::pause_for(std::chrono::seconds(1));  // until the quit ends the process
        },
        ::testing::ExitedWithCode(0), "");
}

// The break and the cycle watch are fed by the dispatcher as the guest runs.
TEST(DebugCommands, TheDirtyRamBreakTripsOnceOnTheGuestsCode) {
    Session s;
    ASSERT_TRUE(wait_for([] { return polls() > 2; }));
    EXPECT_EQ(s.request(R"("cmd":"dirty_break_range","id":1,"lo":"80010000","hi":"80020000")"),
              "{\"id\":1,\"ok\":true,\"active\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\"}\n");
    // Declared outside the predicate so that a failing check can print the last state that was
    // seen.
    std::string state;
    // The trip itself disarms the break, so the test waits for "active" to turn false. The range
    // covers the guest's code, which the guest runs without pause, so no further trigger is
    // needed.
    ASSERT_TRUE(wait_for([&] {
        state = s.request(R"("cmd":"dirty_break_state","id":2)");
        return state.find("\"active\":false") != std::string::npos;
    })) << state;
    // The comma belongs to the pattern: without it a count of 10 or 12 would match too. One hit,
    // although the guest goes on running in the range, shows that the break does not arm itself
    // again.
    EXPECT_NE(state.find("\"hits\":1,"), std::string::npos) << state;
    EXPECT_EQ(state.find("\"target\":\"0x00000000\""), std::string::npos) << "the trip names its pc: " << state;
}

// Commands that change state, in order on one session: each reply as the
// state before it leaves it.
TEST(DebugCommands, StateChangesInOrder) {
    Session s;
    // Many steps sit right at a limit. One armed range makes 23, slots 0 to 22, so slot 23 is the
    // first invalid one; an empty wtrace_range leaves no ranges at all; frames 10 to 210 are 201
    // with both ends counted, one over the maximum; 65536 is the first value beyond a 16-bit pad
    // word. An empty reply text marks a step whose answer is not fixed, here the capture freeze
    // and the first callret_watch.
    const struct {
        std::string body, reply;
    } steps[] = {
        // The range table: 22 defaults, arm, remove with the later ones moving down.
        {R"("cmd":"wtrace_arm","id":1,"lo":"80010000","hi":"80010010")",
         R"({"id":1,"ok":true,"slot":22,"lo":"0x00010000","hi":"0x00010010"})" "\n"},
        {R"("cmd":"wtrace_disarm","id":2,"slot":23)", R"({"id":2,"ok":false,"error":"invalid slot"})" "\n"},
        {R"("cmd":"wtrace_range","id":3,"lo":"5000","hi":"5000")", R"({"id":3,"ok":true,"lo":"0x00005000","hi":"0x00005000"})" "\n"},
        {R"("cmd":"wtrace_ranges","id":4)", R"({"id":4,"ok":true,"count":0,"ranges":[]})" "\n"},
        // Watchpoints take the first free slot again.
        {R"("cmd":"watch","id":5,"addr":"80000200")", R"({"id":5,"ok":true,"slot":0,"addr":"0x80000200"})" "\n"},
        {R"("cmd":"watch","id":6,"addr":"80000204")", R"({"id":6,"ok":true,"slot":1,"addr":"0x80000204"})" "\n"},
        {R"("cmd":"unwatch","id":7,"addr":"80000200")", R"({"id":7,"ok":true})" "\n"},
        {R"("cmd":"unwatch","id":8,"addr":"80000200")", R"({"id":8,"ok":false,"error":"watchpoint not found"})" "\n"},
        {R"("cmd":"watch","id":9,"addr":"80000208")", R"({"id":9,"ok":true,"slot":0,"addr":"0x80000208"})" "\n"},
        // Read-trace ranges: two at start, eight at most.
        {R"("cmd":"rtrace_arm","id":10,"lo":"1000","hi":"2000")", R"({"id":10,"ok":true,"slot":2,"lo":"0x00001000","hi":"0x00002000"})" "\n"},
        {R"("cmd":"capture_freeze","id":11,"frame":-1)", ""},
        // Function filter: a missing bound is kept.
        {R"("cmd":"fn_filter","id":12,"hi":"80020000")", R"({"id":12,"ok":true,"lo":"0x00000000","hi":"0x80020000","active":1})" "\n"},
        {R"("cmd":"fn_disable","id":13)", R"({"id":13,"ok":true,"active":0})" "\n"},
        {R"("cmd":"fn_entry_dump","id":14,"seq_lo":"5")",
         R"({"id":14,"ok":true,"total":0,"oldest":0,"seq_lo":5,"seq_hi":0,"entries":[],"emitted":0})" "\n"},
        // Probes: any other preset number arms the default list.
        {R"("cmd":"pc_probe_arm","id":15,"nd_intro":7)", R"({"id":15,"ok":true,"armed":1,"n_pcs":9,"sample_max":32,"nd_intro":7})" "\n"},
        {R"("cmd":"pc_probe_arm","id":16)", R"({"id":16,"ok":false,"error":"pc_probe_arm needs pcs=... and/or nd_intro=1..5"})" "\n"},
        // Turbo, savestate checks, routes.
        {R"("cmd":"turbo","id":17,"enabled":5)", R"({"id":17,"ok":true,"enabled":1})" "\n"},
        {R"("cmd":"turbo","id":18,"enabled":-1,"on":0)", R"({"id":18,"ok":true,"enabled":0})" "\n"},
        {R"("cmd":"turbo","id":19)", R"({"id":19,"ok":false,"error":"missing enabled"})" "\n"},
        {R"("cmd":"savestate","id":20,"slot":1,"op":"saved")", R"({"id":20,"ok":false,"error":"op must be save|load"})" "\n"},
        {R"("cmd":"savestate","id":21,"op":"save")", R"({"id":21,"ok":false,"error":"missing slot"})" "\n"},
        {R"("cmd":"input_route_clear","id":22)", R"({"id":22,"ok":true})" "\n"},
        {R"("cmd":"input_route_start","id":23)", R"({"id":23,"ok":false,"error":"input route is empty"})" "\n"},
        {R"("cmd":"input_route_append","id":24,"frames":1,"buttons":65536)",
         R"({"id":24,"ok":false,"error":"buttons must be a 16-bit pad word"})" "\n"},
        {R"("cmd":"input_route_append","id":25,"frames":0,"buttons":1)", R"({"id":25,"ok":false,"error":"frames must be positive"})" "\n"},
        {R"("cmd":"set_input","id":26,"layer":"hostx")", R"({"id":26,"ok":false,"error":"missing buttons"})" "\n"},
        // Call/return watch spellings, from a window no earlier session left.
        {R"("cmd":"callret_watch","id":35,"disarm":true)", ""},
        {R"("cmd":"callret_watch","id":27,"lo":"80010000")",
         R"({"id":27,"ok":false,"error":"lo without hi","armed":false,"lo":"0x00000000","hi":"0x00000000","note":"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged"})"
         "\n"},
        {R"("cmd":"callret_watch","id":28,"lo":"0")",
         R"x({"id":28,"ok":true,"armed":false,"lo":"0x00000000","hi":"0x00000000","note":"disarmed (legacy lo=0 spelling; prefer disarm=true)"})x"
         "\n"},
        {R"("cmd":"callret_watch","id":29,"disarm":true)",
         R"({"id":29,"ok":true,"armed":false,"lo":"0x00000000","hi":"0x00000000"})" "\n"},
        // Dirty-RAM break ranges must not be empty.
        {R"("cmd":"dirty_break_range","id":30,"lo":"80010000","hi":"80010000")", R"({"id":30,"ok":false,"error":"invalid range"})" "\n"},
        {R"("cmd":"sio_irq_window","id":31,"byte_seq":-1)", R"({"id":31,"ok":false,"error":"missing byte_seq"})" "\n"},
        {R"("cmd":"frame_range","id":32,"start":10,"end":210)", R"({"id":32,"ok":false,"error":"max 200 frames per request"})" "\n"},
        {R"("cmd":"set_snapshot","id":33,"slot":4,"addr":"0")", R"x({"id":33,"ok":false,"error":"invalid slot (0-3)"})x" "\n"},
        {R"("cmd":"gpu_frame_dump","id":34,"frame":-1)", R"({"id":34,"ok":false,"error":"missing frame"})" "\n"},
    };
    for (const auto& st : steps) {
        const std::string reply = s.request(st.body);
        // Steps without a fixed reply still have to answer in valid JSON, and they matter for what
        // they leave behind for the steps after them.
        if (!st.reply.empty()) EXPECT_EQ(reply, st.reply) << st.body;
        else EXPECT_TRUE(psx_test::JsonCheck::valid(reply)) << reply;
    }
}

// The display ring is read as the frame tick keeps it: the newest frames'
// span, a held frame's picture and VRAM, and the errors of one not held.
TEST(DebugCommands, DisplayRingReadsTheTickedFrames) {
    Session s;
    // Seventy frames overfill the ring of 64, so it is full and the first six of them have been
    // dropped again. Fatal on failure, because the frame numbers below are derived from these
    // ticks.
    ASSERT_EQ(s.request(R"("cmd":"test_tick","id":1,"n":70)"), "{\"id\":1,\"ok\":true,\"ticked\":70}\n");
    // The counter already stands at the next frame, so the newest one recorded is one less.
    // Sixty-four frames with both ends counted reach back 63: if the newest is 69, the oldest held
    // is 6.
    const uint32_t newest = uint32_t(s_frame_count - 1), oldest = newest - 63;
    // The entries are fetched directly to have something to compare the written files with. They
    // are used after the requests, so the ring must not be ticked again before those comparisons
    // are done.
    const DisplayRingEntry* held = display_ring_get(newest);
    ASSERT_NE(held, nullptr);
    const DisplayRingEntry* first = display_ring_get(oldest);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(s.request(R"("cmd":"display_ring_stats","id":2)"),
              "{\"id\":2,\"ok\":true,\"capacity\":64,\"valid\":64,\"oldest_frame\":" + std::to_string(oldest) +
                  ",\"newest_frame\":" + std::to_string(newest) + "}\n");
    EXPECT_EQ(s.request(R"("cmd":"display_ring_get","id":3,"path":"ring/n.png","frame":")" + std::to_string(newest) +
                        "\""),
              "{\"id\":3,\"ok\":true,\"frame\":" + std::to_string(newest) +
                  ",\"path\":\"ring/n.png\",\"width\":320,\"height\":240,\"depth24\":0}\n")
        << "a frame given as quoted text";
    unsigned w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_png(diag_path("ring/n.png"), &w, &h, &rgb));
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    uint8_t r = 0, g = 0, b = 0;
    // Converts one pixel of the entry's own VRAM with the display settings saved beside it, and
    // the picture must agree. Pixel (1, 16) is number 16 * 320 + 1 = 5121 and starts at byte
    // 15363; being off the corner, it would also reveal a shifted row or column.
    gpu_display_pixel_rgb_in(held->vram, &held->info, 1, 16, &r, &g, &b);
    EXPECT_EQ(rgb[(16 * 320 + 1) * 3], r);
    EXPECT_EQ(rgb[(16 * 320 + 1) * 3 + 1], g);
    EXPECT_EQ(rgb[(16 * 320 + 1) * 3 + 2], b);
    // The oldest frame is asked for here, to cover the other end of the span.
    EXPECT_EQ(s.request(R"("cmd":"display_ring_aux","id":4,"path":"ring/v.bin","frame":)" + std::to_string(oldest)),
              "{\"id\":4,\"ok\":true,\"frame\":" + std::to_string(oldest) +
                  ",\"path\":\"ring/v.bin\",\"vram_words\":524288}\n");
    std::stringstream bytes;
    bytes << std::ifstream(diag_path("ring/v.bin"), std::ios::binary).rdbuf();
    const std::string vram = bytes.str();
    // VRAM is 1024 by 512 words of 16 bits, 524288 words or 1048576 bytes. This is fatal on a
    // mismatch, since the loop below indexes the bytes without a check of its own.
    ASSERT_EQ(vram.size(), 1048576u);
    // Differences are counted and checked once, as one expectation per word could print half a
    // million failures. The low byte comes first in the file: the bytes 34 12 stand for 0x1234.
    size_t differ = 0;
    for (size_t i = 0; i < size_t(DISPLAY_RING_PIXELS); ++i)
        differ += (uint8_t(vram[2 * i]) | uint16_t(uint8_t(vram[2 * i + 1]) << 8)) != first->vram[i];
    EXPECT_EQ(differ, 0u) << "the entry's VRAM as little-endian words";
    // The first two lie just outside the span. oldest - 1 has just been overwritten, and newest +
    // 64 has the same remainder by 64 as the newest frame, so a lookup that went by the remainder
    // alone would return the wrong picture. A frame of -1 counts as not given.
    const struct {
        std::string keys, error;
    } refused[] = {
        {R"("frame":)" + std::to_string(oldest - 1) + R"(,"path":"ring/x.png")", "frame not in display ring"},
        {R"("frame":)" + std::to_string(newest + 64) + R"(,"path":"ring/x.png")", "frame not in display ring"},
        {R"("frame":-1,"path":"ring/x.png")", "missing frame"},
        {R"("frame":)" + std::to_string(newest), "missing path"},
        {R"("frame":)" + std::to_string(newest) + R"(,"path":"../x.png")", "cannot open file"},
    };
    for (const char* word : {"display_ring_get", "display_ring_aux"})
        for (const auto& r : refused) {
            const std::string reply = s.request(std::string("\"cmd\":\"") + word + "\",\"id\":5," + r.keys);
            // For a file that cannot be opened the picture command is held to the form of an error
            // only, while the raw dump must give the exact text.
            if (std::string(word) == "display_ring_get" && r.error == "cannot open file") {
                EXPECT_EQ(reply.rfind("{\"id\":5,\"ok\":false,\"error\":\"", 0), 0u) << reply;
                continue;
            }
            EXPECT_EQ(reply, "{\"id\":5,\"ok\":false,\"error\":\"" + r.error + "\"}\n") << word << " " << r.keys;
        }
    // The ring outlives the session: a ring's worth of blank frames empties it
    // for the cases after this one in a whole run.
    EXPECT_EQ(s.request(R"("cmd":"test_tick","id":6,"n":64,"blank":1)"), "{\"id\":6,\"ok\":true,\"ticked\":64}\n");
    // With no valid entry, both ends of the span are reported as 0 and not as the last frames that
    // were held.
    EXPECT_EQ(s.request(R"("cmd":"display_ring_stats","id":7)"),
              "{\"id\":7,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}\n");
}

// The freeze snapshot and the guest rings on a running guest.
TEST(DebugCommands, FreezeCheckAndGuestRings) {
    Session s;
    ASSERT_TRUE(wait_for([] { return polls() > 2; })) << "the guest does not poll";
    // Each pair is an extra key and the window the reply must state. Nothing given means 256; 0
    // and -5 are raised to 1, and 100000 is lowered to 65536. The comma at the end keeps
    // "window":1 from matching a longer number.
    for (const auto& c : std::vector<std::pair<std::string, std::string>>{
             {"", "\"window\":256,"}, {",\"window\":0", "\"window\":1,"}, {",\"window\":-5", "\"window\":1,"},
             {",\"window\":100000", "\"window\":65536,"}}) {
        const std::string reply = s.request(R"("cmd":"freeze_check","id":3)" + c.first);
        // The prefix stops after 0x because the function the guest is in differs from call to
        // call.
        EXPECT_EQ(reply.rfind(R"({"id":3,"ok":true,"current_func":"0x)", 0), 0u) << reply;
        EXPECT_NE(reply.find(c.second), std::string::npos) << c.first << " -> " << reply;
        EXPECT_NE(reply.find("\"hist\":[]}\n"), std::string::npos) << reply;
        EXPECT_TRUE(psx_test::JsonCheck::valid(reply)) << reply;
    }
    // The guest has been running: its dispatches are in the tail ring, and
    // a count of 0 asks for the newest one alone.
    const std::string one = s.request(R"("cmd":"disp_ring","id":4,"count":0)");
    EXPECT_EQ(one.rfind(R"({"id":4,"ok":true,"total":)", 0), 0u) << one;
    // Counts the entries by the opening of each one, moving on one character after a hit so that
    // the same entry is not found twice. The count is checked against 1 because a request for 0 is
    // raised to the smallest answer, not taken as "none" or "all".
    size_t entries = 0;
    for (size_t at = one.find("{\"seq\":"); at != std::string::npos; at = one.find("{\"seq\":", at + 1)) ++entries;
    EXPECT_EQ(entries, 1u) << one;
    // A frame window after every recorded frame keeps nothing.
    EXPECT_NE(s.request(R"("cmd":"irqctx_ring","id":5,"frame_lo":2000000000)").find(R"("entries":[],"emitted":0})"),
              std::string::npos);
    EXPECT_NE(s.request(R"("cmd":"dma_hold_ring","id":6,"frame_lo":2000000000)").find(R"("emitted":0})"),
              std::string::npos);
    // The counts depend on how long the guest has run, so only the presence of the per-source
    // groups is checked, not their values.
    const std::string stats = s.request(R"("cmd":"irq_exc_stats","id":7)");
    EXPECT_NE(stats.find(R"("src":{"vblank":{"n":)"), std::string::npos) << stats;
    EXPECT_NE(stats.find(R"("sw":{"n":)"), std::string::npos) << stats;
    // These answers vary with the running guest, so success and valid JSON are what can be asked
    // of them.
    for (const char* w : {"d44_ring", "dma_hold_stats", "sp_ring"}) {
        const std::string reply = s.request(std::string(R"("cmd":")") + w + R"(","id":8)");
        EXPECT_EQ(reply.rfind(R"({"id":8,"ok":true,)", 0), 0u) << w << " -> " << reply;
        EXPECT_TRUE(psx_test::JsonCheck::valid(reply)) << w << " -> " << reply;
    }
}
