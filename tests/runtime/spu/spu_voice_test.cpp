// Voices and registers: ADPCM, loop flags, ENDX, envelopes, interpolation,
// key timing, the interrupt address and transfers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "fake_core.h"
#include "spu/spu_internal.h"

namespace {

constexpr uint32_t R = 0x1F801C00;

class Spu : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake_cycles = 0;
        g_fake_irqs.clear();
        spu_init();
        spu_catch_up();  // the mix clock starts now
    }
    void samples(uint32_t n) {
        g_fake_cycles += (uint64_t)n * 768;
        spu_catch_up();
    }
    void put_block(uint32_t addr, uint8_t header, uint8_t flags, const uint8_t data[14]) {
        g_spu.ram[addr] = header;
        g_spu.ram[addr + 1] = flags;
        std::memcpy(&g_spu.ram[addr + 2], data, 14);
    }
    void voice_regs(uint32_t v, uint16_t pitch, uint16_t start, uint16_t adsr1, uint16_t adsr2, uint16_t repeat) {
        spu_write(R + v * 16 + 0, 0x3FFF);
        spu_write(R + v * 16 + 2, 0x3FFF);
        spu_write(R + v * 16 + 4, pitch);
        spu_write(R + v * 16 + 6, start);
        spu_write(R + v * 16 + 8, adsr1);
        spu_write(R + v * 16 + 10, adsr2);
        spu_write(R + v * 16 + 14, repeat);
    }
};

std::vector<int16_t> reference_decode(uint8_t header, const uint8_t data[14], int32_t& old1, int32_t& old2) {
    static const int w1[5] = {0, 60, 115, 98, 122}, w2[5] = {0, 0, -52, -55, -60};
    int shift = header & 15;
    if (shift > 12) shift = 12;
    int filter = header > 0x4F ? 0 : header >> 4;
    std::vector<int16_t> out;
    for (int i = 0; i < 28; ++i) {
        int nib = (data[i / 2] >> ((i & 1) * 4)) & 15;
        int32_t s = (int16_t)(nib << 12);
        int32_t v = (s >> shift) + ((w1[filter] * old1 + w2[filter] * old2 + 32) >> 6);
        v = v > 32767 ? 32767 : (v < -32768 ? -32768 : v);
        old2 = old1;
        old1 = v;
        out.push_back((int16_t)v);
    }
    return out;
}

TEST(SpuGauss, TableMatchesPublishedData) {
    std::ifstream f(PSX_SOURCE_DIR "/tests/runtime/spu/data/spu_gauss_table.txt");
    ASSERT_TRUE(f);
    std::vector<int> vals;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ss(line);
        int v;
        while (ss >> v) vals.push_back(v);
    }
    ASSERT_EQ(vals.size(), 512u);
    for (int i = 0; i < 512; ++i) EXPECT_EQ(spu_gauss_table[i], vals[i]) << i;
    for (int i = 0; i < 256; ++i) {
        int sum = spu_gauss_table[i] + spu_gauss_table[0x100 + i] + spu_gauss_table[0x1FF - i] + spu_gauss_table[0xFF - i];
        EXPECT_GE(sum, 32639);
        EXPECT_LE(sum, 32641);
    }
}

