// Code hooks: a guest program run headless with a plan whose plugin hooks a
// function entry and an instruction; the runners' address matching, order,
// filters and context rules; registration rules; and feature changes while
// the game runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "psx_bus.h"
#include "psx_mod_hooks.h"
#include "psx_mod_memory.h"
#include "psx_mod_plugin.h"
#include "runner.h"
#include "tests/runtime/exec/test_backend.h"
#include "tests/runtime/mods/mod_tree.h"

using namespace KestruneV4;

namespace {

// Registers hooks at fixed guest addresses, commits a one-package plan that activates them, and
// checks what they did through counters, a call list, and CPU and memory state. Registration
// happens once per process, while each Plan object starts and commits a new tree and clears the
// call list, so a test builds its Plan before firing hooks. The hooks report through file globals,
// and the tests that compare counters take a reading first, so earlier tests do not disturb the
// sums. Some tests also set the runtime's shared state directly, to reach conditions that a plain
// run would not give them.
uint64_t counter(const char* name) {
    const char* names[128];
    uint64_t values[128], vblanks[128];
    const int n = psx_mod_counters_snapshot(names, values, vblanks, 128, nullptr);
    // The second bound keeps the scan inside the arrays should the snapshot report more counters
    // than the 128 slots it was given.
    for (int i = 0; i < n && i < 128; ++i)
        if (std::strcmp(names[i], name) == 0) return values[i];
    // A counter that nobody has bumped yet reads as 0, so a before-and-after difference works from
    // the first use.
    return 0;
}

// Both plugins hang on the one feature, so switching "f" off removes both from the selection.
// Their order here is the plan order: test.one is committed.plugins[0] and test.two is [1], which
// tests below index directly.
const char* kPlugins =
    "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
    "[[plugin]]\nfeature = \"f\"\nid = \"test.one\"\n"
    "[[plugin]]\nfeature = \"f\"\nid = \"test.two\"\n";

// Entry hooks in the order they ran. Three guest calls, of which the second has r4 = 1, give "one
// two", "one", "one two".
std::vector<std::string> g_calls;
uint32_t g_site_t2 = 0;

void entry_one(CPUState* cpu, uint32_t) {
    psx_mod_counter_add("test.hooked", 1);
    g_calls.push_back("one");
    // The call for 1 is answered here: the guest function does not run.
    if (cpu->r[4] == 1) {
        // r2 is the MIPS return-value register, so the guest caller receives 777 as if the
        // function had returned it.
        cpu->r[2] = 777;
        EXPECT_EQ(psx_mod_finish_function(cpu), 1);
    }
}
CPUState* g_two_cpu = nullptr;
// Starts at -1 to differ from both scope values the tests deal with, 0 outside a host-output hook
// and 1 inside.
int g_two_scope = -1;
void entry_two(CPUState* cpu, uint32_t) {
    g_calls.push_back("two");
    g_two_cpu = cpu;
    g_two_scope = psx_mod_host_output_scope();
    // In an ordinary plan the hook only records its call. The write and the refused finish below
    // belong to the own-view test, which checks that neither has an effect on the real machine.
    if (!g_two_scope) return;
    cpu->write_word(0x80002000, 0xDEAD);
    EXPECT_EQ(psx_mod_finish_function(cpu), 0) << "a host-output hook never finishes the function";
}
int filter_two(CPUState* cpu, uint32_t) { return cpu->r[4] == 7; }
void site_hook(CPUState* cpu, uint32_t) {
    psx_mod_counter_add("test.site", 1);
    g_site_t2 = cpu->r[10];
    EXPECT_EQ(psx_mod_finish_function(cpu), 0) << "only a function-entry hook may finish";
}
// Shares its instruction with remap_word. An offset of 2 breaks the alignment of a word access, so
// the runner has to discard this answer, while the other offset of 4 is acceptable.
uint32_t remap_plus(const CPUState*, uint32_t, uint32_t, uint32_t address) { return address + 2; }
uint32_t remap_word(const CPUState*, uint32_t, uint32_t, uint32_t address) { return address + 4; }

struct Plan {
    modtest::Tree t;
    Plan() {
        // Registrations outlast the Plan that made them, so later Plans in the process skip this
        // block and rely on the first one's.
        static bool registered = false;
        if (!registered) {
            registered = true;
            EXPECT_EQ(psx_mod_register_function_entry_plugin("test.one", 0x80010100, entry_one), 1);
            // The KSEG1 address names the same physical location, 0x00010100, as test.one's KSEG0
            // address above, so both hooks meet at one function entry.
            EXPECT_EQ(psx_mod_register_function_entry_plugin("test.two", 0xA0010100, entry_two), 1);
            EXPECT_EQ(psx_mod_register_instruction_plugin("test.one", 0x80010040, 0x240A0005, site_hook), 1);
            EXPECT_EQ(psx_mod_register_memory_address_plugin("test.two", 0x80010200, 0x8C820000, remap_plus), 1);
            EXPECT_EQ(psx_mod_register_memory_address_plugin("test.one", 0x80010200, 0x8C820000, remap_word), 1);
            EXPECT_EQ(psx_mod_register_function_filter_plugin("test.two", 0x80010300, filter_two), 1);
        }
        t.add("hooks", kPlugins);
        std::string err;
        EXPECT_TRUE(t.start(&err)) << err;
        // The commit turns the selection into the running plan; activation comes after it because
        // it works on the plugins of that plan.
        EXPECT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
        mod_runtime_activate_plugins();
        EXPECT_EQ(mod_runtime_activation_error(), "");
        g_calls.clear();
    }
};

}  // namespace

