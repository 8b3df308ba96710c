// A guest program of one function per case of R3000A instructions and
// operand forms, made from a table of words (no assembler): the build
// writes it as a PS-X EXE that the generator translates; the differential
// test runs each case interpreted and in every translation and reads the
// table for the registers, memory and results the case needs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace codegen_test {

// How a case's run ends in generated code. The interpreter has no
// arithmetic-overflow exception (ADD, ADDI and SUB behave as their unsigned
// forms); generated game code stops the emulation with the overflow
// report, and both stop on BREAK with its report.
enum class CaseEnd { Returns, Overflow, Break };

// A case that enters an interrupt handler, which notes EPC in `word`: each
// way enters it at its own place by rule. The interpreter and the units take
// an interrupt a COP0 write makes due before the next instruction; the tail
// writes COP0 plainly and takes it at the next branch; a shard's check lets
// software interrupts by, so code run outside the shard takes it (the callee
// of a call, at its return).
struct InterruptTaken {
    uint32_t word = 0;  // 0: no handler entry
    uint32_t at_once = 0, in_tail = 0, in_shard = 0;
};

struct InsnCase {
    std::string name;
    uint32_t entry = 0;
    std::vector<uint32_t> words;  // the function, its return included
    std::vector<std::pair<int, uint32_t>> regs;                          // register number, value at the call
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> data;        // guest address, words placed there
    std::vector<std::pair<int, uint32_t>> expect;                        // register values after the run
    std::vector<std::pair<uint32_t, uint32_t>> expect_words;             // guest words after the run
    CaseEnd end = CaseEnd::Returns;
    uint32_t trap_pc = 0;  // the word that stops generated code (Overflow, Break)
    InterruptTaken taken;
};

struct InsnProgram {
    uint32_t base = 0;
    std::vector<uint32_t> words;    // the text from `base`
    std::vector<uint32_t> entries;  // every function: the start, the helpers the cases call, the cases
    std::vector<InsnCase> cases;
};

const InsnProgram& insn_program();

// The PS-X EXE of the program; the entries file lists every function.
std::vector<uint8_t> insn_exe(const InsnProgram& p);
std::string insn_entries(const InsnProgram& p);

}  // namespace codegen_test
