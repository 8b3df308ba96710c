// The software menu renderer's 5x7 capitals font.
#pragma once
#include <cstdint>

// 35 bits: row r (top first) is bits 5r..5r+4, bit 4 of a row the leftmost
// column. Lower case maps to capitals; unknown characters get a question
// mark shape.
uint64_t font5x7_glyph(unsigned char c);
