// The command families on a headless session running a guest program:
// every word and alias answers in its own form, a few replies match exactly,
// and a byte written by a client is what the guest then reads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "psx_debug_host_events.h"
#include "psx_debug_hooks.h"
#include "psx_frame_trace.h"
#include "mods/game_options_store.h"
#include "gpu_sw/sw_renderer.h"
#include "psx_report_file.h"
#include "tests/runtime/debug_server/session.h"
#include "tests/support/frame_trace_state.h"
#include "tests/support/json_check.h"
#include "tests/support/temp_dir.h"
#include "tests/support/patience.h"

using namespace dbg_test;

namespace {

// How a reply must look: success, the shared error form, the SPU group's
// own error form, or a refusal in the command's own shape.
enum class Form { Ok, Error, Err, False };

// One row is one request. The loop in the test joins word, id and extra into bare JSON members
// with no braces around them, so extra has to bring its own leading comma and may be empty.
struct Case {
    const char* word;
    const char* extra;  // further request members, each with a leading comma
    // Failure forms are exact expectations too: a row marked Error must be refused and must say
    // why under "error". A command that starts accepting the request in its row needs a new form
    // here.
    Form form;
};

// Every word of the families, with its alias; requests that would change
// the session (pause, switches) are given values that leave it running.
const Case kCases[] = {
    // profiling, parity and lockstep
    {"phase_profile", ",\"window\":100", Form::Ok},
    {"starv_ring", "", Form::Ok},
    {"data_shards", ",\"enable\":2", Form::Ok},
    {"vsync_query_hle", "", Form::Ok},
    {"warm_cd_route", "", Form::Ok},
    {"phase_hot", ",\"set\":\"static\"", Form::Ok},
    {"gcp_ring", ",\"key\":\"ra\",\"top\":4", Form::Ok},
    {"idle_skip", "", Form::Ok},
    {"lockstep", "", Form::Ok},
    {"lockstep_func", "", Form::Ok},
    {"ping", "", Form::Ok},
    {"xlate", "", Form::Ok},
    {"parity_dump", ",\"count\":4", Form::Ok},
    {"parity_ctl", ",\"arm\":5", Form::Ok},
    {"devtrace_dump", ",\"count\":4,\"src\":0", Form::Ok},
    {"devtrace_ctl", "", Form::Ok},
    {"latency", ",\"raw\":1", Form::Ok},
    {"vk_perf", "", Form::Ok},
    {"game_options", "", Form::Ok},
    {"stack_profile", "", Form::Ok},
    {"xprobe", "", Form::Ok},
    {"xprobe_arm", "", Form::Ok},
    {"xprobe_watch", "", Form::Ok},
    {"ce_profile", "", Form::Ok},
    // frames, registers and memory
    {"frame", "", Form::Ok},
    {"frame_fingerprint", ",\"count\":2", Form::Ok},
    {"record_frame", ",\"frame\":-5", Form::Ok},
    {"record_frame_dump", "", Form::Ok},
    {"record_reads_dump", ",\"offset\":2", Form::Ok},
    {"get_registers", "", Form::Ok},
    {"read_ram", ",\"addr\":\"80010000\",\"len\":4", Form::Ok},
    {"dump_ram", ",\"addr\":\"80010000\",\"len\":0", Form::Ok},
    {"write_ram", ",\"addr\":\"80100010\"", Form::Error},
    {"mem_words", ",\"addr\":\"80010000\",\"count\":2", Form::Ok},
    {"vram_peek", ",\"x\":1020,\"w\":8", Form::Ok},
    {"func_override", "", Form::Ok},
    // GPU state and precise geometry
    {"gpu_state", "", Form::Ok},
    {"geom_correction", "", Form::Ok},
    {"pgxp", ",\"tolerance\":\"x\"", Form::Ok},
    {"pgxp_tri_ring", ",\"y0\":0", Form::Ok},
    {"pgxp_store_ring", ",\"count\":1", Form::Error},
    {"pgxp_shadow", ",\"space\":\"gte\",\"index\":32", Form::Ok},
    {"pgxp_miss_ring", ",\"count\":0", Form::Ok},
    {"nclip_stats", "", Form::Ok},
    // host profile and launch timings
    {"host_profile", ",\"top\":0", Form::Ok},
    {"host_span_ring", ",\"n\":4", Form::Ok},
    {"frame_wall_ring", ",\"n\":4", Form::Ok},
    {"host_launch_timings", "", Form::Ok},
    // widescreen
    {"ws_aspect_cone_site", ",\"address\":\"80012345\"", Form::Error},
    {"ws_margin", ",\"value\":-2", Form::Error},
    {"ws_hud_mode", "", Form::Error},
    {"ws_tag_stats", "", Form::Ok},
    {"ws_aspect", ",\"num\":4,\"den\":3", Form::Ok},
    {"ws_nw", "", Form::Ok},
    {"ws_backdrop_ring", "", Form::Ok},
    {"ws_ui_groups", "", Form::Ok},
    {"ws_backdrop_margin", "", Form::Ok},
    {"ws_backdrop_stretch", "", Form::Ok},
    {"ws_dbg_stretch", "", Form::Ok},
    {"ws_far_threshold", "", Form::Ok},
    {"ws_dome", ",\"on\":0", Form::Ok},
    {"ws_dome_probe", "", Form::Ok},
    {"ws_census", ",\"action\":\"On\"", Form::Error},
    {"qorv_freshfix", "", Form::Ok},
    // mods, resident packs and netplay
    {"mod_counters", "", Form::Ok},
    {"mod_cmd", ",\"name\":\"nothing\"", Form::Error},
    {"resident_status", "", Form::Ok},
    {"netplay_status", "", Form::Ok},
    {"resident_events", ",\"count\":0", Form::Error},
    // presentation state and host input
    {"capture_mark", "", Form::Ok},
    {"present_image_ring_stats", "", Form::Ok},
    {"render_thread", "", Form::Ok},
    {"frame_gen", "", Form::Ok},
    {"present_image_ring_get", ",\"sequence\":5,\"path\":\"p.png\"", Form::Error},
    {"kernel_bless", "", Form::Ok},
    {"display_aspect", ",\"num\":5,\"den\":4", Form::Error},
    {"perf", "", Form::Ok},
    {"hd_uploads", "", Form::Ok},
    {"window_size", ",\"w\":10", Form::Error},
    {"debug_key", ",\"key\":10", Form::False},
    {"host_pause", ",\"on\":2", Form::Ok},
    {"host_key", ",\"name\":\"Return\"", Form::False},
    {"host_button", ",\"name\":\"a\"", Form::False},
    {"menu_host", "", Form::Ok},
    {"host_mouse", "", Form::False},
    {"scanline", ",\"pct\":150", Form::Ok},
    // GL and present rings
    {"gl_coh_ring", ",\"frame_min\":99999", Form::Ok},
    {"gl_present_ring", ",\"n\":2", Form::Ok},
    {"present_ring", ",\"n\":0", Form::Ok},
    {"gpu_timeline", ",\"from\":-3", Form::Ok},
    {"frame_perf", "", Form::Error},
    {"batch_sites", "", Form::Ok},
    // render settings
    {"post_aa", ",\"mode\":-1", Form::Ok},
    {"post_shader", "", Form::Ok},
    {"fmv_chroma", "", Form::Ok},
    {"texture_lod", "", Form::Ok},
    {"accurate_blending", "", Form::Ok},
    {"texture_filter", "", Form::Ok},
    {"bloom", "", Form::Ok},
    {"dithering", "", Form::Ok},
    {"gl_ws_ablate", "", Form::Ok},
    {"gl_interp", "", Form::Ok},
    {"gl_wide_fast", "", Form::Ok},
    {"gl_texwin_batch", "", Form::Ok},
    {"synth_recurse", "", Form::Ok},
    {"gl_fbo_peek", ",\"x\":1020,\"w\":8", Form::Error},
    {"gl_vram_diff", "", Form::Error},
    // render passes, stereo, OpenXR and frame trace
    {"render_pass_stats", "", Form::Ok},
    {"openxr_stats", "", Form::Ok},
    {"openxr_views", "", Form::Ok},
    {"openxr_control", ",\"enable\":0", Form::Ok},
    {"openxr_input", "", Form::Ok},
    {"openxr_hands", "", Form::Ok},
    {"stereo_stats", "", Form::Ok},
    {"frame_trace", ",\"max\":-5", Form::Ok},
    {"stereo_dump", ",\"count\":0", Form::Error},
    {"render_pass_dump", "", Form::Error},
    {"render_pass_refuse", ",\"on\":0", Form::Ok},
    // interrupts, timers and DMA
    {"irq_state", "", Form::Ok},
    {"vblank_rate", "", Form::Ok},
    {"cycles_to_next_event", "", Form::Ok},
    {"timers_state", "", Form::Ok},
    {"dma_state", "", Form::Ok},
    {"dma_trace_dump", ",\"count\":-3", Form::Ok},
    {"dma_trace_clear", "", Form::Ok},
    {"dma_cdrom_history", ",\"frame_lo\":100,\"frame_hi\":99", Form::Ok},
    // CD-ROM
    {"cdrom_state", "", Form::Ok},
    {"cdrom_sector_dump", "", Form::Ok},
    {"cdrom_sector_history", ",\"lba\":416", Form::Ok},
    {"cdrom_sector_history_clear", "", Form::Ok},
    {"cdrom_command_history", "", Form::Ok},
    {"cdrom_command_history_clear", "", Form::Ok},
    {"cdrom_trace_dump", ",\"frame_lo\":10,\"frame_hi\":12", Form::Ok},
    {"cdrom_trace_clear", "", Form::Ok},
    // SPU and audio
    {"spu_status", "", Form::Ok},
    {"spu_voices", "", Form::Ok},
    {"spu_ram", ",\"addr\":524280,\"len\":64", Form::Ok},
    {"spu_events", ",\"count\":10", Form::Ok},
    {"spu_events_reset", "", Form::Ok},
    {"audio_stats", "", Form::Ok},
    {"audio_wav", "", Form::Err},
    {"audio_events", "", Form::Ok},
    // serial port and memory cards
    {"sio_state", "", Form::Ok},
    {"mc_status", "", Form::Ok},
    {"card_buffer_dump", ",\"slot\":2", Form::Error},
    {"sio_arm_audit", "", Form::Ok},
    {"sio_burst_stats", "", Form::Ok},
    {"pace_state", "", Form::Ok},
    {"chain_trace", "", Form::Ok},
    {"sio_trace", "", Form::Ok},
    {"sio_trace_window", "", Form::Error},
    {"sio_pc_trace", "", Form::Ok},
    {"sio_pc_window", ",\"byte_seq\":12", Form::Ok},
    {"sio_ctrl_reg_trace", "", Form::Ok},
    {"sio_ctrl_reg_window", "", Form::Error},
    {"sio_ctrl_reg_clear", "", Form::Ok},
    // guest execution traces
    {"restore_trace", "", Form::Ok},
    {"restore_trace_window", ",\"byte_seq\":-1", Form::Error},
    {"restore_trace_clear", "", Form::Ok},
    {"thread_trace", "", Form::Ok},
    {"thread_trace_clear", "", Form::Ok},
    {"thread_ctx_ring", ",\"count\":1000", Form::Ok},
    {"sreg_trace_dump", "", Form::Ok},
    {"sreg_trace_find", "", Form::Ok},
    {"sreg_trace_stats", "", Form::Ok},
    {"sreg_trace_clear", "", Form::Ok},
    {"probe_trace", "", Form::Ok},
    {"probe_clear", "", Form::Ok},
    // dirty RAM
    {"dirty_ram_stats", ",\"skip\":1000000", Form::Ok},
    {"dirty_ram_unsupported", "", Form::Ok},
    {"dirty_block_log", "", Form::Ok},
    {"dirty_flow_log", "", Form::Ok},
    {"dirty_insn_log", ",\"changed_only\":5", Form::Ok},
    {"dirty_insn_dump_file", "", Form::Ok},
    {"dirty_block_dump_file", ",\"path\":\"/tmp/outside.json\"", Form::Error},
};

// Builds the opening every reply must have, such as {"id":101,"ok":true for id 101. The comma
// after the number keeps id 10 from matching 101. The three refusing forms share the same
// "ok":false opening, so the caller has to tell Error and Err apart by the member that follows.
std::string starts_for(int id, Form f) {
    const std::string head = "{\"id\":" + std::to_string(id) + ",\"ok\":";
    return head + (f == Form::Ok ? "true" : "false");
}

}  // namespace

