// The MDEC command processor: parameter collection, RLE decode, IDCT,
// colour conversion, output port, status, DMA side and snapshot.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "mdec/mdec_internal.h"
#include "psx_fatal.h"
#include "psx_mdec.h"

namespace {

// expected, received and in_cap count halfwords, while out_len, out_pos and out_cap count bytes.
// The struct owns both heap buffers and is cleared with memset, so it must stay free of members
// with constructors.
struct MdecState {
    uint32_t command;
    uint32_t expected;
    uint32_t received;
    uint16_t* in;
    uint32_t in_cap;
    uint8_t* out;
    uint32_t out_len, out_pos, out_cap;
    uint8_t luma[64];
    uint8_t chroma[64];
    int16_t scale[64];
    uint8_t bit25, bit26, depth, current_block, busy, reserved, dma_in, dma_out;
    uint32_t last_status;
    // Figures for the debug state and the snapshot; decoding never reads them back. result is 1
    // when the input ended cleanly and 2 + b when it ran out at block b of a macroblock.
    uint32_t macroblocks, blocks, result, consumed, given, dma_in_words, words_read, reads_past_end;
};

// A cycle value near the top of the 64-bit range, standing for "no colour decode yet".
constexpr uint64_t kNever = (uint64_t)-1000;
// The fixed part of the record: 4 version, 12 for three words, 32 for eight counters, 4 output
// position, 8 skipped, 8 flag bytes, 256 of tables, two 4-byte lengths and an 8-byte age add up to
// 340.
constexpr uint32_t kSnapHeader = 340;
// A restored command's input (halfwords) and output (bytes) are bounded.
constexpr uint32_t kSnapMaxReceived = 0x400000, kSnapMaxOut = 0x800000;

MdecState mdec;
uint32_t g_mdec_decode_count;
uint64_t mdec_last_color_decode_cycle = kNever;

// Maps a coefficient's place in the stream to its place in the 8x8 array: place 1 goes to index 8,
// place 2 to index 1. The order has to suit mdec_idct_block.
constexpr uint8_t zigzag_to_linear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

// Widens a 10-bit two's complement field: 0x3FF gives 0x1FF - 0x200 = -1, and 0x1FF gives 511.
// Higher bits of h are ignored.
inline int32_t sign10(uint32_t h) { return (int32_t)((h & 0x3FF) ^ 0x200) - 0x200; }
// Limits a coefficient to -16384..16383, which also makes the narrowing to int16_t lossless.
inline int32_t clamp_coef(int32_t c) { return c < -0x4000 ? -0x4000 : (c > 0x3FFF ? 0x3FFF : c); }
inline int32_t round_bias(int32_t v) { return v > 0 ? -8 : (v < 0 ? 8 : 0); }

// Doubles the capacity from first until need fits: 600 halfwords with a first size of 256 give
// 1024. On failure the old buffer and capacity stay valid, since realloc leaves the block alone
// and nothing has been stored yet.
bool grow(void** buf, uint32_t* cap, uint32_t need, uint32_t first, size_t elem) {
    if (*cap >= need) return true;
    uint64_t c = *cap ? *cap : first;
    while (c < need) c *= 2;
    // The doubling runs in 64 bits and stops at 2^30 elements, so the result always fits the
    // 32-bit capacity.
    if (c > 0x40000000u) return false;
    void* p = std::realloc(*buf, (size_t)c * elem);
    if (!p) return false;
    *buf = p;
    *cap = (uint32_t)c;
    return true;
}

bool grow_in(uint32_t need) { return grow(reinterpret_cast<void**>(&mdec.in), &mdec.in_cap, need, 256, 2); }
bool grow_out(uint32_t need) { return grow(reinterpret_cast<void**>(&mdec.out), &mdec.out_cap, need, 4096, 1); }

// Zeroing both counts and busy makes collecting() and holding_complete() false, so the next data
// word is read as a command.
void complete_command() {
    mdec.expected = 0;
    mdec.received = 0;
    mdec.busy = 0;
}

// Decodes one RLE block into `samples`; false when no data was left.
bool decode_rle_block(int8_t* samples, const uint8_t* table, uint32_t& pos, uint32_t count) {
    alignas(16) int16_t coef[64] = {};
    // False means that not one halfword was left. A block cut off later is still transformed, with
    // the missing coefficients at zero.
    if (pos >= count) return false;
    mdec.blocks++;
    // Any 0xFE00 ahead of a block is padding and is skipped. The first other halfword holds the
    // quantiser in its top 6 bits and the signed DC value in the low 10.
    uint32_t h = mdec.in[pos++];
    while (h == 0xFE00 && pos < count) h = mdec.in[pos++];
    const int32_t q = (int32_t)(h >> 10);
    int32_t v = sign10(h);
    // DC is scaled by its table entry alone, not by q: value 5 with entry 2 gives 5 * 2 * 16 - 8 =
    // 152. A zero entry passes the value through as v * 32.
    coef[0] = (int16_t)clamp_coef(table[0] == 0 ? v * 32 : v * table[0] * 16 + round_bias(v));
    int32_t k = 0;
    while (pos < count) {
        h = mdec.in[pos++];
        if (h == 0xFE00) break;
        // The top 6 bits count the zeros to skip. From k = 0, a run of 2 lands on place 3, which
        // is array index 2.
        k += (int32_t)(h >> 10) + 1;
        // A run past the last place ends the block and drops its value; without the test the table
        // lookups below would go out of range.
        if (k > 63) break;
        v = sign10(h);
        int32_t m = table[k] * q;
        // With entry 16, q 3 and value 5, m is 48 and the product 240, so c is 480 - 8 = 472. If q
        // or the entry is 0, the value goes through unquantised.
        int32_t c = m == 0 ? v * 32 : ((m * v) & ~7) * 2 + round_bias(v);
        coef[zigzag_to_linear[k]] = (int16_t)clamp_coef(c);
        // A full block ends without waiting for an end code. A 0xFE00 that follows is left for the
        // next call, which skips it as padding.
        if (k == 63) break;
    }
    mdec_idct_block(coef, mdec.scale, samples);
    return true;
}

// Expects the blocks in the order Cr, Cb, then four luma blocks: top left, top right, bottom left,
// bottom right. Chroma has half the resolution, so each of its samples covers 2x2 pixels.
void convert_macroblock(const int8_t blk[6][64], uint8_t* dst) {
    const int8_t* cr = blk[0];
    const int8_t* cb = blk[1];
    if (mdec.depth == 2) {
        for (int y = 0; y < 16; ++y)
            for (int half = 0; half < 2; ++half) {
                // Each pass writes 8 pixels, 24 bytes, from one luma block, so a full row is 48
                // bytes. The right half starts 4 chroma samples further on.
                const int8_t* yb = blk[2 + (y / 8) * 2 + half] + (y % 8) * 8;
                const int c0 = (y / 2) * 8 + half * 4;
                mdec_rgb24_row8(yb, cr + c0, cb + c0, mdec.bit26, dst + y * 48 + half * 24);
            }
        return;
    }
    // 0x4210 is the top bit of each 5-bit component. Flipping it undoes the +128 offset and yields
    // signed output; bit 25 sets the pixel's bit 15.
    const uint16_t xor_mask = (mdec.bit25 ? 0x8000 : 0) ^ (mdec.bit26 ? 0x4210 : 0);
    // Rounds 8 bits to 5: 100 gives 104 >> 3 = 13. For 255 the sum is 256 and the result 32, hence
    // the limit of 31, without which the carry would spill into the next component.
    auto five = [](int32_t comp) {
        uint32_t u = (uint32_t)(comp + 128);
        uint32_t f = ((u & 0xFC) + 4) >> 3;
        return f > 31 ? 31u : f;
    };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // For x = 9, y = 3 this takes sample 25 of block 3, the top right one, and chroma
            // sample 12.
            int32_t yy = blk[2 + (y / 8) * 2 + (x / 8)][(y % 8) * 8 + (x % 8)];
            int32_t c_r = cr[(y / 2) * 8 + x / 2], c_b = cb[(y / 2) * 8 + x / 2];
            uint16_t px = (uint16_t)(five(mdec_color_r(yy, c_r)) | five(mdec_color_g(yy, c_b, c_r)) << 5 |
                                     five(mdec_color_b(yy, c_b)) << 10);
            px ^= xor_mask;
            std::memcpy(dst + y * 32 + x * 2, &px, 2);
        }
}

