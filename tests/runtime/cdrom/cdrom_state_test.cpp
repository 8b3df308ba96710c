/*
 * These tests cover the drive's state beyond plain reading: snapshots, disc swaps, the warm route,
 * the boost after a savestate, reads completed without the drive, and the diagnostic rings. The
 * snapshot tests save at an awkward moment, disturb the drive or the clock, restore, and expect
 * the same data or responses at the same distance in cycles. The others run commands and then
 * compare counters, records and JSON text with hand-worked values.
 */
#include <cstring>

#include "psx_cdrom_diag.h"
#include "psx_savestate_scope.h"
#include "tests/runtime/cdrom/cdrom_test_support.h"

using Bytes = std::vector<uint8_t>;

TEST_F(CdDrive, SnapshotSizes) {
    cdrom_init(nullptr);
    EXPECT_EQ(cdrom_snapshot_bytes(), 23744u);
    // With no buffers the writer only counts, and the 0 leaves out everything after the base part
    // of 4,935 bytes.
    CdromSnapWriter w{nullptr, nullptr, 0};
    cdrom_snap_emit(&w, 0);
    EXPECT_EQ(w.count, 4935u);
    Bytes buf(23744);
    cdrom_snapshot_write(buf.data());
    EXPECT_EQ(cdrom_snapshot_validate(buf.data(), 23744), 1);
    // The length selects the layout: the full size, five bytes less, or the base alone. One byte
    // short of full matches none and is refused.
    EXPECT_EQ(cdrom_snapshot_validate(buf.data(), 23739), 1);
    EXPECT_EQ(cdrom_snapshot_validate(buf.data(), 4935), 1);
    EXPECT_EQ(cdrom_snapshot_validate(buf.data(), 23743), 0);
    EXPECT_EQ(cdrom_snapshot_validate(nullptr, 4935), 0);
    buf[23743] = 2;
    EXPECT_EQ(cdrom_snapshot_read(buf.data(), 23744), 0);
    // Put back to a valid value, so that the refusal below can only come from the slot.
    buf[23743] = 0;
    buf[4939] = 8;  // ring read slot out of range
    EXPECT_EQ(cdrom_snapshot_validate(buf.data(), 23744), 0);
}