// Sends the whole table through one session in table order, so whatever a row changes is still in
// force for the rows after it. Each reply is checked for its opening, for being valid JSON as a
// whole, and for the error member its form calls for.
TEST(DebugCommands, EveryWordAnswersInItsForm) {
    Session s;
    // Collects the words already sent. A repeated word ends the test at once, and the size at the
    // end is compared with a fixed number, so a row added or dropped must be matched there.
    std::set<std::string> words;
    int id = 100;
    for (const Case& c : kCases) {
        ASSERT_TRUE(words.insert(c.word).second) << "listed twice: " << c.word;
        // Looks the word up before sending it, so a word that is not registered is told apart from
        // one that answers in the wrong form.
        ASSERT_NE(debug_server_find_command(c.word), nullptr) << c.word;
        ++id;
        const std::string body = std::string("\"cmd\":\"") + c.word + "\",\"id\":" + std::to_string(id) + c.extra;
        const std::string reply = s.request(body);
        // A quoted "ping" is answered by the I/O thread itself, with id 0.
        const int want_id = std::strcmp(c.word, "ping") == 0 ? 0 : id;
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means "starts with". Text that is absent gives npos, which fails as well.
        EXPECT_EQ(reply.rfind(starts_for(want_id, c.form), 0), 0u) << body << " -> " << reply.substr(0, 300);
        EXPECT_TRUE(psx_test::JsonCheck::valid(reply)) << c.word << " -> " << reply.substr(0, 600);
        // The opening quote of the value is part of the search, so the message has to be a string
        // and not a number or an object.
        if (c.form == Form::Error) {
            EXPECT_NE(reply.find("\"error\":\""), std::string::npos) << reply;
        }
        // The key is matched with its closing quote, so "error" cannot pass for "err" here, nor
        // the other way round.
        if (c.form == Form::Err) {
            EXPECT_NE(reply.find("\"err\":\""), std::string::npos) << reply;
        }
    }
    // An alias must resolve to the same result as its main word. Both are rows of the table, so
    // both have also been sent as requests above.
    EXPECT_EQ(debug_server_find_command("dump_ram"), debug_server_find_command("read_ram")) << "one handler";
    EXPECT_EQ(words.size(), 175u);
}