// Starts a fresh output, so bytes still unread from the previous decode are dropped. Depth 2 and 3
// yield 16x16 colour macroblocks, lower depths single 8x8 luma blocks.
void execute_decode() {
    g_mdec_decode_count++;
    mdec.out_len = mdec.out_pos = 0;
    mdec.macroblocks = mdec.blocks = mdec.result = mdec.consumed = 0;
    mdec.given = mdec.received;
    const uint32_t count = mdec.received;
    uint32_t pos = 0;
    if (mdec.depth >= 2) {
        // 16 x 16 pixels at 3 or 2 bytes each.
        const uint32_t mb_bytes = mdec.depth == 2 ? 768 : 512;
        int8_t blk[6][64];
        mdec.result = 1;
        while (pos < count) {
            bool ok = true;
            for (int b = 0; b < 6 && ok; ++b) {
                if (!decode_rle_block(blk[b], b < 2 ? mdec.chroma : mdec.luma, pos, count)) {
                    mdec.result = 2 + b;
                    ok = false;
                }
            }
            // An incomplete macroblock gives no output, but the input it used still counts as
            // consumed.
            if (!ok) break;
            if (!grow_out(mdec.out_len + (mdec.depth == 2 ? 512 + 256 : 512))) continue;
            convert_macroblock(blk, mdec.out + mdec.out_len);
            mdec.out_len += mb_bytes;
            mdec.macroblocks++;
        }
        mdec.consumed = pos;
        // Only colour decodes set this stamp, so mdec_recently_active ignores monochrome work.
        mdec_last_color_decode_cycle = psx_get_cycle_count();
    } else {
        int8_t blk[64];
        mdec.result = 1;
        while (pos < count) {
            if (!decode_rle_block(blk, mdec.luma, pos, count)) break;
            if (!grow_out(mdec.out_len + 64)) continue;
            // Samples run from -128 to 127. Adding 128 makes them unsigned, and bit 26 asks for
            // them to stay signed.
            for (int i = 0; i < 64; ++i) mdec.out[mdec.out_len + i] = (uint8_t)(mdec.bit26 ? blk[i] : blk[i] + 128);
            mdec.out_len += 64;
        }
        mdec.consumed = pos;
    }
}

