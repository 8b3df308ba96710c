// Calls into the shipped image's shell, booted up to its first frame wait;
// shared by the tests of the shell's routines.
#ifndef PSX_TEST_ZAZERAZI_SHELL_CALLS_H
#define PSX_TEST_ZAZERAZI_SHELL_CALLS_H

#include <gtest/gtest.h>

#include <vector>

#include "differential.h"
#include "psx_bus.h"
#include "runner.h"
#include "zazerazi_image.h"

namespace zazerazi_test {

constexpr uint32_t kShellIdle = 0x80031DACu;  // first run inside the first frame wait
constexpr uint32_t kCallReturn = 0x80001000u;  // RAM no code runs from: a call's return stops there
constexpr uint32_t kCallStack = 0x801F0000u;

// Boots the shipped image into the shell, up to its first frame wait.
inline codegen_test::RunOutcome boot_to_shell(const PsxBiosBackend* backend) {
    codegen_test::RunOutcome o;
    codegen_test::boot_rom(o.cpu, image(), backend);
    codegen_test::RunSetup s;
    s.stop_pc = kShellIdle;
    s.max_cycles = 400000000;
    codegen_test::run_and_collect(o, s);
    EXPECT_EQ(o.result.reason, psx_runner::StopReason::Pc);
    return o;
}

// Calls one shell routine with up to four arguments and stack words from sp + 16.
inline uint32_t call_shell(codegen_test::RunOutcome& o, uint32_t fn, std::vector<uint32_t> args,
                           std::vector<uint32_t> stack = {}) {
    for (size_t i = 0; i < args.size(); ++i) o.cpu.r[4 + i] = args[i];
    for (size_t i = 0; i < stack.size(); ++i) psx_write_word(kCallStack + 16u + 4u * uint32_t(i), stack[i]);
    o.cpu.r[29] = kCallStack;
    o.cpu.r[31] = kCallReturn;
    codegen_test::resume_at(o.cpu, fn);
    codegen_test::RunSetup s;
    s.stop_pc = kCallReturn;
    s.max_cycles = 10000000;
    codegen_test::run_and_collect(o, s);
    EXPECT_EQ(o.result.reason, psx_runner::StopReason::Pc) << std::hex << fn;
    return o.cpu.r[2];
}

}  // namespace zazerazi_test

#endif
