// The dirty_ram_stats debug command on a running game: the ROM's reset and
// the guest's code run through the dirty-RAM interpreter, and an entry pc's
// record carries its samples (the "entries" figure), the resident CRC
// sampled with them (0 while no overlay shard has been hashed) and the
// return address register at the sample (0 at the reset vector).
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <regex>
#include <thread>
#include <unistd.h>

#include "debug_request.h"
#include "install_tree.h"
#include "mods_tree.h"
#include "platform/child_process.h"
#include "tests/support/loopback_client.h"

using namespace host_test;
namespace fs = std::filesystem;

TEST(DirtyRamStats, PerPcRecordsCarryTheirSamplesAndReturnAddresses) {
    InstallTree t(HOST_MODS_PROGRAM);
    install_test_plugin(t, "\"disc/game.iso\"");
    const fs::path log = t.root.path / "log.txt";
    psx::SpawnOptions o;
    o.working_dir = t.work.string();
    o.stdin_null = true;
    o.extra_env = {"XDG_STATE_HOME=" + (t.root.path / "state").string(), "MODS_TEST_FRAMES=100000000"};
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    o.stdout_to_fd = fd;
    psx::ChildProcess child;
    std::string error;
    const bool started = psx::spawn_process(
        {t.program.string(), "--headless", "--debug-port", std::to_string(loopback::free_port())}, o, child, &error);
    ::close(fd);
    ASSERT_TRUE(started) << error;
    const fs::path state = t.root.path / "state" / "Marrowgate_Recompiled";
    // Until the guest has marked its end (its CD-ROM work done) and its
    // function calls have been recorded, or the program ended.
    std::string reply;
    const std::regex sampled("\\{\"pc\":\"0xBFC00000\",\"hits\":1,\"insns\":[0-9]+,\"entries\":([0-9]+),"
                             "\"occ_crc\":\"0x([0-9A-F]{8})\",\"occ_ok\":0,\"ext_ra\":\"0x([0-9A-F]{8})\"\\}");
    std::smatch m;
    for (int i = 0; i < 2400 && ::kill(child.pid, 0) == 0; ++i) {
        const std::string done = ask_debug_server(state, R"("cmd":"mem_words","id":1,"addr":"80000100","count":1)");
        if (done.find("\"words\":[\"0x00000001\"]") != std::string::npos) {
            reply = ask_debug_server(state, R"("cmd":"dirty_ram_stats","id":2)");
            if (std::regex_search(reply, m, sampled)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child.pid, SIGTERM);
    int code = -1;
    if (!psx::wait_process(child, 20000, &code)) psx::kill_process_group(child);
    ASSERT_TRUE(std::regex_search(reply, m, sampled)) << reply.substr(0, 3000) << "\n" << read_text(log);
    EXPECT_EQ(m[1].str(), "1") << "the reset vector is entered once";
    EXPECT_EQ(m[2].str(), "00000000") << "no overlay shard hashed in this game";
    EXPECT_EQ(m[3].str(), "00000000") << "r31 at the reset";
}