TEST_F(CdDrive, SnapshotMidReadResumesTheSameSectorsAtTheSameDistances) {
    mount(cdtest::build_disc(dir.path, 60).cue);
    exec(0x0E, {0x80});
    exec(0x02, {0x00, 0x02, 0x10});
    exec(0x06);
    wait_irq();
    ack();
    // 100,000 of the 225,792 cycles pass, which leaves about 125,792 to sector 11.
    advance(100000, 1000);  // part way to the next sector
    Bytes snap(cdrom_snapshot_bytes());
    cdrom_snapshot_write(snap.data());

    const uint64_t saved_at = psx_cycle_count;
    const uint64_t first = wait_irq();
    const Bytes data_a = read_data(2048);
    ack();

    // Disturb the drive, move the clock far ahead, restore.
    exec(0x08);
    // The saved sector's due time is now long past on the clock. Only a snapshot that keeps
    // distances rather than absolute times brings it back after the same wait.
    psx_cycle_count = saved_at + 50000000;
    ASSERT_EQ(cdrom_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
    EXPECT_EQ(wait_irq(), first);
    EXPECT_EQ(read_data(2048), data_a);
    // Rules out two equal but wrong blocks: sector 10 was taken before the snapshot, so 11 is
    // next.
    EXPECT_EQ(data_a, expected_user(11));
}

TEST_F(CdDrive, BaseOnlySnapshotMirrorsTheFifoIntoSlotZero) {
    mount(cdtest::build_disc(dir.path, 60).cue);
    exec(0x02, {0x00, 0x02, 0x04});
    exec(0x06);
    wait_irq();
    ack();
    exec(0x09);
    cdrom_write(0x1F801800, 0);
    cdrom_write(0x1F801803, 0x80);
    // A partly drained FIFO shows that the read position is saved along with the bytes.
    for (int i = 0; i < 100; ++i) cdrom_read(0x1F801802);
    Bytes snap(cdrom_snapshot_bytes());
    cdrom_snapshot_write(snap.data());
    cdrom_write(0x1F801803, 0x00);  // empties the FIFO
    // Given only the base length, the restore must rebuild the FIFO without the ring part that
    // follows it.
    ASSERT_EQ(cdrom_snapshot_read(snap.data(), 4935), 1);
    Bytes rest;
    for (int i = 100; i < 2048; ++i) rest.push_back(cdrom_read(0x1F801802));
    const Bytes want = expected_user(4);
    EXPECT_EQ(rest, Bytes(want.begin() + 100, want.end()));
}

TEST_F(CdDrive, PendingSecondResponseKeepsItsDistanceAcrossRestore) {
    mount(cdtest::build_disc(dir.path, 60).cue);
    exec(0x0A);  // Init: INT2 after 0x20000
    // 0x20000 is 131,072 cycles; 121,072 pass here, so 10,000 remain.
    advance(0x20000 - 10000, 1000);
    Bytes snap(cdrom_snapshot_bytes());
    cdrom_snapshot_write(snap.data());
    psx_cycle_count += 777777;
    ASSERT_EQ(cdrom_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
    EXPECT_EQ(wait_irq(), 10000u);
    EXPECT_EQ(flag(), 2);
}

TEST_F(CdDrive, SnapshotTakenWithTheLidOpenClosesItAgain) {
    const auto a = dir.path / "a";
    const auto b = dir.path / "b";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    const std::string pa = cdtest::build_disc(a, 40).cue.string(), pb = cdtest::build_disc(b, 50).cue.string();
    const char* paths[] = {pa.c_str(), pb.c_str()};
    mount(pa);
    cdrom_disc_roster_set(paths, 2, 1);
    ASSERT_EQ(cdrom_disc_select(2), 1);
    // Saved while the lid is open and its INT5 is still unacknowledged; both must come back.
    Bytes snap(cdrom_snapshot_bytes());
    cdrom_snapshot_write(snap.data());
    ack();
    // Longer than the 67,737,600 cycles the lid stays open, so the second disc is in place before
    // the restore undoes it.
    advance(70000000, 1000000);
    ASSERT_TRUE(cdrom_has_disc());
    ASSERT_EQ(cdrom_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
    EXPECT_FALSE(cdrom_has_disc());
    EXPECT_EQ(response(), (Bytes{0x11, 0x08}));  // the saved, unacknowledged lid interrupt
    ack();
    advance(67737600, 1000000);
    // Status bit 0x10 still tells of the opened shell after the lid closes. This GetStat reports
    // and clears it, so the next one answers 0x02.
    EXPECT_EQ(exec(0x01), Bytes{0x12});
    EXPECT_EQ(exec(0x01), Bytes{0x02});
}

TEST_F(CdDrive, DiscSwapOpensTheLidAndReportsTheShell) {
    const auto a = dir.path / "a";
    const auto b = dir.path / "b";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    const std::string pa = cdtest::build_disc(a, 40).cue.string(), pb = cdtest::build_disc(b, 55).cue.string();
    const std::string too_long(1024, 'x');
    // The overlong path and the null are dropped and the rest close up, so disc 2 is the second
    // usable path, with 55 sectors. Numbers start at 1, which makes 0 and 3 invalid.
    const char* paths[] = {pa.c_str(), too_long.c_str(), nullptr, pb.c_str()};
    mount(pa);
    cdrom_disc_roster_set(paths, 4, 1);
    ASSERT_EQ(cdrom_disc_roster_count(), 2);
    EXPECT_EQ(cdrom_disc_selected(), 1);
    EXPECT_EQ(cdrom_disc_select(3), 0);
    EXPECT_EQ(cdrom_disc_select(0), 0);

    ASSERT_EQ(cdrom_disc_select(2), 1);
    EXPECT_EQ(flag(), 5);
    EXPECT_EQ(response(), (Bytes{0x11, 0x08}));
    ack();
    // The savestate scope follows the selection at once, while the lid is still open.
    EXPECT_EQ(savestate_disc_scope(), 2);
    EXPECT_EQ(exec(0x01), Bytes{0x11});
    advance(67737600, 1000000);
    EXPECT_EQ(exec(0x01), Bytes{0x12});
    EXPECT_EQ(exec(0x01), Bytes{0x02});
    EXPECT_EQ(cdrom_mounted_sector_count(), 55u);
    EXPECT_EQ(cdrom_disc_selected(), 2);
}

TEST_F(CdDrive, WarmRouteFollowsItsSetlocs) {
    cdrom_init(nullptr);
    const int32_t lbas[] = {200, 300};
    // Setloc to LBA 100 starts the route, which then expects 200 and 300. All lie past the end of
    // the 40-sector disc: only the Setlocs count here, nothing is read.
    cdrom_register_warm_route(100, lbas, 2, 8);
    mount(cdtest::build_disc(dir.path, 40).cue);
    auto setloc = [&](int32_t lba) {
        // Adds the 150 sectors of lead-in, then splits by 4,500 sectors a minute: LBA 100 becomes
        // 250, which is 00:03:25.
        const int32_t a = lba + 150;
        exec(0x02, {cdtest::bcd(a / 4500), cdtest::bcd((a / 75) % 60), cdtest::bcd(a % 75)});
    };
    char json[1024];
    setloc(100);
    setloc(200);
    cdrom_warm_route_stats_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"active\":1"), std::string::npos) << json;
    setloc(300);
    // Repeating the current target is no mismatch and does not move the route on.
    setloc(300);
    cdrom_warm_route_stats_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"next_entry\":2"), std::string::npos) << json;
    // A target off the route counts as a mismatch and ends it.
    setloc(400);
    cdrom_warm_route_stats_json(json, sizeof json);
    const std::string s(json);
    EXPECT_NE(s.find("\"matches\":1,\"mismatches\":1"), std::string::npos) << s;
    EXPECT_NE(s.find("\"active\":0"), std::string::npos) << s;
    cdrom_warm_route_set_enabled(0);
}