// One exact reply per family (the parts that do not depend on timing).
TEST(DebugCommands, GoldenReplies) {
    // All the cases run on this one session, because later ones read back bytes that earlier ones
    // wrote.
    Session s;
    // The order of the rows matters. Id 2 writes "1FF" and only the low byte FF lands at
    // 0x80100020, which id 3 reads as "ff00". Id 21 puts 5A at 0x80100024, and id 22 reads the
    // words 0x000000FF and 0x0000005A. If id 23, which writes C3 at 0x80100022, ran before id 22,
    // the first word would read 0x00C300FF.
    const struct {
        std::string body, reply;
    } cases[] = {
        {R"("cmd":"vk_perf","id":1)", "{\"id\":1,\"ok\":true,\"vk_perf\":[]}\n"},
        {R"("cmd":"write_ram","id":2,"addr":"80100020","val":"1FF")", "{\"id\":2,\"ok\":true}\n"},
        {R"("cmd":"read_ram","id":3,"addr":"80100020","len":2)",
         "{\"id\":3,\"ok\":true,\"addr\":\"0x80100020\",\"len\":2,\"hex\":\"ff00\"}\n"},
        {R"("cmd":"pgxp_shadow","id":4,"space":"gte","index":32)", "{\"id\":4,\"ok\":true,\"slots\":[]}\n"},
        {R"("cmd":"host_profile","id":5)",
         "{\"id\":5,\"ok\":true,\"supported\":0,\"seq\":0,\"image_base\":\"0x0\",\"samples\":0,\"unbinned\":0,"
         "\"top\":[],\"modules\":[]}\n"},
        {R"("cmd":"ws_backdrop_margin","id":6,"m":-2)", "{\"id\":6,\"ok\":true,\"margin\":-2,\"mode\":\"adaptive\"}\n"},
        {R"("cmd":"netplay_status","id":7)",
         "{\"id\":7,\"ok\":true,\"active\":0,\"host\":0,\"rollback\":0,\"architecture\":\"off\",\"max_players\":0,"
         "\"players\":0,\"tick\":0,\"resolved_through\":0,\"stall\":\"off\",\"remote_lead\":0,\"desync\":0,"
         "\"desync_tick\":0,\"local_hash\":0,\"remote_hash\":0}\n"},
        {R"("cmd":"capture_mark","id":8,"op":"Mark")",
         "{\"id\":8,\"ok\":false,\"error\":\"op must be status|mark|release\"}\n"},
        {R"("cmd":"gpu_timeline","id":9,"to":5,"from":9)", "{\"id\":9,\"ok\":false,\"error\":\"to < from\"}\n"},
        {R"("cmd":"post_aa","id":10,"mode":7)", "{\"id\":10,\"ok\":true,\"mode\":0,\"passes\":0,\"gpu_us\":0.0}\n"},
        {R"("cmd":"openxr_control","id":11,"enable":1)",
         "{\"id\":11,\"ok\":false,\"error\":\"OpenXR enable refused (not compiled or rendering)\"}\n"},
        {R"("cmd":"dma_cdrom_history","id":12,"frame_lo":100,"frame_hi":99)",
         "{\"id\":12,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n"},
        {R"("cmd":"cdrom_sector_history","id":13)",
         "{\"id\":13,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[],\"emitted\":0}\n"},
        {R"("cmd":"spu_events_reset","id":14)", "{\"id\":14,\"ok\":true}\n"},
        {R"("cmd":"spu_ram","id":15,"addr":524288)",
         "{\"id\":15,\"ok\":true,\"addr\":\"0x80000\",\"len\":0,\"hex\":\"\"}\n"},
        {R"("cmd":"sio_pc_window","id":16,"byte_seq":12)",
         "{\"id\":16,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":12,\"entries\":[],\"emitted\":0}\n"},
        {R"("cmd":"sreg_trace_stats","id":17)",
         "{\"id\":17,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}\n"},
        {R"("cmd":"dirty_block_log","id":18,"target_lo":"100")",
         "{\"id\":18,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x00000100\",\"target_hi\":\"0xFFFFFFFF\","
         "\"entries\":[],\"emitted\":0}\n"},
        {R"("cmd":"audio_wav","id":19,"path":"a.wav")",
         "{\"id\":19,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}\n"},
        {R"("cmd":"restore_trace_window","id":20,"byte_seq":7)",
         "{\"id\":20,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":7,\"entries\":[],\"emitted\":0}\n"},
        {R"("cmd":"write_ram","id":21,"addr":"80100024","val":"5A")", "{\"id\":21,\"ok\":true}\n"},
        {R"("cmd":"mem_words","id":22,"addr":"80100020","count":2)",
         "{\"id\":22,\"ok\":true,\"addr\":\"0x80100020\",\"words\":[\"0x000000FF\",\"0x0000005A\"]}\n"},
        // Bytes FF 00 C3 00 5A from 0x80100020 up: each as two lower-case
        // digits, high nibble first, in address order.
        {R"("cmd":"write_ram","id":23,"addr":"80100022","val":"C3")", "{\"id\":23,\"ok\":true}\n"},
        {R"("cmd":"read_ram","id":24,"addr":"80100020","len":5)",
         "{\"id\":24,\"ok\":true,\"addr\":\"0x80100020\",\"len\":5,\"hex\":\"ff00c3005a\"}\n"},
    };
    // Replies are compared whole, with the closing newline. A mismatch does not end the loop, so
    // one run shows every family that changed.
    for (const auto& c : cases) EXPECT_EQ(s.request(c.body), c.reply) << c.body;
}