void execute() {
    switch (mdec.command >> 29) {
        case 1: execute_decode(); break;
        case 2: {
            // Reading the halfwords as bytes gives the table in the order sent because the host is
            // little-endian, like the guest.
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(mdec.in);
            std::memcpy(mdec.luma, bytes, 64);
            std::memcpy(mdec.chroma, (mdec.command & 1) ? bytes + 64 : bytes, 64);
            break;
        }
        case 3:
            // The matrix is stored with rows and columns swapped and without its low 3 bits: input
            // halfword 1 goes to scale[8], and 23170 becomes 2896.
            for (int c = 0; c < 8; ++c)
                for (int r = 0; r < 8; ++r) mdec.scale[r * 8 + c] = (int16_t)((int16_t)mdec.in[c * 8 + r] >> 3);
            break;
        default: break;
    }
    complete_command();
}

// expected is in halfwords, two per parameter word: a decode of 0xFFFF words waits for 131070. A
// command without parameters finishes here and never reaches execute().
void start_command(uint32_t value) {
    mdec.command = value;
    mdec.bit25 = (value >> 25) & 1;
    mdec.bit26 = (value >> 26) & 1;
    mdec.depth = (value >> 27) & 3;
    mdec.current_block = 4;
    mdec.received = 0;
    mdec.busy = 1;
    switch (value >> 29) {
        case 1: mdec.expected = (value & 0xFFFF) * 2; break;
        case 2: mdec.expected = (value & 1) ? 64 : 32; break;
        case 3: mdec.expected = 64; break;
        default: mdec.expected = 0; break;
    }
    if (mdec.expected == 0) {
        complete_command();
        return;
    }
    if (!grow_in(mdec.expected)) complete_command();
}

