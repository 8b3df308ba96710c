/*
 * Swaps discs on an emulated drive, first by direct tray calls and then through the fallback menu,
 * and checks both what the host hook is told and what the guest reads back. The fixture builds two
 * disc images, mounts the first and lists both in the roster; a swap is then proved by the drive's
 * status replies and the new disc's track numbers. Roster, tray session, log and menu are shared
 * by the whole process, so the tests set the roster before relying on it.
 */
#include <gtest/gtest.h>

#include "host/menu/disc_tray.h"
#include "recomp_runtime_ui.h"
#include "tests/runtime/cdrom/cdrom_test_support.h"
#include "tests/support/golden_png.h"

using Bytes = std::vector<uint8_t>;

namespace {

int g_hook_calls = 0, g_hook_disc = 0;

struct DiscTray : CdDrive {
    std::string pa, pb;
    // Discs are numbered from 1 in path order. The roster call's last argument is the mounted
    // disc's number, 0 for none. The hook count is cleared last, so nothing done during set-up is
    // counted.
    void roster() {
        const auto a = dir.path / "a", b = dir.path / "b";
        std::filesystem::create_directories(a);
        std::filesystem::create_directories(b);
        pa = cdtest::build_disc(a, 40).cue.string();
        pb = cdtest::build_disc(b, 40, {75}).cue.string();  // disc 2 carries an audio track
        const char* paths[] = {pa.c_str(), pb.c_str()};
        mount(pa);
        cdrom_disc_roster_set(paths, 2, 1);
        psx_disc_tray_reset_session();
        psx_disc_tray_set_host_hook([](void*, int disc, const char*) { ++g_hook_calls, g_hook_disc = disc; }, nullptr);
        g_hook_calls = 0;
    }
    // The guest's view: lid interrupt, then the shell-open status until the
    // drive has spun the new disc up, then its table of contents.
    void expect_guest_sees_swap(uint8_t last_track) {
        EXPECT_EQ(response(), (Bytes{0x11, 0x08}));
        ack();
        EXPECT_EQ(exec(0x01), Bytes{0x11});
        advance(67737600, 1000000);
        // Bit 0x10 survives one status read after spin-up and is gone on the next, so both reads
        // are needed.
        EXPECT_EQ(exec(0x01), Bytes{0x12});
        EXPECT_EQ(exec(0x01), Bytes{0x02});
        // Disc 1 has one track and disc 2 has two, so the last track tells which disc was read.
        EXPECT_EQ(exec(0x13), (Bytes{0x02, 0x01, last_track}));
    }
};

TEST_F(DiscTray, TrayCycleReachesTheDrive) {
    roster();
    EXPECT_EQ(psx_disc_tray_disc_count(), 2);
    EXPECT_EQ(psx_disc_tray_cycle(3, DISC_ORIGIN_MENU), DISC_TRAY_OUT_OF_RANGE);
    ASSERT_EQ(psx_disc_tray_cycle(2, DISC_ORIGIN_MENU), DISC_TRAY_OK);
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_EQ(g_hook_disc, 2);
    expect_guest_sees_swap(2);
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 2);
    // The same disc again: no hook, no history discarded.
    ASSERT_EQ(psx_disc_tray_cycle(2, DISC_ORIGIN_MENU), DISC_TRAY_OK);
    EXPECT_EQ(g_hook_calls, 1);
    const DiscTrayLogEntry* log;
    // The return value counts entries ever written; entry n sits in slot n % 32. The three calls
    // above are total - 3 (refused), total - 2 (swap) and total - 1 (repeat).
    const uint64_t total = psx_disc_tray_log(&log);
    const DiscTrayLogEntry& last = log[(total - 1) % 32];
    EXPECT_EQ(last.discarded, 0);
    EXPECT_EQ(last.before, 2);
    EXPECT_EQ(log[(total - 2) % 32].discarded, 1);
    EXPECT_STREQ(psx_disc_tray_result_name(log[(total - 3) % 32].result), "out_of_range");
}

