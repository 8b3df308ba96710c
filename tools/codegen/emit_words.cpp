/*
 * Formats numbers as literals for the generated C++ and classifies MIPS instruction words by their
 * opcode and function fields. Nothing here keeps state. In a register mask bit n stands for
 * register n, and r0 is left out because writes to it have no effect.
 */
#include "emit_words.h"

#include <cstdio>

#include "emit.h"
#include "instruction_table.h"

namespace psx_codegen {

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}
std::string h8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}
// The cast to int16_t copies bit 15 upward: immediate 0xFFFC gives 0xFFFFFFFCu, so adding it as
// unsigned subtracts 4.
std::string simm(uint32_t w) {
    const int32_t i = int16_t(w & 0xFFFF);
    char b[24];
    std::snprintf(b, sizeof b, "0x%08Xu", uint32_t(i));
    return b;
}
std::string uimm(uint32_t w) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%04Xu", w & 0xFFFF);
    return b;
}

namespace {

// Unused arguments stay 0 and set bit 0, which the final mask clears together with a real r0:
// bit(4, 2) is 0x14.
uint32_t bit(uint32_t a, uint32_t b = 0, uint32_t c = 0) { return ((1u << a) | (1u << b) | (1u << c)) & ~1u; }

}  // namespace

uint32_t step_mask(uint32_t w) {
    const uint32_t op = w >> 26, rs = RS(w), rt = RT(w), rd = RD(w);
    if (op == 0) {
        const uint32_t f = w & 0x3F;
        switch (f) {
            case 0: case 2: case 3: return bit(rt, rd);
            case 4: case 6: case 7: return bit(rs, rt, rd);
            case 8: case 9: return bit(rs, rd);
            case 0x10: case 0x12: return bit(rd);
            case 0x11: case 0x13: return bit(rs);
            case 0x18: case 0x19: case 0x1A: case 0x1B: return bit(rs, rt);
            case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
            case 0x2A: case 0x2B: return bit(rs, rt, rd);
            default: return 0;
        }
    }
    switch (op) {
        case 1: return bit(rs, (rt & 16) ? 31 : 0);
        case 3: return bit(31);
        case 4: case 5: return bit(rs, rt);
        case 6: case 7: return bit(rs);
        case 8: case 9: case 0xA: case 0xB: case 0xC: case 0xD: case 0xE: return bit(rs, rt);
        case 0xF: return bit(rt);
        // Loads name only their base register here; the function writer passes the loaded one to
        // the runtime as a separate argument.
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: return bit(rs);
        case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E: return bit(rs, rt);
        default: return 0;
    }
}

bool decodes(uint32_t w) { return instruction_form(w) != nullptr; }

// ADD, SUB and ADDI are left out because they can trap on overflow, MFHI and MFLO because they may
// stall. Only opcode fields are tested, so simple_body also asks decodes().
bool is_plain(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op == 0) {
        const uint32_t f = w & 0x3F;
        return f == 0 || f == 2 || f == 3 || f == 4 || f == 6 || f == 7 || f == 0x11 || f == 0x13 || f == 0x21 ||
               (f >= 0x23 && f <= 0x27) || f == 0x2A || f == 0x2B;
    }
    return op == 9 || (op >= 0xA && op <= 0xF);
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

uint32_t dest_reg(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op == 0) {
        const uint32_t f = w & 0x3F;
        if (f == 8 || f == 0xC || f == 0xD || f == 0x11 || f == 0x13 || (f >= 0x18 && f <= 0x1B)) return 0;
        return RD(w);
    }
    if (op == 3) return 31;
    // Bit 4 of rt marks the linking forms, which write r31 whether or not the branch is taken.
    if (op == 1) return (RT(w) & 16) ? 31 : 0;
    if ((op >= 8 && op <= 0xF) || (op >= 0x20 && op <= 0x26)) return RT(w);
    if (op == 0x10 && (RS(w) == 0 || RS(w) == 2)) return RT(w);
    return 0;
}

}  // namespace psx_codegen
