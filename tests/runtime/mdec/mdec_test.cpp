// MDEC: test-made macroblocks in every output depth, status and DMA flow,
// edge cases of the RLE and colour arithmetic, and the snapshot section.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mdec/mdec_internal.h"
#include "psx_mdec.h"

namespace {
// A reference, not a copy: assigning to it moves the runtime's own cycle counter, against which
// the decoder measures the age of its last colour decode.
uint64_t& g_mdec_test_cycles = psx_cycle_count;
}

namespace {

constexpr uint32_t DATA = 0x1F801820, CTRL = 0x1F801824;

// The DCT matrix games upload (row 0 is the DC basis 0x5A82).
std::vector<uint16_t> standard_scale() {
    std::vector<uint16_t> m(64);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            // Row 0 works out as 0.70711 x 32768 - 0.5 = 23169.97, which rounds to 23170 (0x5A82).
            // The largest entry, cos(pi / 16), gives 32138, so the cast to int16_t never
            // overflows.
            double a = r == 0 ? std::sqrt(0.5) : std::cos((2 * c + 1) * r * M_PI / 16);
            m[r * 8 + c] = (uint16_t)(int16_t)std::lround(a * 32768.0 - (r == 0 ? 0.5 : 0.0));
        }
    return m;
}

std::vector<uint32_t> pack(const std::vector<uint16_t>& h) {
    // The first halfword of a pair goes in the low half: {1, 0xFE00} packs to 0xFE000001. An odd
    // count leaves the last high half zero.
    std::vector<uint32_t> w((h.size() + 1) / 2, 0);
    for (size_t i = 0; i < h.size(); ++i) w[i / 2] |= (uint32_t)h[i] << ((i & 1) * 16);
    return w;
}

void send(const std::vector<uint32_t>& w) {
    for (uint32_t x : w) mdec_write(DATA, x);
}

void upload_tables(uint8_t luma0, uint8_t chroma0) {
    // Luma takes the first 64 bytes and chroma the next 64; bit 0 of the command announces the
    // second table. Entries other than the two DC ones stay 1, so an AC term is scaled by its
    // block's quantiser alone.
    std::vector<uint8_t> q(128, 1);
    q[0] = luma0;
    q[64] = chroma0;
    send({0x40000001u});
    std::vector<uint32_t> w(32);
    std::memcpy(w.data(), q.data(), 128);
    send(w);
    send({0x60000000u});
    send(pack(standard_scale()));
}

std::vector<uint8_t> read_all() {
    std::vector<uint8_t> out;
    // Stops when the decoder has no output pending, so a decode that produced nothing returns an
    // empty vector. Bytes come out of each word lowest first, which is the order of samples and
    // pixels in memory.
    while (mdec_dma_read_ready()) {
        uint32_t w = mdec_read(DATA);
        for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(w >> (i * 8)));
    }
    return out;
}

// The plain arithmetic, written from the hardware description.
int dc_sample(int coef) {
    // With only a DC term both IDCT passes reduce to one product, and the whole block is flat. For
    // coefficient 3192: s is 2896, col is (2896 x 3192 + 16384) >> 15 = 282, and p is (2896 x 282
    // x 256 + 0x400000) >> 23 = 25.
    int s = 0x5A82 >> 3;
    int col = (s * coef + 0x4000) >> 15;
    int p = ((s * col) * 256 + 0x400000) >> 23;
    return p < -128 ? -128 : (p > 127 ? 127 : p);
}
int wrap_clamp(int v) {
    // Sign-extends the low 9 bits before clamping, so the order matters: 200 saturates to 127, but
    // 300 wraps to -212 and ends at -128.
    v = ((v & 0x1FF) ^ 0x100) - 0x100;
    return v < -128 ? -128 : (v > 127 ? 127 : v);
}

class Mdec : public ::testing::Test {
protected:
    void SetUp() override {
        // RecentlyActiveWindow steps the clock to one cycle before a decode; starting from zero
        // would wrap the unsigned counter there.
        g_mdec_test_cycles = 5000000;
        mdec_init();
    }
};

