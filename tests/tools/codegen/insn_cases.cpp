#include "insn_cases.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "tests/support/mips_words.h"

namespace codegen_test {

namespace {

using namespace mips;

constexpr uint32_t kBase = 0x80010000u;
// Helpers the call cases call: one counts v0 and returns through ra, one
// counts v1 and returns through t8.
constexpr uint32_t kCountV0 = kBase + 0x08;
constexpr uint32_t kCountV1ByT8 = kBase + 0x14;
// The interrupt handler a case installs through the RAM vector: it notes
// EPC and counts its entries at kTaken, answers the software interrupt and
// returns as a kernel does.
constexpr uint32_t kHandler = kBase + 0x20;
constexpr uint32_t kCases = kHandler + 0x30;  // straight after its return
constexpr uint32_t kData = 0x80030000u;  // words a case places before its run
constexpr uint32_t kTaken = kData + 0x100;  // the handler's EPC, then its count

// A case's words as they are written: `at()` is the address of the next.
struct Code {
    uint32_t base;
    std::vector<uint32_t> w;
    uint32_t trap = 0;
    InterruptTaken taken;
    uint32_t at() const { return base + 4 * uint32_t(w.size()); }
    Code& operator<<(uint32_t word) {
        w.push_back(word);
        return *this;
    }
    // The offset of a branch written next to `target`.
    int to(uint32_t target) const { return int(int32_t(target - (at() + 4)) / 4); }
    // The next word is the one that stops generated code.
    Code& trapping() {
        trap = at();
        return *this;
    }
};

struct CaseSource {
    const char* name;
    std::vector<std::pair<int, uint32_t>> regs;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> data;
    std::vector<std::pair<int, uint32_t>> expect;
    std::vector<std::pair<uint32_t, uint32_t>> expect_words;
    CaseEnd end;
    // Writes the function; may add expectations that depend on addresses.
    std::function<void(Code&, std::vector<std::pair<int, uint32_t>>&)> code;
};

using Expect = std::vector<std::pair<int, uint32_t>>;

// BLTZAL (BGEZAL with `ge`) on rs, taken: the callee counts v0.
CaseSource taken_call(const char* name, std::vector<std::pair<int, uint32_t>> regs, int rs, bool ge) {
    return {name, std::move(regs), {}, {{v0, 1}, {s0, 1}}, {}, CaseEnd::Returns, [=](Code& c, Expect& e) {
                c << or_(s7, ra, zero);
                e.push_back({ra, c.at() + 8});
                c << (ge ? bgezal(rs, c.to(kCountV0)) : bltzal(rs, c.to(kCountV0))) << addiu(s0, s0, 1) << jr(s7)
                  << nop;
            }};
}

std::vector<CaseSource> case_sources() {
    const uint32_t sr_user = 0x20;  // KUo only: interrupts stay off through RFE
    return {
        {"SLL SRL SRA by constants",
         {{a0, 0x80000001u}, {a1, 0x12345678u}},
         {},
         {{t0, 0x80000001u}, {t1, 2}, {t2, 0x80000000u}, {t3, 0x40000000u}, {t4, 1}, {t5, 0xC0000000u},
          {t6, 0xFFFFFFFFu}, {t7, 0x01234567u}, {s0, 0x12345678u}, {a1, 0x34567800u}, {zero, 0}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << sll(t0, a0, 0) << sll(t1, a0, 1) << sll(t2, a0, 31) << srl(t3, a0, 1) << srl(t4, a0, 31)
               << sra(t5, a0, 1) << sra(t6, a0, 31) << sra(t7, a1, 4) << srl(s0, a1, 0) << sll(zero, a1, 4)
               << sll(a1, a1, 8) << jr(ra) << nop;
         }},
        // Only the low five bits of rs count: 33 shifts by 1, 0xFFFFFFE4 by 4, 32 by 0, 0x3F by 31.
        {"SLLV SRLV SRAV by register amounts, above 31 too",
         {{a0, 0x80000010u}, {a1, 33}, {a2, 0xFFFFFFE4u}, {a3, 32}, {s1, 31}, {s2, 0x3F}},
         {},
         {{t0, 0x00000020u}, {t1, 0x40000008u}, {t2, 0xC0000008u}, {t3, 0x00000100u}, {t4, 0x08000001u},
          {t5, 0xF8000001u}, {t6, 0x80000010u}, {t7, 0xFFFFFFFFu}, {t8, 1}, {t9, 0}, {v0, 0xFFFF8000u},
          {v1, 0x0FFFFFFEu}, {s3, 0x80000010u}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << sllv(t0, a0, a1) << srlv(t1, a0, a1) << srav(t2, a0, a1) << sllv(t3, a0, a2) << srlv(t4, a0, a2)
               << srav(t5, a0, a2) << srav(t6, a0, a3) << srav(t7, a0, s2) << srlv(t8, a0, s2) << sllv(t9, a0, s1)
               << srav(v0, a0, a0) << srlv(v1, a2, a2) << srav(s3, a0, zero) << jr(ra) << nop;
         }},
        {"ADD ADDU SUB SUBU AND OR XOR NOR SLT SLTU",
         {{a0, 0x7FFFFFFFu}, {a1, 0x80000000u}, {a2, 0xFFFFFFFFu}, {a3, 5}},
         {},
         {{t0, 0x80000004u}, {t1, 4}, {t2, 0xFFFFFFFFu}, {s6, 0x80000005u}, {t3, 6}, {t4, 0}, {s7, 0x80000000u},
          {t5, 0x7FFFFFFBu}, {t6, 5}, {t7, 0x80000005u}, {t8, 0xFFFFFFFAu}, {t9, 0x7FFFFFFAu}, {s0, 1}, {s1, 0},
          {s2, 0}, {s3, 1}, {s4, 1}, {s5, 1}, {a3, 10}, {v0, 0xFFFFFFF6u}, {v1, 0xFFFFFFFFu}, {zero, 0}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << addu(t0, a0, a3) << add(t1, a3, a2) << add(t2, a1, a0) << add(s6, a1, a3) << sub(t3, a3, a2)
               << sub(t4, a1, a1) << sub(s7, a2, a0) << subu(t5, a1, a3) << and_(t6, a2, a3) << or_(t7, a1, a3)
               << xor_(t8, a2, a3) << nor(t9, a1, a3) << slt(s0, a1, a3) << slt(s1, a3, a1) << sltu(s2, a1, a3)
               << sltu(s3, a3, a1) << slt(s4, a2, zero) << sltu(s5, zero, a2) << addu(zero, a0, a0)
               << addu(a3, a3, a3) << subu(v0, zero, a3) << or_(v1, a2, zero) << jr(ra) << nop;
         }},
        {"ADD overflow",
         {{a0, 0x7FFFFFFFu}, {a1, 1}},
         {},
         {{t0, 0x80000000u}, {t1, 0xFFFFFFFEu}},
         {},
         CaseEnd::Overflow,
         [](Code& c, Expect&) {
             c << addu(t1, a0, a0);
             c.trapping() << add(t0, a0, a1) << jr(ra) << nop;
         }},
        {"SUB overflow",
         {{a0, 0x80000000u}, {a1, 1}},
         {},
         {{t0, 0x7FFFFFFFu}},
         {},
         CaseEnd::Overflow,
         [](Code& c, Expect&) { c.trapping() << sub(t0, a0, a1) << jr(ra) << nop; }},
        {"ADDI overflow upwards",
         {{a0, 0x7FFFFFFFu}},
         {},
         {{t0, 0x80000000u}},
         {},
         CaseEnd::Overflow,
         [](Code& c, Expect&) { c.trapping() << addi(t0, a0, 1) << jr(ra) << nop; }},
        {"ADDI overflow downwards",
         {{a0, 0x80000000u}},
         {},
         {{t0, 0x7FFFFFFFu}},
         {},
         CaseEnd::Overflow,
         [](Code& c, Expect&) { c.trapping() << addi(t0, a0, -1) << jr(ra) << nop; }},
        // ADDI, ADDIU, SLTI and SLTIU extend the immediate's sign, ANDI, ORI and XORI do not.
        {"ADDI ADDIU SLTI SLTIU ANDI ORI XORI LUI with immediates of both signs",
         {{a0, 0x00001234u}, {a1, 0xFFFF8000u}, {a2, 0x80000000u}, {a3, 0x7FFFFFFFu}},
         {},
         {{t0, 0x9233}, {t1, 0xFFFF9234u}, {t2, 0x7FFFFFFEu}, {t3, 0x80007FFFu}, {t4, 0x80000000u}, {t5, 0x1233},
          {t6, 0}, {t7, 1}, {t8, 1}, {t9, 1}, {s0, 0}, {s1, 1}, {s2, 0}, {s3, 1}, {s4, 0x8000}, {s5, 0xFFFFFFFFu},
          {s6, 0x8000}, {s7, 0xFFFF7FFFu}, {v0, 0x9234}, {v1, 0x80000000u}, {at, 0xFFFF0000u}, {k0, 0xFFFFFFFEu},
          {k1, 0}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << addi(t0, a0, 0x7FFF) << addi(t1, a0, -0x8000) << addi(t2, a3, -1) << addi(t3, a2, 0x7FFF)
               << addiu(t4, a3, 1) << addiu(t5, a0, -1) << slti(t6, a1, -0x8000) << slti(t7, a1, -0x7FFF)
               << slti(t8, a0, 0x7FFF) << slti(t9, a2, 0) << sltiu(s0, a1, -0x8000) << sltiu(s1, a0, -1)
               << sltiu(s2, a2, 0x7FFF) << sltiu(s3, zero, 1) << andi(s4, a1, 0xFFFF) << ori(s5, a1, 0x7FFF)
               << ori(s6, zero, 0x8000) << xori(s7, a1, 0xFFFF) << xori(v0, a0, 0x8000) << lui(v1, 0x8000)
               << lui(at, 0xFFFF) << addiu(k0, zero, -2) << andi(k1, a2, 0xFFFF) << jr(ra) << nop;
         }},
        // The result read at once, later, and after MTLO/MTHI wrote over it;
        // the multiplier's time depends on the size of rs.
        {"MULT MULTU with MFHI MFLO at once and later",
         {{a0, 0xFFFFFFFEu}, {a1, 0x12345678u}, {a2, 0x80000000u}, {a3, 0xFFFFFFFFu}, {s0, 5}, {s1, 0xFFFFFFFBu},
          {s2, 0x1234}},
         {},
         {{t0, 0xDB975310u}, {t1, 0xFFFFFFFFu}, {t2, 0x40000000u}, {t3, 0}, {t4, 0xFFFFFFFEu}, {t5, 1},
          {t6, 0x80000000u}, {t7, 0x7FFFFFFFu}, {t8, 0xFFFFFFE7u}, {t9, 0x14B}, {s3, 0xFFFFFFE7u},
          {s4, 0x12345678u}, {s5, 0x12345678u}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << mult(a0, a1) << mflo(t0) << mfhi(t1) << mult(a2, a2) << mfhi(t2) << mflo(t3) << multu(a3, a3)
               << mfhi(t4) << mflo(t5) << multu(a2, a3) << mflo(t6) << mfhi(t7) << mult(s0, s1) << addu(v0, s0, s0)
               << addu(v1, s1, s1) << addu(v0, v0, v1) << mflo(t8) << mult(s2, a1) << mfhi(t9) << mult(s1, s0)
               << mflo(s3) << mult(s0, s0) << mtlo(a1) << mflo(s4) << multu(a3, s0) << mthi(a1) << mfhi(s5)
               << mfhi(zero) << jr(ra) << nop;
         }},
        {"MTHI MTLO MFHI MFLO",
         {{a0, 0x11111111u}, {a1, 0x22222222u}},
         {},
         {{t0, 0x11111111u}, {t1, 0x22222222u}, {t2, 0x22222222u}, {t3, 0x11111111u}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << mthi(a0) << mtlo(a1) << mfhi(t0) << mflo(t1) << mthi(a1) << mtlo(a0) << mfhi(t2) << mflo(t3)
               << mflo(zero) << jr(ra) << mthi(zero);
         }},
        // Division by zero: LO all ones for n >= 0, 1 for n < 0 (DIVU: all
        // ones), HI n; 0x80000000 / -1: LO 0x80000000, HI 0.
        {"DIV DIVU of both signs, by zero and 0x80000000 by -1",
         {{a0, 7}, {a1, 0xFFFFFFFEu}, {a2, 0xFFFFFFF9u}, {a3, 2}, {s0, 0x80000000u}, {s1, 0xFFFFFFFFu}, {s2, 5},
          {s3, 0xFFFFFFFBu}},
         {},
         {{t0, 0xFFFFFFFDu}, {t1, 1}, {t2, 0xFFFFFFFDu}, {t3, 0xFFFFFFFFu}, {t4, 0xFFFFFFFFu}, {t5, 5}, {t6, 1},
          {t7, 0xFFFFFFFBu}, {t8, 0x80000000u}, {t9, 0}, {v0, 0x7FFFFFFFu}, {v1, 1}, {s4, 0xFFFFFFFFu},
          {s5, 0x80000000u}, {s6, 0}, {s7, 7}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << divs(a0, a1) << mflo(t0) << mfhi(t1) << divs(a2, a3) << addu(at, a0, a0) << addu(at, at, at)
               << mflo(t2) << mfhi(t3) << divs(s2, zero) << mflo(t4) << mfhi(t5) << divs(s3, zero) << mflo(t6)
               << mfhi(t7) << divs(s0, s1) << mflo(t8) << mfhi(t9) << divu(s1, a3) << mflo(v0) << mfhi(v1)
               << divu(s0, zero) << mflo(s4) << mfhi(s5) << divu(a0, s1) << mflo(s6) << mfhi(s7) << jr(ra) << nop;
         }},
        {"DIV DIVU by a register holding zero",
         {{s0, 0x80000000u}, {s2, 5}, {s3, 0xFFFFFFFBu}, {k0, 0}},
         {},
         {{t0, 0xFFFFFFFFu}, {t1, 5}, {t2, 1}, {t3, 0xFFFFFFFBu}, {t4, 0xFFFFFFFFu}, {t5, 0x80000000u}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << divs(s2, k0) << mflo(t0) << mfhi(t1) << divs(s3, k0) << mflo(t2) << mfhi(t3) << divu(s0, k0)
               << mflo(t4) << mfhi(t5) << jr(ra) << nop;
         }},
        {"LB LBU LH LHU LW at each offset, offsets of both signs, into r0, uncached and user addresses",
         {{a0, kData}, {a1, kData + 8}, {a2, 0xA0030000u}, {a3, 0x00030004u}},
         {{kData, {0x01FF7F80u, 0xABCD1234u}}},
         {{t0, 0xFFFFFF80u}, {t1, 0x7F}, {t2, 0xFFFFFFFFu}, {t3, 1}, {t4, 0x80}, {t5, 0xFF}, {t6, 0x7F80},
          {t7, 0x01FF}, {t8, 0xFFFFABCDu}, {t9, 0xABCD}, {s0, 0x01FF7F80u}, {s1, 0x03FEFF00u}, {s2, 0x01FF7F80u},
          {s3, 0xFFFFFFABu}, {s4, 0x1234}, {s5, 0x01FF7F80u}, {s6, 0xABCD1234u}, {s7, 0x12}, {a0, 0xABCD1234u},
          {zero, 0}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << lb(t0, 0, a0) << lb(t1, 1, a0) << lb(t2, 2, a0) << lb(t3, 3, a0) << lbu(t4, 0, a0) << lbu(t5, 2, a0)
               << lh(t6, 0, a0) << lh(t7, 2, a0) << lh(t8, 6, a0) << lhu(t9, 6, a0) << lw(s0, 0, a0)
               << addu(s1, s0, s0) << lw(s2, -8, a1) << lb(s3, -1, a1) << lhu(s4, -4, a1) << lw(zero, 4, a0)
               << lw(s5, 0, a2) << lw(s6, 0, a3) << lbu(s7, -3, a1) << lw(a0, 4, a0) << jr(ra) << nop;
         }},
        // The timers' counters read between the instructions tell the
        // moment of each read.
        {"Loads and stores in the scratchpad, device registers and the timers",
         {{a0, 0x1F800000u}, {a1, 0x89ABCDEFu}, {a2, 0x1F801000u}, {s0, 0}},
         {},
         {{t0, 0x89ABCDEFu}, {t1, 0xCDEF}, {t2, 0xFFFFCDEFu}, {t3, 0xFFFFFFEFu}, {t4, 0xEF}, {t9, 0x89ABCDEFu},
          {s0, 0x0089ABCDu}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << sw(a1, 0, a0) << sh(a1, 4, a0) << sb(a1, 7, a0) << lw(t0, 0, a0) << lhu(t1, 4, a0) << lh(t2, 4, a0)
               << lb(t3, 7, a0) << lbu(t4, 0, a0) << lw(t5, 0x74, a2) << lhu(t6, 0x100, a2) << addu(v0, t0, t1)
               << mult(v0, v0) << mflo(v1) << lhu(t7, 0x110, a2) << lhu(t8, 0x120, a2) << sw(a1, 8, a0)
               << lwl(t9, 11, a0) << lwr(s0, 9, a0) << lhu(s1, 0x100, a2) << jr(ra) << nop;
         }},
        // t0..t7 and s1 hold 0xAABBCCDD before each merge.
        {"LWL LWR at the four offsets, and as pairs",
         {{a0, kData}, {t0, 0xAABBCCDDu}, {t1, 0xAABBCCDDu}, {t2, 0xAABBCCDDu}, {t3, 0xAABBCCDDu},
          {t4, 0xAABBCCDDu}, {t5, 0xAABBCCDDu}, {t6, 0xAABBCCDDu}, {t7, 0xAABBCCDDu}, {s1, 0xAABBCCDDu},
          {s2, 0x12345678u}},
         {{kData, {0x44332211u, 0x88776655u}}},
         {{t0, 0x11BBCCDDu}, {t1, 0x2211CCDDu}, {t2, 0x332211DDu}, {t3, 0x44332211u}, {t4, 0x44332211u},
          {t5, 0xAA443322u}, {t6, 0xAABB4433u}, {t7, 0xAABBCC44u}, {s0, 0x55443322u}, {s1, 0x77665544u},
          {s2, 0x12344433u}, {s3, 0x24688866u}, {zero, 0}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << lwl(t0, 0, a0) << lwl(t1, 1, a0) << lwl(t2, 2, a0) << lwl(t3, 3, a0) << lwr(t4, 0, a0)
               << lwr(t5, 1, a0) << lwr(t6, 2, a0) << lwr(t7, 3, a0) << lwr(s0, 1, a0) << lwl(s0, 4, a0)
               << lwl(s1, 6, a0) << lwr(s1, 3, a0) << lwl(zero, 0, a0) << lwr(s2, 2, a0) << addu(s3, s2, s2)
               << jr(ra) << nop;
         }},
        {"SB SH SW, SWL SWR at the four offsets",
         {{a0, kData}, {a1, 0x11223344u}, {a2, kData + 48}},
         {{kData, std::vector<uint32_t>(12, 0xAABBCCDDu)}},
         {},
         {{kData, 0xAABBCC11u}, {kData + 4, 0xAABB1122u}, {kData + 8, 0xAA112233u}, {kData + 12, 0x11223344u},
          {kData + 16, 0x11223344u}, {kData + 20, 0x223344DDu}, {kData + 24, 0x3344CCDDu},
          {kData + 28, 0x44BBCCDDu}, {kData + 32, 0x44BB44DDu}, {kData + 36, 0x33443344u},
          {kData + 40, 0x11223344u}, {kData + 44, 0}},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << swl(a1, 0, a0) << swl(a1, 5, a0) << swl(a1, 10, a0) << swl(a1, 15, a0) << swr(a1, 16, a0)
               << swr(a1, 21, a0) << swr(a1, 26, a0) << swr(a1, 31, a0) << sb(a1, 33, a0) << sb(a1, 35, a0)
               << sh(a1, 36, a0) << sh(a1, 38, a0) << sw(a1, 40, a0) << sw(zero, -4, a2) << jr(ra) << nop;
         }},
        // Each branch skips one word past its slot when taken: s0 counts
        // the slots, s1 and s4 collect the bits of the branches not taken.
        {"BEQ BNE BLEZ BGTZ BLTZ BGEZ taken and not, B and BGEZ $zero",
         {{a0, 5}, {a1, 5}, {a2, 6}, {a3, 0xFFFFFFFFu}, {s2, 0}, {s3, 1}},
         {},
         {{s0, 21}, {s1, 0x9B4A}, {s4, 3}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             const uint32_t tests[] = {beq(a0, a1, 2),  beq(a0, a2, 2),   bne(a0, a2, 2), bne(a0, a1, 2),
                                       blez(s2, 2),     blez(a3, 2),      blez(s3, 2),    bgtz(s3, 2),
                                       bgtz(s2, 2),     bgtz(a3, 2),      bltz(a3, 2),    bltz(s2, 2),
                                       bltz(s3, 2),     bgez(s2, 2),      bgez(s3, 2),    bgez(a3, 2),
                                       bltz(zero, 2),   bne(zero, zero, 2), beq(a0, a0, 2), beq(zero, zero, 2),
                                       bgez(zero, 2)};
             for (int k = 0; k < 21; ++k)
                 c << tests[k] << addiu(s0, s0, 1) << (k < 16 ? ori(s1, s1, 1 << k) : ori(s4, s4, 1 << (k - 16)));
             c << jr(ra) << nop;
         }},
        // The condition is read before the slot; slots that load, store,
        // multiply and read LO; loops back, one of them over loads.
        {"Branch delay slots and loops",
         {{a0, 5}, {a1, 5}, {a2, kData}, {a3, kData + 16}, {s2, 3}},
         {{kData, {1, 2, 3, 4}}},
         {{s1, 0}, {s6, 1}, {a0, 6}, {a1, 6}, {t0, 1}, {t1, 9}, {t2, 0}, {t3, 30}, {t5, 10}},
         {{kData + 20, 6}},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << beq(a0, a1, 2) << addiu(a0, a0, 1) << ori(s1, s1, 1) << bne(a0, a1, 2) << addu(a1, a0, zero)
               << ori(s1, s1, 2) << bgtz(a0, 2) << lw(t0, 0, a2) << ori(s1, s1, 4) << blez(a0, 2) << sw(a0, 20, a2)
               << ori(s6, s6, 1) << bgez(a0, 2) << mult(s2, s2) << ori(s1, s1, 8) << bne(a0, zero, 2) << mflo(t1)
               << ori(s1, s1, 16)
               << addiu(t2, zero, 10) << addiu(t2, t2, -1) << bne(t2, zero, -2) << addiu(t3, t3, 3)
               << lw(t4, 0, a2) << addiu(a2, a2, 4) << addu(t5, t5, t4) << bne(a2, a3, -4) << nop << jr(ra) << nop;
         }},
        // Calls link pc + 8 in ra (JALR in rd), BLTZAL and BGEZAL whether
        // taken or not; a function that calls returns through s7, where it
        // kept ra. A shard leaves at a call (its loader's rows make the
        // direct calls): each call form ends the shard's part of its case.
        {"BLTZAL BGEZAL not taken, then JAL with a load in its slot",
         {{a0, 0xFFFFFFFFu}, {a1, 1}, {a2, kData}},
         {{kData, {0x5A5Au}}},
         {{v0, 0}, {s0, 2}, {s5, 0x5A5A}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect& e) {
             c << or_(s7, ra, zero);
             e.push_back({s2, c.at() + 8});
             c << bltzal(a1, c.to(kCountV0)) << addiu(s0, s0, 1) << or_(s2, ra, zero);
             e.push_back({s3, c.at() + 8});
             c << bgezal(a0, c.to(kCountV0)) << addiu(s0, s0, 1) << or_(s3, ra, zero);
             e.push_back({ra, c.at() + 8});
             c << jal(kCountV0) << lw(s5, 0, a2) << addiu(v0, v0, -1) << jr(s7) << nop;
         }},
        {"JALR with rd 31",
         {{t9, kCountV0}},
         {},
         {{v0, 1}, {s0, 1}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect& e) {
             c << or_(s7, ra, zero);
             e.push_back({ra, c.at() + 8});
             c << jalr(ra, t9) << addiu(s0, s0, 1) << jr(s7) << nop;
         }},
        {"JALR with rd other than 31",
         {{s6, kCountV1ByT8}},
         {},
         {{v1, 1}, {s0, 1}, {ra, 0}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect& e) {
             e.push_back({t8, c.at() + 8});
             c << jalr(t8, s6) << addiu(s0, s0, 1) << jr(ra) << nop;
         }},
        taken_call("BLTZAL taken", {{a0, 0xFFFFFFFFu}}, a0, false),
        taken_call("BGEZAL taken", {{a1, 1}}, a1, true),
        taken_call("BGEZAL $zero", {}, zero, true),
        // J forward; JR to a block of the same function, its register
        // changed in the slot after it was read.
        {"J forward, JR to the same function",
         {},
         {},
         {{s0, 2}, {s1, 0}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect& e) {
             const uint32_t l1 = c.at() + 12, l2 = c.at() + 32;
             c << j(l1) << addiu(s0, s0, 1) << ori(s1, s1, 1) << lui(t0, int32_t(l2 >> 16))
               << ori(t0, t0, int32_t(l2 & 0xFFFF)) << jr(t0) << addiu(t0, t0, 8) << ori(s1, s1, 2)
               << addiu(s0, s0, 1) << jr(ra) << nop;
             e.push_back({t0, l2 + 8});
         }},
        // SR 0x20 becomes 0x28 through RFE: interrupts stay off.
        {"MFC0 MTC0 CFC0 CTC0 RFE",
         {{a0, 0x12345678u}, {a1, sr_user}, {a2, 0x300}, {a3, 0x87654321u}},
         {},
         {{t4, 0x12345678u}, {t5, 0x87654321u}, {t6, 0x28}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << mfc0(t0, 12) << mfc0(t1, 13) << mfc0(t2, 15) << addu(t3, t0, t0) << mtc0(a0, 14) << mfc0(t4, 14)
               << ctc0(a3, 9) << cfc0(t5, 9) << mtc0(a1, 12) << mtc0(a2, 13) << rfe() << mfc0(t6, 12)
               << mfc0(t7, 13) << mfc0(zero, 12) << mtc0(t1, 13) << mtc0(t0, 12) << jr(ra) << nop;
         }},
        // A software interrupt made due by a write to CAUSE with interrupts
        // on (the handler comes in through the RAM vector's lui and addiu).
        // The write, the instruction after it, the branch and its slot share
        // one cache line that the write's fetch brought in: nothing out of
        // line runs between the write and the branch. A shard's check passes
        // software interrupts by (it looks at the interrupt lines alone): the
        // callee, run outside the shard, takes it at its return.
        {"MTC0 to CAUSE with interrupts on and a software interrupt enabled",
         {{a1, 0x101}, {a2, 0x100}},
         {{0x80000080u, {lui(k0, int32_t(kHandler >> 16)), addiu(k0, k0, int32_t(kHandler & 0xFFFF))}},
          {kTaken, {0, 0}}},
         {{s0, 1}, {s1, 1}, {s2, 0}, {v0, 1}, {t1, 0}},
         {{kTaken + 4, 1}},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << or_(s7, ra, zero) << mfc0(t0, 12) << mtc0(a1, 12);
             while (c.at() & 15) c << nop;
             c << mtc0(a2, 13);
             c.taken = {kTaken, c.at(), c.at() + 16, c.at() + 24};
             c << addiu(s0, s0, 1) << beq(zero, zero, 2) << addiu(s1, s1, 1) << addiu(s2, s2, 1) << jal(kCountV0)
               << nop << mfc0(t1, 13) << mtc0(t0, 12) << jr(s7) << nop;
         }},
        // NCLIP of (0,0), (16,0), (0,16): 256.
        {"MFC2 MTC2 CFC2 CTC2 LWC2 SWC2 and a GTE command",
         {{a0, 0x00100020u}, {a1, 0x00000FFFu}, {a2, kData}, {s0, 0}, {s1, 0x00000010u}, {s2, 0x00100000u}},
         {{kData, {0x00000123u}}},
         {{t0, 0x00100020u}, {t1, 0x00000FFFu}, {t2, 0x123}, {t3, 256}, {t4, 512}},
         {{kData + 4, 0x123}},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << mtc2(a0, 0) << mfc2(t0, 0) << ctc2(a1, 0) << cfc2(t1, 0) << lwc2(1, 0, a2) << swc2(1, 4, a2)
               << mfc2(t2, 1) << mtc2(s0, 12) << mtc2(s1, 13) << mtc2(s2, 14) << cop2(0x1400006) << mfc2(t3, 24)
               << addu(t4, t3, t3) << jr(ra) << nop;
         }},
        // A coprocessor-2 word of no operation (BC2F): the interpreter
        // refuses it, and the guest call ends there.
        {"COP2 word without an operation",
         {},
         {},
         {{t0, 1}, {t1, 0}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect&) { c << addiu(t0, zero, 1) << 0x49000000u << addiu(t1, zero, 1) << jr(ra) << nop; }},
        // Critical sections: function 1 enters one (v0: were interrupts
        // on), function 2 leaves it.
        {"SYSCALL entering and leaving a critical section",
         {{a0, 1}},
         {},
         {{a0, 2}},
         {},
         CaseEnd::Returns,
         [](Code& c, Expect&) {
             c << syscall_(0) << or_(t0, v0, zero) << mfc0(t1, 12) << addiu(a0, zero, 2) << syscall_(0x12345)
               << mfc0(t2, 12) << jr(ra) << nop;
         }},
        {"BREAK",
         {},
         {},
         {{t0, 1}},
         {},
         CaseEnd::Break,
         [](Code& c, Expect&) {
             c << addiu(t0, zero, 1);
             c.trapping() << brk(0x1C00) << jr(ra) << nop;
         }},
    };
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

