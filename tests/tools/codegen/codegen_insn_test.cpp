// Every instruction the generator translates, in every operand form it
// writes differently, against the interpreter: one guest function per case
// (insn_cases.h), translated into four game units, again into a tail cut in
// two, and a third time, from a capture of the same code, into an overlay
// shard. Each case leaves the same registers, RAM and guest cycles in every
// translation as interpreted, and the registers and words worked out by hand
// from the processor's rules; the cases together run every instruction of
// the generator's own table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "differential.h"
#include "insn_cases.h"
#include "instruction_table.h"
#include "overlay_shard.h"
#include "psx_bus.h"
#include "psx_interp.h"
#include "tests/support/temp_dir.h"

namespace gen_insn_units { const PsxGameTables* tables(); }
namespace gen_insn_tail { const PsxGameTables* tables(); }

namespace {

using codegen_test::CaseEnd;
using codegen_test::GuestCall;
using codegen_test::InsnCase;
using codegen_test::RunOutcome;
using codegen_test::RunSetup;

const codegen_test::InsnProgram& program() { return codegen_test::insn_program(); }

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

std::vector<uint8_t> le(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> b;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
    return b;
}

GuestCall call_of(const InsnCase& k) {
    GuestCall c;
    c.entry = k.entry;
    c.regs = k.regs;
    for (const auto& [addr, words] : k.data) c.bytes.push_back({addr, le(words)});
    return c;
}

// A bound no case comes near: a translation that runs away fails here.
RunSetup setup() {
    RunSetup s;
    s.max_cycles = 2000000;
    return s;
}

RunOutcome interpreted(const GuestCall& call) { return codegen_test::run_call(INSN_EXE, nullptr, call, setup()); }
RunOutcome in_units(const GuestCall& call) {
    return codegen_test::run_call(INSN_EXE, gen_insn_units::tables(), call, setup());
}
RunOutcome in_tail(const GuestCall& call) {
    return codegen_test::run_call(INSN_EXE, gen_insn_tail::tables(), call, setup());
}

const codegen_test::OverlayShard& shard() {
    static const codegen_test::OverlayShard s(INSN_EXE, program().entries, "");
    return s;
}
RunOutcome in_shard(const GuestCall& call) { return codegen_test::run_in_shard(shard(), INSN_EXE, call, true); }

bool interpreter_ran(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return (g_dirty_ram_exec_pc_bitmap[phys >> 7] >> ((pc >> 2) & 31)) & 1;
}

// Where a shard hands a case to the dispatcher: at a call (the loader's
// rows make the direct ones) or a register jump other than a return.
bool leaves_the_shard(uint32_t w) {
    const uint32_t op = w >> 26, rt = (w >> 16) & 31, fn = w & 0x3F;
    return op == 3 || (op == 0 && (fn == 9 || (fn == 8 && ((w >> 21) & 31) != 31))) || (op == 1 && (rt & 16));
}

// Generated code runs the coprocessor-2 words as the interpreter's.
bool handed_to_the_interpreter(uint32_t w) {
    const uint32_t op = w >> 26;
    return op == 0x12 || op == 0x32 || op == 0x3A;
}

// The shard's run, its own code up to where it hands over: the interpreter
// runs none of those words.
RunOutcome in_shard_natively(const InsnCase& k, const GuestCall& call) {
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    RunOutcome o = in_shard(call);
    for (size_t i = 0; i < k.words.size(); ++i) {
        const uint32_t pc = k.entry + 4 * uint32_t(i);
        if (!handed_to_the_interpreter(k.words[i])) EXPECT_FALSE(interpreter_ran(pc)) << "the interpreter ran " << hex8(pc);
        if (leaves_the_shard(k.words[i])) break;
    }
    return o;
}

// The tail translates its range as data that may hold code: BREAK and the
// coprocessor-2 words are a bare step there, as a NOP.
bool tail_steps_over(uint32_t w) {
    const uint32_t op = w >> 26;
    return op == 0x12 || op == 0x32 || op == 0x3A || (op == 0 && (w & 0x3F) == 0x0D);
}

// The interpreter's run of the case as the tail takes it: those words NOPs,
// put back in the RAM afterwards.
RunOutcome interpreted_as_the_tail(const InsnCase& k) {
    GuestCall call = call_of(k);
    std::vector<std::pair<uint32_t, uint32_t>> kept;
    for (size_t i = 0; i < k.words.size(); ++i)
        if (tail_steps_over(k.words[i])) {
            const uint32_t at = k.entry + 4 * uint32_t(i);
            call.bytes.push_back({at, le({0})});
            kept.push_back({at, k.words[i]});
        }
    RunOutcome o = interpreted(call);
    for (const auto& [at, w] : kept)
        for (int i = 0; i < 4; ++i) o.ram[(at & 0x1FFFFFFFu) + i] = uint8_t(w >> (8 * i));
    return o;
}

uint32_t ram_word(const RunOutcome& o, uint32_t addr) {
    const uint32_t a = addr & 0x1FFFFFFFu;
    return uint32_t(o.ram[a]) | uint32_t(o.ram[a + 1]) << 8 | uint32_t(o.ram[a + 2]) << 16 |
           uint32_t(o.ram[a + 3]) << 24;
}

void expect_worked_results(const InsnCase& k, const RunOutcome& o) {
    EXPECT_EQ(o.result.reason, psx_runner::StopReason::GuestReturned);
    EXPECT_EQ(o.cpu.pc, 0u);
    for (const auto& [r, v] : k.expect) EXPECT_EQ(o.cpu.r[r], v) << "r" << r;
    for (const auto& [a, v] : k.expect_words) EXPECT_EQ(ram_word(o, a), v) << std::hex << "word at 0x" << a;
    if (k.taken.word) EXPECT_EQ(hex8(ram_word(o, k.taken.word)), hex8(k.taken.at_once)) << "the handler's EPC";
}

// The interpreter's run as a way that enters the case's handler at `epc`
// leaves it: EPC, and the handler's note of it.
RunOutcome entered_at(RunOutcome o, const InsnCase& k, uint32_t epc) {
    if (!k.taken.word) return o;
    o.cpu.cop0[14] = epc;
    for (int i = 0; i < 4; ++i) o.ram[(k.taken.word & 0x1FFFFFFFu) + i] = uint8_t(epc >> (8 * i));
    return o;
}

// A run that ends the emulation with the trap's report naming the trapping
// word. (Its status is 1; a child forked after other tests started threads
// may fall over on its way out after the report.)
void expect_stop(const std::function<RunOutcome(const GuestCall&)>& run, const GuestCall& call, const std::string& report) {
    const psx_test::TempDir temp("codegen_insn_trap");
    const std::string dir = temp.path.string();
    // The report file lands in the working folder: a scratch one.
    EXPECT_DEATH(
        {
            if (::chdir(dir.c_str()) != 0) std::exit(2);
            run(call);
            std::exit(0);
        },
        "FATAL: " + report);
}

TEST(CodegenInstructions, EveryCaseRunsInEveryTranslationAsInterpreted) {
    ASSERT_TRUE(shard().loaded()) << shard().error();
    for (const InsnCase& k : program().cases) {
        SCOPED_TRACE(k.name);
        const GuestCall call = call_of(k);
        const std::string overflow = "OVERFLOW @ PC=" + hex8(k.trap_pc);
        const std::string brk = "BREAK @ PC=" + hex8(k.trap_pc) + ", code=0x01C00";
        // The interpreter's run, the reference of the units and the shard
        // (a BREAK stops it: the words before it are checked in the run
        // that steps over it).
        RunOutcome interp;
        if (k.end == CaseEnd::Break) {
            SCOPED_TRACE("interpreted");
            expect_stop(interpreted, call, brk);
            expect_worked_results(k, interpreted_as_the_tail(k));
        } else {
            interp = interpreted(call);
            expect_worked_results(k, interp);
        }
        struct Way {
            const char* name;
            std::function<RunOutcome(const GuestCall&)> run;
            uint32_t handler_epc;
        };
        const auto natively = [&](const GuestCall& c) { return in_shard_natively(k, c); };
        for (const Way& t : {Way{"four units", in_units, k.taken.at_once},
                             Way{"an overlay shard", natively, k.taken.in_shard}}) {
            SCOPED_TRACE(t.name);
            if (k.end == CaseEnd::Overflow)
                expect_stop(t.run, call, overflow);
            else if (k.end == CaseEnd::Break)
                expect_stop(t.run, call, brk);
            else
                codegen_test::expect_same(entered_at(interp, k, t.handler_epc), t.run(call));
        }
        SCOPED_TRACE("the tail");
        // No trap there: ADD, ADDI and SUB wrap as interpreted.
        const bool steps_over = std::any_of(k.words.begin(), k.words.end(), tail_steps_over);
        codegen_test::expect_same(entered_at(steps_over ? interpreted_as_the_tail(k) : interp, k, k.taken.in_tail),
                                  in_tail(call));
    }
}

// The generator's instruction table against the cases: every instruction
// it decodes is run by some case (the interpreter's record of the words it
// executed names them; a BREAK runs as the stop the other test sees).
TEST(CodegenInstructions, EveryInstructionOfTheGeneratorsTableRunsInSomeCase) {
    const auto& p = program();
    std::map<const psx_codegen::InstructionForm*, std::set<std::string>> ran;
    for (const InsnCase& k : p.cases) {
        GuestCall call = call_of(k);
        if (k.end == CaseEnd::Break) call.bytes.push_back({k.trap_pc, le({0})});  // run on past it
        RunOutcome o;
        codegen_test::prepare_call(o, INSN_EXE, nullptr, call);
        std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
        codegen_test::run_and_collect(o, setup());
        ASSERT_EQ(o.result.reason, psx_runner::StopReason::GuestReturned) << k.name;
        for (size_t i = 0; i < p.words.size(); ++i) {
            if (!interpreter_ran(p.base + 4 * uint32_t(i))) continue;
            if (const psx_codegen::InstructionForm* f = psx_codegen::instruction_form(p.words[i])) ran[f].insert(k.name);
        }
    }
    size_t n = 0;
    const psx_codegen::InstructionForm* table = psx_codegen::instruction_table(&n);
    std::string listing;
    for (size_t i = 0; i < n; ++i) {
        const auto it = ran.find(&table[i]);
        if (it == ran.end()) {
            ADD_FAILURE() << "no case runs " << table[i].name;
            continue;
        }
        listing += std::string("| ") + table[i].name + " |";
        for (const std::string& c : it->second) listing += " " + c + ";";
        listing.back() = ' ';
        listing += "|\n";
    }
    std::cout << "| instruction | cases that run it |\n|---|---|\n" << listing;
}

}  // namespace