bool collecting() { return mdec.busy && mdec.received < mdec.expected; }

// A word is either a parameter, low halfword first, or a new command. The last parameter runs the
// command inside this call, so its output is ready on return.
void write_data(uint32_t value) {
    if (collecting()) {
        mdec.in[mdec.received++] = (uint16_t)value;
        if (mdec.received < mdec.expected) mdec.in[mdec.received++] = (uint16_t)(value >> 16);
        if (mdec.received >= mdec.expected) execute();
        return;
    }
    start_command(value);
}

// Hands out up to 4 bytes, with zeros for missing ones. Once drained, both positions go back to 0;
// reading further gives 0 and is counted.
uint32_t read_output() {
    uint32_t word = 0;
    mdec.words_read++;
    if (mdec.out_pos >= mdec.out_len) {
        mdec.reads_past_end++;
    } else {
        uint32_t n = mdec.out_len - mdec.out_pos < 4 ? mdec.out_len - mdec.out_pos : 4;
        std::memcpy(&word, mdec.out + mdec.out_pos, n);
        mdec.out_pos += n;
    }
    if (mdec.out_pos >= mdec.out_len) mdec.out_pos = mdec.out_len = 0;
    return word;
}

bool output_pending() { return mdec.out_pos < mdec.out_len; }
// Commands run as soon as their last halfword arrives, so this can be true between calls just
// after a snapshot restore.
bool holding_complete() { return mdec.busy && mdec.received >= mdec.expected; }

uint32_t status() {
    // The low half holds the parameter words still missing, minus one: 64 halfwords outstanding
    // give 31, and 0xFFFF stands for none.
    uint32_t s = collecting() ? ((mdec.expected - mdec.received + 1) >> 1) - 1 : 0xFFFF;
    s |= (uint32_t)(mdec.current_block & 7) << 16;
    s |= (uint32_t)mdec.bit25 << 23;
    s |= (uint32_t)mdec.bit26 << 24;
    s |= (uint32_t)(mdec.depth & 3) << 25;
    bool pending = output_pending();
    // Bits 27 and 28 are the DMA requests for output and input. Each needs its enable bit from the
    // control register, and pending output rules out the input request.
    if (pending && mdec.dma_out) s |= 1u << 27;
    if (!pending && !holding_complete() && mdec.dma_in) s |= 1u << 28;
    if (mdec.busy || mdec.out_len - mdec.out_pos > 128) s |= 1u << 29;
    if (pending || holding_complete()) s |= 1u << 30;
    if (!pending) s |= 1u << 31;
    mdec.last_status = s;
    return s;
}

// Clears command, output and counters but keeps the uploaded tables. The buffer pointers are set
// aside before the memset, which would otherwise leak both allocations.
void reset_state() {
    uint16_t* in = mdec.in;
    uint8_t* out = mdec.out;
    uint32_t in_cap = mdec.in_cap, out_cap = mdec.out_cap;
    uint8_t luma[64], chroma[64];
    int16_t scale[64];
    std::memcpy(luma, mdec.luma, 64);
    std::memcpy(chroma, mdec.chroma, 64);
    std::memcpy(scale, mdec.scale, sizeof scale);
    std::memset(&mdec, 0, sizeof mdec);
    mdec.in = in;
    mdec.out = out;
    mdec.in_cap = in_cap;
    mdec.out_cap = out_cap;
    std::memcpy(mdec.luma, luma, 64);
    std::memcpy(mdec.chroma, chroma, 64);
    std::memcpy(mdec.scale, scale, sizeof scale);
    mdec.depth = 3;
    mdec.current_block = 4;
}

