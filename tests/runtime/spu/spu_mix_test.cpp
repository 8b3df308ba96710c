// Mixing, reverb, CD input, the output ring, snapshots, the trace and the
// shadow mixer's verifier.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fake_core.h"
#include "psx_checksum.h"
#include "spu/audio_trace.h"
#include "spu/spu_internal.h"
#include "spu/spu_shadow.h"

namespace {

constexpr uint32_t R = 0x1F801C00;

class SpuMix : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake_cycles = 1000;
        g_fake_irqs.clear();
        spu_set_output_gate(nullptr);
        spu_set_pcm_overlay(nullptr);
        spu_init();
        spu_catch_up();
    }
    void TearDown() override { spu_set_output_gate(nullptr); }
    void samples(uint32_t n) {
        g_fake_cycles += (uint64_t)n * 768;
        spu_catch_up();
    }
    // Private voice 2 playing from a bank (3) of its own: the snapshot then
    // holds the private voices too.
    void play_private_voice() {
        std::vector<uint8_t> bank(16, 0);
        ASSERT_EQ(spu_register_sample_bank(3, bank.data(), 16), 1);
        uint16_t regs[8] = {0x1000, 0x1000, 0x1000, 0, 0x00FF, 0, 0, 0};
        ASSERT_EQ(spu_private_voice_play(2, 3, regs, 1), 1);
    }
};

TEST_F(SpuMix, CatchUpProducesOneFramePer768Cycles) {
    g_fake_cycles += 700;
    spu_read(R + 0x1AA);
    g_fake_cycles += 60;
    spu_read(R + 0x1AA);
    EXPECT_EQ(spu_output_available(), 0);
    g_fake_cycles += 8;
    spu_read(R + 0x1AA);
    EXPECT_EQ(spu_output_available(), 1);
    g_fake_cycles = 100;  // a clock moved back re-bases without output
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 1);
}

TEST_F(SpuMix, DisabledSpuOutputsZerosAndConsumesNoCd) {
    std::vector<int16_t> cd(20, 1000);
    spu_cd_audio_push(cd.data(), 10);
    samples(100);
    EXPECT_EQ(spu_output_available(), 100);
    std::vector<uint32_t> out(100);
    spu_output_pop(out.data(), 100);
    for (uint32_t f : out) EXPECT_EQ(f, 0u);
    SpuDebugInfo d;
    spu_debug_info(&d);
    EXPECT_EQ(d.cd_frames_buffered, 10u);
}

TEST_F(SpuMix, CdFramesConsumedAndCapturedEvenWhenCdAudioIsOff) {
    spu_write(R + 0x1AA, 0x8000);
    std::vector<int16_t> cd;
    for (int i = 0; i < 10; ++i) {
        cd.push_back((int16_t)(100 + i));
        cd.push_back((int16_t)(-100 - i));
    }
    spu_cd_audio_push(cd.data(), 10);
    samples(10);
    SpuDebugInfo d;
    spu_debug_info(&d);
    EXPECT_EQ(d.cd_frames_buffered, 0u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ((int16_t)(g_spu.ram[i * 2] | g_spu.ram[i * 2 + 1] << 8), 100 + i);
        EXPECT_EQ((int16_t)(g_spu.ram[0x400 + i * 2] | g_spu.ram[0x400 + i * 2 + 1] << 8), -100 - i);
    }
    // Underflow is counted only while CD audio is enabled.
    samples(5);
    spu_debug_info(&d);
    EXPECT_EQ(d.cd_underflow_frames, 0u);
    spu_write(R + 0x1AA, 0x8001);
    samples(5);
    spu_debug_info(&d);
    EXPECT_EQ(d.cd_underflow_frames, 5u);
}

TEST_F(SpuMix, CdAudioReachesOutputThroughVolumes) {
    spu_write(R + 0x180, 0x3FFF);
    spu_write(R + 0x182, 0x3FFF);
    spu_write(R + 0x1B0, 0x7FFF);
    spu_write(R + 0x1B2, 0x4000);
    spu_write(R + 0x1AA, 0x8001);
    int16_t fr[2] = {10000, 10000};
    spu_cd_audio_push(fr, 1);
    samples(1);
    uint32_t out;
    ASSERT_EQ(spu_output_pop(&out, 1), 1u);
    // left: (0x7FFF x 10000) >> 15 = 9999, x 0x7FFE >> 15 = 9998
    EXPECT_EQ((int16_t)(out & 0xFFFF), (0x7FFE * ((0x7FFF * 10000) >> 15)) >> 15);
    EXPECT_EQ((int16_t)(out >> 16), (0x7FFE * ((0x4000 * 10000) >> 15)) >> 15);
}

