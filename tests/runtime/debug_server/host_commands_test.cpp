// The debug words whose state lives in the host, on a headless session with
// the host's family added as the game program adds it.
#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/debug_server/session.h"
#include "host/host_session.h"
#include "host/menu/disc_tray.h"
#include "tests/support/json_check.h"

namespace {

// The session hands over its CPU state, but this hook leaves it alone and only adds the host's
// commands, which the words below belong to.
void prepare(CPUState&) { host_debug_commands_register(); }

// Runs the spinning guest, which touches nothing, so the replies depend on the host's state and
// not on what a game does.
struct Session : dbg_test::Session {
    Session() : dbg_test::Session(SPIN_EXE, prepare) {}
};

}  // namespace

TEST(DebugHostCommands, EveryWordAnswersInItsForm) {
    Session s;
    // The tray log is the host's for the whole process: an earlier case in a
    // whole run may have added to it, this one adds its cd_reinsert.
    const uint64_t tray_before = psx_disc_tray_log(nullptr);
    // The ok column is the expected outcome without a window or a disc roster, so false marks a
    // refusal that is correct here. The rows run in order on one session, and cd_reinsert must
    // stay exactly once: the tray count further down relies on it.
    const struct {
        const char* word;
        const char* keys;
        bool ok;  // on its main path in a headless session
    } cases[] = {
        {"fmv_state", "", true},
        {"present_shot", R"("path":"p.png")", true},
        {"present_shot_seq", "", true},
        {"host_osd_shot", R"("path":"osd.png")", false},
        {"video_info", "", true},
        {"video_set", R"("supersample":2000)", true},
        {"display_timing", "", true},
        {"hd_textures", "", true},
        {"dynres", "", true},
        {"dynres_force", R"("scale":2)", false},
        {"dynres_check", R"("seq":"2,1")", false},
        {"runtime_menu", R"("op":"status")", true},
        {"disc_tray_log", "", true},
        {"disc_select", "", false},
        {"cd_reinsert", "", true},
        {"turbo_loads", R"("n":2)", true},
        {"turbo_audio_sink", "", true},
        {"load_transitions", "", true},
    };
    int id = 10;
    for (const auto& c : cases) {
        // The comma is added only when there are keys, since a trailing one would make the request
        // invalid JSON.
        const std::string body = std::string("\"cmd\":\"") + c.word + "\",\"id\":" + std::to_string(++id) +
                                 (c.keys[0] ? std::string(",") + c.keys : std::string());
        const std::string reply = s.request(body);
        // Only the start of the reply is fixed, because the remaining fields vary by word. The
        // first case, fmv_state, must begin {"id":11,"ok":true.
        const std::string head = "{\"id\":" + std::to_string(id) + ",\"ok\":" + (c.ok ? "true" : "false");
        EXPECT_EQ(reply.rfind(head, 0), 0u) << c.word << " -> " << reply;
        EXPECT_TRUE(psx_test::JsonCheck::valid(reply)) << c.word << " -> " << reply;
    }
    // These replies are compared byte for byte, newline included, so rewording an error message
    // means changing it here. The runtime_menu row expects tray_before + 1, the one event from
    // cd_reinsert above, and so must run after the first loop. Two rows use the R"x( form because
    // their text contains a closing parenthesis followed by a quote, which would end a plain raw
    // string early.
    const struct {
        std::string body, reply;
    } golden[] = {
        {R"("cmd":"disc_select","id":1,"n":2)", R"({"id":1,"ok":false,"error":"no multi-disc roster registered"})"
                                                "\n"},
        {R"("cmd":"video_set","id":2,"internal_resolution":-1000000)",
         R"({"id":2,"ok":false,"error":"video_set needs internal_resolution and/or supersample"})"
         "\n"},
        {R"("cmd":"video_set","id":3,"internal_resolution":9000)",
         R"x({"id":3,"ok":false,"error":"invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"})x"
         "\n"},
        {R"("cmd":"dynres_force","id":4)", R"x({"id":4,"ok":false,"error":"need scale (0 releases)"})x"
                                           "\n"},
        {R"("cmd":"hd_textures","id":5,"dump":2)",
         R"({"id":5,"ok":false,"error":"replacements and dump must be 0 or 1"})"
         "\n"},
        {R"("cmd":"runtime_menu","id":6,"op":"spin")",
         R"({"id":6,"ok":false,"open":false,"selected":0,"mounted":0,"tray_events":)" + std::to_string(tray_before + 1) +
             R"(,"last_result":0})"
             "\n"},
        {R"("cmd":"host_osd_shot","id":7)", R"({"id":7,"ok":false,"error":"need path"})"
                                            "\n"},
    };
    // The ids are written into the rows and start again at 1, which is fine because a reply only
    // has to echo its own request.
    for (const auto& c : golden) EXPECT_EQ(s.request(c.body), c.reply) << c.body;
}
