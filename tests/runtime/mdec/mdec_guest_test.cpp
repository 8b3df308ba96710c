// A guest program feeds the MDEC through the data port or DMA channel 0 and
// reads the pixels back through the data port or DMA channel 1, in every
// output depth. The pixels are checked against an IDCT computed here in
// double precision from the coefficients the stream codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "psx_mdec.h"
#include "tests/runtime/dma/guest_runner.h"

namespace {

constexpr uint32_t kIn = 0x80100000u, kOut = 0x80140000u, kJob = 0x80000120u, kDone = 0x80000108u,
                   kGo = 0x80000104u;

uint32_t s_rng = 0x2468ACE1u;
uint32_t rnd(uint32_t n) {
    s_rng = s_rng * 1103515245u + 12345u;
    return (s_rng >> 8) % n;
}
int rnd_range(int lo, int hi) { return lo + (int)rnd((uint32_t)(hi - lo + 1)); }

// Standard JPEG zigzag: entry k is the natural position (row = vertical
// frequency, column = horizontal frequency) of the k-th coded coefficient.
std::vector<int> jpeg_zigzag() {
    std::vector<int> z;
    for (int s = 0; s < 15; ++s)
        for (int i = 0; i <= s; ++i) {
            const int row = (s % 2) ? i : s - i;
            const int col = s - row;
            if (row < 8 && col < 8) z.push_back(row * 8 + col);
        }
    return z;
}

// The DCT basis games upload: row u holds 32768 x C(u) x cos((2x + 1) u pi / 16).
std::vector<uint16_t> scale_table() {
    std::vector<uint16_t> m(64);
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x) {
            const double a = u == 0 ? std::sqrt(0.5) : std::cos((2 * x + 1) * u * M_PI / 16);
            m[u * 8 + x] = (uint16_t)(int16_t)std::lround(a * 32768.0 - (u == 0 ? 0.5 : 0.0));
        }
    return m;
}

int sign10(uint16_t h) { return ((h & 0x3FF) ^ 0x200) - 0x200; }
int clamp_coef(int c) { return std::clamp(c, -0x4000, 0x3FFF); }
int bias(int v) { return v > 0 ? -8 : (v < 0 ? 8 : 0); }

// One coded block: the halfwords and the samples they stand for.
struct Block {
    std::vector<uint16_t> halfwords;
    double samples[64];  // row-major, not rounded or clamped
};

// Dequantises the coded block as the decoder's rules say and runs the
// textbook IDCT on it (the decoder's output is the IDCT of coefficient / 16).
void reference_idct(const std::vector<uint16_t>& h, const uint8_t* table, double* out) {
    static const std::vector<int> zz = jpeg_zigzag();
    double f[64] = {};
    const int q = h[0] >> 10, dc = sign10(h[0]);
    f[0] = clamp_coef(table[0] == 0 ? dc * 32 : dc * table[0] * 16 + bias(dc));
    int k = 0;
    for (size_t i = 1; i < h.size() && h[i] != 0xFE00; ++i) {
        k += (h[i] >> 10) + 1;
        if (k > 63) break;
        const int v = sign10(h[i]), m = table[k] * q;
        f[zz[k]] = clamp_coef(m == 0 ? v * 32 : ((m * v) & ~7) * 2 + bias(v));
    }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    const double cu = u ? 1.0 : std::sqrt(0.5), cv = v ? 1.0 : std::sqrt(0.5);
                    s += cu * cv * (f[v * 8 + u] / 16.0) * std::cos((2 * x + 1) * u * M_PI / 16) *
                         std::cos((2 * y + 1) * v * M_PI / 16);
                }
            out[y * 8 + x] = s / 4;
        }
}

