// How the tail unit takes words that are not plain instructions: most of
// its range is data, decoded all the same.
#ifndef PSX_CODEGEN_EMIT_TAIL_H
#define PSX_CODEGEN_EMIT_TAIL_H

#include <cstdint>
#include <string>
#include <vector>

#include "discover.h"

namespace psx_codegen {

enum class TailWord {
    Normal,     // translated by the common templates
    Reserved,   // system-coprocessor encoding the CPU rejects: the inline reserved-instruction exception
    Undefined,  // no instruction of the CPU (or a coprocessor word): a bare step with mask 0
    BareLeave,  // branch encoding without a branch (REGIMM with another rt): its step, its slot's step, leave
    Cop0Write,  // MTC0/CTC0: a plain store, a block of its own
};

TailWord tail_word(uint32_t w);

// The tail cut into at most n pieces of about equal words. Each piece but
// the first begins at a block head that no straight flow reaches (the word
// after a leaving word's delay slot), so every piece ends without running
// on and a jump between pieces is a hand-over like one between functions.
std::vector<Function> tail_pieces(const GuestImage& img, const Function& tail, int n);

// Name of the host function of the tail piece beginning at `start`.
std::string tail_piece_name(uint32_t start);

// The tail's own host function when it is cut: it takes the resume pc and
// hands it to the piece that holds that block (the first piece for the
// entry and for every pc that is no block head, as the whole tail would).
std::string write_tail_router(const Function& tail, const std::vector<Function>& pieces);

}  // namespace psx_codegen

#endif