TEST_F(SpuMix, CdRingKeepsNewestOnOverflow) {
    std::vector<int16_t> big(400000 * 2);
    for (size_t i = 0; i < 400000; ++i) big[i * 2] = (int16_t)i;
    spu_cd_audio_push(big.data(), 400000);
    SpuDebugInfo d;
    spu_debug_info(&d);
    EXPECT_EQ(d.cd_frames_buffered, 352800u);
    EXPECT_EQ(d.cd_overflow_frames, 47200u);
    std::vector<uint8_t> snap(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(snap.data());
    int16_t first;
    std::memcpy(&first, &snap[4], 2);
    EXPECT_EQ(first, (int16_t)47200);
    spu_cd_audio_reset();
    EXPECT_EQ(spu_cd_snapshot_read(snap.data(), (uint32_t)snap.size() - 1), 0);
    EXPECT_EQ(spu_cd_snapshot_read(snap.data(), (uint32_t)snap.size()), 1);
    EXPECT_EQ(spu_cd_snapshot_bytes(), snap.size());
}

TEST_F(SpuMix, OutputRingDropsOldestAndGateKeepsBlocksOut) {
    samples(20000);
    EXPECT_EQ(spu_output_available(), 16384);
    EXPECT_EQ(spu_output_overflow_drops(), 3616u);
    spu_output_flush();
    spu_set_output_gate([] { return 1; });
    uint64_t tap0 = audio_trace_tap_total(0);
    samples(500);
    EXPECT_EQ(spu_output_available(), 0);
    EXPECT_EQ(audio_trace_tap_total(0), tap0 + 500);
}

TEST_F(SpuMix, PcmOverlaySeesAndChangesTheBlock) {
    spu_set_pcm_overlay([](int16_t* b, uint32_t n) {
        for (uint32_t i = 0; i < n * 2; ++i) b[i] = 77;
    });
    samples(3);
    uint32_t out[3];
    spu_output_pop(out, 3);
    EXPECT_EQ(out[2], (77u << 16) | 77u);
    spu_set_pcm_overlay(nullptr);
}

// A room-sized preset (offsets in 8-byte units); the work area is 0x26C0 units.
void load_room_preset() {
    const uint16_t preset[32] = {0x007D, 0x005B, 0x6D80, 0x54B8, 0xBED0, 0x0000, 0x0000, 0xBA80, 0x5800, 0x5300, 0x04D6,
                                 0x0333, 0x03F0, 0x0227, 0x0374, 0x01EF, 0x0334, 0x01B5, 0x0000, 0x0000, 0x0000, 0x0000,
                                 0x0000, 0x0000, 0x0000, 0x0000, 0x01B4, 0x0136, 0x00B8, 0x005C, 0x8000, 0x8000};
    for (int i = 0; i < 32; ++i) spu_write(R + 0x1C0 + i * 2, preset[i]);
    spu_write(R + 0x1A2, 0x10000 - 0x26C0);
    spu_write(R + 0x184, 0x7FFF);
    spu_write(R + 0x186, 0x7FFF);
}

TEST_F(SpuMix, ReverbSilenceInSilenceOut) {
    load_room_preset();
    spu_write(R + 0x180, 0x3FFF);
    spu_write(R + 0x182, 0x3FFF);
    spu_write(R + 0x1AA, 0x8085);
    samples(4000);
    std::vector<uint32_t> out(4000);
    spu_output_pop(out.data(), 4000);
    for (uint32_t f : out) ASSERT_EQ(f, 0u);
}

TEST_F(SpuMix, ReverbImpulseDecaysInsideWorkArea) {
    uint8_t* ram = spu_get_ram_ptr();
    std::memset(ram, 0x5A, SPU_RAM_BYTES);
    const uint32_t base = (0x10000 - 0x26C0) * 8;
    std::memset(ram + base, 0, SPU_RAM_BYTES - base);
    load_room_preset();
    spu_write(R + 0x180, 0x3FFF);
    spu_write(R + 0x182, 0x3FFF);
    spu_write(R + 0x1B0, 0x7FFF);
    spu_write(R + 0x1B2, 0x7FFF);
    spu_write(R + 0x1AA, 0x8085);  // enable, reverb writes, CD into reverb, CD audio
    std::vector<int16_t> cd(2 * 2000, 0);
    cd[0] = cd[1] = 30000;
    cd[2] = cd[3] = 30000;
    spu_cd_audio_push(cd.data(), 2000);
    const uint32_t total = 44100;
    samples(total);
    ASSERT_EQ(spu_output_available(), 16384);  // the ring keeps the newest
    std::vector<uint32_t> out(16384);
    spu_output_pop(out.data(), 16384);
    auto energy = [&](uint32_t from, uint32_t n) {
        double e = 0;
        for (uint32_t i = from; i < from + n; ++i) {
            double l = (int16_t)(out[i] & 0xFFFF), r = (int16_t)(out[i] >> 16);
            e += l * l + r * r;
        }
        return e;
    };
    // The tail is still audible in the newest frames but quieter than earlier.
    double early = energy(0, 4096), late = energy(16384 - 4096, 4096);
    EXPECT_GT(early, 0.0);
    EXPECT_LT(late, early);
    // Everything outside the work area is untouched except the capture buffers.
    for (uint32_t a = 0x1000; a < base; ++a) ASSERT_EQ(ram[a], 0x5A) << std::hex << a;
    bool wrote = false;
    for (uint32_t a = base; a < SPU_RAM_BYTES && !wrote; ++a) wrote = ram[a] != 0;
    EXPECT_TRUE(wrote);
}

// One reverb step over a work area holding a distinct value at every tap, in
// silence, worked by hand. Offsets are 8-byte units from base 0x70000; gains
// vIIR = vWALL = vCOMB1 = vAPF1 = 0.5, vAPF2 = 0.25, vLOUT = vROUT = 0.5.
TEST_F(SpuMix, ReverbStepGivesTheWorkedSamples) {
    uint8_t* ram = spu_get_ram_ptr();
    const uint32_t base = 0x70000;
    auto put = [&](uint32_t unit, int16_t v) {
        ram[base + unit * 8] = (uint8_t)v;
        ram[base + unit * 8 + 1] = (uint8_t)((uint16_t)v >> 8);
    };
    auto at = [&](uint32_t unit) { return (int16_t)(ram[base + unit * 8] | ram[base + unit * 8 + 1] << 8); };
    put(1, 1000);   // dLSAME
    put(2, 2000);   // dRSAME
    put(3, 3000);   // dLDIFF
    put(4, 4000);   // dRDIFF
    put(19, 600);   // mLAPF1 - dAPF1
    put(29, -800);  // mRAPF1 - dAPF1
    put(39, 1200);  // mLAPF2 - dAPF2
    put(49, -1600); // mRAPF2 - dAPF2
    struct {
        uint32_t reg;
        uint16_t value;
    } const regs[] = {
        {0x1C0, 1},      {0x1C2, 1},  {0x1C4, 0x4000}, {0x1C6, 0x4000}, {0x1CE, 0x4000}, {0x1D0, 0x4000},
        {0x1D2, 0x2000}, {0x1D4, 10}, {0x1D6, 11},     {0x1E4, 12},     {0x1E6, 13},     {0x1E0, 1},
        {0x1E2, 2},      {0x1F0, 3},  {0x1F2, 4},      {0x1D8, 12},     {0x1DA, 13},     {0x1F4, 20},
        {0x1F6, 30},     {0x1F8, 40}, {0x1FA, 50},     {0x184, 0x4000}, {0x186, 0x4000}, {0x1A2, base / 8},
        {0x180, 0x3FFF}, {0x182, 0x3FFF},
    };
    for (const auto& r : regs) spu_write(R + r.reg, r.value);
    spu_write(R + 0x1AA, 0x8080);  // enable, reverb writes
    samples(2);                    // the step runs on the second sample of the pair
    // Reflections: [m] = [m-2] + vIIR * (in + vWALL * [d] - [m-2]), each side
    // from its own d register, each different side from the other side's.
    EXPECT_EQ(at(10), 250);   // LSAME from dLSAME 1000
    EXPECT_EQ(at(11), 500);   // RSAME from dRSAME 2000
    EXPECT_EQ(at(12), 1000);  // LDIFF from dRDIFF 4000
    EXPECT_EQ(at(13), 750);   // RDIFF from dLDIFF 3000
    // Combs: CL = 0.5 * [LDIFF] = 500, CR = 0.5 * [RDIFF] = 375; all-pass 1:
    // tL = 500 - 300 = 200, tR = 375 + 400 = 775; all-pass 2:
    // uL = 100 + 600 - 300 = 400, uR = 387 - 800 + 400 = -13.
    EXPECT_EQ(at(20), 200);
    EXPECT_EQ(at(30), 775);
    EXPECT_EQ(at(40), 400);
    EXPECT_EQ(at(50), -13);
    // Out: (1200 + 100) * 0.5 = 650, (-1600 - 4) * 0.5 = -802.
    EXPECT_EQ(g_spu.rev_out_l, 650);
    EXPECT_EQ(g_spu.rev_out_r, -802);
    EXPECT_EQ(g_spu.rev_cur, base + 2);
    uint32_t out[2];
    ASSERT_EQ(spu_output_pop(out, 2), 2u);
    EXPECT_EQ(out[0], 0u);  // the first sample still has the old output
    // Half of the new output, through the main volume 0x7FFE.
    EXPECT_EQ((int16_t)(out[1] & 0xFFFF), (0x7FFE * 325) >> 15);
    EXPECT_EQ((int16_t)(out[1] >> 16), (0x7FFE * -401) >> 15);
}

TEST_F(SpuMix, ReverbTinyAreaStaysInside) {
    uint8_t* ram = spu_get_ram_ptr();
    std::memset(ram + 0x1000, 0x5A, 0x7FFF8 - 0x1000);
    for (int i = 0; i < 32; ++i) spu_write(R + 0x1C0 + i * 2, (uint16_t)(0x1234 + i * 0x777));
    spu_write(R + 0x1A2, 0xFFFF);
    spu_write(R + 0x1B0, 0x7FFF);
    spu_write(R + 0x1AA, 0x8085);
    std::vector<int16_t> cd(200, 12345);
    spu_cd_audio_push(cd.data(), 100);
    samples(200);
    EXPECT_GE(g_spu.rev_cur, 0x7FFF8u);
    for (uint32_t a = 0x1000; a < 0x7FFF8; ++a) ASSERT_EQ(ram[a], 0x5A);
}

TEST_F(SpuMix, ReverbZeroOutputVolumeStillWritesWorkArea) {
    load_room_preset();
    spu_write(R + 0x184, 0);
    spu_write(R + 0x186, 0);
    spu_write(R + 0x1B0, 0x7FFF);
    spu_write(R + 0x1B2, 0x7FFF);
    spu_write(R + 0x180, 0x3FFF);
    spu_write(R + 0x1AA, 0x8085);
    std::vector<int16_t> cd(200, 0);
    cd[0] = cd[1] = 20000;
    spu_cd_audio_push(cd.data(), 100);
    samples(100);
    uint32_t out[100];
    spu_output_pop(out, 100);
    for (int i = 1; i < 100; ++i) EXPECT_EQ(out[i] & 0xFFFF, 0u);
    const uint32_t base = (0x10000 - 0x26C0) * 8;
    bool wrote = false;
    for (uint32_t a = base; a < SPU_RAM_BYTES && !wrote; ++a) wrote = spu_get_ram_ptr()[a] != 0;
    EXPECT_TRUE(wrote);
}

TEST_F(SpuMix, SnapshotSizesRoundTripAndClockPhase) {
    EXPECT_EQ(spu_snapshot_bytes(), 3316u);
    for (int32_t s : {3312, 3316, 6456, 6460}) EXPECT_TRUE(spu_snapshot_len_ok(s));
    EXPECT_FALSE(spu_snapshot_len_ok(3317));
    spu_write(R + 0x10, 0x1234);
    spu_write(R + 0x1AA, 0x8000);
    g_spu.voices[4].adsr_level = 999;
    std::vector<uint8_t> snap(spu_snapshot_bytes());
    g_fake_cycles += 100;
    spu_snapshot_write(snap.data());
    spu_init();
    g_fake_cycles = 10000;
    uint32_t phase = 800;
    std::memcpy(&snap[3312], &phase, 4);
    ASSERT_EQ(spu_snapshot_read(snap.data(), 3316), 1);
    EXPECT_EQ(g_spu.clock, 10000u - 32);
    EXPECT_EQ(g_spu.voices[4].adsr_level, 999);
    EXPECT_EQ(spu_read(R + 0x10), 0x1234u);
    ASSERT_EQ(spu_snapshot_read(snap.data(), 3312), 1);
    EXPECT_EQ(g_spu.clock, 10000u);
    // A voice record with a bank above 31 is refused.
    std::vector<uint8_t> bad = snap;
    uint32_t bank = 40;
    std::memcpy(&bad[512 + 12], &bank, 4);
    EXPECT_EQ(spu_snapshot_read(bad.data(), 3316), 0);
    EXPECT_EQ(spu_snapshot_read(snap.data(), 100), 0);
}

TEST_F(SpuMix, SnapshotWithPrivateVoices) {
    ASSERT_NO_FATAL_FAILURE(play_private_voice());
    std::vector<uint8_t> snap(spu_snapshot_bytes());
    ASSERT_EQ(snap.size(), 6460u);
    spu_snapshot_write(snap.data());
    snap[3312 + 2 * 131 + 16] = 4;  // private mode 4
    EXPECT_EQ(spu_snapshot_read(snap.data(), 6460), 0);
    snap[3312 + 2 * 131 + 16] = 1;
    EXPECT_EQ(spu_snapshot_read(snap.data(), 6460), 1);
    EXPECT_EQ(spu_private_voice_active(), 4u);
    std::vector<uint8_t> before(spu_snapshot_bytes()), after(spu_snapshot_bytes());
    spu_snapshot_write(before.data());
    spu_write(R + 0x1B4, 1);  // external volume: stored only
    spu_snapshot_write(after.data());
    EXPECT_NE(0, std::memcmp(before.data(), after.data(), 512)) << "the register block holds it";
    EXPECT_EQ(0, std::memcmp(before.data() + 512, after.data() + 512, 3248 - 512)) << "the guest voices do not";
    // A shorter snapshot clears the private voices.
    std::vector<uint8_t> small(3316);
    spu_private_voice_stop(0);
    std::memcpy(small.data(), snap.data(), 3312);
    std::memset(&small[3312], 0, 4);
    ASSERT_EQ(spu_snapshot_read(small.data(), 3316), 1);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    EXPECT_EQ(spu_snapshot_bytes(), 3316u);
}

// The three part digests are the CRC-32 values of the section's parts: the
// same for two machines in the same state, and where one voice differs only
// the voices' digest does; with private voices the rest is the longer tail.
TEST_F(SpuMix, PartDigestsTellWhichPartDiffers) {
    spu_write(R + 0x10, 0x1234);
    g_spu.voices[4].adsr_level = 999;
    SpuPartDigests a{}, b{};
    spu_snapshot_part_digests(&a);
    std::vector<uint8_t> snap(spu_snapshot_bytes());
    spu_snapshot_write(snap.data());
    auto crc = [&](size_t from, size_t to) { return ~crc32_update(0xFFFFFFFFu, snap.data() + from, to - from); };
    EXPECT_EQ(a.registers, crc(0, 512));
    EXPECT_EQ(a.voices, crc(512, 3248));
    EXPECT_EQ(a.rest, crc(3248, snap.size()));
    // The same state again, and the same state in a fresh machine.
    spu_snapshot_part_digests(&b);
    EXPECT_EQ(a.registers, b.registers);
    EXPECT_EQ(a.voices, b.voices);
    EXPECT_EQ(a.rest, b.rest);
    spu_init();
    ASSERT_EQ(spu_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
    spu_snapshot_part_digests(&b);
    EXPECT_EQ(a.registers, b.registers);
    EXPECT_EQ(a.voices, b.voices);
    EXPECT_EQ(a.rest, b.rest);
    // One voice's envelope level differs.
    g_spu.voices[7].adsr_level = 1;
    spu_snapshot_part_digests(&b);
    EXPECT_EQ(a.registers, b.registers);
    EXPECT_NE(a.voices, b.voices);
    EXPECT_EQ(a.rest, b.rest);
    // Private voices: the rest runs to the end of the longer section.
    ASSERT_NO_FATAL_FAILURE(play_private_voice());
    std::vector<uint8_t> wide(spu_snapshot_bytes());
    ASSERT_EQ(wide.size(), 6460u);
    spu_snapshot_part_digests(&b);
    spu_snapshot_write(wide.data());
    EXPECT_EQ(b.rest, ~crc32_update(0xFFFFFFFFu, wide.data() + 3248, wide.size() - 3248));
    spu_snapshot_part_digests(nullptr);
}

TEST_F(SpuMix, DebugViewsAndEventRing) {
    SpuVoiceDebug v;
    spu_get_voice_state(30, &v);
    SpuVoiceDebug zero{};
    EXPECT_EQ(0, std::memcmp(&v, &zero, sizeof v));
    spu_write(R + 0x188, 0x3);
    SpuEvent ev[10];
    EXPECT_EQ(spu_event_get(ev, 10), 2u);
    EXPECT_EQ(ev[0].voice, 0);
    EXPECT_EQ(ev[1].voice, 1);
    SpuGlobalDebug g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.active_mask, 3u);
    EXPECT_EQ(g.kon_latch, 3u);
}

TEST(AudioTrace, PcmCountsAndRates) {
    audio_trace_init();
    int16_t f[4] = {300, -5, 0, 0};
    audio_trace_pcm(1, f, 2);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.frames[1], 2u);
    EXPECT_EQ(s.nonzero_frames[1], 1u);
    EXPECT_EQ(s.loud_frames[1], 1u);
    EXPECT_EQ(s.peak[1], 300);
    EXPECT_EQ(audio_trace_tap_rate(7), 44100);
    audio_trace_record_events();  // as the debug server starts them
    audio_trace_event(2, 10, 500);
    audio_trace_event(2, 10, 100);
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.queue_hiwater, 500u);
    EXPECT_EQ(s.queue_lowater, 100u);
    AudioTraceEvent e[8];
    ASSERT_EQ(audio_trace_events_get(e, 8), 2u);
    EXPECT_EQ(e[1].extra, 100u);
}

