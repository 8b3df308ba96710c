// The package installer's DEFLATE decoder against zlib, and hand-made
// streams for the cases zlib never writes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "mods/deflate.h"
#include "zip_builder.h"

using namespace KestruneV4;
using modtest::Bytes;

namespace {

Bytes random_bytes(size_t n, uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng() % alphabet);
    return b;
}

Bytes structured(size_t n, uint32_t seed) {
    // Text-like runs, repeats at every distance and long runs (258-byte matches).
    std::mt19937 rng(seed);
    Bytes b;
    static const char* words[] = {"mod ", "package ", "feature ", "option ", "\n", "version = 1.2.3\n"};
    while (b.size() < n) {
        switch (rng() % 4) {
        case 0: {
            const char* w = words[rng() % 6];
            b.insert(b.end(), w, w + std::strlen(w));
            break;
        }
        case 1: b.insert(b.end(), 300 + rng() % 2000, uint8_t(rng())); break;
        case 2:
            if (b.size() > 40000) {
                const size_t from = b.size() - 32768 + rng() % 1000;
                for (size_t i = 0; i < 258 + rng() % 600; ++i) b.push_back(b[from + i]);
            }
            break;
        default: b.push_back(uint8_t(rng())); break;
        }
    }
    b.resize(n);
    return b;
}

// LSB-first bit writer for hand-made streams.
struct Bits {
    Bytes out;
    unsigned used = 0;
    void put(uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            if (used % 8 == 0) out.push_back(0);
            out.back() |= uint8_t(((v >> i) & 1) << (used % 8));
            ++used;
        }
    }
    void code(uint32_t c, unsigned n) {  // Huffman codes go most significant bit first
        for (unsigned i = n; i-- > 0;) put((c >> i) & 1, 1);
    }
};

// A dynamic block whose literal code holds 'A' and end-of-block (1 bit
// each) and whose distance lengths are all zero. cl0/cl1/cl18 are the
// code-length code's lengths for the symbols 0, 1 and 18.
Bytes literal_only_block(int cl0, int cl1, int cl18) {
    Bits b;
    b.put(1, 1);   // final
    b.put(2, 2);   // dynamic
    b.put(0, 5);   // HLIT 257
    b.put(0, 5);   // HDIST 1
    b.put(14, 4);  // HCLEN 18
    const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (int sym : order) b.put(sym == 0 ? cl0 : sym == 1 ? cl1 : sym == 18 ? cl18 : 0, 3);
    // Canonical codes of the code-length code when all three have length 2.
    auto c0 = [&] { b.code(0, 2); };
    auto c1 = [&] { b.code(1, 2); };
    auto zeros = [&](int n) {
        b.code(2, 2);
        b.put(uint32_t(n - 11), 7);
    };
    zeros(65);
    c1();  // 'A'
    zeros(138);
    zeros(52);
    c1();  // 256
    c0();  // the single distance length
    b.code(0, 1);  // 'A'
    b.code(0, 1);
    b.code(1, 1);  // end of block
    return b.out;
}

}  // namespace

TEST(Deflate, EqualsZlibOnRandomAndStructuredData) {
    struct Case {
        Bytes data;
        int level, strategy;
    };
    std::vector<Case> cases;
    for (int level : {0, 1, 6, 9}) {
        cases.push_back({random_bytes(100000, 1 + level), level, Z_DEFAULT_STRATEGY});
        cases.push_back({random_bytes(70000, 2 + level, 4), level, Z_DEFAULT_STRATEGY});
        cases.push_back({structured(300000, 3 + level), level, Z_DEFAULT_STRATEGY});
    }
    for (int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) cases.push_back({structured(200000, 9), 6, strategy});
    cases.push_back({Bytes(1 << 20, 0x55), 9, Z_DEFAULT_STRATEGY});  // long matches only
    cases.push_back({Bytes(), 6, Z_DEFAULT_STRATEGY});
    cases.push_back({Bytes{42}, 6, Z_FIXED});
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes packed = modtest::zlib_deflate(cases[i].data, cases[i].level, cases[i].strategy);
        Bytes out;
        ASSERT_TRUE(inflate_raw(packed.data(), packed.size(), cases[i].data.size(), out));
        EXPECT_EQ(out, cases[i].data);
    }
}

