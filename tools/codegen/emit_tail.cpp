#include "emit_tail.h"

#include "emit.h"
#include "emit_words.h"

#include <algorithm>
#include <iterator>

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

namespace psx_codegen {

std::vector<Function> tail_pieces(const GuestImage& img, const Function& tail, int n) {
    // Walk the words as the function writer does and note the heads that
    // straight flow never reaches.
    std::vector<uint32_t> cuts;
    for (uint32_t w = tail.start; w <= tail.last;) {
        const uint32_t word = img.at(w);
        const TailWord k = tail_word(word);
        const bool leaves = (decode_transfer(w, word).is || k == TailWord::BareLeave || k == TailWord::Reserved) &&
                            w + 4 <= tail.last;
        if (!leaves) {
            w += 4;
            continue;
        }
        // The leaving word's code ends in a jump; the next block written is
        // its slot when that is a head (run again from its label), else the
        // word after the slot.
        w += 4;
        if (!tail.heads.count(w)) w += 4;
        if (w <= tail.last && tail.heads.count(w)) cuts.push_back(w);
    }
    // Pieces of about equal cost: a block costs its words and a fixed
    // share for its label, its slice check and its way out, so a long block
    // of data words weighs as much as many short blocks.
    std::vector<Function> pieces;
    if (n < 1) n = 1;
    std::vector<uint32_t> heads(tail.heads.begin(), tail.heads.end());
    std::vector<uint64_t> cost_before(heads.size() + 1, 0);  // cost of the blocks ahead of head i
    for (size_t i = 0; i < heads.size(); ++i) {
        const uint32_t end = i + 1 < heads.size() ? heads[i + 1] : tail.last + 4;
        cost_before[i + 1] = cost_before[i] + (end - heads[i]) / 4 + 8;
    }
    auto cost_to = [&](uint32_t a) {
        return cost_before[size_t(std::lower_bound(heads.begin(), heads.end(), a) - heads.begin())];
    };
    uint32_t from = tail.start;
    size_t c = 0;
    for (int k = 1; k <= n; ++k) {
        uint32_t to = tail.last + 4;  // one past the piece
        if (k < n) {
            const uint64_t goal = cost_before.back() * uint64_t(k) / uint64_t(n);
            while (c < cuts.size() && (cuts[c] <= from || cost_to(cuts[c]) < goal)) ++c;
            if (c < cuts.size()) to = cuts[c];
        }
        Function p;
        p.start = from;
        p.last = to - 4;
        for (auto it = tail.heads.lower_bound(from); it != tail.heads.end() && *it < to; ++it) p.heads.insert(*it);
        pieces.push_back(p);
        from = to;
        if (from > tail.last) break;
    }
    return pieces;
}

std::string tail_piece_name(uint32_t start) { return "tail_" + h8(start); }

std::string write_tail_router(const Function& tail, const std::vector<Function>& pieces) {
    // Keyed as the whole tail's resume switch: the word index from its
    // first resume head.
    const uint32_t base = tail.heads.size() > 1 ? *std::next(tail.heads.begin()) : tail.start;
    const uint32_t count = (tail.last - base) / 4 + 1;
    std::vector<uint32_t> piece_of(count, 0);
    for (size_t k = 1; k < pieces.size(); ++k)
        for (uint32_t h : pieces[k].heads)
            if (h >= base) piece_of[(h - base) / 4] = uint32_t(k);
    std::string s = "void func_" + h8(tail.start) + "(CPUState* ctx) {\n";
    s += "    static const uint8_t k_piece[] = {";
    for (uint32_t i = 0; i < count; ++i) s += std::string(i ? "," : "") + (i % 32 ? "" : "\n        ") + std::to_string(piece_of[i]);
    s += "};\n";
    s += "    const uint32_t pc = psx_gen_take_resume(ctx);\n";
    s += "    const uint32_t key = psx_gen_tail_key(pc, " + hex(base) + "u);\n";
    s += "    switch (key < " + std::to_string(count) + "u ? k_piece[key] : 0u) {\n";
    for (size_t k = 1; k < pieces.size(); ++k)
        s += "        case " + std::to_string(k) + "u: " + tail_piece_name(pieces[k].start) + "(ctx, pc); return;\n";
    s += "        default: " + tail_piece_name(pieces.front().start) + "(ctx, pc); return;\n    }\n}\n\n";
    return s;
}

}  // namespace psx_codegen