TEST_F(Mdec, StatusAfterInitAndReset) {
    uint32_t s = mdec_read(CTRL);
    // The low half is the number of parameter words still wanted minus one, so an idle decoder
    // reads 0xFFFF.
    EXPECT_EQ(s & 0xFFFF, 0xFFFFu);
    EXPECT_EQ((s >> 16) & 7, 4u);
    EXPECT_EQ((s >> 25) & 3, 3u);
    EXPECT_TRUE(s & 0x80000000u);
    EXPECT_FALSE(s & (1u << 28));
    mdec_write(CTRL, 0x80000000u);
    EXPECT_EQ(mdec_read(CTRL), s);
}

TEST_F(Mdec, DcOnlyMacroblockInEveryDepth) {
    upload_tables(2, 2);
    // The bias of 8 pulls towards zero: 3200 becomes 3192 and -1600 becomes -1592, which decode to
    // Y = 25 and C = -12. Cr and Cb carry the same value, so C serves for both.
    const int y_coef = 100 * 2 * 16 - 8, c_coef = -50 * 2 * 16 + 8;
    const int Y = dc_sample(y_coef), C = dc_sample(c_coef);
    ASSERT_EQ(Y, 25);
    // Cr, Cb, Y1..Y4: DC word then end of block.
    std::vector<uint16_t> mb;
    for (int b = 0; b < 6; ++b) {
        // The mask keeps the value as 10-bit two's complement: -50 becomes 0x3CE, and with
        // quantiser 1 the halfword is 0x7CE.
        mb.push_back((uint16_t)((1 << 10) | ((b < 2 ? -50 : 100) & 0x3FF)));
        mb.push_back(0xFE00);
    }
    // These must use arithmetic right shifts, which round down: 359 x -12 + 128 = -4180 gives -17,
    // not -16. The results are R = 8, G = 38 and B = 4.
    const int R = wrap_clamp(Y + ((359 * C + 128) >> 8));
    const int G = wrap_clamp(Y + ((((-88 * C) & ~31) - 183 * C + 128) >> 8));
    const int B = wrap_clamp(Y + ((454 * C + 128) >> 8));
    struct Case {
        uint32_t depth, bit25, bit26;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 0}, {2, 0, 1}, {3, 0, 0}, {3, 1, 0}, {3, 0, 1}};
    for (const Case& c : cases) {
        std::vector<uint16_t> data = mb;
        if (c.depth < 2) data = {(uint16_t)((1 << 10) | 100), 0xFE00};  // one luma block
        uint32_t words = (uint32_t)(data.size() + 1) / 2;
        send({0x20000000u | c.depth << 27 | c.bit26 << 26 | c.bit25 << 25 | words});
        send(pack(data));
        std::vector<uint8_t> out = read_all();
        MdecDebugState st;
        mdec_debug_get_state(&st);
        EXPECT_EQ(st.decode_result, 1u);
        if (c.depth < 2) {
            // Depth 0 is held to the same 64 bytes as depth 1, one byte per sample.
            ASSERT_EQ(out.size(), 64u);
            for (uint8_t v : out) EXPECT_EQ(v, (uint8_t)(c.bit26 ? Y : Y + 128));
        } else if (c.depth == 2) {
            ASSERT_EQ(out.size(), 768u);
            uint8_t flip = c.bit26 ? 0x80 : 0;
            for (int p = 0; p < 256; ++p) {
                EXPECT_EQ(out[p * 3], (uint8_t)((R + 128) ^ flip));
                EXPECT_EQ(out[p * 3 + 1], (uint8_t)((G + 128) ^ flip));
                EXPECT_EQ(out[p * 3 + 2], (uint8_t)((B + 128) ^ flip));
            }
        } else {
            ASSERT_EQ(out.size(), 512u);
            // Drops two low bits, then rounds to five: R = 8 gives (136 + 4) >> 3 = 17. A
            // component of 127 would reach 32 and spill into the next field without the cap at 31.
            auto five = [](int v) { return std::min((((v + 128) & 0xFC) + 4) >> 3, 31); };
            uint16_t want = (uint16_t)(five(R) | five(G) << 5 | five(B) << 10);
            if (c.bit25) want ^= 0x8000;
            // 0x4210 is the top bit of each 5-bit field, so the signed form flips those three bits
            // and leaves bit 15 alone.
            if (c.bit26) want ^= 0x4210;
            for (int p = 0; p < 256; ++p) {
                uint16_t px;
                std::memcpy(&px, &out[p * 2], 2);
                ASSERT_EQ(px, want);
            }
        }
    }
    EXPECT_TRUE(mdec_recently_active(0));
    EXPECT_EQ(mdec_color_age_cycles(), 0);
}

