// Small helpers shared by the emitters: instruction fields, number forms
// and what kind of word an instruction is.
#ifndef PSX_CODEGEN_EMIT_WORDS_H
#define PSX_CODEGEN_EMIT_WORDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_lines.h"

namespace psx_codegen {

inline uint32_t RS(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t RT(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t RD(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t SA(uint32_t w) { return (w >> 6) & 31; }

std::string hex(uint32_t v);   // 0x1234ABCD
std::string h8(uint32_t v);    // 1234ABCD
std::string simm(uint32_t w);  // the sign-extended immediate as a u32 literal
std::string uimm(uint32_t w);  // the zero-extended immediate
// A guest register as an expression (r0 reads as 0).
inline std::string R(uint32_t n) { return n == 0 ? std::string("0u") : "r[" + std::to_string(n) + "]"; }
inline std::string mask_str(uint32_t m) { return hex(m & ~1u) + "u"; }

// Whether a word is an instruction the R3000A executes.
bool decodes(uint32_t w);
// Instructions that only compute on registers: their cycle step can charge
// into the function's local accumulator.
bool is_plain(uint32_t w);
// The general register an instruction writes (0: none).
uint32_t dest_reg(uint32_t w);

// Emitted text as its lines, without their line feeds.
using psx::split_lines;
// The lines as text, each with its line feed.
std::string join_lines(const std::vector<std::string>& lines);

// The line with each `goto target;` as `f(target)` (the jump as it stands
// where f returns it unchanged).
template <class F>
std::string map_gotos(const std::string& l, F f) {
    std::string r;
    size_t p = 0;
    for (size_t q = l.find("goto "); q != std::string::npos; q = l.find("goto ", q + 5)) {
        const size_t e = l.find(';', q);
        if (e == std::string::npos) break;
        r += l.substr(p, q - p) + f(l.substr(q + 5, e - q - 5));
        p = e + 1;
    }
    return r + l.substr(p);
}

// Calls `f(target)` for each `goto target;` of an emitted line.
template <class F>
void for_gotos(const std::string& l, F f) {
    for (size_t p = l.find("goto "); p != std::string::npos; p = l.find("goto ", p + 5)) {
        const size_t e = l.find(';', p);
        if (e == std::string::npos) return;
        f(l.substr(p + 5, e - p - 5));
    }
}

}  // namespace psx_codegen

#endif
