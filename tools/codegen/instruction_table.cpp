/*
 * Recognizes an instruction word by comparing its fixed bits with a constant table, scanned from
 * the top. The small helpers build each row's match value from field numbers, and the masks choose
 * which fields are compared; register and immediate fields outside the mask are ignored.
 */
#include "instruction_table.h"

#include <iterator>

namespace psx_codegen {

namespace {

constexpr uint32_t kOp = 0xFC000000u;               // primary opcode
constexpr uint32_t kFunct = kOp | 0x3Fu;            // SPECIAL: opcode and function
// rt selects the branch here and must match exactly: BGEZAL is 0x04110000 under mask 0xFC1F0000,
// and an rt without a row is no instruction.
constexpr uint32_t kRegimm = kOp | (31u << 16);     // REGIMM: opcode and rt
constexpr uint32_t kCop = kOp | (31u << 21);        // coprocessor: opcode and rs

constexpr uint32_t op(uint32_t o) { return o << 26; }
// The SPECIAL opcode is 0, so the function number alone is the match.
constexpr uint32_t special(uint32_t f) { return f; }
constexpr uint32_t regimm(uint32_t rt) { return op(1) | rt << 16; }
// MTC2 is cop(2, 4): 0x48000000 | 0x00800000 = 0x48800000.
constexpr uint32_t cop(uint32_t n, uint32_t rs) { return op(0x10 + n) | rs << 21; }

// Order matters for coprocessor 2: "COP2 other" tests the opcode alone and would take the moves
// and commands if it stood before them. Bit 25 is the top bit of rs, so 0x4A000000 is a command.
// The other rows exclude each other.
const InstructionForm kTable[] = {
    {"SLL", kFunct, special(0x00)},
    {"SRL", kFunct, special(0x02)},
    {"SRA", kFunct, special(0x03)},
    {"SLLV", kFunct, special(0x04)},
    {"SRLV", kFunct, special(0x06)},
    {"SRAV", kFunct, special(0x07)},
    {"JR", kFunct, special(0x08)},
    {"JALR", kFunct, special(0x09)},
    {"SYSCALL", kFunct, special(0x0C)},
    {"BREAK", kFunct, special(0x0D)},
    {"MFHI", kFunct, special(0x10)},
    {"MTHI", kFunct, special(0x11)},
    {"MFLO", kFunct, special(0x12)},
    {"MTLO", kFunct, special(0x13)},
    {"MULT", kFunct, special(0x18)},
    {"MULTU", kFunct, special(0x19)},
    {"DIV", kFunct, special(0x1A)},
    {"DIVU", kFunct, special(0x1B)},
    {"ADD", kFunct, special(0x20)},
    {"ADDU", kFunct, special(0x21)},
    {"SUB", kFunct, special(0x22)},
    {"SUBU", kFunct, special(0x23)},
    {"AND", kFunct, special(0x24)},
    {"OR", kFunct, special(0x25)},
    {"XOR", kFunct, special(0x26)},
    {"NOR", kFunct, special(0x27)},
    {"SLT", kFunct, special(0x2A)},
    {"SLTU", kFunct, special(0x2B)},
    {"BLTZ", kRegimm, regimm(0)},
    {"BGEZ", kRegimm, regimm(1)},
    {"BLTZAL", kRegimm, regimm(16)},
    {"BGEZAL", kRegimm, regimm(17)},
    {"J", kOp, op(0x02)},
    {"JAL", kOp, op(0x03)},
    {"BEQ", kOp, op(0x04)},
    {"BNE", kOp, op(0x05)},
    {"BLEZ", kOp, op(0x06)},
    {"BGTZ", kOp, op(0x07)},
    {"ADDI", kOp, op(0x08)},
    {"ADDIU", kOp, op(0x09)},
    {"SLTI", kOp, op(0x0A)},
    {"SLTIU", kOp, op(0x0B)},
    {"ANDI", kOp, op(0x0C)},
    {"ORI", kOp, op(0x0D)},
    {"XORI", kOp, op(0x0E)},
    {"LUI", kOp, op(0x0F)},
    {"MFC0", kCop, cop(0, 0)},
    {"CFC0", kCop, cop(0, 2)},
    {"MTC0", kCop, cop(0, 4)},
    {"CTC0", kCop, cop(0, 6)},
    {"RFE", kCop | 0x3Fu, cop(0, 16) | 0x10u},
    {"MFC2", kCop, cop(2, 0)},
    {"CFC2", kCop, cop(2, 2)},
    {"MTC2", kCop, cop(2, 4)},
    {"CTC2", kCop, cop(2, 6)},
    {"COP2 command", kOp | (1u << 25), op(0x12) | (1u << 25)},
    // The other coprocessor-2 words go to the interpreter as they are.
    {"COP2 other", kOp, op(0x12)},
    {"LB", kOp, op(0x20)},
    {"LH", kOp, op(0x21)},
    {"LWL", kOp, op(0x22)},
    {"LW", kOp, op(0x23)},
    {"LBU", kOp, op(0x24)},
    {"LHU", kOp, op(0x25)},
    {"LWR", kOp, op(0x26)},
    {"SB", kOp, op(0x28)},
    {"SH", kOp, op(0x29)},
    {"SWL", kOp, op(0x2A)},
    {"SW", kOp, op(0x2B)},
    {"SWR", kOp, op(0x2E)},
    {"LWC2", kOp, op(0x32)},
    {"SWC2", kOp, op(0x3A)},
};

}  // namespace

// `count` is written without a test, so it must not be null. The rows are static and stay valid
// for the whole run.
const InstructionForm* instruction_table(size_t* count) {
    *count = std::size(kTable);
    return kTable;
}

// The zero word, the usual nop, comes out as SLL. 0x8C820004 has opcode 0x23 and gives LW; opcode
// 0x30 has no row and gives null.
const InstructionForm* instruction_form(uint32_t w) {
    for (const InstructionForm& f : kTable)
        if ((w & f.mask) == f.match) return &f;
    return nullptr;
}

}  // namespace psx_codegen