TEST_F(Mdec, AcCoefficientsMatchPlainIdct) {
    upload_tables(2, 2);
    // One luma block: DC plus runs of AC values, including a run past 63.
    std::vector<uint16_t> blk = {(uint16_t)((3 << 10) | 40), (uint16_t)((0 << 10) | 0x3F0), (uint16_t)((2 << 10) | 25),
                                 (uint16_t)((10 << 10) | 7), (uint16_t)((1 << 10) | 5), (uint16_t)((60 << 10) | 100)};
    // Three words hold the six halfwords exactly. No end code is needed, because the run past 63
    // closes the block itself.
    send({0x00000000u | 0x20000000u | 3});
    send(pack(blk));
    std::vector<uint8_t> out = read_all();
    ASSERT_EQ(out.size(), 64u);
    // Coefficients by hand: zigzag k 1 -> 8, k 4 -> 9, k 15 -> 40, k 17 -> 26; the run to 78 ends the block.
    int16_t coef[64] = {};
    // The quantiser 3 in the first halfword does not touch the DC term, which uses only table
    // entry 2. Positions are the transpose of the usual zigzag (k 1 is 1 there, 8 here); the two
    // passes turn the result back to row-major samples.
    coef[0] = (int16_t)(40 * 2 * 16 - 8);
    // Table entry 1 times quantiser 3. For 25: 75 is cut to 72, doubled to 144, then biased to
    // 136; for -16: -48 doubles to -96 and is biased to -88.
    auto ac = [](int v) { int m = 1 * 3; return ((m * v) & ~7) * 2 + (v > 0 ? -8 : (v < 0 ? 8 : 0)); };
    coef[8] = (int16_t)ac(0x3F0 - 0x400);
    coef[9] = (int16_t)ac(25);
    coef[40] = (int16_t)ac(7);
    coef[26] = (int16_t)ac(5);
    std::vector<uint16_t> m = standard_scale();
    int16_t s[64];
    // Transposes the uploaded matrix and drops three low bits, so s[j * 8 + k] is basis k at
    // sample j, the layout both the scalar IDCT and the loops below index.
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 8; ++r) s[r * 8 + c] = (int16_t)((int16_t)m[c * 8 + r] >> 3);
    int8_t want[64];
    mdec_idct_block_scalar(coef, s, want);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], (uint8_t)(want[i] + 128)) << i;
    // The scalar reference itself: a plain double-free evaluation of the two passes.
    int32_t t[64];
    // The first pass stores its result transposed, which lets the second pass run the same
    // row-wise sum. Intermediate values are rounded and cut to 16 bits between the passes, so
    // merging them would change low bits.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            int32_t sum = 0;
            for (int k = 0; k < 8; ++k) sum += s[j * 8 + k] * coef[i * 8 + k];
            t[j * 8 + i] = (int16_t)((sum + 0x4000) >> 15);
        }
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            int32_t sum = 0;
            for (int k = 0; k < 8; ++k) sum += s[j * 8 + k] * t[i * 8 + k];
            int p = ((sum << 8) + 0x400000) >> 23;
            EXPECT_EQ(want[i * 8 + j], std::max(-128, std::min(127, p)));
        }
}

