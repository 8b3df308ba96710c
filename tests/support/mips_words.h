// R3000A instruction words for hand-made guest code, with the operands in
// assembler order (loads and stores: register, offset, base). Branch offsets
// count words from the delay slot; jump targets are addresses.
#pragma once

#include <cstdint>

namespace mips {

// The enumerators count from zero = 0 to ra = 31, so each value is the register number as it goes
// into the word. The enum is unscoped and converts to int by itself, so the functions below take a
// Reg or a plain number alike.
enum Reg : int {
    zero, at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7,
    s0, s1, s2, s3, s4, s5, s6, s7, t8, t9, k0, k1, gp, sp, fp, ra,
};

// The major opcode stays 0 and fn in the low six bits picks the operation. Only sa is masked: a
// register number above 31 would spill into the field above it. For example, addu(v0, a0, a1)
// gives 0x00851021.
constexpr uint32_t special(int fn, int rs, int rt, int rd, int sa = 0) {
    return uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint32_t(rd) << 11 | uint32_t(sa & 31) << 6 | uint32_t(fn);
}
// The mask keeps a negative immediate's sign bits out of the register fields: addiu(sp, sp, -8)
// gives 0x27BDFFF8. A value that does not fit 16 bits is cut without an error.
constexpr uint32_t imm(int op, int rs, int rt, int32_t i) {
    return uint32_t(op) << 26 | uint32_t(rs) << 21 | uint32_t(rt) << 16 | (uint32_t(i) & 0xFFFFu);
}
// Drops the target's two low bits and its top four, which the CPU takes from the delay slot's
// address, so a jump stays within its 256 MB region. For example, jal(0x80010000) gives
// 0x0C004000.
constexpr uint32_t jump(int op, uint32_t target) { return uint32_t(op) << 26 | ((target >> 2) & 0x03FFFFFFu); }
// The rs field holds no register here but picks the kind of move: 0 and 2 read, 4 and 6 write.
constexpr uint32_t cop(int n, int rs, int rt, int rd) {
    return uint32_t(0x10 + n) << 26 | uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint32_t(rd) << 11;
}

constexpr uint32_t nop = 0;
constexpr uint32_t sll(int rd, int rt, int sa) { return special(0x00, 0, rt, rd, sa); }
constexpr uint32_t srl(int rd, int rt, int sa) { return special(0x02, 0, rt, rd, sa); }
constexpr uint32_t sra(int rd, int rt, int sa) { return special(0x03, 0, rt, rd, sa); }
// The value's register comes before the amount's, the reverse of addu's rs, rt order.
constexpr uint32_t sllv(int rd, int rt, int rs) { return special(0x04, rs, rt, rd); }
constexpr uint32_t srlv(int rd, int rt, int rs) { return special(0x06, rs, rt, rd); }
constexpr uint32_t srav(int rd, int rt, int rs) { return special(0x07, rs, rt, rd); }
constexpr uint32_t jr(int rs) { return special(0x08, rs, 0, 0); }
constexpr uint32_t jalr(int rd, int rs) { return special(0x09, rs, 0, rd); }
constexpr uint32_t syscall_(uint32_t code = 0) { return (code & 0xFFFFFu) << 6 | 0x0C; }
constexpr uint32_t brk(uint32_t code = 0) { return (code & 0xFFFFFu) << 6 | 0x0D; }
constexpr uint32_t mfhi(int rd) { return special(0x10, 0, 0, rd); }
constexpr uint32_t mthi(int rs) { return special(0x11, rs, 0, 0); }
constexpr uint32_t mflo(int rd) { return special(0x12, 0, 0, rd); }
constexpr uint32_t mtlo(int rs) { return special(0x13, rs, 0, 0); }
constexpr uint32_t mult(int rs, int rt) { return special(0x18, rs, rt, 0); }
constexpr uint32_t multu(int rs, int rt) { return special(0x19, rs, rt, 0); }
// The quotient goes to LO and the remainder to HI, so mflo and mfhi fetch them.
constexpr uint32_t divs(int rs, int rt) { return special(0x1A, rs, rt, 0); }
constexpr uint32_t divu(int rs, int rt) { return special(0x1B, rs, rt, 0); }
constexpr uint32_t add(int rd, int rs, int rt) { return special(0x20, rs, rt, rd); }
constexpr uint32_t addu(int rd, int rs, int rt) { return special(0x21, rs, rt, rd); }
constexpr uint32_t sub(int rd, int rs, int rt) { return special(0x22, rs, rt, rd); }
constexpr uint32_t subu(int rd, int rs, int rt) { return special(0x23, rs, rt, rd); }
// The trailing underscore is needed: and, or and xor are operator tokens in C++.
constexpr uint32_t and_(int rd, int rs, int rt) { return special(0x24, rs, rt, rd); }
constexpr uint32_t or_(int rd, int rs, int rt) { return special(0x25, rs, rt, rd); }
constexpr uint32_t xor_(int rd, int rs, int rt) { return special(0x26, rs, rt, rd); }
constexpr uint32_t nor(int rd, int rs, int rt) { return special(0x27, rs, rt, rd); }
constexpr uint32_t slt(int rd, int rs, int rt) { return special(0x2A, rs, rt, rd); }
constexpr uint32_t sltu(int rd, int rs, int rt) { return special(0x2B, rs, rt, rd); }
// These four share opcode 1, and the rt field tells them apart. An offset of -1 branches back to
// the branch itself, since counting starts at the delay slot.
constexpr uint32_t bltz(int rs, int off) { return imm(1, rs, 0, off); }
constexpr uint32_t bgez(int rs, int off) { return imm(1, rs, 1, off); }
constexpr uint32_t bltzal(int rs, int off) { return imm(1, rs, 16, off); }
constexpr uint32_t bgezal(int rs, int off) { return imm(1, rs, 17, off); }
constexpr uint32_t j(uint32_t target) { return jump(2, target); }
constexpr uint32_t jal(uint32_t target) { return jump(3, target); }
constexpr uint32_t beq(int rs, int rt, int off) { return imm(4, rs, rt, off); }
constexpr uint32_t bne(int rs, int rt, int off) { return imm(5, rs, rt, off); }
constexpr uint32_t blez(int rs, int off) { return imm(6, rs, 0, off); }
constexpr uint32_t bgtz(int rs, int off) { return imm(7, rs, 0, off); }
// The destination comes first here, while imm takes rs first.
constexpr uint32_t addi(int rt, int rs, int32_t i) { return imm(0x08, rs, rt, i); }
constexpr uint32_t addiu(int rt, int rs, int32_t i) { return imm(0x09, rs, rt, i); }
constexpr uint32_t slti(int rt, int rs, int32_t i) { return imm(0x0A, rs, rt, i); }
constexpr uint32_t sltiu(int rt, int rs, int32_t i) { return imm(0x0B, rs, rt, i); }
// The CPU zero-extends the immediate of andi, ori and xori, so -1 acts as 0xFFFF here but as
// 0xFFFFFFFF in addiu.
constexpr uint32_t andi(int rt, int rs, int32_t i) { return imm(0x0C, rs, rt, i); }
constexpr uint32_t ori(int rt, int rs, int32_t i) { return imm(0x0D, rs, rt, i); }
constexpr uint32_t xori(int rt, int rs, int32_t i) { return imm(0x0E, rs, rt, i); }
// Takes the upper half itself, not the full address: lui(t0, 0x8001) loads 0x80010000.
constexpr uint32_t lui(int rt, int32_t i) { return imm(0x0F, 0, rt, i); }
constexpr uint32_t mfc0(int rt, int rd) { return cop(0, 0, rt, rd); }
constexpr uint32_t cfc0(int rt, int rd) { return cop(0, 2, rt, rd); }
// The first operand is the CPU register, here the source; rd is the coprocessor's register.
constexpr uint32_t mtc0(int rt, int rd) { return cop(0, 4, rt, rd); }
constexpr uint32_t ctc0(int rt, int rd) { return cop(0, 6, rt, rd); }
constexpr uint32_t rfe() { return cop(0, 16, 0, 0) | 0x10; }
constexpr uint32_t mfc2(int rt, int rd) { return cop(2, 0, rt, rd); }
constexpr uint32_t cfc2(int rt, int rd) { return cop(2, 2, rt, rd); }
constexpr uint32_t mtc2(int rt, int rd) { return cop(2, 4, rt, rd); }
constexpr uint32_t ctc2(int rt, int rd) { return cop(2, 6, rt, rd); }
// Bit 25 marks a command rather than a move, and the mask keeps the command's bits below it.
constexpr uint32_t cop2(uint32_t command) { return 0x4A000000u | (command & 0x1FFFFFFu); }
// The loaded value is not yet there for the instruction right after a load, so guest code needs
// another word between.
constexpr uint32_t lb(int rt, int32_t off, int base) { return imm(0x20, base, rt, off); }
constexpr uint32_t lh(int rt, int32_t off, int base) { return imm(0x21, base, rt, off); }
constexpr uint32_t lwl(int rt, int32_t off, int base) { return imm(0x22, base, rt, off); }
constexpr uint32_t lw(int rt, int32_t off, int base) { return imm(0x23, base, rt, off); }
constexpr uint32_t lbu(int rt, int32_t off, int base) { return imm(0x24, base, rt, off); }
constexpr uint32_t lhu(int rt, int32_t off, int base) { return imm(0x25, base, rt, off); }
constexpr uint32_t lwr(int rt, int32_t off, int base) { return imm(0x26, base, rt, off); }
constexpr uint32_t sb(int rt, int32_t off, int base) { return imm(0x28, base, rt, off); }
constexpr uint32_t sh(int rt, int32_t off, int base) { return imm(0x29, base, rt, off); }
constexpr uint32_t swl(int rt, int32_t off, int base) { return imm(0x2A, base, rt, off); }
constexpr uint32_t sw(int rt, int32_t off, int base) { return imm(0x2B, base, rt, off); }
constexpr uint32_t swr(int rt, int32_t off, int base) { return imm(0x2E, base, rt, off); }
// Here rt numbers a coprocessor 2 data register, while base is still a CPU register.
constexpr uint32_t lwc2(int rt, int32_t off, int base) { return imm(0x32, base, rt, off); }
constexpr uint32_t swc2(int rt, int32_t off, int base) { return imm(0x3A, base, rt, off); }

}  // namespace mips
