// Texts of the game window's bitmap fonts read back from a picture of the
// window (RGB, three bytes a pixel): the software menu's 5x7 capitals (six
// columns a character) and the save-state menu's and rewind strip's 8x8
// ones, each pixel of the font drawn as a square of one of a few sizes. A
// character is there where every lit pixel of its glyph is brighter than
// every dark one of its cell, so any colours do, as long as the text is
// lighter than what lies behind it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace psx_test {

struct DrawnFont {
    const char* name;
    int width, height, advance;
    // Whether the glyph of ch has its pixel (column, row) lit.
    bool (*lit)(unsigned char ch, int column, int row);
};
extern const DrawnFont kMenuFont;     // runtime/ui/font5x7
extern const DrawnFont kOverlayFont;  // runtime/savestate/overlay_draw

struct Picture {
    const std::vector<uint8_t>& rgb;
    int width, height;
};

// Where text stands on one line in the font, at from_y or below (its top
// left corner and the size of a font pixel); false when it is nowhere.
bool find_drawn(const Picture& p, const DrawnFont& f, const std::string& text, int* x = nullptr, int* y = nullptr,
                int* size = nullptr, int from_y = 0);

// Whether text stands in the picture whole, on one line or broken at its
// blanks over lines one below the other (as a footer wraps it); *lines
// gets the pieces found, "|" between them.
bool drawn_whole(const Picture& p, const DrawnFont& f, const std::string& text, std::string* lines = nullptr);

// The text the picture shows in the block of lines that holds text: its
// lines in the font, one below the other at the same left edge and no
// further apart than a line and a half, joined by blanks; empty when text's
// first line is not drawn.
std::string drawn_block_of(const Picture& p, const DrawnFont& f, const std::string& text);

}  // namespace psx_test
