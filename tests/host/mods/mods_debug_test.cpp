// The dirty_ram_stats debug command on a running game: the ROM's reset and
// the guest's code run through the dirty-RAM interpreter, and an entry pc's
// record carries its samples (the "entries" figure), the resident CRC
// sampled with them (0 while no overlay shard has been hashed) and the
// return address register at the sample (0 at the reset vector).
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "debug_request.h"
#include "install_tree.h"
#include "mods_tree.h"
#include "tests/support/patience.h"

using namespace host_test;
namespace fs = std::filesystem;

TEST(DirtyRamStats, PerPcRecordsCarryTheirSamplesAndReturnAddresses) {
    InstallTree t(HOST_MODS_PROGRAM);
    install_test_plugin(t, "\"disc/game.iso\"");
    const fs::path log = t.root.path / "log.txt";
    psx::ChildProcess child;
    std::string error;
    ASSERT_TRUE(start_with_debug_server(t, {"--headless"}, {}, log, child, &error)) << error;
    const fs::path state = debug_state(t);
    // Until the guest has marked its end (its CD-ROM work done) and its
    // function calls have been recorded, or the program ended.
    std::string reply;
    const std::regex sampled("\\{\"pc\":\"0xBFC00000\",\"hits\":1,\"insns\":[0-9]+,\"entries\":([0-9]+),"
                             "\"occ_crc\":\"0x([0-9A-F]{8})\",\"occ_ok\":0,\"ext_ra\":\"0x([0-9A-F]{8})\"\\}");
    std::smatch m;
    psx_test::wait_until(psx_test::Progress(child.pid).output(log), [&] {
        const std::string done = ask_debug_server(state, R"("cmd":"mem_words","id":1,"addr":"80000100","count":1)");
        if (done.find("\"words\":[\"0x00000001\"]") == std::string::npos) return false;
        reply = ask_debug_server(state, R"("cmd":"dirty_ram_stats","id":2)");
        return std::regex_search(reply, m, sampled);
    }, std::chrono::milliseconds(50));
    stop_program(child);
    ASSERT_TRUE(std::regex_search(reply, m, sampled)) << reply.substr(0, 3000) << "\n" << read_text(log);
    EXPECT_EQ(m[1].str(), "1") << "the reset vector is entered once";
    EXPECT_EQ(m[2].str(), "00000000") << "no overlay shard hashed in this game";
    EXPECT_EQ(m[3].str(), "00000000") << "r31 at the reset";
}

// A title (its plugin) that blocks save states: a request over the debug
// server is refused with the words the log and the screen give.
TEST(SaveStateRefusals, ABlockedTitleIsNamedAlikeOnScreenInTheLogAndInTheReply) {
    InstallTree t(HOST_MODS_PROGRAM);
    install_test_plugin(t, "\"disc/game.iso\"");
    const fs::path log = t.root.path / "log.txt";
    psx::ChildProcess child;
    std::string error;
    ASSERT_TRUE(start_with_debug_server(t, {"--headless"}, {"MODS_TEST_BLOCK=1"}, log, child, &error)) << error;
    const fs::path state = debug_state(t);
    const std::string refusal = "Save states are unavailable in this game mode";
    std::string reply, shown;
    const psx_test::Progress program = psx_test::Progress(child.pid).output(log);
    psx_test::wait_until(program, [&] {
        reply = ask_debug_server(state, R"("cmd":"savestate","id":3,"op":"save","slot":1)");
        return !reply.empty();
    }, std::chrono::milliseconds(50));
    psx_test::wait_until(program, [&] {
        shown = ask_debug_server(state, R"("cmd":"host_osd_shot","id":4,"path":"osd.png")");
        return unwrapped(shown).find(unwrapped(refusal)) != std::string::npos;
    });
    const std::string load = ask_debug_server(state, R"("cmd":"savestate","id":5,"op":"load","slot":1)");
    stop_program(child);
    EXPECT_EQ(reply, "{\"id\":3,\"ok\":false,\"error\":\"" + refusal + "\"}\n") << read_text(log);
    EXPECT_EQ(load, "{\"id\":5,\"ok\":false,\"error\":\"" + refusal + "\"}\n");
    EXPECT_NE(unwrapped(shown).find(unwrapped(refusal)), std::string::npos) << shown;
    EXPECT_NE(read_text(log).find("savestate: " + refusal + "\n"), std::string::npos) << read_text(log);
}
