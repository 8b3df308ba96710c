// Dispatches nothing can take: the report of a misaligned target, the
// exception sentinel inside and outside a handler, misses recorded only
// when no stub emulation took the target, and the first bail's frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "exec/dirty_ram_exec.h"
#include "exec/exec_deps.h"
#include "machine.h"
#include "psx_dispatch_recorders.h"
#include "psx_frame_count.h"
#include "psx_report_file.h"
#include "program_runner.h"
#include "support/temp_dir.h"

using namespace enc;
namespace fs = std::filesystem;

namespace {

// Runs `body` in a child that dies, in a folder of its own; the crash file
// the child left there.
template <typename F>
std::string crash_file_of(F body, const char* stderr_pattern) {
    psx_test::TempDir dir{"trap_report"};
    const fs::path before = fs::current_path();
    fs::current_path(dir.path);
    EXPECT_DEATH(body(), stderr_pattern);
    fs::current_path(before);
    return host_test::read_text(dir.path / "psx_crash.txt");
}

}  // namespace

TEST(TrapReport, AMisalignedTargetIsReportedWhole) {
    const std::string report = crash_file_of(
        [] {
            Machine m;
            // A table in RAM holds the aligned form of the target.
            m.put(0x80040010u, {0x80030000u});
            const uint32_t regs[][2] = {{31, 0x80011111u}, {25, 0x80022222u}, {2, 0x33u}, {4, 0x44u},
                                        {5, 0x55u},       {6, 0x66u},       {7, 0x77u}};
            for (const auto& r : regs) m.cpu.r[r[0]] = r[1];
            m.cpu.pc = 0x80012344u;
            m.cpu.cop0[PSX_COP0_EPC] = 0x80015550u;
            m.cpu.cop0[PSX_COP0_SR] = 0x40000401u;
            m.cpu.cop0[PSX_COP0_CAUSE] = 0x00000020u;
            psx_unknown_dispatch(&m.cpu, 0x80030002u, 0x30002u);
        },
        "DISPATCH FATAL: misaligned target 0x80030002");
    const char* const lines[] = {
        "DISPATCH FATAL: misaligned target 0x80030002\n",
        "  aligned form: 0x80030000\n",
        "  physical:     0x00030002\n",
        "  cpu->pc:      0x80012344\n",
        "  $ra:          0x80011111\n",
        "  $t9:          0x80022222\n",
        "  $v0:          0x00000033\n",
        "  $a0:          0x00000044\n",
        "  $a1:          0x00000055\n",
        "  $a2:          0x00000066\n",
        "  $a3:          0x00000077\n",
        "  COP0_EPC:     0x80015550\n",
        "  COP0_SR:      0x40000401\n",
        "  COP0_Cause:   0x00000020\n",
        "\n  dispatch_tail (last 0 of 0):\n",
        "\n  RAM scan for 0x80030002:\n    (not found in live PSX RAM)\n",
        "\n  RAM scan for 0x80030000:\n    RAM[0x80040010] = 0x80030000\n",
    };
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = report.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << report;
        at = found;
    }
}