TEST_F(Spu, AdpcmEveryFilterAndShiftWithHistoryAcrossBlocks) {
    uint8_t data[14];
    for (int i = 0; i < 14; ++i) data[i] = (uint8_t)(i * 37 + 11);
    int32_t old1 = 0, old2 = 0;
    // Consecutive blocks of one voice: the filter memory runs on across blocks.
    uint32_t addr = 0x1000;
    std::vector<uint8_t> headers;
    for (int filter = 0; filter <= 5; ++filter)
        for (int shift = 0; shift <= 15; shift += 3) headers.push_back((uint8_t)(filter << 4 | shift));
    headers.push_back(0x5D);  // filter nibble 5 and shift 13: filter 0, shift 12
    for (size_t b = 0; b < headers.size(); ++b) put_block(addr + b * 16, headers[b], 0, data);
    voice_regs(0, 0x1000, addr / 8, 0, 0, 0);
    spu_write(R + 0x188, 1);
    SpuVoice& vc = g_spu.voices[0];
    for (size_t b = 0; b < headers.size(); ++b) {
        std::vector<int16_t> want = reference_decode(headers[b], data, old1, old2);
        int16_t prev_tail[3] = {vc.decoded()[25], vc.decoded()[26], vc.decoded()[27]};
        spu_voice_tick(0, 0, nullptr);  // fetches: position is past 27
        ASSERT_EQ(vc.pos, 1);
        for (int i = 0; i < 28; ++i) ASSERT_EQ(vc.decoded()[i], want[i]) << "block " << b << " sample " << i;
        EXPECT_EQ(0, std::memcmp(prev_tail, vc.hist(), sizeof prev_tail));
        vc.pos = 28;
    }
}

TEST_F(Spu, LoopEndWithoutRepeatSetsEndxAndSilencesVoice) {
    uint8_t data[14] = {0x11, 0x22};
    put_block(0x2000, 0x00, 0x01, data);
    put_block(0x3000, 0x00, 0x00, data);
    voice_regs(2, 0x1000, 0x2000 / 8, 0x00FF, 0x0000, 0x3000 / 8);
    spu_write(R + 0x188, 1 << 2);
    SpuVoice& vc = g_spu.voices[2];
    spu_voice_tick(2, 0, nullptr);
    EXPECT_EQ(spu_read(R + 0x19C) & 4, 4u);  // set at fetch time
    vc.adsr_level = 0x4000;
    vc.pos = 28;
    spu_voice_tick(2, 0, nullptr);
    EXPECT_EQ(vc.cur_addr, 0x3010u);
    EXPECT_EQ(vc.adsr_level, 0);
    EXPECT_EQ(vc.adsr_phase, 3);
    EXPECT_EQ(vc.active, 0);  // inactive in that same sample
    SpuEvent ev[8];
    uint32_t n = spu_event_get(ev, 8);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ev[0].type, 1);
    EXPECT_EQ(ev[1].type, 3);
}

TEST_F(Spu, RepeatLoopAndLoopStartRewriteRepeatAddress) {
    uint8_t data[14] = {};
    put_block(0x4000, 0, 0x04, data);  // loop start
    put_block(0x4010, 0, 0x03, data);  // loop end with repeat
    voice_regs(5, 0x1000, 0x4000 / 8, 0x00FF, 0, 0x100);
    spu_write(R + 0x188, 1 << 5);
    SpuVoice& vc = g_spu.voices[5];
    spu_voice_tick(5, 0, nullptr);
    EXPECT_EQ(vc.rep_addr, 0x4000u);
    EXPECT_EQ(spu_read(R + 5 * 16 + 14), 0x4000u / 8);
    vc.pos = 28;
    spu_voice_tick(5, 0, nullptr);
    vc.adsr_level = 0x1234;
    vc.pos = 28;
    spu_voice_tick(5, 0, nullptr);  // jumps back to the loop start
    EXPECT_EQ(vc.cur_addr, 0x4010u);
    EXPECT_TRUE(vc.active);
    EXPECT_NE(vc.adsr_level, 0);
    SpuEvent ev[8];
    uint32_t n = spu_event_get(ev, 8);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ev[1].type, 4);
    EXPECT_EQ(ev[1].address, 0x4000u);
}

TEST_F(Spu, KeyOnStartAddressIgnoresBitZeroAndKeyOffOfIdleVoiceIsSilent) {
    voice_regs(1, 0, 0x0201, 0, 0, 0);
    spu_write(R + 0x188, 2);
    EXPECT_EQ(g_spu.voices[1].cur_addr, 0x1000u);
    EXPECT_EQ(g_spu.voices[1].pos, 28);
    spu_write(R + 0x18C, 1 << 7);  // voice 7 never started
    EXPECT_EQ(spu_event_total(), 1u);
    EXPECT_EQ(g_spu.voices[7].adsr_phase, 0);
    spu_write(R + 0x18C, 2);
    EXPECT_EQ(g_spu.voices[1].adsr_phase, 3);
    EXPECT_EQ(spu_event_total(), 2u);
}