TEST_F(Mdec, DcQuantisationWorkedValues) {
    // DC 0x0401 with table entry 2: 1 x 2 x 16 - 8 = 24; with entry 0: 32. Checked through a
    // scale table with only S[0][0] = 0x4000 (stored 0x800): sample = round trip of the coefficient.
    for (auto [entry, coef] : {std::pair{2, 24}, std::pair{0, 32}}) {
        mdec_init();
        std::vector<uint8_t> q(64, 1);
        q[0] = (uint8_t)entry;
        // With bit 0 clear the command takes the luma table alone: 64 bytes, 16 words.
        send({0x40000000u});
        std::vector<uint32_t> w(16);
        std::memcpy(w.data(), q.data(), 64);
        send(w);
        std::vector<uint16_t> sc(64, 0);
        sc[0] = 0x4000;
        send({0x60000000u});
        send(pack(sc));
        send({0x20000001u});
        send({0x0401u | (0xFE00u << 16)});
        std::vector<uint8_t> out = read_all();
        ASSERT_EQ(out.size(), 64u);
        int s0 = 0x4000 >> 3;
        int col = (s0 * coef + 0x4000) >> 15;
        int p = (s0 * col * 256 + 0x400000) >> 23;
        EXPECT_EQ(out[0], (uint8_t)(p + 128)) << entry;
    }
}

TEST_F(Mdec, NineBitWrapOfColourComponents) {
    EXPECT_EQ(mdec_color_r(127, 127), -128);  // 127 + 178 = 305 reads as -207
    EXPECT_EQ(mdec_color_r(0, 0), 0);
    EXPECT_EQ(mdec_color_b(-128, -128), 127);  // -355 keeps only 9 bits: 157
}

TEST_F(Mdec, DataEndingAfterCrReportsThree) {
    upload_tables(2, 2);
    // One word of a 24-bit decode holds just the Cr block. An incomplete macroblock must give no
    // output at all, not a partial one.
    send({0x30000001u});
    send({0x0405u | (0xFE00u << 16)});
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.decode_result, 3u);
    EXPECT_EQ(st.output_length, 0u);
    EXPECT_EQ(st.macroblocks_decoded, 0u);
}

TEST_F(Mdec, CountZeroCompletesAtOnce) {
    send({0x20000000u});
    uint32_t s = mdec_read(CTRL);
    // Zero words wanted minus one wraps to 0xFFFF in 16 bits. The command must not wait for a
    // parameter, or it would swallow the next command word.
    EXPECT_EQ(s & 0xFFFF, 0xFFFFu);
    EXPECT_FALSE(s & (1u << 29));
    EXPECT_FALSE(mdec_dma_read_ready());
}

TEST_F(Mdec, PartialWordReadAndReadsPastEnd) {
    upload_tables(1, 1);
    send({0x00000001u | 0x20000000u});  // depth 0: one 64-byte block
    send({0x0400u | (0xFE00u << 16)});
    // The 64-byte block is 16 words, so one is left after this loop. The 17th read returns zero
    // and is counted both as a read and as one past the end.
    for (int i = 0; i < 15; ++i) mdec_read(DATA);
    EXPECT_TRUE(mdec_dma_read_ready());
    mdec_read(DATA);
    EXPECT_FALSE(mdec_dma_read_ready());
    EXPECT_EQ(mdec_read(DATA), 0u);
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.reads_past_end, 1u);
    EXPECT_EQ(st.words_read, 17u);
}

