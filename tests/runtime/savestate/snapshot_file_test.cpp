// The snapshot header check, slot files (names, atomic replacement, the
// per-BIOS move of older files) and request admission.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "exec/fntrace.h"
#include "platform/atomic_file.h"
#include "psx_boot_state.h"
#include "psx_bus.h"
#include "psx_mod_arena.h"
#include "psx_savestate.h"
#include "psx_savestate_scope.h"
#include "savestate/savestate_internal.h"
#include "savestate/slot_writer.h"
#include "savestate_support.h"
#include "tests/support/exec_state.h"
#include "tests/support/savestate_state.h"
#include "tests/support/temp_dir.h"

void psx_frontend_on_savestate_refused(int, int, const char* text);
namespace {
std::string s_refused;
}
void psx_frontend_on_savestate_refused(int, int, const char* text) { s_refused = text; }

namespace {

std::vector<uint8_t> header(uint32_t magic, uint32_t version, uint32_t bios, uint32_t entry, uint32_t cookie_xor = 0) {
    std::vector<uint8_t> h(36);
    const uint32_t cookie = psx_mod_memory_layout_cookie() ^ (psx_ram_8mb_active() ? 0x384D4252u : 0u) ^ 0xEFC26E8Eu;
    const uint32_t f[9] = {magic, version, bios, entry, 0x1BF58ED4u, 34, 18, 19, cookie ^ cookie_xor};
    std::memcpy(h.data(), f, 36);
    return h;
}

std::string check(const std::vector<uint8_t>& b, int* ok = nullptr) {
    char reason[256];
    const int r = boot_state_check_buffer(b.data(), b.size(), 0x11111111u, 0x80010000u, reason, sizeof reason);
    if (ok) *ok = r;
    return reason;
}

std::string slurp(const std::filesystem::path& p) {
    std::string s;
    psx::read_file(p, s);
    return s;
}

// A queued save of the given bytes (the writer takes a malloc'd copy).
void queue(int slot, const std::string& bytes) {
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    savestate_queue_save(slot, 0x80010188u, copy, bytes.size());
}

// A file-size limit makes a 64 KiB file's write fail part-way.
template <typename F>
void with_small_file_limit(F&& write) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    write();
    setrlimit(RLIMIT_FSIZE, &saved);
}

struct Slots : ::testing::Test {
    sstest::TempDir dir;
    void SetUp() override {
        savestate_reset();
        s_refused.clear();
    }
    void TearDown() override { savestate_reset(); }
};

}  // namespace

TEST(SnapshotHeader, ReasonsAreListedInOrder) {
    int ok = -1;
    EXPECT_EQ(check(std::vector<uint8_t>(35), &ok), "missing_or_truncated");
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(check(header(0x50535842u, 9, 0x11111111u, 0x80010000u), &ok), "");
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(check(header(0x12345678u, 10, 0x22222222u, 0x80010000u), &ok),
              "magic=12345678(want 50535842),version=10(want 7..9),bios=22222222(want 11111111)");
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(check(header(0x50535842u, 9, 0x11111111u, 0x80010000u, 0x384D4252u)),
              psx_ram_8mb_active() ? "main_ram=2MiB(want 8MiB)" : "main_ram=8MiB(want 2MiB)");
    EXPECT_EQ(check(header(0x50535842u, 9, 0x11111111u, 0x80010000u, 1)), "enhancement_memory_layout_or_execution_profile");
    std::vector<uint8_t> big(0x4000001);
    EXPECT_EQ(check(big), "too_large");
}

TEST(SnapshotHeader, ATooSmallReasonBufferKeepsTheVerdict) {
    const auto h = header(0x12345678u, 10, 0x22222222u, 0x80010000u);
    char reason[8];
    EXPECT_EQ(boot_state_check_buffer(h.data(), h.size(), 0x11111111u, 0x80010000u, reason, sizeof reason), 0);
    EXPECT_EQ(boot_state_check_buffer(h.data(), h.size(), 0x11111111u, 0x80010000u, nullptr, 0), 0);
}