TEST_F(Spu, AdsrWorkedValues) {
    SpuVoice vc{};
    uint16_t regs[8] = {};
    // Linear attack, shift 0 step 0: +7 << 11 every sample, held at 0x7FFF.
    regs[4] = 0x0000 | (0xF << 4) | 0x7;  // decay shift 15, sustain level 7
    vc.adsr_phase = 0;
    spu_adsr_step(vc, regs);
    EXPECT_EQ(vc.adsr_level, 14336);
    spu_adsr_step(vc, regs);
    EXPECT_EQ(vc.adsr_level, 28672);
    spu_adsr_step(vc, regs);
    EXPECT_EQ(vc.adsr_level, 0x7FFF);
    EXPECT_EQ(vc.adsr_phase, 0);
    // At 0x7FFF the next step decays in the same sample: r = 60, step -8 x level >> 15, increment 0x8000 >> 4.
    spu_adsr_step(vc, regs);
    EXPECT_EQ(vc.adsr_phase, 1);
    EXPECT_EQ(vc.adsr_ctr, 0x800);
    for (int i = 0; i < 15; ++i) spu_adsr_step(vc, regs);
    EXPECT_EQ(vc.adsr_level, 0x7FFF - 8);
    // Decay below (sustain + 1) x 0x800 moves to sustain.
    vc.adsr_level = 0x4001;
    regs[4] = 0x0000 | (0x0 << 4) | 0x7;
    vc.adsr_ctr = 0;
    spu_adsr_step(vc, regs);  // r = 0: step -8 << 11 = -16384, exponential: -16384 x 0x4001 >> 15
    EXPECT_EQ(vc.adsr_level, 0x4001 - 8193);
    EXPECT_EQ(vc.adsr_phase, 2);
    // Decay ends at the first level below (sustain + 1) x 0x800, not a step
    // before: shift 1 from the top gives 0x5FFF, inside sustain 10's last
    // step above the line 0x5800 (decay goes on), then 0x47FF (sustain).
    vc.adsr_phase = 1;
    vc.adsr_level = 0x7FFF;
    vc.adsr_ctr = 0;
    regs[4] = 0x0000 | (0x1 << 4) | 0xA;
    spu_adsr_step(vc, regs);
    EXPECT_EQ(vc.adsr_level, 0x5FFF);
    EXPECT_EQ(vc.adsr_phase, 1);
    spu_adsr_step(vc, regs);
    EXPECT_EQ(vc.adsr_level, 0x47FF);
    EXPECT_EQ(vc.adsr_phase, 2);
    // The line is (sustain + 1) x 0x800, not sustain x 0x800: 28000 steps by
    // -8192 x 28000 >> 15 = -7000 to 21000, between 0x5000 and 0x5800.
    vc.adsr_phase = 1;
    vc.adsr_level = 28000;
    vc.adsr_ctr = 0;
    spu_adsr_step(vc, regs);
    EXPECT_EQ(vc.adsr_level, 21000);
    EXPECT_EQ(vc.adsr_phase, 2);
    // Linear release shift 0: -8 << 11 per sample down to 0.
    vc.adsr_phase = 3;
    vc.adsr_level = 20000;
    regs[5] = 0;
    spu_adsr_step(vc, regs);
    EXPECT_EQ(vc.adsr_level, 20000 - 16384);
    spu_adsr_step(vc, regs);
    EXPECT_EQ(vc.adsr_level, 0);
    // Release shift 31 (r = 0x7C) never progresses.
    vc.adsr_level = 100;
    regs[5] = 0x1F;
    for (int i = 0; i < 100000; ++i) spu_adsr_step(vc, regs);
    EXPECT_EQ(vc.adsr_level, 100);
}