// A block with a DC term and `ac` random AC terms whose samples stay well
// inside the 8-bit range.
Block make_block(const uint8_t* table, int ac, int q) {
    for (;;) {
        Block b;
        b.halfwords.push_back((uint16_t)((q << 10) | (rnd_range(-60, 60) & 0x3FF)));
        int k = 0;
        for (int i = 0; i < ac; ++i) {
            const int run = rnd_range(0, 6);
            if (k + run + 1 > 61) break;
            k += run + 1;
            int v = rnd_range(-40, 40);
            if (v == 0) v = 3;
            b.halfwords.push_back((uint16_t)((run << 10) | (v & 0x3FF)));
        }
        b.halfwords.push_back(0xFE00);
        reference_idct(b.halfwords, table, b.samples);
        if (std::all_of(std::begin(b.samples), std::end(b.samples), [](double s) { return std::fabs(s) < 110; }))
            return b;
    }
}

// Decode data is whole words: an odd count gets a zero coefficient (which
// changes no sample) before the last block's end code.
void even_out(std::vector<Block>& blocks) {
    size_t halves = 0;
    for (const Block& b : blocks) halves += b.halfwords.size();
    if (halves % 2) blocks.back().halfwords.insert(blocks.back().halfwords.end() - 1, 0);
}

std::vector<uint32_t> pack(const std::vector<uint16_t>& h) {
    std::vector<uint32_t> w((h.size() + 1) / 2, 0);
    for (size_t i = 0; i < h.size(); ++i) w[i / 2] |= (uint32_t)h[i] << ((i & 1) * 16);
    return w;
}

// Integers the decoder may give for a sample the reference puts at s: within
// 1 of it, clamped to the 8-bit range.
std::vector<int> candidates(double s) {
    std::set<int> c;
    for (int n = (int)std::floor(s - 1); n <= (int)std::ceil(s + 1); ++n)
        if (std::fabs(n - s) <= 1.0) c.insert(std::clamp(n, -128, 127));
    return {c.begin(), c.end()};
}

int wrap_clamp(int v) { return std::clamp(((v & 0x1FF) ^ 0x100) - 0x100, -128, 127); }
int comp_r(int y, int cr, int) { return wrap_clamp(y + ((359 * cr + 128) >> 8)); }
int comp_g(int y, int cr, int cb) { return wrap_clamp(y + ((((-88 * cb) & ~31) - 183 * cr + 128) >> 8)); }
int comp_b(int y, int, int cb) { return wrap_clamp(y + ((454 * cb + 128) >> 8)); }
int five(int comp) { return std::min((((comp + 128) & 0xFC) + 4) >> 3, 31); }

class MdecGuest : public ::testing::Test {
protected:
    CPUState cpu;
    void SetUp() override {
        device_env_reset();
        mdec_init();
        guest_load(cpu, MDEC_GUEST_EXE);
        luma.resize(64);
        chroma.resize(64);
        for (int i = 0; i < 64; ++i) {
            luma[i] = (uint8_t)rnd_range(1, 12);
            chroma[i] = (uint8_t)rnd_range(1, 12);
        }
        luma[0] = 2;
        chroma[0] = 3;
    }

    std::vector<uint8_t> luma, chroma;