// The report says where the last-run report lies and what can be done about
// the address: a BIOS one (the kernel in low RAM, here the exception
// sentinel with nowhere to resume; the ROM) joins the BIOS's entry lists, a
// game one is given to the generator, one the console cannot fetch an
// instruction from (the scratchpad, the interrupt and MDEC registers) is
// said to be a bus error there, which the program's own handler takes, and
// that the runtime stops instead, the other hardware registers
// hold no program, the expansion region is a cartridge's ROM the generator
// does not translate (no guess that a jump went wrong: a program may jump
// there on purpose), and one where nothing is mapped is a jump that went
// wrong. The last-run report keeps the two lines of the message apart.
TEST(TrapReport, AnUnknownDispatchFailsFastWithTheHintItsAddressNeeds) {
    const std::string bios = "entry lists of bios/ (rom_entries.txt, kernel_entries.txt or shell_entries.txt)";
    const std::string game = "psx_codegen with --entries FILE";
    auto bus_error = [](const char* region) {
        return std::string("no code can run there: the address is in ") + region +
               "; on the console an instruction fetch from " + region +
               " is a bus error, which the program's own exception handler takes, but the runtime raises no bus "
               "error and stops here instead";
    };
    const std::string scratchpad = bus_error("the scratchpad"), irq = bus_error("the interrupt registers"),
                      mdec = bus_error("the MDEC's registers");
    const std::string registers =
        "no code can run there: the address is in the hardware registers, which hold the devices' state, not a program";
    const std::string expansion =
        "no translated function can start there: the address is in the expansion region, where the console runs the "
        "ROM of an expansion cartridge, but the code generator translates only RAM and the BIOS";
    const std::string wild = "no code can be there (nothing is mapped at this address): a jump went wrong";
    const struct Case {
        uint32_t pc;
        const char* head;
        const std::string& hint;
    } cases[] = {
        {PSX_EXCEPTION_SENTINEL, "FAIL-FAST unknown dispatch: addr=0x80000048 phys=0x00000048 ", bios},
        {0xBFC01230u, "FAIL-FAST unknown dispatch: addr=0xBFC01230 phys=0x1FC01230 ", bios},
        {0x80020000u, "FAIL-FAST unknown dispatch: addr=0x80020000 phys=0x00020000 ", game},
        {0x1F800100u, "FAIL-FAST unknown dispatch: addr=0x1F800100 phys=0x1F800100 ", scratchpad},
        {0x1F801070u, "FAIL-FAST unknown dispatch: addr=0x1F801070 phys=0x1F801070 ", irq},
        {0x9F801820u, "FAIL-FAST unknown dispatch: addr=0x9F801820 phys=0x1F801820 ", mdec},
        {0x1F801810u, "FAIL-FAST unknown dispatch: addr=0x1F801810 phys=0x1F801810 ", registers},
        {0x9F000100u, "FAIL-FAST unknown dispatch: addr=0x9F000100 phys=0x1F000100 ", expansion},
        {0x80A00000u, "FAIL-FAST unknown dispatch: addr=0x80A00000 phys=0x00A00000 ", wild},
    };
    char report[4096];
    ASSERT_EQ(psx_report_path("psx_last_run_report.json", report, sizeof report), 0);
    ASSERT_EQ(report[0], '/');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        const uint32_t pc = c.pc;
        const std::string text = crash_file_of(
            [pc] {
                Machine m;
                in_exception = 0;
                g_async_rfe_resume_pc = 0;
                psx_unknown_dispatch(&m.cpu, pc, pc & 0x1FFFFFFFu);
            },
            "FAIL-FAST unknown dispatch");
        EXPECT_EQ(text.rfind(c.head, 0), 0u) << text;
        EXPECT_NE(text.find(std::string(" — see ") + report + "\n("), std::string::npos) << text;
        for (const std::string* h : {&bios, &game, &scratchpad, &irq, &mdec, &registers, &expansion, &wild})
            EXPECT_EQ(text.find(*h) != std::string::npos, h == &c.hint) << *h << " in " << text;
        if (&c.hint != &wild) EXPECT_EQ(text.find("went wrong"), std::string::npos) << "no guess why: " << text;
        EXPECT_EQ(text.find("seeds"), std::string::npos) << "no such folder here";
        const std::string json = host_test::read_text(report);
        EXPECT_NE(json.find(std::string(" — see ") + report + "\\n("), std::string::npos) << json.substr(0, 800);
    }
}

TEST(TrapReport, TheSentinelOutsideAHandlerResumesWhereAnAsynchronousReturnLeftOff) {
    Machine m;
    in_exception = 0;
    g_async_rfe_resume_pc = 0x80012340u;
    const uint64_t fired = g_async_rfe_fire_count, misses = crash_trace_unknown_seq_get();
    psx_unknown_dispatch(&m.cpu, PSX_EXCEPTION_SENTINEL, 0x48u);
    EXPECT_EQ(m.cpu.pc, 0x80012340u);
    EXPECT_EQ(g_async_rfe_resume_pc, 0u) << "taken once";
    EXPECT_EQ(g_async_rfe_fire_count, fired + 1);
    EXPECT_EQ(crash_trace_unknown_seq_get(), misses);
}

namespace {
int s_left = 0;
void note_leave() { ++s_left; }
}  // namespace