TEST_F(Mdec, StatusAndDmaFlowAsAGameDrivesThem) {
    mdec_write(CTRL, 0x80000000u);
    mdec_write(CTRL, 0x60000000u);  // DMA in and out enabled
    EXPECT_TRUE(mdec_read(CTRL) & (1u << 28));
    // Tables by DMA in one bulk call each.
    std::vector<uint32_t> qt(1 + 32, 0x01010101u);
    // The command word and its parameters travel in the same transfer: 33 words here, 33 for the
    // scale table.
    qt[0] = 0x40000001u;
    EXPECT_EQ(mdec_dma_write_words(qt.data(), (uint32_t)qt.size()), qt.size());
    std::vector<uint32_t> st = pack(standard_scale());
    st.insert(st.begin(), 0x60000000u);
    EXPECT_EQ(mdec_dma_write_words(st.data(), (uint32_t)st.size()), st.size());
    // Two 15-bit macroblocks; the command word arrives first, parameters later.
    std::vector<uint16_t> mb;
    for (int n = 0; n < 2; ++n)
        for (int b = 0; b < 6; ++b) {
            mb.push_back((uint16_t)(b * 10 + n));
            mb.push_back(0xFE00);
        }
    std::vector<uint32_t> words = pack(mb);
    // Twenty-four halfwords make 12 words, so the count field reads 11 now and 6 once five words
    // have been taken.
    mdec_dma_write_word(0x38000000u | (uint32_t)words.size());
    uint32_t s = mdec_read(CTRL);
    EXPECT_EQ(s & 0xFFFF, (uint32_t)words.size() - 1);
    EXPECT_TRUE(s & (1u << 29));
    EXPECT_EQ(mdec_dma_write_words(words.data(), 5), 5u);
    EXPECT_EQ(mdec_read(CTRL) & 0xFFFF, (uint32_t)words.size() - 6);
    // The rest plus one extra word: the MDEC stops taking words once output is pending.
    std::vector<uint32_t> rest(words.begin() + 5, words.end());
    rest.push_back(0x12345678u);
    // Eight words are offered and seven accepted. The return value is how a caller learns that the
    // last word was not consumed and must be sent again.
    EXPECT_EQ(mdec_dma_write_words(rest.data(), (uint32_t)rest.size()), rest.size() - 1);
    s = mdec_read(CTRL);
    EXPECT_TRUE(s & (1u << 27));
    EXPECT_FALSE(s & (1u << 28));
    EXPECT_TRUE(s & (1u << 30));
    EXPECT_FALSE(s & 0x80000000u);
    EXPECT_FALSE(mdec_dma_write_ready());
    // Two 512-byte macroblocks fill exactly 256 words. The limit of 300 ends a loop whose ready
    // flag never drops, and at() throws on a 257th word.
    std::vector<uint32_t> pixels(256);
    size_t got = 0;
    while (got < 300 && mdec_dma_read_ready()) pixels.at(got++) = mdec_dma_read_word();
    EXPECT_EQ(got, 256u);
    s = mdec_read(CTRL);
    EXPECT_TRUE(s & 0x80000000u);
    EXPECT_TRUE(s & (1u << 28));
    EXPECT_TRUE(mdec_dma_write_ready());
    mdec_debug_dma_in_end(0, 10);
    MdecDebugState d;
    mdec_debug_get_state(&d);
    // This total comes from the mdec_debug_dma_in_end call alone; the words sent through the write
    // functions above are not in it.
    EXPECT_EQ(d.dma_in_words, 10u);
    EXPECT_EQ(d.macroblocks_decoded, 2u);
    // Counts decode commands, not macroblocks, and the table uploads do not add to it.
    EXPECT_EQ(mdec_get_decode_count(), 1u);
}