// A byte a client writes is what the guest reads: the echo program keeps
// storing the word at 0x80100000 plus one after it.
TEST(DebugCommands, WriteRamReachesTheGuest) {
    // The session is started with the echo program in place of the default one, as the test needs
    // a guest that reads the written address over and over.
    Session s(ECHO_EXE);
    // The value is hexadecimal and one byte wide: 0x41 goes into the lowest byte of the word at
    // 0x80100000, so the program should store 0x42 at 0x80100004.
    const std::string wrote = s.request(R"("cmd":"write_ram","id":1,"addr":"80100000","val":"41")");
    ASSERT_EQ(wrote, "{\"id\":1,\"ok\":true}\n");
    std::string reply;
    // The write is acknowledged before the guest has necessarily gone round its loop again, so the
    // result is polled for. The last reply stays in the outer variable, and the exact comparison
    // below decides the test.
    psx_test::wait_until([&] {
        reply = s.request(R"("cmd":"mem_words","id":2,"addr":"80100004","count":1)");
        return reply.find("0x00000042") != std::string::npos;
    }, std::chrono::milliseconds(5));
    EXPECT_EQ(reply, "{\"id\":2,\"ok\":true,\"addr\":\"0x80100004\",\"words\":[\"0x00000042\"]}\n");
}