// Envelope-like test signal: a tone whose loudness swells and fades.
float swell(uint32_t i) { return (0.3f + 0.25f * std::sin(i * 0.0002f)) * std::sin(i * 0.05f); }

TEST(ShadowVerifier, IdenticalMixPassesAndIsUsedAfterOneWindow) {
    ShadowVerifier v;
    shadow_verifier_init(&v);
    int verdicts = 0;
    for (uint32_t i = 0; i < 65536 && !verdicts; ++i) verdicts = shadow_verifier_judge(&v, swell(i), swell(i), swell(i), swell(i));
    EXPECT_EQ(verdicts, 1);
    EXPECT_TRUE(v.in_use);
}

TEST(ShadowVerifier, HalfLevelIsCalibratedToGainTwo) {
    ShadowVerifier v;
    shadow_verifier_init(&v);
    for (uint32_t i = 0; i < 65536 * 3; ++i) shadow_verifier_judge(&v, swell(i), swell(i), swell(i) * 0.5f, swell(i) * 0.5f);
    EXPECT_TRUE(v.gain_calibrated);
    EXPECT_NEAR(v.gain, 2.0f, 0.05f);
}

TEST(ShadowVerifier, ThreeFailuresEndUseAndDoubleRequirement) {
    ShadowVerifier v;
    shadow_verifier_init(&v);
    v.in_use = 1;
    v.gain_calibrated = 1;
    for (uint32_t i = 0; i < 65536 * 3; ++i) shadow_verifier_judge(&v, swell(i), swell(i), 0.01f * swell(i), 0.01f * swell(i));
    EXPECT_FALSE(v.in_use);
    EXPECT_EQ(v.passes_required, 2u);
    EXPECT_EQ(v.fallbacks, 1u);
    EXPECT_NE(std::string(v.reason).find("shadow/canon correlation"), std::string::npos);
}

