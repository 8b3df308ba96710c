/*
 * Computes SHA-256 over memory, a stream of pieces or a file. The context carries the chaining
 * state, up to 63 bytes that do not yet fill a block and the total length: init sets it, update
 * may run any number of times, and final pads and writes the digest. Whole blocks go through
 * blocks(), which picks the hardware or the portable transform on each call; both take and leave
 * the state in the same word order, so they can be mixed within one digest.
 */
#include <cstdio>
#include <cstring>

#include "checksum/sha256_blocks.h"
#include "psx_checksum.h"
#include "platform/regular_file.h"

namespace {

// n must stay within 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void block(uint32_t state[8], const uint8_t* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6],
             h = state[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + psx_sha256::kRound[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The variables are shifted from h up to a so that each is read before it is overwritten;
        // d goes into e before c replaces it.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// The processor's own rounds where it has them: a shard's digest is taken
// on the emulation thread when the shard loads.
void blocks(uint32_t state[8], const uint8_t* p, size_t count) {
    if (psx_sha256::hw_usable())
        psx_sha256::blocks_hw(state, p, count);
    else
        psx_sha256::blocks_portable(state, p, count);
}

}  // namespace

void psx_sha256::blocks_portable(uint32_t state[8], const uint8_t* p, size_t count) {
    for (; count; --count, p += 64) block(state, p);
}

extern "C" void psx_sha256_init(PsxSha256Ctx* ctx) {
    static constexpr uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(ctx->state, kInit, sizeof kInit);
    ctx->total_len = 0;
    ctx->buffered = 0;
}

extern "C" void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, size_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    ctx->total_len += len;
    if (ctx->buffered) {
        size_t take = 64 - ctx->buffered;
        if (take > len) take = len;
        std::memcpy(ctx->buffer + ctx->buffered, p, take);
        ctx->buffered += take;
        p += take;
        len -= take;
        // A piece too short to fill the block stops here, since the code below would reset
        // buffered and lose it. With 10 bytes held, a piece of 100 gives 54 to complete the block
        // and leaves 46 for the buffer.
        if (ctx->buffered < 64) return;
        blocks(ctx->state, ctx->buffer, 1);
        ctx->buffered = 0;
    }
    blocks(ctx->state, p, len / 64);
    p += len / 64 * 64;
    len %= 64;
    std::memcpy(ctx->buffer, p, len);
    ctx->buffered = len;
}

extern "C" void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[32]) {
    uint8_t tail[128] = {};
    size_t n = ctx->buffered;
    std::memcpy(tail, ctx->buffer, n);
    tail[n] = 0x80;
    // The 0x80 byte and the 8-byte length must fit after the data: 55 + 1 + 8 is exactly 64, while
    // 56 leftover bytes need a second block.
    size_t total = n <= 55 ? 64 : 128;
    uint64_t bits = ctx->total_len * 8;
    for (int i = 0; i < 8; ++i) tail[total - 1 - i] = uint8_t(bits >> (8 * i));
    // Padding runs on a copy of the state, so the context is unchanged and can take further
    // updates afterwards.
    uint32_t state[8];
    std::memcpy(state, ctx->state, sizeof state);
    blocks(state, tail, total / 64);
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = uint8_t(state[i] >> 24);
        out[4 * i + 1] = uint8_t(state[i] >> 16);
        out[4 * i + 2] = uint8_t(state[i] >> 8);
        out[4 * i + 3] = uint8_t(state[i]);
    }
}

extern "C" void psx_sha256_compute(const void* data, size_t len, uint8_t out[32]) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data, len);
    psx_sha256_final(&ctx, out);
}

extern "C" int psx_sha256_file(const char* path, uint8_t out[32]) {
    // 1: the file does not open; 2: reading failed (the output is untouched).
    // Streamed through a fixed buffer: a file of any size is hashed in
    // bounded memory (only a regular file is opened, never blocking).
    const psx::OpenedFile f = path ? psx::open_file(path, UINT64_MAX) : psx::OpenedFile{};
    if (!f) return 1;
    // One buffer per thread keeps the megabyte off the stack and lets several threads hash files
    // at once.
    static thread_local uint8_t buf[1 << 20];
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint64_t at = 0;
    int64_t n;
    while ((n = psx::read_at(f.fd.get(), buf, sizeof buf, at)) > 0) {
        psx_sha256_update(&ctx, buf, size_t(n));
        at += uint64_t(n);
    }
    if (n < 0) return 2;
    psx_sha256_final(&ctx, out);
    return 0;
}

extern "C" void psx_sha256_hex(const uint8_t digest[32], char out[65]) {
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        // The high nibble comes first: 0xA5 gives 'a', then '5'.
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    out[64] = 0;
}
