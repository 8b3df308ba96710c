/*
 * Checks the CRC-32 and SHA-256 routines against zlib, fixed digests and the sha256sum program.
 * Input is mostly pseudo-random bytes from fixed seeds, so a failing case repeats with the same
 * data. The CRC update call works on the raw register: a caller starts it at 0xFFFFFFFF, passes
 * the result on unchanged from piece to piece and inverts it once at the end, which the one-call
 * form does by itself.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "checksum/sha256_blocks.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "tests/support/run_process.h"
#include "psx_checksum.h"
#include "tests/support/temp_dir.h"

namespace {

// The standard fixes the output of mt19937 for a given seed, so the same n and seed give the same
// bytes on each platform. Each byte is the low eight bits of one draw.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// zlib inverts on entry and exit, so 0 is its start value and the result is already in finished
// form. It compares with crc32_compute directly, or with the complement of a crc32_update chain.
uint32_t zlib_crc(const uint8_t* p, size_t n) { return uint32_t(crc32(0, p, uInt(n))); }

// The buffer holds 64 digits and the terminator that the conversion to std::string relies on.
std::string sha_hex(const void* data, size_t len) {
    uint8_t d[32];
    psx_sha256_compute(data, len, d);
    char hex[65];
    psx_sha256_hex(d, hex);
    return hex;
}

}  // namespace

TEST(Crc32, EmptyInputs) {
    // No input leaves the register at 0xFFFFFFFF, whose complement is 0. The update below does no
    // final inversion and must hand back the 0 it was given.
    EXPECT_EQ(crc32_compute("", 0), 0u);
    EXPECT_EQ(crc32_update(0, "x", 0), 0u);
}

TEST(Crc32, MatchesZlibAtEverySplitOfASmallBuffer) {
    const auto buf = random_bytes(67, 1);
    // Both ends are included: split 0 makes the first piece empty and split 67 the second.
    for (size_t split = 0; split <= buf.size(); ++split) {
        uint32_t c = crc32_update(0xFFFFFFFFu, buf.data(), split);
        c = ~crc32_update(c, buf.data() + split, buf.size() - split);
        EXPECT_EQ(c, zlib_crc(buf.data(), buf.size())) << "split " << split;
    }
    // Every length and start alignment of the tail loop and the 8-byte loop.
    for (size_t off = 0; off < 8; ++off)
        for (size_t len = 0; len + off <= buf.size(); ++len)
            ASSERT_EQ(crc32_compute(buf.data() + off, len), zlib_crc(buf.data() + off, len));
}

TEST(Crc32, MatchesZlibOnLargeBuffers) {
    // 1 MiB is a multiple of 8, so the last size leaves five bytes over after the 8-byte steps.
    for (size_t n : {size_t(4096), size_t(1) << 20, (size_t(1) << 20) + 5}) {
        const auto buf = random_bytes(n, uint32_t(n));
        EXPECT_EQ(crc32_compute(buf.data(), n), zlib_crc(buf.data(), n)) << n;
    }
    // The usual check value for this CRC, which does not depend on zlib.
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
}

// Short and long pieces take different loops; a CRC continued across both
// must equal the one-call value.
TEST(Crc32, PiecesOnBothSidesOfTheLongBufferPathAgree) {
    const auto buf = random_bytes(3000, 7);
    for (size_t first : {size_t(1), size_t(511), size_t(512), size_t(513), size_t(2047)}) {
        uint32_t c = crc32_update(0xFFFFFFFFu, buf.data(), first);
        c = crc32_update(c, buf.data() + first, buf.size() - first);
        EXPECT_EQ(~c, zlib_crc(buf.data(), buf.size())) << first;
    }
    // Any start value, not only the finished form's: short pieces against one long call.
    for (uint32_t start : {0u, 0x12345678u}) {
        // Raw registers are compared here, so neither side is inverted. The 3000 bytes make twelve
        // pieces of 250.
        uint32_t pieces = start;
        for (size_t at = 0; at < buf.size(); at += 250) pieces = crc32_update(pieces, buf.data() + at, std::min<size_t>(250, buf.size() - at));
        EXPECT_EQ(crc32_update(start, buf.data(), buf.size()), pieces) << start;
    }
}

TEST(Sha256, StandardVectors) {
    struct Case { std::string in; const char* want; };
    // The lengths sit around the padding limit. Padding needs one marker byte and eight length
    // bytes, so 55 + 9 = 64 fills one block exactly, 56 spills into a second, and 64 is followed
    // by a block of padding alone.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1 << 20, 'a'), "9bc1b2a288b26af7257a36277ae3816a7d4f16e89c1e7e77d0a5c48bad62b360"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha_hex(c.in.data(), c.in.size()), c.want) << c.in.size();
}

TEST(Sha256, PiecewiseUpdatesEqualOneCall) {
    const auto buf = random_bytes(1000, 7);
    uint8_t whole[32];
    psx_sha256_compute(buf.data(), buf.size(), whole);
    // Steps 63, 64 and 65 end one byte short of, on and one byte past a 64-byte block, so the
    // context must carry partial blocks between calls. None but 200 and 1 divides 1000 evenly,
    // hence the trimmed last piece.
    for (size_t step : {1, 3, 63, 64, 65, 200}) {
        PsxSha256Ctx ctx;
        psx_sha256_init(&ctx);
        for (size_t i = 0; i < buf.size(); i += step)
            psx_sha256_update(&ctx, buf.data() + i, std::min(step, buf.size() - i));
        uint8_t d[32];
        psx_sha256_final(&ctx, d);
        EXPECT_EQ(0, memcmp(d, whole, 32)) << step;
    }
}

// The extensions' rounds against the portable ones, from states other than
// the initial one and over runs of blocks of every length up to a few.
TEST(Sha256, ProcessorRoundsEqualThePortableOnes) {
    // This has to come before blocks_hw is called, since a processor without the instructions
    // cannot run it.
    if (!psx_sha256::hw_usable()) GTEST_SKIP() << "no SHA extensions here";
    const auto data = random_bytes(64 * 9, 11);
    std::mt19937 rng(5);
    for (size_t count = 0; count <= 9; ++count) {
        uint32_t a[8], b[8];
        for (uint32_t& w : a) w = uint32_t(rng());
        // Both functions update the state in place, so the copy is taken before either runs.
        std::memcpy(b, a, sizeof a);
        psx_sha256::blocks_portable(a, data.data(), count);
        psx_sha256::blocks_hw(b, data.data(), count);
        EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << count;
    }
}

TEST(Sha256, FileMatchesSha256sum) {
    const psx_test::TempDir temp("psx_sha");
    const std::filesystem::path& dir = temp.path;
    const auto path = dir / "data.bin";
    // 300000 is 4687 blocks of 64 bytes and 32 bytes more, so the file ends in a partial block.
    const auto buf = random_bytes(300000, 9);
    ASSERT_TRUE(psx::atomic_write_file(path, std::string_view(reinterpret_cast<const char*>(buf.data()), buf.size()), nullptr));
    uint8_t d[32];
    ASSERT_EQ(psx_sha256_file(path.c_str(), d), 0);
    char hex[65];
    psx_sha256_hex(d, hex);
    std::string out;
    ASSERT_EQ(psx_test::run_process({"sha256sum", path.string()}, &out), 0);
    // sha256sum prints the file name after the digest, so only the first 64 characters are
    // compared.
    EXPECT_EQ(out.substr(0, 64), hex);
    EXPECT_EQ(psx_sha256_file((dir / "missing").c_str(), d), 1);
}