TEST(ShadowMixer, EnvironmentOverridesSetting) {
    setenv("PSX_AUDIO_SHADOW", "yes", 1);
    spu_shadow_set_enabled(0);
    EXPECT_TRUE(spu_shadow_enabled());
    setenv("PSX_AUDIO_SHADOW", "no", 1);
    spu_shadow_set_enabled(1);
    EXPECT_FALSE(spu_shadow_enabled());
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(0);
}

TEST_F(SpuMix, ShadowBypassedWhileCdAudioPlays) {
    setenv("PSX_AUDIO_SHADOW", "1", 1);
    spu_shadow_set_enabled(1);
    spu_init();
    spu_catch_up();
    spu_write(R + 0x1AA, 0x8001);
    std::vector<int16_t> cd(400, 100);
    spu_cd_audio_push(cd.data(), 200);
    samples(10);
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    EXPECT_STREQ(info.reason, "CD/XA input uses the complete canonical mix");
    EXPECT_EQ(info.in_use, 0u);
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(0);
}

}  // namespace

#include "psx_mmio.h"

namespace {

TEST_F(SpuMix, GuestReachesRegistersThroughRouting) {
    mmio_write16(0x1F801D80, 0x1234);
    EXPECT_EQ(spu_read(R + 0x180), 0x1234u);
    EXPECT_EQ(mmio_read16(0x1F801D80), 0x1234u);
}

}  // namespace