// The register reply carries the guest's values, each in its own place:
// the program leaves distinct words in HI, LO, t0, s0, s7 and ra and spins.
TEST(DebugCommands, RegisterReplyHoldsTheGuestsValues) {
    Session s(REGS_EXE);
    std::string reply;
    // A request may arrive before the program has set its registers. The value of ra serves as the
    // sign that it is done, which holds only while the program has loaded the other words by the
    // time ra shows up.
    psx_test::wait_until([&] {
        reply = s.request(R"("cmd":"get_registers","id":3)");
        return reply.find("0x1F1F1F1F") != std::string::npos;
    }, std::chrono::milliseconds(5));
    // Cuts a quoted value out of the reply. The text before the value is the key plus four
    // characters, two quotes, a colon and the opening quote, so "hi" is skipped with 6. The ten
    // characters taken are "0x" and eight digits. An absent key gives an empty string, which fails
    // the comparison.
    auto field = [&](const std::string& key) {
        const size_t at = reply.find("\"" + key + "\":\"");
        return at == std::string::npos ? std::string() : reply.substr(at + key.size() + 4, 10);
    };
    EXPECT_EQ(field("hi"), "0x11112222") << reply;
    EXPECT_EQ(field("lo"), "0x33334444") << reply;
    const size_t gpr = reply.find("\"gpr\":[");
    // This must end the test: npos plus 8 would wrap round to 7, and the lookups below would read
    // from the head of the reply.
    ASSERT_NE(gpr, std::string::npos) << reply;
    // Works by position. The 8 skips "gpr":[ and the first opening quote, and each entry takes 13
    // characters: ten for the value, two quotes and a comma. Register 8 therefore starts 112
    // characters after the key. A change of width or spacing in the reply breaks this.
    auto reg = [&](int n) { return reply.substr(gpr + 8 + size_t(n) * 13, 10); };
    // Register 0 reads as zero on MIPS whatever the program does. The others are t0 (8), s0 (16),
    // s7 (23) and ra (31), each with a different value, so an entry in the wrong place would show.
    EXPECT_EQ(reg(0), "0x00000000");
    EXPECT_EQ(reg(8), "0x08080808");
    EXPECT_EQ(reg(16), "0x50505050");
    EXPECT_EQ(reg(23), "0x57575757");
    EXPECT_EQ(reg(31), "0x1F1F1F1F");
    const std::string pc = field("pc");
    // The program is still spinning when the reply is made, so the counter may stand on either of
    // two neighbouring instruction words, depending on the moment.
    EXPECT_TRUE(pc == "0x80010038" || pc == "0x8001003C") << reply;
}

