#include "cdrom/cdrom_internal.h"
#include "cdrom/cdrom_xa.h"
#include "psx_cdrom_diag.h"
#include "psx_spu.h"
#include "tests/runtime/cdrom/cdrom_test_support.h"

#include <algorithm>
#include <tuple>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

std::vector<uint8_t> xa_raw(uint8_t coding, uint8_t param, uint8_t nibble) {
    std::vector<uint8_t> s(2352);
    cdtest::make_xa_sector(s.data(), {20, 1, 2, coding, false, param, nibble});
    return s;
}

// The newest trace record of a kind.
const CdromTraceRecord* last_trace(uint8_t kind) {
    const CdromTraceRecord* ring = nullptr;
    const uint64_t n = cdrom_debug_get_trace(&ring);
    for (uint64_t i = n; i-- > 0 && n - i <= CDROM_TRACE_SIZE;)
        if (ring[i % CDROM_TRACE_SIZE].kind == kind) return &ring[i % CDROM_TRACE_SIZE];
    return nullptr;
}

}  // namespace

TEST_F(CdDrive, XaDecodeFrameCountsAndSamples) {
    cdrom_init(nullptr);
    static int16_t pcm[2 * 4032], out[2 * 9408];
    struct Case {
        uint8_t coding;
        int frames, rate, out_frames;
    };
    const Case cases[] = {{0x04, 4032, 18900, 9408}, {0x00, 4032, 37800, 4704}, {0x01, 2016, 37800, 2352},
                          {0x05, 2016, 18900, 4704}};
    for (const Case& c : cases) {
        const auto raw = xa_raw(c.coding, 0x00, 1);  // shift 12, no filter
        cd_reset_xa();
        ASSERT_EQ(cd_xa_decode(raw.data(), pcm), c.frames);
        EXPECT_EQ(pcm[0], 4096);
        EXPECT_EQ(pcm[2 * c.frames - 1], 4096);
        EXPECT_EQ(cd_xa_resample(pcm, c.frames, c.rate, out, 9408), c.out_frames) << int(c.coding);
    }
    // Filter 1 (60/64) with shift 0 integrates: 1, 2, 3, ...
    const auto raw = xa_raw(0x00, 0x1C, 1);
    cd_reset_xa();
    cd_xa_decode(raw.data(), pcm);
    EXPECT_EQ(pcm[0], 1);
    EXPECT_EQ(pcm[2], 2);
    EXPECT_EQ(pcm[4], 3);
    // A negative nibble with the largest shift saturates nothing at 8 << 12.
    const auto neg = xa_raw(0x00, 0x00, 8);
    cd_reset_xa();
    cd_xa_decode(neg.data(), pcm);
    EXPECT_EQ(pcm[0], -32768);
}

namespace {

// The XA records ('A' played, 'a' refused by the filter) since trace
// sequence `from`, as kind, file and channel.
std::vector<std::tuple<char, int, int>> xa_records_since(uint64_t from) {
    std::vector<std::tuple<char, int, int>> out;
    const CdromTraceRecord* ring = nullptr;
    const uint64_t n = cdrom_debug_get_trace(&ring);
    for (uint64_t i = std::max(from, n > CDROM_TRACE_SIZE ? n - CDROM_TRACE_SIZE : 0); i < n; ++i) {
        const CdromTraceRecord& r = ring[i % CDROM_TRACE_SIZE];
        const uint32_t v = uint32_t(r.value2);
        if (r.kind == 'A') out.emplace_back('A', int(v >> 24), int(v >> 16 & 0xFF));
        if (r.kind == 'a') out.emplace_back('a', int(v >> 16 & 0xFF), int(v >> 8 & 0xFF));
    }
    return out;
}

}  // namespace