TEST_F(CdDrive, SavestateBoostCapsAPendingResponse) {
    mount(cdtest::build_disc(dir.path, 400).cue);
    exec(0x02, {0x00, 0x05, 0x00});
    exec(0x06);
    exec(0x09);  // Pause: the second response is far away
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    // The boost cuts the long wait to 4,096 cycles, but the line still rises the usual 5,000 after
    // the flag, as checked below.
    EXPECT_EQ(wait_irq(), 4096u);
    const uint64_t t = psx_cycle_count;
    i_stat = 0;
    while (!(i_stat & 4)) next_event();
    EXPECT_EQ(psx_cycle_count - t, 5000u);
    // Twenty ticks more than the 180 remaining: the count must stop at zero.
    for (int i = 0; i < 200; ++i) cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
}

TEST_F(CdDrive, ResidentCompletionRefusedWhileTheReadIsUnacknowledged) {
    mount(cdtest::build_disc(dir.path, 40).cue);
    exec(0x0E, {0x80});
    exec(0x02, {0x00, 0x02, 0x02});
    command(0x06);  // INT3 left unacknowledged
    // Three sectors from LBA 2 are 2, 3 and 4, so the caller hands over the data of sector 4.
    const Bytes last = expected_user(4);
    // This callback would accept the copy, so the refusal must come from the drive's state.
    auto copy = [](int32_t, int32_t, void*) { return 1; };
    EXPECT_EQ(cdrom_resident_complete_read(2, 3, last.data(), copy, nullptr), 0);
    response();
    ack();
    int calls = 0;
    auto counting = [](int32_t lba, int32_t count, void* ctx) {
        ++*static_cast<int*>(ctx);
        return lba == 2 && count == 3 ? 1 : 0;
    };
    // The callback gets the whole range in one call, and success leaves the read finished with no
    // INT1 raised.
    ASSERT_EQ(cdrom_resident_complete_read(2, 3, last.data(), counting, &calls), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(flag(), 0);
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.reading, 0);
    EXPECT_EQ(s.last_lba, 4);
    EXPECT_EQ(s.read_sect, 5);  // head at LBA 5 = 00:02:05
}

TEST_F(CdDrive, DiagnosticRingsAndTimingRecords) {
    mount(cdtest::build_disc(dir.path, 60).cue);
    cdrom_timing_reset();
    const uint64_t base = cdrom_timing_total();  // the timing ring outlives a reset
    exec(0x0E, {0x80});
    exec(0x02, {0x00, 0x02, 0x00});
    exec(0x06);
    for (int i = 0; i < 3; ++i) {
        wait_irq();
        i_stat = 0;
        while (!(i_stat & 4)) next_event();  // let the line rise before acknowledging
        ack();
    }
    const CdromCommandRecord* cmds = nullptr;
    const uint64_t n = cdrom_debug_get_command_history(&cmds);
    ASSERT_GE(n, 2u);
    // The count keeps growing while the ring wraps, so the newest record sits at (n - 1) modulo
    // the ring size.
    EXPECT_EQ(cmds[(n - 1) % CDROM_HISTORY_SIZE].command, 0x06);
    const CdromSectorRecord* secs = nullptr;
    EXPECT_EQ(cdrom_debug_get_sector_history(&secs), 3u);
    EXPECT_EQ(secs[2].lba, 2);
    EXPECT_EQ(secs[2].captured, 128);
    EXPECT_EQ(std::memcmp(secs[2].data, expected_user(2).data(), 128), 0);
    ASSERT_EQ(cdrom_timing_total(), base + 3);
    CdromSectorTiming t;
    // The middle one of the three new records, base to base + 2; base + 3 is one past the newest
    // and is refused.
    ASSERT_EQ(cdrom_timing_record(base + 1, &t), 1);
    EXPECT_EQ(t.actual, t.scheduled);
    EXPECT_TRUE(t.flags & CD_TIMING_DELIVERED);
    EXPECT_TRUE(t.flags & CD_TIMING_EXPOSED);
    // The delay between the flag being set and the interrupt line rising.
    EXPECT_EQ(t.exposed - t.armed, 5000u);
    EXPECT_EQ(cdrom_timing_record(base + 3, &t), 0);
    char json[4096];
    cdrom_timing_stats_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"data_sectors\":3,\"schedule_exact\":3"), std::string::npos) << json;
    CdromReadBurst bursts[500];
    EXPECT_LE(cdrom_get_bursts(bursts, 500), 128u);
    // No Pause was sent, so the read is still under way.
    EXPECT_EQ(cdrom_load_in_progress(), 1);
}