    // Tables, then one decode command over `blocks`; returns the output bytes
    // as the program read them.
    std::vector<uint8_t> run(const std::vector<Block>& blocks, uint32_t depth, bool bit25, bool bit26, bool feed_dma,
                             bool read_dma, uint32_t out_bytes) {
        std::vector<uint32_t> s = {0x40000001u};
        std::vector<uint8_t> q(luma);
        q.insert(q.end(), chroma.begin(), chroma.end());
        for (int i = 0; i < 32; ++i) {
            uint32_t w;
            std::memcpy(&w, &q[i * 4], 4);
            s.push_back(w);
        }
        s.push_back(0x60000000u);
        for (uint32_t w : pack(scale_table())) s.push_back(w);
        std::vector<uint16_t> h;
        for (const Block& b : blocks) h.insert(h.end(), b.halfwords.begin(), b.halfwords.end());
        EXPECT_EQ(h.size() % 2, 0u) << "the test's stream must be whole words";
        const std::vector<uint32_t> data = pack(h);
        s.push_back(0x20000000u | depth << 27 | (uint32_t)bit26 << 26 | (uint32_t)bit25 << 25 | (uint32_t)data.size());
        s.insert(s.end(), data.begin(), data.end());
        for (size_t i = 0; i < s.size(); ++i) set_ram_word(kIn + 4 * (uint32_t)i, s[i]);
        for (uint32_t i = 0; i < out_bytes / 4; ++i) set_ram_word(kOut + 4 * i, 0xDEADBEEFu);
        const uint32_t job[6] = {kIn, (uint32_t)s.size(), kOut, out_bytes / 4, feed_dma, read_dma};
        for (int i = 0; i < 6; ++i) set_ram_word(kJob + 4 * i, job[i]);
        set_ram_word(kDone, 0);
        set_ram_word(kGo, 1);
        EXPECT_EQ(guest_run(cpu, 20000000, kDone), 1u) << "the program did not finish its job";
        std::vector<uint8_t> out(out_bytes);
        std::memcpy(out.data(), memory_get_ram_ptr() + (kOut & 0x1FFFFF), out_bytes);
        // Everything was read: the MDEC reports no output pending.
        EXPECT_TRUE(guest_word(0x80000200) & 0x80000000u);
        return out;
    }
};

struct Route {
    bool feed_dma, read_dma;
    const char* name;
};
constexpr Route kRoutes[] = {
    {false, false, "cpu in, cpu out"}, {true, false, "dma in, cpu out"},
    {false, true, "cpu in, dma out"},  {true, true, "dma in, dma out"},
};

TEST_F(MdecGuest, DcOnlyBlockAtEightBitsIsFlat) {
    // The tables, one block with only a DC term, read back word by word.
    Block b;
    b.halfwords = {(uint16_t)((1 << 10) | 100), 0xFE00};
    reference_idct(b.halfwords, luma.data(), b.samples);
    for (const Route& r : kRoutes) {
        const std::vector<uint8_t> out = run({b}, 1, false, false, r.feed_dma, r.read_dma, 64);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], out[0]) << r.name << " sample " << i;
        const std::vector<int> ok = candidates(b.samples[0]);
        EXPECT_TRUE(std::count(ok.begin(), ok.end(), out[0] - 128)) << r.name << ": " << int(out[0]) - 128;
    }
}

TEST_F(MdecGuest, MonochromeBlocksMatchTheReferenceIdct) {
    std::vector<Block> blocks;
    blocks.push_back(make_block(luma.data(), 0, 1));
    blocks.push_back(make_block(luma.data(), 1, 2));
    blocks.push_back(make_block(luma.data(), 6, 1));
    blocks.push_back(make_block(luma.data(), 14, 1));
    blocks.push_back(make_block(luma.data(), 30, 1));
    blocks.push_back(make_block(luma.data(), 9, 2));
    even_out(blocks);
    const uint32_t bytes = 64 * (uint32_t)blocks.size();
    for (uint32_t depth : {0u, 1u})
        for (bool signed_out : {false, true})
            for (const Route& r : kRoutes) {
                const std::vector<uint8_t> out = run(blocks, depth, false, signed_out, r.feed_dma, r.read_dma, bytes);
                for (size_t n = 0; n < blocks.size(); ++n)
                    for (int i = 0; i < 64; ++i) {
                        const uint8_t byte = out[n * 64 + i];
                        const int got = signed_out ? (int8_t)byte : byte - 128;
                        const std::vector<int> ok = candidates(blocks[n].samples[i]);
                        ASSERT_TRUE(std::count(ok.begin(), ok.end(), got))
                            << "depth " << depth << (signed_out ? " signed, " : ", ") << r.name << ": block " << n
                            << " row " << i / 8 << " column " << i % 8 << " gave " << got << ", reference "
                            << blocks[n].samples[i];
                    }
            }
}

