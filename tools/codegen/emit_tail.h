// How the tail unit takes words that are not plain instructions: most of
// its range is data, decoded all the same.
#ifndef PSX_CODEGEN_EMIT_TAIL_H
#define PSX_CODEGEN_EMIT_TAIL_H

#include <cstdint>

namespace psx_codegen {

enum class TailWord {
    Normal,     // translated by the common templates
    Reserved,   // system-coprocessor encoding the CPU rejects: the inline reserved-instruction exception
    Undefined,  // no instruction of the CPU (or a coprocessor word): a bare step with mask 0
    BareLeave,  // branch encoding without a branch (REGIMM with another rt): its step, its slot's step, leave
    Cop0Write,  // MTC0/CTC0: a plain store, a block of its own
};

TailWord tail_word(uint32_t w);

}  // namespace psx_codegen

#endif
