#include "tests/support/drawn_text.h"

#include <algorithm>
#include <cctype>

#include "savestate/overlay_draw.h"
#include "ui/font5x7.h"

namespace psx_test {

namespace {

bool menu_lit(unsigned char ch, int column, int row) { return (font5x7_glyph(ch) >> (5 * row + (4 - column))) & 1; }
bool overlay_lit(unsigned char ch, int column, int row) { return (overlay_glyph(ch)[row] >> column) & 1; }

int brightness(const Picture& p, int x, int y) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return -1;
    const uint8_t* c = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
    return int(c[0]) + int(c[1]) + int(c[2]);
}

// The character ch of the font at (x, y), font pixels of size s.
bool char_at(const Picture& p, const DrawnFont& f, unsigned char ch, int x, int y, int s) {
    int darkest_lit = 1 << 20, brightest_dark = -1;
    bool any = false;
    for (int r = 0; r < f.height; ++r)
        for (int c = 0; c < f.width; ++c) {
            const int b = brightness(p, x + c * s + s / 2, y + r * s + s / 2);
            if (b < 0) return false;
            if (f.lit(ch, c, r)) {
                darkest_lit = std::min(darkest_lit, b);
                any = true;
            } else {
                brightest_dark = std::max(brightest_dark, b);
            }
            if (any && darkest_lit <= brightest_dark + 60) return false;
        }
    return !any || darkest_lit > brightest_dark + 60;
}

bool text_at(const Picture& p, const DrawnFont& f, const std::string& text, int x, int y, int s) {
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != ' ' && !char_at(p, f, static_cast<unsigned char>(text[i]), x + int(i) * f.advance * s, y, s))
            return false;
    return true;
}

}  // namespace

const DrawnFont kMenuFont{"the menu's 5x7 font", 5, 7, 6, menu_lit};
const DrawnFont kOverlayFont{"the overlays' 8x8 font", 8, 8, 8, overlay_lit};

bool find_drawn(const Picture& p, const DrawnFont& f, const std::string& text, int* x, int* y, int* size, int from_y) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos || p.rgb.size() < size_t(p.width) * size_t(p.height) * 3) return false;
    for (int s = 1; s <= 4; ++s)
        for (int ty = std::max(from_y, 0); ty + f.height * s <= p.height; ++ty)
            for (int tx = 0; tx < p.width; ++tx) {
                // The first character alone rules out almost every place.
                if (!char_at(p, f, static_cast<unsigned char>(text[first]), tx + int(first) * f.advance * s, ty, s))
                    continue;
                if (!text_at(p, f, text, tx, ty, s)) continue;
                if (x) *x = tx;
                if (y) *y = ty;
                if (size) *size = s;
                return true;
            }
    return false;
}

bool drawn_whole(const Picture& p, const DrawnFont& f, const std::string& text, std::string* lines) {
    std::string rest = text, found;
    int below = -1;
    while (rest.find_first_not_of(' ') != std::string::npos) {
        rest.erase(0, rest.find_first_not_of(' '));
        // The longest run of its words that stands on one line below the
        // line before.
        size_t cut = rest.size();
        bool hit = false;
        for (;;) {
            int x = 0, y = 0, s = 0;
            const std::string piece = rest.substr(0, cut);
            if (find_drawn(p, f, piece, &x, &y, &s, below + 1)) {
                found += (found.empty() ? "" : "|") + piece;
                below = y + f.height * s;
                rest.erase(0, cut);
                hit = true;
                break;
            }
            const size_t blank = piece.find_last_of(' ');
            if (blank == std::string::npos) break;
            cut = piece.find_last_not_of(' ', blank);
            if (cut == std::string::npos) break;
            ++cut;
        }
        if (!hit) {
            if (lines) *lines = found;
            return false;
        }
    }
    if (lines) *lines = found;
    return true;
}

namespace {

// The cell holds something lit (its samples are not all alike).
bool busy_cell(const Picture& p, const DrawnFont& f, int x, int y, int s) {
    int lo = 1 << 20, hi = -1;
    for (int r = 0; r < f.height; ++r)
        for (int c = 0; c < f.width; ++c) {
            const int b = brightness(p, x + c * s + s / 2, y + r * s + s / 2);
            if (b < 0) return false;
            lo = std::min(lo, b);
            hi = std::max(hi, b);
        }
    return hi > lo + 60;
}

// The character drawn in the cell, or 0.
char char_in(const Picture& p, const DrawnFont& f, int x, int y, int s) {
    if (!busy_cell(p, f, x, y, s)) return 0;
    for (int ch = 33; ch < 96; ++ch)
        if (char_at(p, f, static_cast<unsigned char>(ch), x, y, s)) return char(ch);
    return 0;
}

}  // namespace

// The run of characters that starts in the cell at (x, y): characters, and
// up to two blanks between words; empty when no character starts it.
std::string run_at(const Picture& p, const DrawnFont& f, int x, int y, int s) {
    std::string run;
    for (int at = x, blanks = 0; at + f.width * s <= p.width; at += f.advance * s) {
        const char c = char_in(p, f, at, y, s);
        if (c) {
            run += std::string(size_t(blanks), ' ') + c;
            blanks = 0;
        } else if (run.empty() || busy_cell(p, f, at, y, s) || ++blanks > 2) {
            break;
        }
    }
    return run;
}

std::string drawn_block_of(const Picture& p, const DrawnFont& f, const std::string& text) {
    // Its first line: the longest run of its words drawn on one line.
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    std::string head = text.substr(start);
    int x = 0, y = 0, s = 0;
    while (!find_drawn(p, f, head, &x, &y, &s)) {
        const size_t blank = head.find_last_of(' ');
        if (blank == std::string::npos) return "";
        head.resize(blank);
        while (!head.empty() && head.back() == ' ') head.pop_back();
        if (head.empty()) return "";
    }
    // The lines at the same left edge, no further apart than a line and a
    // half: up to the block's first, then down to its last.
    const int h = f.height * s, gap = h * 3 / 2;
    // A line holds a letter or a digit (a rule drawn across the panel reads
    // as dashes).
    auto is_line = [&](const std::string& run) {
        return std::any_of(run.begin(), run.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    };
    auto top_of = [&](int from, int to) {  // the topmost row in [from, to] a line starts at
        for (int row = from; row <= to; ++row)
            if (is_line(run_at(p, f, x, row, s))) return row;
        return -1;
    };
    int top = y;
    for (int above; (above = top_of(std::max(0, top - gap), top - h)) >= 0;) top = above;
    std::string block = run_at(p, f, x, top, s);
    for (int row = top, below; (below = top_of(row + h, row + gap)) >= 0; row = below)
        block += " " + run_at(p, f, x, below, s);
    return block;
}

}  // namespace psx_test