namespace {

TEST_F(SpuMix, HostileSnapshotFieldsStayInBounds) {
    std::vector<uint8_t> snap(spu_snapshot_bytes());
    spu_snapshot_write(snap.data());
    std::vector<uint8_t> bad = snap;
    int32_t pos = -50;
    std::memcpy(&bad[512 + 20 + 62], &pos, 4);  // voice 0 position
    EXPECT_EQ(spu_snapshot_read(bad.data(), 3316), 0);
    bad = snap;
    uint32_t huge = 0xFFFFFFFEu;
    std::memcpy(&bad[3248], &huge, 4);  // transfer address
    std::memcpy(&bad[3296], &huge, 4);  // capture position
    ASSERT_EQ(spu_snapshot_read(bad.data(), 3316), 1);
    spu_dma_write(0x12345678);
    spu_write(R + 0x1AA, 0x8000);
    samples(10);
    SpuGlobalDebug g;
    spu_get_global_state(&g);
    EXPECT_LE(g.capture_pos, 0x3FEu);
}

}  // namespace

namespace {

TEST_F(SpuMix, NoiseGeneratorSequence) {
    spu_write(R + 0x1AA, 0x8000 | (0xF << 10));  // shift 15, step 0: one step per sample
    const uint16_t want[] = {1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4094};
    for (uint16_t w : want) {
        samples(1);
        SpuGlobalDebug g;
        spu_get_global_state(&g);
        ASSERT_EQ(g.noise, w);
    }
    // Worked steps from set states. Each sample: timer -= step + 4; when it
    // goes negative, lfsr = ((lfsr << 1) | (b15 ^ b12 ^ b11 ^ b10)) ^ 1 and
    // timer += 0x20000 >> shift, once more if still negative.
    constexpr uint16_t kTaps = 0x8000 | (0xF << 10);  // shift 15 (period 4), step 0: one step a sample
    const struct {
        uint16_t cnt, lfsr;
        uint32_t samples;
        uint16_t want;
        int32_t want_timer;
    } rows[] = {
        {kTaps, 0x8000, 1, 0x0000, 0},  // bit 15 taps: (0x0000 | 1) ^ 1
        {kTaps, 0x1000, 1, 0x2000, 0},  // bit 12 taps: (0x2000 | 1) ^ 1
        {kTaps, 0x0800, 1, 0x1000, 0},  // bit 11
        {kTaps, 0x0400, 1, 0x0800, 0},  // bit 10
        {kTaps, 0x6300, 1, 0xC601, 0},  // bits 14, 13, 9, 8 are no taps: (0xC600 | 0) ^ 1
        {kTaps, 0x9C00, 1, 0x3801, 0},  // all four taps cancel: (0x3800 | 0) ^ 1
        // Step 3, shift 15: 0 - 7 = -7, + 4 = -3 still negative, + 4 = 1; one step.
        {0x8000 | (0xF << 10) | (3 << 8), 0, 1, 0x0001, 1},
        // Step 1, shift 13: 5 a sample against a period of 16. From 0 the
        // timer is -5 +16 = 11, 6, 1, -4 +16 = 12, 7, 2, -3 +16 = 13, 8, 3,
        // -2 +16 = 14, 9, 4, -1 +16 = 15, 10, 5, 0: steps at samples 1, 4,
        // 7, 10 and 13 (0, 1, 3, 7, 15, 31); 0 at the last is no step.
        {0x8000 | (13 << 10) | (1 << 8), 0, 16, 0x001F, 0},
    };
    for (const auto& r : rows) {
        spu_write(R + 0x1AA, r.cnt);
        g_spu.noise_lfsr = r.lfsr;
        g_spu.noise_timer = 0;
        samples(r.samples);
        EXPECT_EQ(g_spu.noise_lfsr, r.want) << std::hex << r.cnt << " " << r.lfsr;
        EXPECT_EQ(g_spu.noise_timer, r.want_timer) << std::hex << r.cnt << " " << r.lfsr;
    }
}

// Capture halves 0x800 and 0xC00 hold voices 1 and 3 after their envelopes,
// a word a sample. Both voices are in noise mode, so each sample is the
// generator's value before that sample's step: 0x1000, 0x2000 (bit 12 taps),
// 0x4001, 0x8003 (= -32765). Voice 1 holds level 0x7FFF: n x 0x7FFF >> 15;
// voice 3 holds 0x4000: n >> 1.
TEST_F(SpuMix, CaptureHoldsVoicesOneAndThree) {
    spu_write(R + 0x194, (1 << 1) | (1 << 3));
    for (uint32_t v : {1u, 3u}) {
        SpuVoice& vc = g_spu.voices[v];
        vc.active = 1;
        vc.pos = 0;
        vc.adsr_phase = 2;
        vc.adsr_level = v == 1 ? 0x7FFF : 0x4000;
        g_spu.regs[v * 8 + 5] = 0x1FC0;  // sustain rate 127: the level holds
    }
    spu_write(R + 0x1AA, 0x8000 | (0xF << 10));  // one step a sample
    g_spu.noise_lfsr = 0x1000;
    samples(4);
    const int16_t want[4][2] = {{4095, 2048}, {8191, 4096}, {16384, 8192}, {-32765, -16383}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ((int16_t)(g_spu.ram[0x800 + i * 2] | g_spu.ram[0x801 + i * 2] << 8), want[i][0]) << i;
        EXPECT_EQ((int16_t)(g_spu.ram[0xC00 + i * 2] | g_spu.ram[0xC01 + i * 2] << 8), want[i][1]) << i;
    }
}

// A looping voice through the whole path with the shadow mixer on: the
// float re-mix agrees with the console mix and takes over after one window.
TEST_F(SpuMix, ShadowMixTakesOverForAgreeingVoice) {
    setenv("PSX_AUDIO_SHADOW", "1", 1);
    spu_shadow_set_enabled(1);
    spu_init();
    spu_catch_up();
    uint8_t* ram = spu_get_ram_ptr();
    // Eight blocks of a slow ramp up and down, looping.
    for (int b = 0; b < 8; ++b) {
        uint8_t* blk = ram + 0x2000 + b * 16;
        blk[0] = 0x14;  // filter 1, shift 4
        blk[1] = b == 0 ? 0x04 : (b == 7 ? 0x03 : 0x00);
        for (int i = 2; i < 16; ++i) blk[i] = b < 4 ? 0x11 : 0xFF;
    }
    spu_write(R + 0x180, 0x3FFF);
    spu_write(R + 0x182, 0x3FFF);
    spu_write(R + 0x00, 0x3000);
    spu_write(R + 0x02, 0x2000);
    spu_write(R + 0x04, 0x0800);
    spu_write(R + 0x06, 0x2000 / 8);
    spu_write(R + 0x08, 0x00FF);
    spu_write(R + 0x0A, 0x1FC0);
    spu_write(R + 0x1AA, 0x8000);
    spu_write(R + 0x188, 1);
    samples(70000);
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.enabled, 1u);
    EXPECT_EQ(info.in_use, 1u);
    EXPECT_NEAR(info.level_ratio, 1.0f, 0.1f);
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(0);
}

}  // namespace
