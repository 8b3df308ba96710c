/*
 * Turns a raw DEFLATE stream into exactly the number of bytes the caller declared, or reports
 * failure. inflate_raw walks the blocks: stored blocks are copied directly, while fixed and
 * dynamic blocks first get a pair of Huffman codes and then run through inflate_block. One
 * BitReader and one output position are shared by all blocks, so back-references may reach into
 * earlier blocks. build_huffman prepares the counts, sorted symbols and lookup table that
 * decode_symbol relies on, and must have returned true before a code is used.
 */
#include "mods/deflate.h"

#include <cstring>

namespace KestruneV4 {
namespace {

// Indexed by length symbol minus 257; the extra bits are added to the base. Symbol 266 is index 9,
// with base 13 and one extra bit, so it means length 13 or 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Code-length lengths arrive in this order, with the rarely used ones last, so a stream can stop
// early and leave the rest at 0.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Least significant bit first; never reads outside [data, data + size).
struct BitReader {
    // Unread bits sit at the bottom of bits and count says how many are valid; pos is the next
    // byte not yet counted.
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint64_t bits = 0;
    unsigned count = 0;

    void refill() {
        if (size - pos >= 8) {
            // The eight-byte load needs a little-endian host, so that the first input byte lands
            // in the lowest bits.
            uint64_t word;
            std::memcpy(&word, data + pos, 8);
            bits |= word << count;
            // Advances only by the whole bytes that fit: with count 13, (63 - 13) >> 3 is 6 bytes,
            // and 13 | 56 is 61, which is 13 + 48. Bits of the word above count may already be
            // set; the next refill ORs the same values over them.
            pos += (63 - count) >> 3;
            count |= 56;
            return;
        }
        // Fewer than eight bytes remain, so they go in singly; the limit of 56 leaves room for one
        // whole byte in the 64-bit buffer.
        while (count <= 56 && pos < size) {
            bits |= uint64_t(data[pos++]) << count;
            count += 8;
        }
    }
    // Fails without consuming anything when the input runs out. With n of 0 it yields 0 and needs
    // no input, which the length and distance symbols without extra bits depend on.
    bool take(unsigned n, uint32_t& out) {
        if (count < n) {
            refill();
            if (count < n) return false;
        }
        out = uint32_t(bits & ((uint64_t(1) << n) - 1));
        bits >>= n;
        count -= n;
        return true;
    }
    // Drops the partial byte and gives the unread whole bytes back to the input.
    void align_to_byte() {
        const unsigned drop = count & 7;
        bits >>= drop;
        count -= drop;
        pos -= count >> 3;
        bits = 0;
        count = 0;
    }
};

// Tries the table first and falls back to the bitwise walk for codes longer than kFastBits, unused
// patterns and the end of the input.
bool decode_symbol(BitReader& in, const DeflateHuffman& h, unsigned& symbol) {
    if (in.count < 15) in.refill();
    const uint16_t e = h.fast[in.bits & ((1u << DeflateHuffman::kFastBits) - 1)];
    // Near the end of the input the table index contains zero bits that were not read, so the
    // entry counts only if its whole code is really available.
    if (e != 0 && (e & 15u) <= in.count) {
        in.bits >>= (e & 15u);
        in.count -= (e & 15u);
        symbol = e >> 4;
        return true;
    }
    // Canonical decoding one bit at a time.
    int code = 0, first = 0, index = 0;
    uint64_t bits = in.bits;
    // first is the lowest code of the current length and index its place in symbols. With lengths
    // {2,1,3,3}, symbols is {1,0,2,3}; input 110 misses at lengths 1 and 2, then at length 3 has
    // code 6, first 6 and index 2, giving symbol 2.
    for (unsigned len = 1; len <= 15; ++len) {
        if (len > in.count) return false;
        code |= int(bits & 1);
        bits >>= 1;
        const int n = h.counts[len];
        if (code - first < n) {
            const size_t at = size_t(index + code - first);
            if (at >= h.symbols.size()) return false;
            in.bits >>= len;
            in.count -= len;
            symbol = h.symbols[at];
            return true;
        }
        index += n;
        first = (first + n) << 1;
        code <<= 1;
    }
    return false;
}

const DeflateHuffman* fixed_codes() {
    // Built once: rebuilding them for every fixed block would let a stream of
    // tiny fixed blocks spend far more time than its size warrants.
    static const auto codes = [] {
        static DeflateHuffman pair[2];
        std::vector<uint8_t> lit(288);
        for (int i = 0; i < 288; ++i) lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        build_huffman(lit, pair[0]);
        // Distance symbols 30 and 31 only complete the code; inflate_block rejects them.
        build_huffman(std::vector<uint8_t>(32, 5), pair[1]);
        return pair;
    }();
    return codes;
}

// Decodes symbols until end-of-block (256) and advances pos, which stays at or below expected.
// dist is null for a block without distance codes, where any length symbol is an error.
bool inflate_block(BitReader& in, const DeflateHuffman& lit, const DeflateHuffman* dist, uint8_t* out, size_t& pos,
                   size_t expected) {
    for (;;) {
        unsigned sym;
        if (!decode_symbol(in, lit, sym)) return false;
        if (sym < 256) {
            if (pos >= expected) return false;
            out[pos++] = uint8_t(sym);
            continue;
        }
        if (sym == 256) return true;
        if (sym > 285) return false;
        uint32_t extra = 0;
        if (!in.take(kLengthExtra[sym - 257], extra)) return false;
        const size_t length = kLengthBase[sym - 257] + extra;
        unsigned dsym;
        if (!dist || !decode_symbol(in, *dist, dsym) || dsym > 29) return false;
        if (!in.take(kDistExtra[dsym], extra)) return false;
        const size_t distance = kDistBase[dsym] + extra;
        // The distance may not reach before the start of the output. Comparing with expected - pos
        // rather than summing cannot wrap, because pos is at most expected.
        if (distance > pos || length > expected - pos) return false;
        uint8_t* dst = out + pos;
        const uint8_t* src = dst - distance;
        if (distance >= length) {
            std::memcpy(dst, src, length);
        } else {
            // The copy must run forwards byte by byte: distance 1 with length 5 writes the
            // previous byte five times, reading bytes this loop has just stored.
            for (size_t i = 0; i < length; ++i) dst[i] = src[i];  // overlapping: repeats the pattern
        }
        pos += length;
    }
}

// Reads the small code that compresses the code lengths, then uses it to read the literal and
// distance lengths.
bool read_dynamic_codes(BitReader& in, DeflateHuffman& lit, DeflateHuffman& dist, bool& has_dist) {
    uint32_t hlit, hdist, hclen;
    if (!in.take(5, hlit) || !in.take(5, hdist) || !in.take(4, hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    std::vector<uint8_t> cl(19, 0);
    for (uint32_t i = 0; i < hclen; ++i) {
        uint32_t v;
        if (!in.take(3, v)) return false;
        cl[kCodeLengthOrder[i]] = uint8_t(v);
    }
    DeflateHuffman clcode;
    if (!build_huffman(cl, clcode)) return false;
    // Both sets of lengths share one array because a repeat may start in the literal lengths and
    // run on into the distance lengths.
    std::vector<uint8_t> lengths(hlit + hdist, 0);
    size_t n = 0;
    while (n < lengths.size()) {
        unsigned sym;
        if (!decode_symbol(in, clcode, sym)) return false;
        if (sym < 16) {
            lengths[n++] = uint8_t(sym);
            continue;
        }
        uint32_t extra;
        uint8_t value = 0;
        size_t repeat;
        if (sym == 16) {
            // Symbol 16 repeats the previous length, so it cannot come first.
            if (n == 0 || !in.take(2, extra)) return false;
            value = lengths[n - 1];
            repeat = 3 + extra;
        } else if (sym == 17) {
            if (!in.take(3, extra)) return false;
            repeat = 3 + extra;
        } else {
            if (!in.take(7, extra)) return false;
            repeat = 11 + extra;
        }
        if (repeat > lengths.size() - n) return false;
        std::memset(lengths.data() + n, value, repeat);
        n += repeat;
    }
    const std::vector<uint8_t> lit_lengths(lengths.begin(), lengths.begin() + hlit);
    const std::vector<uint8_t> dist_lengths(lengths.begin() + hlit, lengths.end());
    if (!build_huffman(lit_lengths, lit)) return false;
    // RFC 1951 allows a block of literals only, whose distance lengths are all zero.
    bool any_dist = false;
    for (uint8_t l : dist_lengths) any_dist |= l != 0;
    has_dist = any_dist;
    return !any_dist || build_huffman(dist_lengths, dist);
}

}  // namespace

// Sorts the symbols by code length and then by value, and fills the table for the short codes. The
// contents of code are replaced, so one object can serve block after block.
bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& code) {
    std::memset(code.counts, 0, sizeof code.counts);
    code.symbols.clear();
    code.fast.assign(size_t(1) << DeflateHuffman::kFastBits, 0);
    for (uint8_t l : lengths) {
        if (l > 15) return false;
        ++code.counts[l];
    }
    if (code.counts[0] == lengths.size()) return false;
    // left counts the unassigned codes at each length. Three codes of length 1 give 2 - 3 = -1,
    // which is over-subscribed; a positive remainder at the end is an incomplete code.
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
        left = 2 * left - code.counts[len];
        if (left < 0) return false;
    }
    uint16_t offset[17] = {};
    // offset[len] is where the symbols of that length begin; filling in ascending symbol order
    // gives the canonical order.
    for (int len = 1; len < 16; ++len) offset[len + 1] = uint16_t(offset[len] + code.counts[len]);
    code.symbols.resize(lengths.size() - code.counts[0]);
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) code.symbols[offset[lengths[s]]++] = uint16_t(s);
    // Short codes straight from the table: the canonical code of each symbol,
    // bit-reversed (DEFLATE sends codes most significant bit first).
    uint32_t next[16] = {};
    uint32_t c = 0;
    for (int len = 1; len <= 15; ++len) {
        // counts[0] is left out because unused symbols take no code space.
        c = (c + code.counts[len - 1] * (len > 1 ? 1u : 0u)) << 1;
        next[len] = c;
    }
    for (size_t s = 0; s < lengths.size(); ++s) {
        const unsigned len = lengths[s];
        if (!len) continue;
        const uint32_t value = next[len]++;
        if (len > unsigned(DeflateHuffman::kFastBits)) continue;
        uint32_t rev = 0;
        for (unsigned i = 0; i < len; ++i) rev |= ((value >> i) & 1u) << (len - 1 - i);
        // Every index whose low len bits equal the reversed code gets the entry. Code 110 reverses
        // to 011, so entries 3, 11, 19 and so on are filled, 128 of the 1024.
        for (uint32_t k = rev; k < (1u << DeflateHuffman::kFastBits); k += 1u << len)
            code.fast[k] = uint16_t(s << 4 | len);
    }
    return true;
}