TEST_F(Spu, SweepEnvelopeWorkedValues) {
    struct Case {
        uint16_t reg;
        int16_t start;
        int steps;
        int16_t want;
    } cases[] = {
        {0x8000 | 0x00, 0, 1, 7 << 11},                   // linear increase, r 0
        {0x8000 | 0x00, 30000, 1, 0x7FFF},                // clamps at the top
        {0x8000 | 0x2000 | 0x00, 20000, 1, 20000 - 16384}, // linear decrease
        {0x8000 | 0x2000 | 0x00, 1000, 1, 0},             // clamps at 0
        {0x8000 | 0x6000 | 0x00, 0x4000, 1, 0x4000 - 8192}, // exponential decrease
        {0x8000 | 0x1000 | 0x00, -100, 1, -(100 + 14336)}, // negative phase
        {0x8000 | 0x7F, 1234, 100000, 1234},              // rate 127 never changes
        {0x8000 | 0x30, 0, 2, 7},                         // r 48: increment 0x4000, step 7
    };
    for (const Case& c : cases) {
        SweepEnv e{c.start, 0};
        for (int i = 0; i < c.steps; ++i) sweep_env_step(e, c.reg);
        EXPECT_EQ(e.level, c.want) << std::hex << c.reg;
    }
}

TEST_F(Spu, VolumeRegisterFixedValueAndCurrentVolumeWindow) {
    spu_write(R + 3 * 16, 0x4000);
    EXPECT_EQ(g_spu.sweep_voice[3][0].level, -32768);
    EXPECT_EQ(spu_read(0x1F801E00 + 3 * 4), 0x8000u);
    spu_write(0x1F801E00, 0x1234);  // read-only window
    EXPECT_EQ(spu_read(0x1F801F00), 0u);
}

TEST_F(Spu, GaussianInterpolationOnKnownSequence) {
    SpuVoice& vc = g_spu.voices[0];
    vc.active = 1;
    vc.adsr_level = 0x7FFF;
    vc.adsr_phase = 2;
    g_spu.regs[4] = 0;
    g_spu.regs[5] = 0x7FFF & ~0xC000 & 0x1FC0;  // sustain rate 127: level holds
    const int16_t seq[6] = {1000, -2000, 3000, 12000, -5000, 7000};
    vc.hist()[0] = seq[0];
    vc.hist()[1] = seq[1];
    vc.hist()[2] = seq[2];
    vc.decoded()[0] = seq[3];
    vc.decoded()[1] = seq[4];
    vc.decoded()[2] = seq[5];
    for (uint32_t i : {0u, 0x37u, 0x80u, 0xFFu}) {
        for (int p = 0; p < 3; ++p) {
            vc.pos = p;
            vc.pitch_ctr = i << 4;
            int16_t raw;
            spu_voice_tick(0, 0, &raw);
            const int16_t* s = &seq[3 + p];
            int32_t sum = spu_gauss_table[i] * s[0] + spu_gauss_table[0x100 + i] * s[-1] +
                          spu_gauss_table[0x1FF - i] * s[-2] + spu_gauss_table[0xFF - i] * s[-3];
            EXPECT_EQ(raw, (int16_t)(sum >> 15)) << i << " " << p;
        }
    }
}

// A voice's noise-mode bit: voices 0-15 in register 0x194, 16-23 in 0x196.
// In noise mode the raw sample is the generator's value as i16; otherwise
// silent sound RAM interpolates to 0.
TEST_F(Spu, NoiseModeFollowsEachVoicesBit) {
    const struct {
        uint16_t lo, hi;
        uint32_t voice;
        int16_t want;
    } rows[] = {
        {0x0002, 0x0000, 1, -16162},  // 0xC0DE
        {0x0000, 0x0002, 1, 0},
        {0x0000, 0x0002, 17, -16162},  // bit 1 of the high register
        {0x0002, 0x0000, 17, 0},
        {0x0000, 0x0080, 23, -16162},
        {0x8000, 0x0000, 15, -16162},
    };
    for (const auto& r : rows) {
        spu_write(R + 0x194, r.lo);
        spu_write(R + 0x196, r.hi);
        SpuVoice& vc = g_spu.voices[r.voice];
        vc.active = 1;
        vc.pos = 0;
        int16_t raw = 1;
        spu_voice_tick(r.voice, 0xC0DE, &raw);
        EXPECT_EQ(raw, r.want) << r.voice << " " << std::hex << r.lo << " " << r.hi;
    }
}