TEST(Deflate, RefusesCorruptOrOverlongStreams) {
    const Bytes data = structured(50000, 7);
    const Bytes packed = modtest::zlib_deflate(data);
    Bytes out;
    // Truncated anywhere, declared one byte short or long.
    for (size_t cut : {size_t(0), size_t(1), packed.size() / 2, packed.size() - 1})
        EXPECT_FALSE(inflate_raw(packed.data(), cut, data.size(), out)) << cut;
    EXPECT_FALSE(inflate_raw(packed.data(), packed.size(), data.size() - 1, out));
    EXPECT_FALSE(inflate_raw(packed.data(), packed.size(), data.size() + 1, out));
    // Garbage after the final block is ignored.
    Bytes tail = packed;
    tail.insert(tail.end(), {1, 2, 3});
    EXPECT_TRUE(inflate_raw(tail.data(), tail.size(), data.size(), out));

    const Bytes block_type_3 = {0x07};
    const Bytes stored_bad_nlen = {0x01, 0x02, 0x00, 0xFC, 0xFF, 'a', 'b'};
    const Bytes stored_empty = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    EXPECT_FALSE(inflate_raw(block_type_3.data(), 1, 0, out));
    EXPECT_FALSE(inflate_raw(stored_bad_nlen.data(), stored_bad_nlen.size(), 2, out));
    EXPECT_TRUE(inflate_raw(stored_empty.data(), stored_empty.size(), 0, out));
    EXPECT_TRUE(out.empty());

    // Fixed block: 'x', then length 258 at distance 1 -> 259 bytes.
    Bits fixed;
    fixed.put(1, 1);
    fixed.put(1, 2);
    fixed.code(0x30 + 'x', 8);
    fixed.code(0xC5, 8);  // symbol 285 (length 258)
    fixed.code(0, 5);     // distance symbol 0 (distance 1)
    fixed.code(0, 7);     // end of block
    ASSERT_TRUE(inflate_raw(fixed.out.data(), fixed.out.size(), 259, out));
    EXPECT_EQ(out, Bytes(259, 'x'));
    EXPECT_FALSE(inflate_raw(fixed.out.data(), fixed.out.size(), 258, out));  // would pass the declared size

    Bits far;  // distance 2 with one byte produced
    far.put(1, 1);
    far.put(1, 2);
    far.code(0x30 + 'x', 8);
    far.code(1, 7);  // symbol 257 (length 3)
    far.code(1, 5);  // distance 2
    far.code(0, 7);
    EXPECT_FALSE(inflate_raw(far.out.data(), far.out.size(), 4, out));
}

TEST(Deflate, HandMadeDynamicCodes) {
    Bytes out;
    // All-zero distance lengths are legal for a block of literals.
    const Bytes ok = literal_only_block(2, 2, 2);
    ASSERT_TRUE(inflate_raw(ok.data(), ok.size(), 2, out));
    EXPECT_EQ(out, modtest::bytes_of("AA"));
    // Two codes of length 1 and one of length 2: over-subscribed.
    const Bytes over = literal_only_block(1, 1, 2);
    EXPECT_FALSE(inflate_raw(over.data(), over.size(), 2, out));
}

TEST(Deflate, BuildHuffmanRules) {
    DeflateHuffman h;
    EXPECT_FALSE(build_huffman({}, h));
    EXPECT_FALSE(build_huffman({0, 0, 0}, h));
    EXPECT_FALSE(build_huffman({16, 1}, h));
    EXPECT_FALSE(build_huffman({1, 1, 2}, h));
    EXPECT_TRUE(build_huffman({0, 1}, h));  // incomplete: accepted
    EXPECT_EQ(h.symbols, std::vector<uint16_t>{1});
}