TEST(CodeHooks, HeadlessGuestRunFiresHooksAtTheirPcsAndCountsThem) {
    Plan plan;
    CPUState cpu{};
    exec_test::set_rows({});
    exec_test::boot(cpu);
    ASSERT_GT(g_psx_mod_function_entry_hooks, 0);
    ASSERT_GT(g_psx_mod_instruction_hooks, 0);
    std::string err;
    ASSERT_TRUE(psx_runner::load_exe(cpu, GUEST_HOOKS_EXE, err)) << err;
    const uint64_t hooked = counter("test.hooked"), site = counter("test.site");
    psx_runner::Options opt;
    // This is the word after the hooked instruction at 0x80010040, so the run ends just past it.
    // Stopping with reason Pc also shows that the cycle limit was not what ended the run.
    opt.stop_pc = 0x80010044;
    opt.max_cycles = 2000000;
    const psx_runner::Result r = psx_runner::run(cpu, opt);
    EXPECT_EQ(r.reason, psx_runner::StopReason::Pc);
    EXPECT_EQ(psx_read_word(0x80000200), 100u);
    EXPECT_EQ(psx_read_word(0x80000204), 777u) << "the hook finished this call";
    EXPECT_EQ(psx_read_word(0x80000208), 102u);
    // entry_one counts before it looks at r4, so the call it finishes is included: three calls,
    // plus 3.
    EXPECT_EQ(counter("test.hooked"), hooked + 3);
    EXPECT_EQ(counter("test.site"), site + 1);
    EXPECT_EQ(g_site_t2, 0u) << "the hook runs before the instruction";
    // Plan order, then registration order; the finished call skips the rest.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"one", "two", "one", "one", "two"}));
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
}