TEST_F(Slots, NamesCarryEntryDiscAndContentPlan) {
    savestate_set_disc_scope(2);
    savestate_configure(dir.path.c_str(), 1, 0x80010000u, "zazerazi", 0);
    char p[600];
    ASSERT_EQ(savestate_slot_path(3, p, sizeof p), 1);
    EXPECT_EQ(std::string(p), dir.path.string() + "/zazerazi/state_80010000_disc2_slot03.pst");
    EXPECT_EQ(savestate_slot_path(3, p, std::strlen(p)), 0);  // one byte too short
    EXPECT_STREQ(p, "");
    EXPECT_EQ(savestate_slot_path(12, p, sizeof p), 0);
    savestate_set_disc_scope(0);
    const std::string digest(64, 'a');
    EXPECT_EQ(savestate_set_content_scope(digest.c_str()), 1);
    ASSERT_EQ(savestate_slot_path(0, p, sizeof p), 1);
    EXPECT_NE(std::string(p).find("_mods_" + digest + "_slot00.pst"), std::string::npos);
    // An upper-case digest is no verified plan: every slot is hidden.
    EXPECT_EQ(savestate_set_content_scope(std::string(64, 'A').c_str()), 0);
    EXPECT_EQ(savestate_slot_path(0, p, sizeof p), 0);
    EXPECT_EQ(savestate_request_save(0), 0);
    EXPECT_EQ(s_refused, "Save states require a verified content plan");
}

TEST_F(Slots, AStateOfAnotherModPlanIsRefusedWithAReason) {
    savestate_configure(dir.path.c_str(), 1, 0x80010000u, "zazerazi", 0);
    const std::string plan_a(64, 'a'), plan_b(64, 'b');
    ASSERT_EQ(savestate_set_content_scope(plan_a.c_str()), 1);
    const std::string blob = "state under plan a";
    ASSERT_EQ(savestate_write_slot(2, blob.data(), blob.size()), 1);

    // The same slot under another plan, or without mods: refused, named.
    for (const std::string& other : {plan_b, std::string()}) {
        s_refused.clear();
        ASSERT_EQ(savestate_set_content_scope(other.c_str()), 1);
        EXPECT_EQ(savestate_request_load(2), 0);
        EXPECT_EQ(s_refused, "This save state was made with different mods selected");
    }
    // Under its own plan the request goes ahead; an empty slot is refused as
    // empty, not as another plan's.
    s_refused.clear();
    ASSERT_EQ(savestate_set_content_scope(plan_a.c_str()), 1);
    savestate_request_load(2);
    EXPECT_NE(s_refused, "This save state was made with different mods selected");
    EXPECT_EQ(savestate_request_load(5), 0);
    EXPECT_EQ(s_refused, "No save state in this slot");
}

TEST_F(Slots, AFailedWriteKeepsThePreviousSlotAndIsReported) {
    savestate_configure(dir.path.c_str(), 1, 0x80010000u, "zazerazi", 0);
    const std::string old = "previous slot content";
    ASSERT_EQ(savestate_write_slot(1, old.data(), old.size()), 1);
    char p[600];
    ASSERT_EQ(savestate_slot_path(1, p, sizeof p), 1);
    const std::string big(64 * 1024, 'x');
    int ok = -1;
    with_small_file_limit([&] { ok = savestate_write_slot(1, big.data(), big.size()); });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(slurp(p), old);
    EXPECT_TRUE(psx::atomic_temporaries_of(p).empty());
    // The same through the writer thread, which also reports it.
    with_small_file_limit([] {
        queue(1, std::string(64 * 1024, 'x'));
        savestate_flush_writes();
    });
    EXPECT_EQ(slurp(p), old);
    EXPECT_TRUE(psx::atomic_temporaries_of(p).empty());
    // The old slot keeps its side files: no thumbnail of the failed save.
    std::vector<uint32_t> px(128 * 96);
    EXPECT_EQ(savestate_read_thumb(1, px.data(), 128, 96), 0);
    SavestateStatus st{};
    savestate_get_status(&st);
    EXPECT_EQ(st.generation, 1u);
    EXPECT_EQ(st.last_ok, 0);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_EQ(savestate_last_save_pc(), 0u);
}

