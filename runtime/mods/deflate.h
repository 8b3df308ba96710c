// Raw DEFLATE (RFC 1951) decoding for package archives: no zlib or gzip
// wrapper, no preset dictionary. Output never exceeds the declared length,
// and every length, distance and repeat is checked against what was produced.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace KestruneV4 {

// One canonical Huffman code: per-length counts, the symbols in canonical
// order, and a table indexed by the next kFastBits input bits that decodes
// the short codes in one step (longer codes are decoded bit by bit).
struct DeflateHuffman {
    static constexpr int kFastBits = 10;
    uint16_t counts[16] = {};
    std::vector<uint16_t> symbols;
    std::vector<uint16_t> fast;  // symbol << 4 | length; 0 when the code is longer
};

// False for a length above 15, no codes at all, or an over-subscribed code.
// Incomplete codes are accepted; their unused patterns fail when met.
bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& code);

// Decodes exactly `expected` bytes into out; false for any corrupt stream,
// any output beyond `expected` or a stream that ends short of it.
bool inflate_raw(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out);

}  // namespace KestruneV4