// Copies the raw bytes of T and advances, without alignment or bounds checks. The size follows
// from T, so a literal needs an explicit type: put(p, 2) would write an int.
template <typename T>
void put(uint8_t*& p, T v) {
    std::memcpy(p, &v, sizeof v);
    p += sizeof v;
}
template <typename T>
T get(const uint8_t*& p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

}  // namespace

void mdec_init(void) {
    // On the first run both pointers are null from static initialisation, and free accepts that.
    std::free(mdec.in);
    std::free(mdec.out);
    std::memset(&mdec, 0, sizeof mdec);
    g_mdec_decode_count = 0;
    mdec_last_color_decode_cycle = kNever;
    // Every entry is 1, not 0, so blocks decoded before a table upload still go through the
    // quantiser.
    std::memset(mdec.luma, 1, 64);
    std::memset(mdec.chroma, 1, 64);
    if (!mdec_self_check()) psx_fatal_halt("MDEC fast paths disagree with the reference arithmetic");
    std::memset(mdec.scale, 0, sizeof mdec.scale);
    mdec.depth = 3;
    mdec.current_block = 4;
    mdec_register_device();
}

void mdec_write(uint32_t address, uint32_t value) {
    if ((address & 7) == 0) {
        write_data(value);
        return;
    }
    // The reset comes first because it clears the DMA enables, which are then taken from the same
    // word: 0xE0000000 resets and leaves both on.
    if (value & 0x80000000u) reset_state();
    mdec.dma_in = (value >> 30) & 1;
    mdec.dma_out = (value >> 29) & 1;
}

uint32_t mdec_read(uint32_t address) { return (address & 7) == 0 ? read_output() : status(); }

// Input is refused while output is unread, since the next decode would throw that output away.
uint32_t mdec_dma_write_ready(void) { return !output_pending() && !holding_complete(); }
uint32_t mdec_dma_read_ready(void) { return output_pending(); }
void mdec_dma_write_word(uint32_t word) { write_data(word); }
uint32_t mdec_dma_read_word(void) { return read_output(); }

// The bulk form of write_data. It stops as soon as a command has produced output and returns the
// number of words taken, so the caller must resume from there after draining.
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t n) {
    uint32_t i = 0;
    while (i < n && !output_pending() && !holding_complete()) {
        if (!collecting()) {
            start_command(words[i++]);
            continue;
        }
        uint32_t need_words = (mdec.expected - mdec.received + 1) / 2;
        uint32_t take = need_words < n - i ? need_words : n - i;
        uint32_t halves = take * 2;
        if (halves > mdec.expected - mdec.received) halves = mdec.expected - mdec.received;
        // Whole words are copied as they are, which puts the low halfword first on a little-endian
        // host. An odd last halfword is stored separately, so nothing lands beyond expected.
        std::memcpy(mdec.in + mdec.received, words + i, (size_t)(halves / 2) * 4);
        if (halves & 1) mdec.in[mdec.received + halves - 1] = (uint16_t)words[i + take - 1];
        mdec.received += halves;
        i += take;
        if (mdec.received >= mdec.expected) execute();
    }
    return i;
}

void mdec_debug_dma_in_start(uint32_t, uint32_t) {}
void mdec_debug_dma_in_end(uint32_t, uint32_t words) { mdec.dma_in_words += words; }
void mdec_debug_dma_out_start(uint32_t, uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}

uint32_t mdec_get_decode_count(void) { return g_mdec_decode_count; }