TEST(TrapReport, TheSentinelInsideAHandlerLeavesTheHandler) {
    ASSERT_NE(g_psx_exception_leave, nullptr) << "the execution library installs the way out";
    Machine m;
    void (*const real)(void) = g_psx_exception_leave;
    g_psx_exception_leave = note_leave;
    in_exception = 1;
    m.cpu.pc = 0x80012340u;
    psx_unknown_dispatch(&m.cpu, PSX_EXCEPTION_SENTINEL, 0x48u);
    in_exception = 0;
    g_psx_exception_leave = real;
    EXPECT_EQ(s_left, 1);
    EXPECT_EQ(m.cpu.pc, 0u);
}

// Only what no stub emulation takes is a miss: the ring grows by the last
// two cases alone (fail-fast off, so the miss returns to the caller). A
// table jump adds the shifted index to the table's address; one that adds
// another register is no table jump.
TEST(TrapReport, EmulatedStubsAreNotMisses) {
    ::setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    Machine m;
    m.put(0x80030000u, {addiu(10, 0, 0xB0), jr(10), addiu(9, 0, 0x3F)});
    m.put(0x80030100u, {jr(31), nop});
    // lui t0, 0x8003; ori t0, t0, 0x400; sll t1, t2, 2; addu t0, t0, t1;
    // lw t0, 4(t0); jr t0 -- and the same adding t3.
    m.put(0x80030140u, {0x3C088003u, 0x35080400u, 0x000A4880u, 0x01094021u, 0x8D080004u, jr(8)});
    m.put(0x80030180u, {0x3C088003u, 0x35080400u, 0x000A4880u, 0x010B4021u, 0x8D080004u, jr(8)});
    m.put(0x8003040Cu, {0x80012340u});  // entry 2 of the table at 0x80030404
    m.cpu.r[10] = 2;
    m.cpu.r[11] = 0;
    m.cpu.r[31] = 0x80010008u;
    const uint64_t misses = crash_trace_unknown_seq_get();
    psx_unknown_dispatch(&m.cpu, 0x80030000u, 0x30000u);
    EXPECT_EQ(m.cpu.pc, 0xB0u);
    psx_unknown_dispatch(&m.cpu, 0x80030100u, 0x30100u);
    EXPECT_EQ(m.cpu.pc, 0x80010008u);
    psx_unknown_dispatch(&m.cpu, 0x80030140u, 0x30140u);
    EXPECT_EQ(m.cpu.pc, 0x80012340u);
    EXPECT_EQ(crash_trace_unknown_seq_get(), misses) << "emulated stubs stay out of the ring";
    psx_unknown_dispatch(&m.cpu, 0x80030180u, 0x30180u);
    EXPECT_EQ(m.cpu.pc, 0u) << "adding t3 is no table jump";
    ASSERT_EQ(crash_trace_unknown_seq_get(), misses + 1);
    psx_unknown_dispatch(&m.cpu, 0x80030200u, 0x30200u);  // zeros: nothing to emulate
    EXPECT_EQ(m.cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4);
    ASSERT_EQ(crash_trace_unknown_seq_get(), misses + 2);
    UnknownDispatchEntry e{};
    crash_trace_unknown_get(&e, unsigned(misses + 1));
    EXPECT_EQ(e.addr, 0x80030200u);
    EXPECT_EQ(e.ra, 0x80010008u);
    ::unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
}

TEST(TrapReport, TheFirstBailKeepsTheFrameItHappenedIn) {
    s_frame_count = 77;
    psx_bail_record(0x80011000u, 0x801FFF00u, 0x80022000u, 0x801FFEF0u);
    s_frame_count = 90;
    psx_bail_record(0x80011000u, 0x801FFF00u, 0x80022000u, 0x801FFEF0u);
    psx_bail_record(0x80013000u, 0x801FFF00u, 0x80024000u, 0x801FFEF0u);
    EXPECT_EQ(g_bail_first_frame, 77u);
    EXPECT_EQ(g_bail_first_site_ra, 0x80011000u);
    uint64_t count = 0;
    uint32_t unique = 0, wild = 0;
    psx_bail_ledger_top(nullptr, &wild, nullptr, nullptr, &count, &unique);
    EXPECT_EQ(wild, 0x80022000u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(unique, 2u);
}