// Files a client names are made below the diagnostics folder, never
// elsewhere, and the name comes back escaped.
TEST(DebugCommands, FilesStayBelowTheDiagnosticsFolder) {
    Session s;
    const std::string ok = s.request(R"("cmd":"dirty_insn_dump_file","id":1,"path":"logs/in\"sn.json")");
    EXPECT_EQ(ok, "{\"id\":1,\"ok\":true,\"file\":\"logs/in\\\\\",\"entries\":0}\n")
        << "a quoted value ends at the next quote; its backslash comes back escaped";
    char where[4096];
    // Asks the runtime for the real place of the folder, so the test does not depend on where the
    // diagnostics folder lies. The return value 0 means the path was made.
    ASSERT_EQ(psx_report_path("logs", where, sizeof where), 0);
    std::stringstream text;
    // Opens the file under the name that ends in a backslash, which is an ordinary character in a
    // POSIX file name. With no entries the dump is an empty array; a file that was not created
    // would leave the text empty and fail.
    text << std::ifstream(std::string(where) + "/in\\").rdbuf();
    EXPECT_EQ(text.str(), "[]\n");
    // The two ways out of the folder: an absolute path, and one that climbs with "..". Both have
    // to be turned down with the same reply.
    for (const char* bad : {R"("path":"/tmp/psx_outside.json")", R"("path":"../outside.json")"}) {
        const std::string reply = s.request(std::string(R"("cmd":"dirty_block_dump_file","id":2,)") + bad);
        EXPECT_EQ(reply, "{\"id\":2,\"ok\":false,\"error\":\"open failed\"}\n") << bad;
    }
    // Other commands that take a file name refuse it in their own words, so each is compared with
    // its own message.
    EXPECT_EQ(s.request(R"("cmd":"ws_census","id":3,"start":0,"end":1,"out":"../c.csv")"),
              "{\"id\":3,\"ok\":false,\"error\":\"census dump: cannot open file\"}\n");
    EXPECT_EQ(s.request(R"("cmd":"gcp_ring","id":4,"path":"/tmp/psx_gcp.csv")"),
              "{\"id\":4,\"ok\":false,\"error\":\"cannot open path\"}\n");
    // The stereo dump names a folder: made below the diagnostics folder too.
    EXPECT_EQ(s.request(R"("cmd":"stereo_dump","id":5,"path":"../pairs","count":1)"),
              "{\"id\":5,\"ok\":false,\"error\":\"bad path\"}\n");
    // Nothing has to be drawn for this: the nested folder must be there as soon as the request has
    // been accepted, which is what the checks below look at.
    EXPECT_EQ(s.request(R"("cmd":"stereo_dump","id":6,"path":"pairs/a","count":2)"),
              "{\"id\":6,\"ok\":true,\"count\":2}\n");
    ASSERT_EQ(psx_report_path("pairs", where, sizeof where), 0);
    struct stat st {};
    EXPECT_EQ(::stat((std::string(where) + "/a").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

namespace {

// Stands in for a command that hangs. It holds the emulation thread for one second more than the
// server waits, so its own success reply comes after the client should have been told that the
// thread is busy.
void cmd_test_sleep(int id, const char*) {
    psx_test::pause_for(std::chrono::seconds(31));  // past the server's 30 s for a command
    send_ok(id);
}

// The entry with a null word ends the table. The table has static storage, so it outlives the
// session it is registered in.
const DebugCommand kSleepCommands[] = {{"test_sleep", cmd_test_sleep}, {nullptr, nullptr}};

}  // namespace

// A request the emulation thread does not answer within about 30 seconds
// gets the shared error shape, with the request's own id.
TEST(DebugCommands, BusyReplyUsesTheSharedErrorShape) {
    // Registers the sleeping command, sends it over a socket of its own and reads until the server
    // closes the connection. The test takes about half a minute by design.
    Session s;
    debug_server_add_commands(kSleepCommands);
    const int fd = connect_to(s.port);
    ASSERT_GE(fd, 0);
    // The receive timeout has to be longer than both the server's 30 seconds and the 31 the
    // command sleeps. A shorter one would end the read on the client's side before the busy reply
    // arrives.
    timeval tv{45, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Here the complete line is written by hand: the braces, the session's token and the newline
    // that ends the request.
    const std::string line = R"({"cmd":"test_sleep","id":42,"token":")" + s.token + "\"}\n";
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    // Everything up to the close is compared, so the busy reply must be the only one on this
    // connection. The late success reply appearing after it would fail the test.
    EXPECT_EQ(read_to_close(fd), "{\"id\":42,\"ok\":false,\"error\":\"emu busy or frozen\"}\n");
}

namespace {

// Log shared by the three fake pushers, in the order of the calls. It is global because the
// pushers are plain function pointers and can carry no state, so the test has to empty it first.
std::vector<std::string> g_pushed;

// Accepts the single name "Return" and logs it with "+" for a press and "-" for a release. Any
// other name gives 0 and leaves no entry, as for a key the host does not know; the command must
// turn that 0 into "ok":false.
int fake_key(const char* name, int down) {
    if (std::strcmp(name, "Return") != 0) return 0;
    g_pushed.push_back(std::string(name) + (down ? "+" : "-"));
    return 1;
}
// Shares the key's rule and log, so a button has to be called "Return" here too, and its entries
// look just like those of a key.
int fake_button(const char* name, int down) { return fake_key(name, down); }
// Coordinates are cut to whole numbers for the log, so 7 and 9 with a wheel of -1 become "mouse
// 7,9 -1".
int fake_mouse(float x, float y, int wheel) {
    g_pushed.push_back("mouse " + std::to_string(int(x)) + "," + std::to_string(int(y)) + " " + std::to_string(wheel));
    return 1;
}

}  // namespace

// Host input goes to the pushers the host handed over: a press and a release
// without "down", one event with it, nothing for a name SDL would not know.
TEST(DebugCommands, HostInputReachesTheHostPushers) {
    Session s;
    const DebugHostEvents events{fake_key, fake_button, fake_mouse};
    // The pushers must be set before the first request; with none set, the table test above
    // expects these same commands to be refused.
    debug_server_set_host_events(&events);
    g_pushed.clear();
    EXPECT_EQ(s.request(R"("cmd":"host_key","id":1,"name":"Return")"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(s.request(R"("cmd":"host_button","id":2,"name":"Return","down":1)"), "{\"id\":2,\"ok\":true}\n");
    EXPECT_EQ(s.request(R"("cmd":"host_key","id":3,"name":"Nope")"), "{\"id\":3,\"ok\":false}\n");
    EXPECT_EQ(s.request(R"("cmd":"host_mouse","id":4,"x":7,"y":9,"wheel":-1)"), "{\"id\":4,\"ok\":true}\n");
    // The struct handed over is a local of this test, so the server is told to drop it before it
    // goes out of scope.
    debug_server_set_host_events(nullptr);
    // The first request has no "down" and gives both "Return+" and "Return-". The second has
    // "down":1 and gives one "Return+". "Nope" adds nothing, and the mouse gives the last entry.
    EXPECT_EQ(g_pushed, (std::vector<std::string>{"Return+", "Return-", "Return+", "mouse 7,9 -1"}));
}

// The frame trace comes back inline in the form asked for: only the exact
// word "chrome" picks the trace-event form, a max of 0 or below sends all.
TEST(DebugCommands, FrameTraceExportsTheKeptRecords) {
    Session s;
    // Records are kept outside the session, so leftovers are cleared first; otherwise the count of
    // 3 expected below would be off.
    psx_frame_trace_reset();
    frame_trace_switch(1);
    // Each record is opened, filled and then committed, and only a committed one counts. Frames 7,
    // 8 and 9 get the second ids 7000, 8000 and 9000, so no two records are alike.
    for (uint64_t frame : {7u, 8u, 9u}) {
        ASSERT_TRUE(psx_frame_trace_open());
        psx_frame_trace_ids(frame, frame * 1000);
        psx_frame_trace_add(0, 40 + frame);
        psx_frame_trace_result(1, frame, -1, "");
        psx_frame_trace_commit();
    }
    ASSERT_EQ(psx_frame_trace_committed(), 3u);
    // The format is echoed as it was sent even when it is not known: "CHROME" and "csv" come back
    // by name, but with the JSON form inside. A max of -5 is replied as 0 and sends all three
    // records, and a request without one gets 240.
    const struct {
        const char* keys;
        const char* format;  // echoed
        bool chrome;
        int max;  // as replied
        unsigned records;
    } cases[] = {
        {R"(,"format":"chrome","max":2)", "chrome", true, 2, 2},
        {R"(,"format":"CHROME","max":-5)", "CHROME", false, 0, 3},
        {R"(,"format":"csv")", "csv", false, 240, 3},
        {"", "json", false, 240, 3},
    };
    int id = 0;
    for (const auto& c : cases) {
        const std::string reply = s.request("\"cmd\":\"frame_trace\",\"id\":" + std::to_string(++id) + c.keys);
        auto export_trace = c.chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
        // The exporter is run twice: with no buffer it only returns the length, then it fills a
        // buffer one byte longer, which leaves room for the terminator. The resize cuts that byte
        // off again.
        std::string doc(size_t(export_trace(nullptr, 0, uint32_t(c.max))) + 1, '\0');
        doc.resize(size_t(export_trace(doc.data(), int(doc.size()), uint32_t(c.max))));
        // The count stays 3 even when max is 2: it gives the records kept, not those sent.
        char head[320];
        std::snprintf(head, sizeof head,
                      "{\"id\":%d,\"ok\":true,\"enabled\":1,\"capacity\":%u,\"count\":3,\"dropped\":0,\"missing\":0,"
                      "\"format\":\"%s\",\"max\":%d,\"trace\":",
                      id, psx_frame_trace_capacity(), c.format, c.max);
        // The trace must be embedded unchanged, so the reply equals the head, the exporter's own
        // text and the closing brace and newline.
        EXPECT_EQ(reply, std::string(head) + doc + "}\n") << c.keys;
        EXPECT_TRUE(psx_test::JsonCheck::valid(reply)) << reply;
        EXPECT_NE(reply.find(c.chrome ? "\"traceEvents\":[" : "\"records\":["), std::string::npos) << reply;
        // Every record asked for is in the reply, newest last.
        size_t seen = 0;
        // Counts the records by a marker in the text. The search goes on one character after the
        // last hit, or it would find the same one for ever.
        for (size_t at = reply.find(c.chrome ? "\"ph\":\"X\"" : "\"guest_frame\":"); at != std::string::npos;
             at = reply.find(c.chrome ? "\"ph\":\"X\"" : "\"guest_frame\":", at + 1))
            ++seen;
        // In the JSON form each record has one "guest_frame", so the number must match exactly. In
        // the chrome form a record may give several "X" events, so the number of records is only a
        // lower limit.
        if (!c.chrome) EXPECT_EQ(seen, c.records) << reply;
        else EXPECT_GE(seen, c.records) << reply;
    }
    // Switched off and emptied again, so that tests running later in this process do not find
    // these records.
    frame_trace_switch(0);
    psx_frame_trace_reset();
}

// The pass dump is armed into a folder below the diagnostics folder; a name
// leaving it is refused, an empty one disarms.
TEST(DebugCommands, RenderPassDumpArmsBelowTheDiagnosticsFolder) {
    Session s;
    // A request without a count gets 1. An empty path and a count of 0 are both accepted and echo
    // their count, while a request with no path at all is an error. All rows use id 1, so whole
    // replies can be written out.
    const struct {
        const char* keys;
        const char* reply;
    } cases[] = {
        {R"("path":"passes/a")", R"({"id":1,"ok":true,"count":1})"},
        {R"("path":"passes/b","count":3)", R"({"id":1,"ok":true,"count":3})"},
        {R"("path":"","count":2)", R"({"id":1,"ok":true,"count":2})"},
        {R"("path":"passes/c","count":0)", R"({"id":1,"ok":true,"count":0})"},
        {R"("path":"../outside")", R"({"id":1,"ok":false,"error":"bad path"})"},
        {R"("path":"/tmp/psx_passes_outside")", R"({"id":1,"ok":false,"error":"bad path"})"},
        {R"("count":2)", R"({"id":1,"ok":false,"error":"missing path"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.request(std::string(R"("cmd":"render_pass_dump","id":1,)") + c.keys), std::string(c.reply) + "\n")
            << c.keys;
    char where[4096];
    ASSERT_EQ(psx_report_path("passes", where, sizeof where), 0);
    struct stat st{};
    for (const char* made : {"/a", "/b"})
        EXPECT_EQ(::stat((std::string(where) + made).c_str(), &st), 0) << made << " made below the folder";
    // The request for passes/c was answered with success, so the reply alone does not show that it
    // armed nothing; the absent folder does.
    EXPECT_NE(::stat((std::string(where) + "/c").c_str(), &st), 0) << "a disarming request makes nothing";
    EXPECT_NE(::stat("/tmp/psx_passes_outside", &st), 0);
}

// A mark freezes the recorders once, names the wide picture after the mark
// frame and reports whether it was written; a release unfreezes.
TEST(DebugCommands, CaptureMarkFreezesOnceAndNamesTheWidePicture) {
    Session s;
    // The counter belongs to the process and may already have moved, so the test compares with its
    // value at the start rather than with 1.
    const uint64_t marks = s_capture_mark_count;
    const std::string first = s.request(R"("cmd":"capture_mark","id":1,"op":"mark")");
    // Read after the first reply, when the mark has been made. The second mark must leave it as it
    // is, and the name of the picture is built from it.
    const uint64_t frame = s_capture_mark_frame;
    const std::string again = s.request(R"("cmd":"capture_mark","id":2,"op":"mark")");
    EXPECT_EQ(s_capture_mark_count, marks + 1) << "a second mark while frozen does not count";
    EXPECT_EQ(s_capture_mark_frame, frame);
    const std::string name = "capture_mark_" + std::to_string(frame) + "_wide.png";
    EXPECT_STREQ(s_capture_wide_path, name.c_str());
    for (const std::string* reply : {&first, &again}) {
        // Both replies must carry the same values, so the second request reports the first mark
        // and not a new one. The members are matched as one run of text, which fixes their order
        // too.
        const std::string want = "\"frozen\":1,\"mark_frame\":" + std::to_string(frame) +
                                 ",\"count\":" + std::to_string(marks + 1) + ",\"wide_path\":\"" + name +
                                 "\",\"wide_ok\":" + std::to_string(s_capture_wide_ok) + ",\"display_ring\":[";
        EXPECT_NE(reply->find(want), std::string::npos) << *reply;
        EXPECT_TRUE(psx_test::JsonCheck::valid(*reply)) << *reply;
    }
    char where[4096];
    ASSERT_EQ(psx_report_path(name.c_str(), where, sizeof where), 0);
    struct stat st{};
    // Either outcome passes, as a headless session may have no picture to write. What must hold is
    // that the flag and the file on disk agree.
    EXPECT_EQ(::stat(where, &st) == 0, s_capture_wide_ok != 0) << "wide_ok says whether the picture is there";
    // A release clears the frozen state but keeps the frame of the last mark in its reply.
    const std::string released = s.request(R"("cmd":"capture_mark","id":3,"op":"release")");
    EXPECT_NE(released.find("\"frozen\":0,\"mark_frame\":" + std::to_string(frame)), std::string::npos) << released;
    EXPECT_EQ(s_capture_frozen, 0);
}

// game_options describes every option whole, however many there are: the
// 32 a game may have, with names that escape to six bytes a character, make
// one line of valid JSON with all of them.
TEST(DebugCommands, GameOptionsAreDescribedWhole) {
    Session s;
    psx_test::TempDir dir("psx_game_options");
    // The smallest list and the longest. The reply has to be complete for both, so a buffer of
    // fixed size that fits one option is not enough.
    for (int count : {1, 32}) {
        std::vector<unsigned> addrs;
        std::vector<unsigned char> sizes;
        std::vector<std::string> names;
        std::vector<const char*> name_ptrs;
        for (int i = 0; i < count; ++i) {
            addrs.push_back(0x80100000u + 4u * unsigned(i));
            sizes.push_back(2);
            names.push_back("option_" + std::to_string(i) + std::string(20, '\x01'));
        }
        // The pointers are taken only after the list of names is complete. Taken while it grows,
        // they could dangle, since push_back may move the strings to new storage.
        for (const std::string& n : names) name_ptrs.push_back(n.c_str());
        ASSERT_EQ(game_options_configure((dir.path / "game_options.toml").c_str(), addrs.data(), sizes.data(),
                                         name_ptrs.data(), nullptr, nullptr, count),
                  count);
        const std::string reply = s.request(R"("cmd":"game_options","id":77)");
        EXPECT_TRUE(psx_test::JsonCheck::valid(reply)) << reply.size() << " bytes: " << reply.substr(reply.size() > 200 ? reply.size() - 200 : 0);
        // The comma after the count makes the number end there, so 3 cannot pass for 32.
        EXPECT_EQ(reply.rfind("{\"id\":77,\"ok\":true,\"go\":{\"count\":" + std::to_string(count) + ",", 0), 0u);
        EXPECT_NE(reply.find("\"name\":\"option_" + std::to_string(count - 1) + "\\u0001"), std::string::npos);
        // The closing brackets and newline are the first thing to go when a reply is cut short, so
        // the end is checked apart from the last option's name.
        EXPECT_EQ(reply.substr(reply.size() - 4), "]}}\n");
    }
    // The options are set outside the session, so the list is emptied here; later tests would
    // otherwise still see these 32.
    game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

// The software rasteriser's own count of perspective-correct triangles
// reaches "geom_correction".
TEST(DebugCommands, PerspectiveTrianglesComeFromTheRasteriser) {
    Session s;
    // Asks for the counter and reads the number straight after its key; 24 is the length of the
    // key with its quotes and colon. An absent key gives -1, which the check on the first reading
    // turns into a failure.
    auto number = [&s](int id) {
        const std::string reply = s.request(R"("cmd":"geom_correction","id":)" + std::to_string(id));
        const size_t at = reply.find("\"perspective_triangles\":");
        return at == std::string::npos ? -1LL : std::atoll(reply.c_str() + at + 24);
    };
    // The rasteriser's counter may not start at zero, so only the growth between two readings is
    // compared.
    const long long before = number(1);
    ASSERT_GE(before, 0);
    // Two calls follow but the counter may grow by one only: the weights 1, 2 and 4 make a
    // perspective triangle, while the second set has a 0 among them.
    sw_set_perspective_triangle(1, 1.0f, 2.0f, 4.0f);
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 4.0f);  // a weight of 0 is no perspective triangle
    EXPECT_EQ(number(2), before + 1);
}