// Gives -1 when there was no colour decode, or when the clock now stands before the stamp, where a
// subtraction would wrap.
int64_t mdec_color_age_cycles(void) {
    uint64_t now = psx_get_cycle_count();
    if (mdec_last_color_decode_cycle == kNever || now < mdec_last_color_decode_cycle) return -1;
    return (int64_t)(now - mdec_last_color_decode_cycle);
}

// Even n = 0 accepts ages up to 169344 cycles; n = 2 accepts up to 846720.
int mdec_recently_active(uint32_t n) {
    int64_t age = mdec_color_age_cycles();
    return age >= 0 && (uint64_t)age <= (uint64_t)n * 338688u + 169344u;
}

void mdec_debug_get_state(MdecDebugState* o) {
    if (!o) return;
    *o = MdecDebugState{mdec.command,     mdec.expected,    mdec.received,   mdec.out_len,     mdec.out_pos,
                        mdec.depth,       mdec.bit26,       mdec.bit25,      mdec.busy,        mdec.reserved,
                        mdec.dma_in,      mdec.dma_out,     mdec.last_status, mdec.macroblocks, mdec.blocks,
                        mdec.result,      mdec.consumed,    mdec.given,      mdec.dma_in_words, mdec.words_read,
                        mdec.reads_past_end};
}

uint32_t mdec_debug_get_event_total(void) { return 0; }
uint32_t mdec_debug_copy_events(void*, uint32_t) { return 0; }
void mdec_debug_clear(void) {}

// The size depends on the current state, so nothing may run between this and mdec_snapshot_write.
// With 20 halfwords and 768 output bytes it is 340 + 40 + 768 = 1148.
uint32_t mdec_snapshot_bytes(void) {
    uint64_t n = (uint64_t)kSnapHeader + 2ull * mdec.received + mdec.out_len;
    return n > 0xFFFFFFFFull ? 0 : (uint32_t)n;
}

// The order of the writes is the format: mdec_snapshot_read repeats it, and mdec_snapshot_check
// reads fixed offsets from it.
void mdec_snapshot_write(void* out) {
    if (!out) return;
    uint8_t* p = static_cast<uint8_t*>(out);
    put<uint32_t>(p, 2);
    put(p, mdec.command);
    put(p, mdec.expected);
    put(p, mdec.last_status);
    for (uint32_t v : {mdec.macroblocks, mdec.blocks, mdec.result, mdec.consumed, mdec.given, mdec.dma_in_words,
                       mdec.words_read, mdec.reads_past_end})
        put(p, v);
    put(p, mdec.out_pos);
    put<uint64_t>(p, 0);
    for (uint8_t v : {mdec.bit25, mdec.bit26, mdec.depth, mdec.current_block, mdec.busy, mdec.reserved, mdec.dma_in,
                      mdec.dma_out})
        put(p, v);
    std::memcpy(p, mdec.luma, 64);
    std::memcpy(p + 64, mdec.chroma, 64);
    std::memcpy(p + 128, mdec.scale, 128);
    p += 256;
    put(p, mdec.received);
    put(p, mdec.out_len);
    // Stored as an age, not a cycle number, so that it can be applied to whatever the clock reads
    // at restore.
    put<int64_t>(p, mdec_color_age_cycles());
    if (mdec.received) std::memcpy(p, mdec.in, (size_t)mdec.received * 2);
    p += (size_t)mdec.received * 2;
    if (mdec.out_len) std::memcpy(p, mdec.out, mdec.out_len);
}

uint32_t mdec_snapshot_max_bytes(void) { return kSnapHeader + 2u * kSnapMaxReceived + kSnapMaxOut; }

int mdec_snapshot_validate(const void* data, uint32_t size) { return mdec_snapshot_check(data, size, nullptr, 0); }

