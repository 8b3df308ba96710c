#include "emit_tail.h"

#include "emit.h"
#include "emit_words.h"

namespace psx_codegen {

TailWord tail_word(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op == 0x10) {
        const uint32_t rs = RS(w);
        if (rs == 4 || rs == 6) return TailWord::Cop0Write;
        return decodes(w) ? TailWord::Normal : TailWord::Reserved;
    }
    if (op == 1) return decodes(w) ? TailWord::Normal : TailWord::BareLeave;
    // Coprocessor 2 and BREAK never reach the GTE or trap here.
    if (op == 0x12 || op == 0x32 || op == 0x3A || (op == 0 && (w & 0x3F) == 0x0D)) return TailWord::Undefined;
    return decodes(w) ? TailWord::Normal : TailWord::Undefined;
}

std::set<uint32_t> tail_heads(const GuestImage& img, uint32_t start, uint32_t last) {
    std::set<uint32_t> heads{start};
    for (uint32_t a = start; a <= last; a += 4) {
        const uint32_t w = img.at(a);
        const Transfer t = decode_transfer(a, w);
        const TailWord k = tail_word(w);
        // After every control word's delay slot (a reserved word and a
        // branch encoding without a branch count as having one), and at
        // every target inside the tail.
        if ((t.is || k == TailWord::Reserved || k == TailWord::BareLeave) && a + 8 <= last) heads.insert(a + 8);
        if (t.is && t.constant && t.target >= start && t.target <= last && !(t.target & 3)) heads.insert(t.target);
        // A COP0 write is a block of its own.
        if (k == TailWord::Cop0Write) {
            heads.insert(a);
            if (a + 4 <= last) heads.insert(a + 4);
        }
    }
    return heads;
}

}  // namespace psx_codegen
