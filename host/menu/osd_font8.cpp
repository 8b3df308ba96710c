// The OSD's 8x8 font, derived from the menu's own 5x7 capitals: each glyph
// sits one pixel in from the left; characters the 5x7 set lacks get shapes
// of their own here; lower case uses the capitals.
#include <array>
#include <cstddef>

#include "host/menu/osd.h"
#include "ui/font5x7.h"

namespace {

struct Extra {
    char c;
    uint8_t rows[7];
};
// Rows as in the 5x7 font (bit 4 leftmost).
constexpr Extra kExtra[] = {
    {'"', {0b01010, 0b01010, 0b01010, 0, 0, 0, 0}},
    {'$', {0b00100, 0b01111, 0b10100, 0b01110, 0b00101, 0b11110, 0b00100}},
    {'&', {0b01100, 0b10010, 0b10100, 0b01000, 0b10101, 0b10010, 0b01101}},
    {'*', {0, 0b00100, 0b10101, 0b01110, 0b10101, 0b00100, 0}},
    {';', {0, 0b01100, 0b01100, 0, 0b01100, 0b00100, 0b01000}},
    {'@', {0b01110, 0b10001, 0b10111, 0b10101, 0b10111, 0b10000, 0b01110}},
    {'\\', {0, 0b10000, 0b01000, 0b00100, 0b00010, 0b00001, 0}},
    {'^', {0b00100, 0b01010, 0b10001, 0, 0, 0, 0}},
    {'`', {0b01000, 0b00100, 0b00010, 0, 0, 0, 0}},
    {'{', {0b00010, 0b00100, 0b00100, 0b01000, 0b00100, 0b00100, 0b00010}},
    {'|', {0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'}', {0b01000, 0b00100, 0b00100, 0b00010, 0b00100, 0b00100, 0b01000}},
    {'~', {0, 0, 0b01000, 0b10101, 0b00010, 0, 0}},
};

using Font = std::array<std::array<uint8_t, 8>, 96>;

uint8_t flip5(uint8_t row) {  // bit 4 leftmost -> bit 1 leftmost (one pixel in)
    uint8_t out = 0;
    for (int col = 0; col < 5; ++col)
        if (row & (0x10 >> col)) out |= uint8_t(1u << (col + 1));
    return out;
}

Font build() {
    Font f{};
    for (int c = 0x20; c < 0x7F; ++c) {
        auto& g = f[size_t(c - 0x20)];
        const Extra* extra = nullptr;
        for (const Extra& e : kExtra)
            if (e.c == c) extra = &e;
        const uint64_t bits = font5x7_glyph(static_cast<unsigned char>(c));
        for (int r = 0; r < 7; ++r) g[size_t(r)] = flip5(extra ? extra->rows[r] : uint8_t((bits >> (5 * r)) & 31));
    }
    return f;
}

const Font kFont = build();

}  // namespace

const uint8_t* host_osd_font8(unsigned char c) {
    if (c < 0x20 || c > 0x7E) c = '?';
    return kFont[size_t(c - 0x20)].data();
}