// Changes no device state. It returns 1 for a usable record, or 0 with the offending field and
// rule in why, if a buffer was given.
int mdec_snapshot_check(const void* data, uint32_t size, char* why, size_t why_size) {
    auto say = [&](const char* field, uint64_t value, const char* rule) {
        if (why && why_size) std::snprintf(why, why_size, "%s %llu (%s)", field, (unsigned long long)value, rule);
        return 0;
    };
    if (!data || size < kSnapHeader) return say("section length", size, "shorter than the MDEC record");
    const uint8_t* b = static_cast<const uint8_t*>(data);
    uint32_t version, out_pos, received, out_len;
    std::memcpy(&version, b, 4);
    // Offsets 48, 324 and 328 follow from the write order. memcpy is used because the section may
    // start at an unaligned address.
    std::memcpy(&out_pos, b + 48, 4);
    std::memcpy(&received, b + 324, 4);
    std::memcpy(&out_len, b + 328, 4);
    if (version != 1 && version != 2) return say("record version", version, "1 or 2");
    if (received > kSnapMaxReceived) return say("input halfwords", received, "more than the input buffer holds");
    if (out_len > kSnapMaxOut) return say("output bytes", out_len, "more than the output buffer holds");
    if (out_len < out_pos) return say("output position", out_pos, "past the output");
    // Worked out in 64 bits so that large counts cannot wrap. Extra bytes after the data are
    // accepted.
    if ((uint64_t)size - kSnapHeader < (uint64_t)out_len + 2ull * received)
        return say("section length", size, "shorter than the data it counts");
    return 1;
}

int mdec_snapshot_read(const void* data, uint32_t size) {
    if (!mdec_snapshot_validate(data, size)) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t version = get<uint32_t>(p);
    mdec.command = get<uint32_t>(p);
    mdec.expected = get<uint32_t>(p);
    mdec.last_status = get<uint32_t>(p);
    for (uint32_t* v : {&mdec.macroblocks, &mdec.blocks, &mdec.result, &mdec.consumed, &mdec.given, &mdec.dma_in_words,
                        &mdec.words_read, &mdec.reads_past_end})
        *v = get<uint32_t>(p);
    uint32_t out_pos = get<uint32_t>(p);
    p += 8;
    for (uint8_t* v : {&mdec.bit25, &mdec.bit26, &mdec.depth, &mdec.current_block, &mdec.busy, &mdec.reserved,
                       &mdec.dma_in, &mdec.dma_out})
        *v = get<uint8_t>(p);
    std::memcpy(mdec.luma, p, 64);
    std::memcpy(mdec.chroma, p + 64, 64);
    std::memcpy(mdec.scale, p + 128, 128);
    p += 256;
    uint32_t received = get<uint32_t>(p);
    uint32_t out_len = get<uint32_t>(p);
    int64_t age = get<int64_t>(p);
    // No command expects more than 0xFFFF x 2 halfwords; the input buffer must
    // hold whatever the restored command still collects.
    if (mdec.expected > 0x1FFFE) mdec.expected = received;
    uint32_t need = received > mdec.expected ? received : mdec.expected;
    // Asks for at least one element, so both pointers are non-null for the copies below even when
    // the lengths are 0.
    if (!grow_in(need ? need : 1) || !grow_out(out_len ? out_len : 1)) return 0;
    mdec.received = received;
    std::memcpy(mdec.in, p, (size_t)received * 2);
    p += (size_t)received * 2;
    mdec.out_len = out_len;
    mdec.out_pos = out_pos;
    std::memcpy(mdec.out, p, out_len);
    uint64_t now = psx_get_cycle_count();
    // Version 1 records also use an age of 1000 for "never". An age beyond the present clock would
    // place the stamp before cycle 0, so it is treated the same way.
    if (age == -1 || (version == 1 && age == 1000) || age < 0 || (uint64_t)age > now)
        mdec_last_color_decode_cycle = kNever;
    else
        mdec_last_color_decode_cycle = now - (uint64_t)age;
    return 1;
}