TEST_F(Slots, OlderSlotFilesMoveIntoTheirBiosFolderOnce) {
    const auto root = dir.path;
    auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(root / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    put("state_1A2b_slot07.pst", header(0x50535842u, 8, 0xABCDu, 0x1A2Bu));  // ZazeRAZI's word-sum
    put("state_80010000_slot01.pst", header(0x50535842u, 9, 0x9999u, 0x80010000u));
    put("state_123456789_slot07.pst", {1, 2, 3});
    put("state_80010000_slot7.pst", {1});
    put("state_80010000_disc2_slot07.pst", {1});
    std::filesystem::create_directories(root / "scph1001");
    std::ofstream(root / "scph1001" / "state_80010000_slot01.pst") << "already here";
    testing::internal::CaptureStdout();
    savestate_configure(root.c_str(), 1, 0x80010000u, "zazerazi", 0xABCDu);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("migrated 1 legacy .pst (skipped 1)"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(root / "zazerazi" / "state_1A2b_slot07.pst"));
    // The destination held a file of that name: both stay.
    EXPECT_TRUE(std::filesystem::exists(root / "state_80010000_slot01.pst"));
    EXPECT_EQ(slurp(root / "scph1001" / "state_80010000_slot01.pst"), "already here");
    for (const char* stay : {"state_123456789_slot07.pst", "state_80010000_slot7.pst", "state_80010000_disc2_slot07.pst"})
        EXPECT_TRUE(std::filesystem::exists(root / stay)) << stay;
    EXPECT_EQ(slurp(root / ".pst_bios_isolated"), "kestrune-pst-bios-isolated-v1\nmoved=1\nskipped=1\n");
    EXPECT_EQ(std::string(savestate_dir()), root.string() + "/zazerazi");
    // A second configure moves nothing.
    put("state_2_slot00.pst", {1});
    savestate_configure(root.c_str(), 1, 0x80010000u, "zazerazi", 0xABCDu);
    EXPECT_TRUE(std::filesystem::exists(root / "state_2_slot00.pst"));
}

TEST_F(Slots, RequestsAreRefusedWithTheirReasons) {
    EXPECT_EQ(savestate_request_save(0), 0);
    EXPECT_EQ(s_refused, "Save states are not available yet");
    savestate_configure(dir.path.c_str(), 1, 0x80010000u, "zazerazi", 0);
    EXPECT_EQ(savestate_request_save(12), 0);
    EXPECT_EQ(savestate_request_save(4), 1);
    EXPECT_EQ(savestate_pending(), 1);
    char json[256];
    savestate_status_json(json, sizeof json);
    // The status names the slot as the request did (0 to 11).
    EXPECT_STREQ(json,
                 "\"generation\":0,\"pending\":1,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":4,\"polls\":0,"
                 "\"wait\":\"boundary\"");
    // A title block cancels the waiting save and marks it failed.
    savestate_set_title_blocked(1);
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_EQ(savestate_request_load(0), 0);
    EXPECT_EQ(s_refused, "Save states are unavailable in this game mode");
    savestate_set_title_blocked(0);
    setenv("PSX_HLE_SCHEDULER", "1", 1);
    psx_scheduler_reset_for_tests();
    std::vector<uint8_t> blob(64 * 1024 * 1024 + 1, 0);
    EXPECT_EQ(savestate_request_load_blob_protocol(blob.data(), blob.size()), 0);
    EXPECT_EQ(savestate_request_load_blob_protocol(blob.data(), blob.size() - 1), 1);
    unsetenv("PSX_HLE_SCHEDULER");
}

TEST_F(Slots, ThumbnailsNeedTheirSizeAndHeader) {
    savestate_configure(dir.path.c_str(), 1, 0x80010000u, "zazerazi", 0);
    std::vector<uint32_t> px(128 * 96);
    EXPECT_EQ(savestate_read_thumb(0, px.data(), 96, 128), 0);
    EXPECT_EQ(savestate_read_thumb(0, px.data(), 128, 96), 0);  // none yet
    EXPECT_EQ(savestate_slot_exists(0), 0);
    char p[600];
    ASSERT_EQ(savestate_slot_path(0, p, sizeof p), 1);
    std::ofstream(p, std::ios::binary);  // an empty file is no slot
    EXPECT_EQ(savestate_slot_exists(0), 0);

    // The writer's own thumbnail, then what a disk or a hand could make of
    // it: only the writer's size and header show; a huge file is refused
    // before anything is read (the process's peak memory stays where it was).
    queue(0, "a save");
    savestate_flush_writes();
    std::string thumb = p;
    thumb.replace(thumb.rfind(".pst"), 4, ".thumb");
    const std::string own = slurp(thumb);
    ASSERT_EQ(own.size(), 12u + 128 * 96 * 4);
    std::string lower = own;
    lower[8] = 64;  // the header's height, 96, little-endian
    struct Case {
        const char* what;
        std::string bytes;
        off_t size;  // grown to this (sparse) when above the bytes' own
        int shown;
    } cases[] = {
        {"the writer's own", own, 0, 1},
        {"one byte short", own.substr(0, own.size() - 1), 0, 0},
        {"another header", "X" + own.substr(1), 0, 0},
        {"another height in its header", lower, 0, 0},
        {"one byte longer", own + "x", 0, 0},
        {"512 MiB", own, off_t(512) << 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(thumb, std::ios::binary | std::ios::trunc) << c.bytes;
        if (c.size) ASSERT_EQ(::truncate(thumb.c_str(), c.size), 0);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        EXPECT_EQ(savestate_read_thumb(0, px.data(), 128, 96), c.shown);
        getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB more at the peak";
    }
}

// Saves are written by a background thread: they stay pending until the file
// is durable, a later save of a slot lands last, and a flush waits for all.
TEST_F(Slots, QueuedSavesArePublishedInOrder) {
    savestate_configure(dir.path.c_str(), 1, 0x80010000u, "zazerazi", 0);
    char p[600];
    ASSERT_EQ(savestate_slot_path(2, p, sizeof p), 1);
    slot_writer_hold(true);
    queue(2, "first save");
    queue(2, "second save");
    EXPECT_FALSE(std::filesystem::exists(p));
    EXPECT_EQ(savestate_pending(), 1);
    SavestateStatus st{};
    savestate_get_status(&st);
    EXPECT_EQ(st.generation, 0u);
    savestate_flush_writes();
    EXPECT_EQ(slurp(p), "second save");
    std::vector<uint32_t> px(128 * 96);
    EXPECT_EQ(savestate_read_thumb(2, px.data(), 128, 96), 1);
    EXPECT_EQ(savestate_pending(), 0);
    savestate_get_status(&st);
    EXPECT_EQ(st.generation, 2u);
    EXPECT_EQ(st.last_ok, 1);
    EXPECT_EQ(st.last_slot, 2);
    EXPECT_EQ(savestate_take_save_failed(), 0);
}

// A program that exits with a save still queued writes it first. The child
// is a fresh run of this test binary (no writer thread of ours to inherit);
// it finds the folder in the environment.
TEST(SlotWriter, QuittingWaitsForAQueuedSave) {
    std::optional<sstest::TempDir> dir;
    if (!std::getenv("SAVESTATE_QUIT_DIR")) {
        dir.emplace();
        setenv("SAVESTATE_QUIT_DIR", dir->path.c_str(), 1);
    }
    const std::string where = std::getenv("SAVESTATE_QUIT_DIR");
    const std::string style = ::testing::FLAGS_gtest_death_test_style;
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            savestate_reset();
            savestate_configure(where.c_str(), 1, 0x80010000u, "zazerazi", 0);
            slot_writer_hold(true);
            queue(7, "written before the exit");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::testing::FLAGS_gtest_death_test_style = style;
    unsetenv("SAVESTATE_QUIT_DIR");
    savestate_reset();
    savestate_configure(where.c_str(), 1, 0x80010000u, "zazerazi", 0);
    char p[600];
    ASSERT_EQ(savestate_slot_path(7, p, sizeof p), 1);
    EXPECT_EQ(slurp(p), "written before the exit");
    savestate_reset();
}

