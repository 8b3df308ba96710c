// Every slot of the kernel's call tables and of the ROM's device descriptors
// that bios/call_slots.txt lists, called from a guest program as a game
// would call it: the call arrives at the routine the list names, straight
// from the program's call site, through generated code and through the
// interpreter alike. The walk stops each call at the routine's entry and
// returns from it at once, so no slot needs hardware the test lacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "psx_bus.h"
#include "zazerazi_program.h"

namespace slot_calls {
const PsxGameTables* tables();
}

namespace {

struct Slot {
    char table;           // 'A', 'B', 'C', or 'D' for a device descriptor
    uint32_t number;      // function number, or the operation's offset
    uint32_t descriptor;  // the descriptor's ROM address ('D')
    uint32_t routine;
    const char* what;
};

const Slot kSlots[] = {
#include "call_slots_cases.inc"
};

// Where the program reads the slots it calls (see guest/slot_calls.c).
constexpr uint32_t kSlotList = 0x80180000u;

std::string name(const Slot& s) {
    char buf[96];
    if (s.table == 'D')
        std::snprintf(buf, sizeof buf, "descriptor %08X +0x%02X (%s)", s.descriptor, s.number, s.what);
    else
        std::snprintf(buf, sizeof buf, "%c 0x%02X (%s)", s.table, s.number, s.what);
    return buf;
}

codegen_test::RunOutcome walk(const PsxBiosBackend* backend) {
    codegen_test::RunOutcome o = zazerazi_test::start_program(backend, SLOT_CALLS_EXE, slot_calls::tables());
    uint32_t at = kSlotList;
    for (const Slot& s : kSlots) {
        psx_write_word(at, uint32_t(uint8_t(s.table)));
        psx_write_word(at + 4, s.number);
        psx_write_word(at + 8, s.descriptor);
        at += 12;
    }
    psx_write_word(at, 0);

    uint32_t call_site = 0;
    for (const Slot& s : kSlots) {
        SCOPED_TRACE(name(s));
        psx_runner::Options to_routine;
        to_routine.stop_pc = s.routine;
        to_routine.max_cycles = 2000000;
        o.result = psx_runner::run(o.cpu, to_routine);
        if (o.result.reason != psx_runner::StopReason::Pc) {
            ADD_FAILURE() << "the call never reached " << std::hex << s.routine << ": "
                          << psx_runner::format_summary(o.result);
            break;
        }
        EXPECT_EQ(o.cpu.r[9], s.number);  // t1 as the program set it
        if (!call_site) call_site = o.cpu.r[31];
        EXPECT_EQ(o.cpu.r[31], call_site) << "not straight from the program's call";
        // The routine is not run: the call returns at once with 0.
        o.cpu.r[2] = 0;
        codegen_test::resume_at(o.cpu, o.cpu.r[31]);
    }
    EXPECT_GE(call_site, 0x80010000u);
    EXPECT_LT(call_site, 0x80020000u);

    codegen_test::RunSetup to_end;
    to_end.stop_pc = zazerazi_test::kMainReturn;
    to_end.max_cycles = 2000000;
    codegen_test::run_and_collect(o, to_end);
    psx_game_tables_install(nullptr);
    return o;
}

}  // namespace

TEST(ZazeRAZISlots, EverySlotReachesItsRoutine) {
    const auto interp = walk(nullptr);
    const auto gen = walk(&zazerazi_test::ZazeRAZI_psx_bios_backend);
    codegen_test::expect_same(interp, gen, zazerazi_test::kCycleSlack);
    ASSERT_EQ(gen.result.reason, psx_runner::StopReason::Pc);
    EXPECT_EQ(gen.cpu.r[2], uint32_t(std::size(kSlots)));  // main's count of calls
}