// The output is sized up front and pos tracks how much is filled; the contents of out mean
// something only when this returns true.
bool inflate_raw(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out) {
    out.clear();
    out.resize(expected);
    BitReader in{data, size};
    size_t pos = 0;
    DeflateHuffman lit, dist;
    for (;;) {
        uint32_t final_block, type;
        if (!in.take(1, final_block) || !in.take(2, type)) return false;
        if (type == 0) {
            // A stored block starts on a byte boundary, and refill may have read ahead, so the
            // buffered bytes must go back before in.pos is used directly.
            in.align_to_byte();
            if (in.size - in.pos < 4) return false;
            const uint32_t len = uint32_t(in.data[in.pos]) | uint32_t(in.data[in.pos + 1]) << 8;
            const uint32_t nlen = uint32_t(in.data[in.pos + 2]) | uint32_t(in.data[in.pos + 3]) << 8;
            in.pos += 4;
            // The second length field must be the bitwise complement of the first; the other tests
            // keep the copy within both buffers.
            if ((len ^ nlen) != 0xFFFF || len > expected - pos || len > in.size - in.pos) return false;
            if (len) std::memcpy(out.data() + pos, in.data + in.pos, len);
            in.pos += len;
            pos += len;
        } else if (type == 1) {
            const DeflateHuffman* fixed = fixed_codes();
            if (!inflate_block(in, fixed[0], &fixed[1], out.data(), pos, expected)) return false;
        } else if (type == 2) {
            bool has_dist = false;
            if (!read_dynamic_codes(in, lit, dist, has_dist)) return false;
            if (!inflate_block(in, lit, has_dist ? &dist : nullptr, out.data(), pos, expected)) return false;
        } else {
            return false;
        }
        if (final_block) break;
    }
    return pos == expected;
}

}  // namespace KestruneV4