TEST(CodeHooks, RunnersMatchPhysicalAddressesAndKeepTheirContracts) {
    Plan plan;
    CPUState cpu{};
    exec_test::set_rows({});
    exec_test::boot(cpu);
    // KUSEG and KSEG1 views of the hooked entry fire the same hooks.
    cpu.r[4] = 5;
    // Finishing a function returns to its caller by copying r31 to pc, so r31 needs a recognisable
    // value.
    cpu.r[31] = 0x80012340;
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x00010100), 0);
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0xA0010100), 0);
    // With r4 = 5 neither call is finished, so two hooks run for each of the two addresses.
    EXPECT_EQ(g_calls.size(), 4u);
    cpu.r[4] = 1;
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x00010100), 1);
    EXPECT_EQ(cpu.pc, 0x80012340u) << "finished: pc is r31";
    // A filter that answers non-zero skips the function.
    cpu.r[4] = 7;
    cpu.pc = 0;
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010300), 1);
    cpu.r[4] = 8;
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010300), 0);
    // Nothing at or above 0xC0000000 reaches an instruction or memory hook.
    EXPECT_EQ(psx_mod_memory_address(&cpu, 0xC0010200, 0x8C820000, 0x1000), 0x1000u);
    // The word in memory must be the expected one for the hooks to fire.
    psx_host_write_word(0x80010200, 0x8C820000);
    const uint64_t bad = counter("mod.memory_address.bad_alignment");
    // The result is the same whichever hook goes first: 0x1004 + 2 is dropped and leaves 0x1004,
    // or 0x1002 is dropped and 0x1000 + 4 gives 0x1004.
    EXPECT_EQ(psx_mod_memory_address(&cpu, 0x80010200, 0x8C820000, 0x1000), 0x1004u)
        << "+2 is dropped and counted, +4 moves the access";
    EXPECT_EQ(counter("mod.memory_address.bad_alignment"), bad + 1);
    psx_host_write_word(0x80010200, 0);
    EXPECT_EQ(psx_mod_memory_address(&cpu, 0x80010200, 0x8C820000, 0x1000), 0x1000u);
    // finish_function outside a hook, or for another CPU.
    EXPECT_EQ(psx_mod_finish_function(&cpu), 0);
    EXPECT_EQ(psx_mod_finish_function(nullptr), 0);
}

TEST(CodeHooks, OwnViewPlansRunOnlyHostOutputHooksOnACopy) {
    Plan plan;
    CPUState cpu{};
    exec_test::set_rows({});
    exec_test::boot(cpu);
    psx_host_write_word(0x80002000, 0x1234);
    state().own_view_plan = true;
    state().committed.plugins.at(1).host_output = true;  // test.two
    // With this argument entry_one would finish the function, so the return value of 0 and the
    // missing "one" both show that it was kept out.
    cpu.r[4] = 1;
    cpu.r[31] = 0x80012340;
    // An unlikely pc value: a finish that got through would replace it with 0x80012340 from r31.
    cpu.pc = 0x55;
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010100), 0) << "nothing may finish the function";
    EXPECT_EQ(g_calls, (std::vector<std::string>{"two"}));
    // The saved pointer is only compared, not followed, since the copy need not outlive the hook
    // call.
    EXPECT_NE(g_two_cpu, &cpu);
    EXPECT_EQ(g_two_scope, 1);
    EXPECT_EQ(psx_read_word(0x80002000), 0x1234u) << "the copy's writes are dropped";
    EXPECT_EQ(cpu.pc, 0x55u);
    EXPECT_EQ(psx_mod_host_output_scope(), 0);
    auto guest = [](CPUState*, uint32_t) {};
    // The static initialiser registers once per process, so repeating this test in the same
    // process reuses the first result.
    static bool registered = psx_mod_register_guest_function_plugin("test.one", 0x8F000100, guest) == 1;
    EXPECT_TRUE(registered);
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, 0x8F000100), 0) << "no guest functions in an own-view plan";
    // The flag was set by hand on state that all tests share, so it is cleared by hand as well.
    state().own_view_plan = false;
}

TEST(CodeHooks, EscapePointsRestoreTheHookContext) {
    Plan plan;
    ModRuntimeEntryContext saved{};
    // Taken while no hook is running, so the restore below must bring back null pointers, no
    // finish request and depth 0.
    mod_runtime_function_entry_context_save(&saved);
    CPUState cpu{};
    state().current_plugin = &state().committed.plugins.at(0);
    state().current_cpu = &cpu;
    state().finish_requested = true;
    // Stands for three nested entries. The query still answers 1, because it tells whether an
    // entry is active, not how many are.
    function_entry_depth = 3;
    EXPECT_EQ(psx_mod_function_entry_active(), 1);
    mod_runtime_function_entry_context_restore(&saved);
    EXPECT_EQ(state().current_plugin, nullptr);
    EXPECT_EQ(state().current_cpu, nullptr);
    EXPECT_FALSE(state().finish_requested);
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
}