TEST_F(Spu, PitchOnlyLowFourteenBitsAndOneSamplePerSample) {
    SpuVoice& vc = g_spu.voices[0];
    g_spu.regs[2] = 0x4000;
    vc.pos = 5;
    spu_voice_tick(0, 0, nullptr);
    EXPECT_EQ(vc.pos, 5);
    g_spu.regs[2] = 0x1000;
    spu_voice_tick(0, 0, nullptr);
    EXPECT_EQ(vc.pos, 6);
    g_spu.regs[2] = 0x3FFF;  // nearly 4 samples per sample; carries past the block end
    vc.pos = 26;
    vc.pitch_ctr = 0;
    spu_voice_tick(0, 0, nullptr);
    EXPECT_EQ(vc.pos, 28);
    EXPECT_EQ(vc.pitch_ctr, 0x3FFFu - 0x2000);
}

TEST_F(Spu, KeyOnTakesEffectAtTheNextSampleBoundary) {
    // A full-scale DC block played through the mix: the output is silent until the write.
    uint8_t data[14];
    std::memset(data, 0x77, sizeof data);
    for (uint32_t b = 0; b < 64; ++b) put_block(0x1000 + b * 16, 0x00, b == 63 ? 0x03 : 0x00, data);
    spu_write(R + 0x180, 0x3FFF);
    spu_write(R + 0x182, 0x3FFF);
    voice_regs(0, 0x1000, 0x1000 / 8, 0x00FF, 0x0000, 0x1000 / 8);
    spu_write(R + 0x1AA, 0x8000);
    samples(10);
    EXPECT_EQ(spu_output_available(), 10);
    uint32_t frames[64];
    spu_output_pop(frames, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(frames[i], 0u);
    g_fake_cycles += 300;  // between boundaries: the write lands at the next sample
    spu_write(R + 0x188, 1);
    samples(4);
    ASSERT_EQ(spu_output_available(), 4);
    spu_output_pop(frames, 4);
    EXPECT_EQ(frames[0], 0u);  // attack starts from level 0
    EXPECT_NE(frames[1], 0u);
    spu_write(R + 0x18C, 1);
    EXPECT_EQ(g_spu.voices[0].adsr_phase, 3);
    samples(400);
    EXPECT_EQ(g_spu.voices[0].active, 0);  // released within a few samples at rate 0
}

TEST_F(Spu, InterruptAtSoundRamAddressFiresOnceUntilAcknowledged) {
    spu_write(R + 0x1A4, 0x0200);  // unit 0x200 = byte 0x1000
    spu_write(R + 0x1AA, 0x8040);
    spu_write(R + 0x1A6, 0x1000 / 8 - 1);
    EXPECT_TRUE(g_fake_irqs.empty());
    spu_dma_write(0x11111111);
    EXPECT_TRUE(g_fake_irqs.empty());
    spu_dma_write(0x22222222);  // 0xFFC..0xFFF: unit 0x1FF
    spu_dma_write(0x33333333);  // 0x1000
    ASSERT_EQ(g_fake_irqs.size(), 1u);
    EXPECT_EQ(g_fake_irqs[0].line, 9u);
    EXPECT_EQ(g_fake_irqs[0].source, 0x1000u);
    EXPECT_EQ(spu_read(R + 0x1AE) & 0x40, 0x40u);
    spu_write(R + 0x1A6, 0x0200);
    spu_dma_write(0);
    EXPECT_EQ(g_fake_irqs.size(), 1u);
    spu_write(R + 0x1AA, 0x8000);  // acknowledge
    EXPECT_EQ(spu_read(R + 0x1AE) & 0x40, 0u);
    spu_write(R + 0x1A6, 0x0200);  // interrupts off: nothing
    EXPECT_EQ(g_fake_irqs.size(), 1u);
    spu_write(R + 0x1AA, 0x8040);  // enabling tests the transfer address at once
    EXPECT_EQ(g_fake_irqs.size(), 2u);
}

TEST_F(Spu, VoiceFetchRaisesInterrupt) {
    uint8_t data[14] = {};
    put_block(0x5000, 0, 0, data);
    spu_write(R + 0x1A4, 0x5008 / 8);
    spu_write(R + 0x1AA, 0x0040);
    voice_regs(0, 0x1000, 0x5000 / 8, 0, 0, 0);
    spu_write(R + 0x188, 1);
    spu_voice_tick(0, 0, nullptr);
    ASSERT_EQ(g_fake_irqs.size(), 1u);
    EXPECT_EQ(g_fake_irqs[0].source, 0x5008u);
}

TEST_F(Spu, TransfersByRegisterAndByDma) {
    spu_write(R + 0x1A6, 0x100);
    spu_write(R + 0x1A8, 0xBEEF);
    spu_write(R + 0x1A8, 0x1234);
    EXPECT_EQ(g_spu.ram[0x800], 0xEF);
    EXPECT_EQ(g_spu.ram[0x801], 0xBE);
    EXPECT_EQ(g_spu.ram[0x802], 0x34);
    EXPECT_EQ(spu_read(R + 0x1A8), 0x1234u);
    spu_write(R + 0x1A6, 0x200);
    for (uint32_t i = 0; i < 16; ++i) spu_dma_write(0xA0000000u + i);
    spu_write(R + 0x1A6, 0x200);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(spu_dma_read(), 0xA0000000u + i);
    // A word that would pass the end stores nothing and wraps.
    g_spu.transfer_addr = 0x7FFFE;
    EXPECT_EQ(spu_dma_write(0xFFFFFFFF), 0x2u);
    EXPECT_EQ(g_spu.ram[0x7FFFE], 0);
    uint8_t peek[4];
    EXPECT_EQ(spu_ram_peek(0x7FFFE, peek, 4), 2u);
    EXPECT_EQ(spu_ram_peek(0x80000, peek, 4), 0u);
}

TEST_F(Spu, SampleBanksAndPrivateVoices) {
    std::vector<uint8_t> bank(32, 0);
    bank[1] = 0x03;  // loops on itself
    bank[16 + 1] = 0x01;
    EXPECT_EQ(spu_register_sample_bank(1, bank.data(), 0x10001), 0);
    EXPECT_EQ(spu_register_sample_bank(0, bank.data(), 32), 0);
    EXPECT_EQ(spu_register_sample_bank(1, bank.data(), 32), 1);
    EXPECT_EQ(spu_register_sample_bank(1, bank.data(), 32), 1);
    bank[5] = 9;
    EXPECT_EQ(spu_register_sample_bank(1, bank.data(), 32), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(0, 2), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(0, 1), 1);
    uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x1000, 0, 0x00FF, 0, 0, 0x400};
    EXPECT_EQ(spu_private_voice_play(0, 1, regs, 4), 0);
    EXPECT_EQ(spu_private_voice_play(0, 1, regs, 2), 1);
    EXPECT_EQ(spu_private_voice_active(), 1u);
    EXPECT_EQ(spu_snapshot_bytes(), 6460u);
    // Repeat address beyond the bank: the built-in end block stops the voice.
    SpuVoice& vc = g_spu.voices[24];
    spu_voice_tick(24, 0, nullptr);
    EXPECT_EQ(vc.cur_addr, 16u);
    vc.flags = 0x01;
    vc.pos = 28;
    spu_voice_tick(24, 0, nullptr);
    EXPECT_EQ(vc.active, 0);
    spu_private_voice_stop(1);
    EXPECT_EQ(spu_private_voice_volume(24, 0, 0), 0);
}

}  // namespace