TEST_F(CdDrive, XaSectorsArePlayedNotDeliveredAndTheFilterSelects) {
    mount(cdtest::build_disc(dir.path, 40, {},
                             {{20, 1, 2, 0x04, false, 0x00, 1}, {21, 1, 3, 0x04, false, 0x00, 1},
                              {22, 2, 2, 0x04, false, 0x00, 1}, {23, 1, 2, 0x04, false, 0x00, 1}})
              .cue);
    exec(0x0E, {0xC0});  // XA on, double speed
    exec(0x02, {0x00, 0x02, 0x20});
    exec(0x1B);
    advance(451584 + 10);
    EXPECT_EQ(cdrom_xa_stream_active(), 1);
    EXPECT_EQ(flag(), 0);  // no INT1 for an audio sector
    const CdromTraceRecord* a = last_trace('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(uint32_t(a->value2), (1u << 24) | (2u << 16) | (0x04u << 8) | ((9408 / 32) & 0xFF));
    // Filter on file 1 channel 2: the sector of another channel and the one
    // of another file on the same channel are neither heard nor delivered;
    // the next sector of file 1 channel 2 is heard.
    exec(0x0D, {0x01, 0x02});
    exec(0x0E, {0xC8});
    exec(0x02, {0x00, 0x02, 0x21});
    const CdromTraceRecord* ring = nullptr;
    const uint64_t from = cdrom_debug_get_trace(&ring);
    exec(0x1B);  // the head already stands at 21: the read goes on
    advance(3 * 225792);
    EXPECT_EQ(flag(), 0);
    const std::vector<std::tuple<char, int, int>> want = {{'a', 1, 3}, {'a', 2, 2}, {'A', 1, 2}};
    EXPECT_EQ(xa_records_since(from), want);
    const CdromTraceRecord* refused = last_trace('a');
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(uint32_t(refused->value2), (2u << 16) | (2u << 8) | 0x04u);
}

TEST_F(CdDrive, CdAudioPlaysReportsAndEndsWithDataEnd) {
    const auto disc = cdtest::build_disc(dir.path, 60, {12});
    mount(disc.cue);
    exec(0x0E, {0x04});  // report
    EXPECT_EQ(exec(0x03, {0x02}), Bytes{0x82});
    // Track 2 starts at LBA 60 = absolute 00:02:60 (frame 60, a multiple of ten).
    advance(451584, 1000);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(response(), (Bytes{0x82, 0x02, 0x01, 0x00, 0x02, 0x60, 14675 & 0xFF, 14675 >> 8}));
    ack();
    // Frame 70 is the next report, with the time relative to the track start.
    advance(10 * 451584, 1000);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(response(), (Bytes{0x82, 0x02, 0x01, 0x00, 0x80, 0x10, 14675 & 0xFF, 14675 >> 8}));
    ack();
    advance(2 * 451584, 1000);
    EXPECT_EQ(flag(), 4);  // the last track ended
    EXPECT_EQ(response()[0] & 0x80, 0);
    const CdromTraceRecord* d = last_trace('d');
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->value2, 71);
    EXPECT_EQ(d->extra, 2);
}

// Each of the four volumes set apart: the track's left channel is the ramp
// 25 f, its right channel -f, so every entry leaves its own mark.
TEST_F(CdDrive, VolumeMatrixTakesEachEntryFromItsOwnRegister) {
    mount(cdtest::build_disc(dir.path, 60, {4}).cue);
    cdrom_write(0x1F801800, 2);
    cdrom_write(0x1F801802, 0x40);  // left to left
    cdrom_write(0x1F801803, 0x20);  // left to right
    cdrom_write(0x1F801800, 3);
    cdrom_write(0x1F801802, 0x10);  // right to left
    cdrom_write(0x1F801801, 0x08);  // right to right
    cdrom_write(0x1F801803, 0x20);  // apply
    cdrom_write(0x1F801800, 0);
    spu_cd_audio_reset();
    EXPECT_EQ(exec(0x03, {0x02}), Bytes{0x82});
    advance(451584, 1000);
    std::vector<int16_t> ring(spu_cd_snapshot_bytes() / 2);
    ASSERT_GE(ring.size(), 2u + 2 * 588);
    spu_cd_snapshot_write(ring.data());
    const int16_t* fr = &ring[2];
    // f = 100: L' = 2500 * 64/128 + (-100 * 16 >> 7) = 1250 - 13, R' = 2500 * 32/128 + (-100 * 8 >> 7) = 625 - 7.
    // f = 587: L' = 7337 - 74, R' = 3668 - 37.
    const struct {
        int f;
        int16_t left, right;
    } rows[] = {{0, 0, 0}, {100, 1237, 618}, {587, 7263, 3631}};
    for (const auto& r : rows) {
        EXPECT_EQ(fr[2 * r.f], r.left) << "frame " << r.f;
        EXPECT_EQ(fr[2 * r.f + 1], r.right) << "frame " << r.f;
    }
}

TEST_F(CdDrive, PlayOfADataTrackIsRefused) {
    mount(cdtest::build_disc(dir.path, 60, {12}).cue);
    EXPECT_EQ(exec(0x03, {0x01}), (Bytes{0x03, 0x10}));
    EXPECT_EQ(exec(0x03, {0x09}), (Bytes{0x03, 0x10}));
}