// Every (R, G, B) the decoder may give for a pixel whose samples the
// reference puts at y, cr, cb, each sample within 1.
struct PixelSet {
    std::set<int> r, g, b;
};
PixelSet pixel_candidates(double y, double cr, double cb) {
    PixelSet p;
    for (int yy : candidates(y))
        for (int rr : candidates(cr))
            for (int bb : candidates(cb)) {
                p.r.insert(comp_r(yy, rr, bb));
                p.g.insert(comp_g(yy, rr, bb));
                p.b.insert(comp_b(yy, rr, bb));
            }
    return p;
}

TEST_F(MdecGuest, ColourMacroblocksMatchTheReferenceIdct) {
    // Two macroblocks: grey (no chroma), then one with chroma detail.
    std::vector<Block> blocks;
    for (int b = 0; b < 6; ++b) {
        if (b < 2) {
            Block z;
            z.halfwords = {0, 0xFE00};
            reference_idct(z.halfwords, chroma.data(), z.samples);
            blocks.push_back(z);
        } else {
            blocks.push_back(make_block(luma.data(), 4 + 4 * b, 1));
        }
    }
    for (int b = 0; b < 6; ++b) blocks.push_back(make_block(b < 2 ? chroma.data() : luma.data(), 3 + 3 * b, 1));
    even_out(blocks);

    struct Case {
        uint32_t depth;
        bool bit25, bit26;
    } cases[] = {{2, false, false}, {2, false, true}, {3, false, false}, {3, true, false}, {3, false, true}};
    for (const Case& c : cases)
        for (const Route& r : kRoutes) {
            const uint32_t mb_bytes = c.depth == 2 ? 768 : 512;
            const std::vector<uint8_t> out = run(blocks, c.depth, c.bit25, c.bit26, r.feed_dma, r.read_dma, 2 * mb_bytes);
            for (int mb = 0; mb < 2; ++mb) {
                const Block* blk = &blocks[mb * 6];
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) {
                        const Block& yb = blk[2 + (y / 8) * 2 + x / 8];
                        const int ci = (y / 2) * 8 + x / 2;
                        const PixelSet ok = pixel_candidates(yb.samples[(y % 8) * 8 + x % 8], blk[0].samples[ci],
                                                             blk[1].samples[ci]);
                        const std::string where = "depth " + std::to_string(c.depth) + ", " + r.name +
                                                  ": macroblock " + std::to_string(mb) + " row " +
                                                  std::to_string(y) + " column " + std::to_string(x);
                        if (c.depth == 2) {
                            const uint8_t* px = &out[mb * 768 + y * 48 + x * 3];
                            const uint8_t flip = c.bit26 ? 0x80 : 0;
                            ASSERT_TRUE(ok.r.count((px[0] ^ flip) - 128)) << where << " R";
                            ASSERT_TRUE(ok.g.count((px[1] ^ flip) - 128)) << where << " G";
                            ASSERT_TRUE(ok.b.count((px[2] ^ flip) - 128)) << where << " B";
                        } else {
                            uint16_t px;
                            std::memcpy(&px, &out[mb * 512 + y * 32 + x * 2], 2);
                            if (c.bit26) px ^= 0x4210;
                            ASSERT_EQ(px >> 15, c.bit25 ? 1 : 0) << where;
                            auto has = [](const std::set<int>& s, int v) {
                                return std::any_of(s.begin(), s.end(), [v](int comp) { return five(comp) == v; });
                            };
                            ASSERT_TRUE(has(ok.r, px & 31)) << where << " R";
                            ASSERT_TRUE(has(ok.g, (px >> 5) & 31)) << where << " G";
                            ASSERT_TRUE(has(ok.b, (px >> 10) & 31)) << where << " B";
                        }
                    }
            }
        }
}

}  // namespace