TEST(CodeHookRegistration, AddressesNamesAndDuplicatesFollowTheRules) {
    auto fn = [](CPUState*, uint32_t) {};
    EXPECT_EQ(psx_mod_register_guest_function_plugin("reg.a", 0x80010000, fn), 0) << "ordinary RAM";
    EXPECT_EQ(psx_mod_register_guest_function_plugin("reg.a", 0x8F000000, fn), 1);
    EXPECT_EQ(psx_mod_register_guest_function_plugin("reg.b", 0xAF000000, fn), 0) << "same location, KSEG1";
    EXPECT_EQ(psx_mod_register_guest_function_plugin("reg.b", 0x0F000000, fn), 0) << "same location, KUSEG";
    EXPECT_EQ(psx_mod_register_guest_function_plugin(nullptr, 0x8F000004, fn), 0);

    auto ov = [](CPUState*) { return 0; };
    const uint32_t words[5] = {};
    // An override name is a plugin id, a colon and a function name, and neither side may be empty.
    EXPECT_EQ(psx_mod_register_function_override("reg.a:", 0x80010000, ov, nullptr, 0, 0), 0) << "nothing after ':'";
    EXPECT_EQ(psx_mod_register_function_override(":f", 0x80010000, ov, nullptr, 0, 0), 0) << "empty plugin id";
    EXPECT_EQ(psx_mod_register_function_override("reg.a:f", 0x80010000, ov, nullptr, 0, 0), 1);
    EXPECT_EQ(psx_mod_register_function_override("reg.a:f", 0x80010000, ov, nullptr, 0, 0), 0) << "again";
    // The name changes to "g" here so that these refusals are not the duplicate-name refusal of
    // "reg.a:f".
    EXPECT_EQ(psx_mod_register_function_override("reg.a:g", 0x80010000, ov, words, 5, 0), 0) << "5 words";
    EXPECT_EQ(psx_mod_register_function_override("reg.a:g", 0x80010002, ov, nullptr, 0, 0), 0) << "unaligned";
    EXPECT_EQ(psx_mod_register_function_override("reg.a:g", 0x80010000, ov, nullptr, 0, -2), 0) << "cycles";
    EXPECT_TRUE(mod_plugin_registered("reg.a"));

    const int before = g_psx_mod_function_entry_hooks;
    // Held in a variable so that both registrations pass the same function pointer; two separate
    // lambdas would be different functions and not identical hooks.
    auto game = [](CPUState*, uint32_t) {};
    EXPECT_EQ(psx_game_register_netplay_function_entry(0x80020000, game), 1);
    EXPECT_EQ(psx_game_register_netplay_function_entry(0xA0020000, game), 1) << "identical: accepted, not added";
    // Two accepted calls add one hook, as both addresses are physical 0x00020000.
    EXPECT_EQ(g_psx_mod_function_entry_hooks, before + 1);
    EXPECT_EQ(psx_game_register_netplay_function_entry(0, game), 0);
    EXPECT_EQ(psx_game_register_netplay_function_filter(0x80020000, nullptr), 0);
}

TEST(RunTimeFeatureChanges, SwitchingAFeatureOffAndOnChangesTheSelectionNotTheRunningPlan) {
    Plan plan;
    const std::string committed = mod_runtime_fingerprint();
    const size_t plugins = state().preview.plugins.size();
    ASSERT_EQ(plugins, 2u);
    // Planted so that the next success has something to clear.
    state().last_error = "earlier failure";
    ASSERT_EQ(psx_mod_feature_enable("hooks", "f", 0), 1);
    EXPECT_EQ(state().last_error, "") << "a success clears the last error";
    EXPECT_FALSE(state().manager.feature_enabled("hooks", "f"));
    EXPECT_TRUE(state().preview.plugins.empty()) << "the preview follows the selection";
    EXPECT_EQ(mod_runtime_fingerprint(), committed) << "the running plan stays";
    EXPECT_EQ(state().committed.plugins.size(), 2u);
    ASSERT_EQ(psx_mod_feature_enable("hooks", "f", 1), 1);
    EXPECT_EQ(state().preview.plugins.size(), plugins);
    // The fingerprint follows from the selection, so undoing the switch gives the committed value
    // again.
    EXPECT_EQ(state().preview.fingerprint, committed) << "back to the committed selection";

    EXPECT_EQ(psx_mod_feature_enable("hooks", "nope", 1), 0);
    EXPECT_FALSE(state().last_error.empty());
    EXPECT_EQ(psx_mod_feature_set_option("hooks", "f", "nope", "1"), 0);
    EXPECT_EQ(psx_mod_feature_enable(nullptr, "f", 1), 0);
}
