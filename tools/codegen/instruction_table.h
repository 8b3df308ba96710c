// The R3000A instructions the generator translates, as a table: each row is
// one instruction, the words whose bits under `mask` equal `match`. The
// decoder asks it whether a word is an instruction; the differential tests
// walk it to see that every row runs.
#ifndef PSX_CODEGEN_INSTRUCTION_TABLE_H
#define PSX_CODEGEN_INSTRUCTION_TABLE_H

#include <cstddef>
#include <cstdint>

namespace psx_codegen {

struct InstructionForm {
    const char* name;
    uint32_t mask, match;
};

// The rows in table order; a word belongs to the first row it matches.
const InstructionForm* instruction_table(size_t* count);

// The row of a word; null when the word is no instruction of the CPU.
const InstructionForm* instruction_form(uint32_t w);

}  // namespace psx_codegen

#endif