InsnProgram make_program() {
    InsnProgram p;
    p.base = kBase;
    p.words = {jr(ra), nop,                                     // the start
               addiu(v0, v0, 1), jr(ra), nop,                   // kCountV0
               addiu(v1, v1, 1), jr(t8), nop};                  // kCountV1ByT8
    p.words.resize((kHandler - kBase) / 4, nop);
    for (uint32_t w : {mfc0(k0, 14), lui(k1, int32_t(kTaken >> 16)), sw(k0, int32_t(kTaken & 0xFFFF), k1),
                       lw(k0, int32_t((kTaken + 4) & 0xFFFF), k1), nop, addiu(k0, k0, 1),
                       sw(k0, int32_t((kTaken + 4) & 0xFFFF), k1), mtc0(zero, 13), mfc0(k0, 14), nop, jr(k0), rfe()})
        p.words.push_back(w);
    p.entries = {kBase, kCountV0, kCountV1ByT8, kHandler};
    p.words.resize((kCases - kBase) / 4, nop);
    for (const CaseSource& s : case_sources()) {
        InsnCase k;
        k.name = s.name;
        k.entry = kBase + 4 * uint32_t(p.words.size());
        k.regs = s.regs;
        k.data = s.data;
        k.expect = s.expect;
        k.expect_words = s.expect_words;
        k.end = s.end;
        Code c{k.entry, {}};
        s.code(c, k.expect);
        k.words = c.w;
        k.trap_pc = c.trap;
        k.taken = c.taken;
        p.words.insert(p.words.end(), c.w.begin(), c.w.end());
        p.entries.push_back(k.entry);
        p.cases.push_back(std::move(k));
    }
    return p;
}

}  // namespace

const InsnProgram& insn_program() {
    static const InsnProgram p = make_program();
    return p;
}

std::vector<uint8_t> insn_exe(const InsnProgram& p) {
    std::vector<uint8_t> exe(2048 + p.words.size() * 4, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    put32(exe, 0x10, p.base);
    put32(exe, 0x18, p.base);
    put32(exe, 0x1C, uint32_t(p.words.size() * 4));
    put32(exe, 0x30, 0x801FFFF0u);
    const char* marker = "Sony Computer Entertainment Inc. for Europe area";
    std::memcpy(&exe[0x4C], marker, std::strlen(marker));
    for (size_t i = 0; i < p.words.size(); ++i) put32(exe, 2048 + 4 * i, p.words[i]);
    return exe;
}

std::string insn_entries(const InsnProgram& p) {
    std::string s = "# Every function of the instruction cases' program.\n";
    char line[16];
    for (uint32_t e : p.entries) {
        std::snprintf(line, sizeof line, "%08X\n", e);
        s += line;
    }
    return s;
}

}  // namespace codegen_test