TEST_F(DiscTray, SingleDiscLogRingAndAutoPoll) {
    mount(cdtest::build_disc(dir.path, 40).cue);
    cdrom_disc_roster_set(nullptr, 0, 0);
    EXPECT_EQ(psx_disc_tray_disc_count(), 0);
    EXPECT_EQ(psx_disc_tray_cycle(2, 1), DISC_TRAY_NO_ROSTER);
    EXPECT_EQ(psx_disc_tray_cycle(0, 2), DISC_TRAY_OK);  // a reinsert still works
    const uint64_t before = psx_disc_tray_log(nullptr);
    // Refused requests are logged too, and 33 of them overrun the ring by one. With before at 2
    // they are entries 2 to 34, and 34 overwrites slot 2.
    for (int i = 0; i < 33; ++i) psx_disc_tray_cycle(5, 3);
    const DiscTrayLogEntry* log;
    EXPECT_EQ(psx_disc_tray_log(&log), before + 33);
    EXPECT_EQ(log[(before + 32) % 32].seq, before + 32);
    psx_runtime_menu_init();
    EXPECT_FALSE(psx_runtime_menu_open());
    EXPECT_STREQ(psx_disc_tray_origin_name(6), "auto");
    EXPECT_STREQ(psx_disc_tray_origin_name(9), "unknown");
}

TEST_F(DiscTray, AutoPollTriesEachDiscOnce) {
    roster();
    const auto bad = (dir.path / "missing.cue").string();
    const char* paths[] = {pa.c_str(), bad.c_str()};
    cdrom_disc_roster_set(paths, 2, 1);
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), DISC_TRAY_OPEN_FAILED);
    // A disc that failed to open is not tried again until the session is reset. The later call
    // with 0 does not use up the new attempt.
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), -1);
    psx_disc_tray_reset_session();
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 0), -1);
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), DISC_TRAY_OPEN_FAILED);
}

TEST_F(DiscTray, FallbackMenuSwapsDiscs) {
    roster();
    psx_runtime_menu_init();
    ASSERT_TRUE(psx_runtime_menu_open());
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 1);
    const uint32_t* px;
    int w, h;
    ASSERT_EQ(psx_host_menu_overlay_image(&px, &w, &h), 1);
    psx_runtime_menu_input(6, 0);  // enter "Disc"
    psx_runtime_menu_input(5, 0);  // disc 2
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
    psx_runtime_menu_input(5, 0);  // stays at the roster's end
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
    ASSERT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 640);
    expect_golden(MENU_GOLDEN_DIR "/fallback_disc_menu.png", px, w, h);
    psx_runtime_menu_input(3, 0);
    psx_runtime_menu_input(6, 0);  // Insert disc and resume
    EXPECT_FALSE(psx_runtime_menu_is_open());
    EXPECT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 0);
    expect_guest_sees_swap(2);
}

TEST_F(DiscTray, FallbackMenuWithNoDiscAndFailedInsert) {
    roster();
    const auto bad = (dir.path / "missing.cue").string();
    const char* paths[] = {pa.c_str(), bad.c_str()};
    // Replaces the roster set above: no disc counts as mounted, and disc 2 names a file that does
    // not exist, so inserting it fails.
    cdrom_disc_roster_set(paths, 2, 0);
    psx_runtime_menu_init();
    ASSERT_TRUE(psx_runtime_menu_open());
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 1);  // no disc mounted: disc 1 preselected
    ASSERT_EQ(psx_runtime_menu_select_disc(2), 1);
    EXPECT_EQ(psx_runtime_menu_insert(), 0);
    EXPECT_TRUE(psx_runtime_menu_is_open());
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 0);
    psx_runtime_menu_set_fallback_enabled(0);
    EXPECT_FALSE(psx_runtime_menu_is_open());
    EXPECT_FALSE(psx_runtime_menu_open());
    // The switch outlives this test, so it is turned back on for the others.
    psx_runtime_menu_set_fallback_enabled(1);
}

}  // namespace