TEST_F(Mdec, SnapshotRoundTripAndValidation) {
    upload_tables(2, 3);
    send({0x30000000u | 6});
    std::vector<uint16_t> mb;
    for (int b = 0; b < 6; ++b) {
        mb.push_back((uint16_t)(b + 1));
        mb.push_back(0xFE00);
    }
    send(pack(mb));
    // Leaves the read position inside the output, so the snapshot has to carry a partly drained
    // buffer as well as the unfinished command below.
    mdec_read(DATA);
    send({0x20000004u});  // a new command starts while output is still pending
    std::vector<uint8_t> snap(mdec_snapshot_bytes());
    mdec_snapshot_write(snap.data());
    EXPECT_TRUE(mdec_snapshot_validate(snap.data(), (uint32_t)snap.size()));
    EXPECT_FALSE(mdec_snapshot_validate(snap.data(), 339));
    std::vector<uint8_t> bad = snap;
    // 4096 is more than the 768 bytes this macroblock produced, so validation has to refuse it.
    uint32_t pos = 0x1000;
    std::memcpy(&bad[48], &pos, 4);
    EXPECT_FALSE(mdec_snapshot_validate(bad.data(), (uint32_t)bad.size()));
    MdecDebugState before;
    mdec_debug_get_state(&before);
    mdec_init();
    g_mdec_test_cycles += 1000;
    ASSERT_TRUE(mdec_snapshot_read(snap.data(), (uint32_t)snap.size()));
    MdecDebugState after;
    mdec_debug_get_state(&after);
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
    EXPECT_EQ(mdec_color_age_cycles(), 0);  // the age is kept, not the cycle
    // Writing the restored state out again and comparing bytes covers fields that the debug state
    // does not expose.
    std::vector<uint8_t> again(mdec_snapshot_bytes());
    mdec_snapshot_write(again.data());
    EXPECT_EQ(snap, again);
}

TEST_F(Mdec, RecentlyActiveWindow) {
    EXPECT_FALSE(mdec_recently_active(5));
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    send({0x30000000u});  // count 0 decodes nothing
    EXPECT_FALSE(mdec_recently_active(5));
    upload_tables(1, 1);
    // The data ends after Cr and completes no macroblock, yet it still counts as colour activity,
    // unlike the zero-count command above.
    send({0x30000001u, 0xFE000001u});
    // At an age of 508032 cycles an argument of 1 still reports activity and 0 no longer does.
    g_mdec_test_cycles += 338688u + 169344u;
    EXPECT_TRUE(mdec_recently_active(1));
    EXPECT_FALSE(mdec_recently_active(0));
    // The net effect is one cycle before the decode; an unsigned age would wrap to a huge value,
    // and the decode must not count as recent.
    g_mdec_test_cycles -= 338688u + 169344u + 1;
    EXPECT_FALSE(mdec_recently_active(1));  // in the future
    g_mdec_test_cycles += 1;
}

}  // namespace

#include "psx_mmio.h"

namespace {

TEST_F(Mdec, GuestReachesPortsThroughRouting) {
    // The routed and direct reads must agree, since both are views of the same decoder state.
    EXPECT_EQ(mmio_read32(0x1F801824), mdec_read(0x1F801824));
    mmio_write32(0x1F801820, 0x20000001u);
    EXPECT_EQ(mmio_read32(0x1F801824) & 0xFFFF, 0u);  // one parameter word still needed
}

}  // namespace

namespace {

TEST_F(Mdec, SnapshotWithHostileExpectedCountCannotOverrun) {
    send({0x20000002u});  // collecting: 4 halfwords expected
    std::vector<uint8_t> snap(mdec_snapshot_bytes());
    mdec_snapshot_write(snap.data());
    uint32_t expected = 0x00FFFFFFu;
    // Replaces the expected halfword count at offset 8. The snapshot is still accepted below, so
    // the bound has to come from the decoder, not from refusing the data.
    std::memcpy(&snap[8], &expected, 4);
    mdec_init();
    ASSERT_TRUE(mdec_snapshot_read(snap.data(), (uint32_t)snap.size()));
    for (int i = 0; i < 1000; ++i) mdec_write(DATA, 0x01010101u);  // never writes past the buffer
    MdecDebugState st;
    mdec_debug_get_state(&st);
    // 0x1FFFE halfwords is 65535 words, the most a command's 16-bit count can ask for.
    EXPECT_LE(st.received, 0x1FFFEu);
}

}  // namespace
