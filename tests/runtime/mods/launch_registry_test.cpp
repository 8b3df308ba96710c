// Launch timing records and the plugin registry with its audit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "mods/launch_timing.h"
#include "mods/mod_registry.h"
#include "psx_mod_plugin.h"
#include "tests/support/temp_dir.h"

using namespace KestruneV4;
namespace fs = std::filesystem;

TEST(LaunchTiming, NestedScopesNameTheirParentsAndTheInnermostFinishesFirst) {
    // A ring of its own keeps the counts and sequence numbers free of scopes recorded elsewhere in
    // the process.
    HostLaunchTimingRing ring;
    uint64_t outer_id, middle_id;
    {
        HostLaunchTimingScope outer(HOST_LAUNCH_COMMIT, nullptr, nullptr, ring);
        outer_id = outer.id();
        {
            HostLaunchTimingScope middle(HOST_LAUNCH_RESOLVE, "pkg", "feat", ring);
            middle_id = middle.id();
            // Declared after middle in the same block, so C++ destroys it first. A scope writes
            // its record when it ends, which puts the records in the order inner, middle, outer.
            HostLaunchTimingScope inner(HOST_LAUNCH_DISC_HASH, nullptr, nullptr, ring);
            inner.set_ok(true);
        }
    }
    HostLaunchTimingRecord r[8];
    // The start values differ from the expected 3 and 0, so both outputs must really be written.
    uint64_t total = 0, over = 1;
    ASSERT_EQ(host_launch_timing_snapshot_of(ring, r, 8, &total, &over), 3u);
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(over, 0u);
    EXPECT_EQ(r[0].stage, HOST_LAUNCH_DISC_HASH);
    // Sequence numbers start at 1 and follow the order of finishing, not of starting.
    EXPECT_EQ(r[0].seq, 1u);
    EXPECT_EQ(r[0].parent_id, middle_id);
    EXPECT_EQ(r[0].ok, 1u);
    EXPECT_EQ(r[1].parent_id, outer_id);
    EXPECT_STREQ(r[1].label, "pkg");
    // Parent 0 means none. The outer scope was never marked ok, so its flag below stays 0.
    EXPECT_EQ(r[2].parent_id, 0u);
    EXPECT_EQ(r[2].ok, 0u);

    // A scope on another thread never becomes a parent.
    HostLaunchTimingScope open(HOST_LAUNCH_COMMIT, nullptr, nullptr, ring);
    // Joined before the snapshot so that its record is complete. The scope named open is still
    // running, which is why the count is 4 and not 5.
    std::thread([&] { HostLaunchTimingScope other(HOST_LAUNCH_RESOLVE, nullptr, nullptr, ring); }).join();
    ASSERT_EQ(host_launch_timing_snapshot_of(ring, r, 8, nullptr, nullptr), 4u);
    EXPECT_EQ(r[3].parent_id, 0u);
}

TEST(LaunchTiming, TheRingKeepsTheLast256AndCutsLongLabels) {
    HostLaunchTimingRing ring;
    // The scope is destroyed at the end of each pass, so 300 passes write 300 records.
    for (int i = 0; i < 300; ++i) HostLaunchTimingScope s(HOST_LAUNCH_RESOLVE, nullptr, nullptr, ring);
    static HostLaunchTimingRecord r[256];
    uint64_t total = 0, over = 0;
    ASSERT_EQ(host_launch_timing_snapshot_of(ring, r, 256, &total, &over), 256u);
    // 300 records in 256 places overwrite the first 44, so the oldest one kept is number 45. The
    // snapshot runs from oldest to newest.
    EXPECT_EQ(r[0].seq, 45u);
    EXPECT_EQ(r[255].seq, 300u);
    EXPECT_EQ(total, 300u);
    EXPECT_EQ(over, 44u);
    // Without an output array nothing is copied, and the result is 0 even though the ring is full.
    EXPECT_EQ(host_launch_timing_snapshot_of(ring, nullptr, 10, nullptr, nullptr), 0u);

    HostLaunchTimingRing labels;
    // The label array has 64 places including the terminating zero: 63 characters fit whole, while
    // 64 lose their last one and set the truncated flag.
    const std::string l63(63, 'p'), l64(64, 'q');
    { HostLaunchTimingScope a(HOST_LAUNCH_COMMIT, l63.c_str(), nullptr, labels); }
    { HostLaunchTimingScope b(HOST_LAUNCH_COMMIT, l64.c_str(), nullptr, labels); }
    ASSERT_EQ(host_launch_timing_snapshot_of(labels, r, 10, nullptr, nullptr), 2u);
    EXPECT_EQ(std::string(r[0].label), l63);
    EXPECT_EQ(r[0].truncated, 0u);
    EXPECT_EQ(std::string(r[1].label), std::string(63, 'q'));
    EXPECT_EQ(r[1].truncated, 1u);
    // 15 is the last stage with a name; any new stage moves this boundary.
    EXPECT_STREQ(host_launch_timing_stage_name(15), "provider_netplay_commit");
    EXPECT_STREQ(host_launch_timing_stage_name(16), "unknown");
}

namespace {
void cb() {}
// A second function with another address, so a repeated registration is seen to fail even for a
// different callback.
void cb2() {}
void entry(CPUState*, unsigned) {}
int filter(CPUState*, unsigned) { return 0; }
unsigned memory(const CPUState*, unsigned, unsigned, unsigned address) { return address; }

// The registry is shared by the process. Clearing it before each test makes the counts exact, and
// clearing it afterwards leaves none of these callbacks to later tests.
struct RegistryTest : ::testing::Test {
    void SetUp() override { mod_clear_plugins_for_tests(); }
    void TearDown() override { mod_clear_plugins_for_tests(); }
};
}  // namespace

TEST_F(RegistryTest, IdsFollowTheIdRuleForEveryKind) {
    // The longest accepted id has 96 characters; the list of bad ones below has the same letter 97
    // times.
    for (const std::string& good : std::vector<std::string>{"a", "a.b", "a_b-1", "psx.fast-loading", std::string(96, 'x')}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(mod_register_vblank_plugin(good, cb));
    }
    for (const std::string& bad : std::vector<std::string>{"", ".a", "a.", "A", "a b", std::string(97, 'x')}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(mod_register_activation_plugin(bad, cb));
        EXPECT_FALSE(mod_register_function_entry_plugin(bad, 0x80010000, entry));
        // A refused registration must leave no entry behind, not even the bare id.
        EXPECT_FALSE(mod_plugin_registered(bad));
    }
    EXPECT_EQ(psx_mod_register_savestate_plugin(nullptr, cb), 0);
    // Just the five good ids: neither the bad ones nor the null one were added.
    EXPECT_EQ(mod_registered_plugin_ids().size(), 5u);
}

TEST_F(RegistryTest, OneCallbackPerKindAndHooksUnderTheirAddressRules) {
    EXPECT_TRUE(mod_register_activation_plugin("p", cb));
    EXPECT_FALSE(mod_register_activation_plugin("p", cb2));
    // The limit holds for each kind by itself, so the same id may still take a vblank callback.
    EXPECT_TRUE(mod_register_vblank_plugin("p", cb2));

    EXPECT_FALSE(mod_register_function_entry_plugin("p", 0, entry));
    EXPECT_TRUE(mod_register_function_entry_plugin("p", 0x80010000, entry));
    // Addresses are compared without their segment bits: 0x80010000 and 0xA0010000 both become
    // 0x00010000.
    EXPECT_FALSE(mod_register_function_entry_plugin("p", 0xA0010000, entry)) << "same physical address";
    // Entry hooks and filters share one set of addresses within a plugin, so a filter cannot join
    // the entry hook already there.
    EXPECT_FALSE(mod_register_function_filter_plugin("p", 0x00010000, filter));
    EXPECT_TRUE(mod_register_function_entry_plugin("q", 0x80010000, entry)) << "another plugin may";

    // Guest functions live in the physical range 0x0F000000 to 0x0FFFFFFF. The refused calls below
    // try the word before it, the first address behind it and one off a word boundary.
    EXPECT_TRUE(mod_register_guest_function_plugin("p", 0x8F000000, entry));
    EXPECT_TRUE(mod_register_guest_function_plugin("p", 0xAF000004, entry));
    EXPECT_FALSE(mod_register_guest_function_plugin("p", 0x8EFFFFFC, entry));
    EXPECT_FALSE(mod_register_guest_function_plugin("p", 0x90000000, entry));
    EXPECT_FALSE(mod_register_guest_function_plugin("p", 0x8F000002, entry));
    EXPECT_FALSE(mod_register_guest_function_plugin("p", 0xCF000000, entry));
    // Unlike entry hooks, a guest function address belongs to one plugin across the whole
    // registry.
    EXPECT_FALSE(mod_register_guest_function_plugin("q", 0x0F000000, entry)) << "taken by p";
    ASSERT_EQ(mod_guest_functions("p").size(), 2u);
    // Kept as a physical address: 0xAF000004 without its segment bits is 0x0F000004.
    EXPECT_EQ(mod_guest_functions("p")[1].address, 0x0F000004u);

    // The last word of an 8 MiB RAM window; 0x80800000 below is the first address outside it.
    EXPECT_TRUE(mod_register_instruction_plugin("p", 0x807FFFFC, 0, entry));
    EXPECT_EQ(mod_instruction_hooks("p")[0].address, 0x007FFFFCu);
    EXPECT_FALSE(mod_register_instruction_plugin("p", 0x80800000, 0, entry));
    EXPECT_FALSE(mod_register_instruction_plugin("p", 0x80010002, 0, entry));
    EXPECT_FALSE(mod_register_instruction_plugin("p", 0xC0000000, 0, entry));
    // The different third argument does not make it another hook: the address alone decides.
    EXPECT_FALSE(mod_register_instruction_plugin("p", 0x807FFFFC, 1, entry));

    // The opcode is the top six bits of the instruction word: 0x24020001 gives 0x09, which touches
    // no memory, and 0x8C820000 gives 0x23.
    EXPECT_FALSE(mod_register_memory_address_plugin("p", 0x80020000, 0x24020001u, memory)) << "addiu";
    EXPECT_TRUE(mod_register_memory_address_plugin("p", 0x807FFFFC, 0x8C820000u, memory)) << "lw";
    EXPECT_FALSE(mod_register_memory_address_plugin("p", 0x807FFFFC, 0x8C820000u, memory));
    // Every load and store opcode is taken, and nothing next to them.
    const unsigned memory_ops[] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x28, 0x29, 0x2A, 0x2B, 0x2E, 0x32, 0x3A};
    // The neighbours of the accepted opcodes. Among the coprocessor transfers only 0x32 and 0x3A,
    // those of coprocessor 2, are taken.
    const unsigned other_ops[] = {0x1F, 0x27, 0x2C, 0x2D, 0x2F, 0x30, 0x31, 0x33, 0x38, 0x3B};
    // Moves on by 4 for each try, so a refusal comes from the opcode and not from an address
    // already hooked.
    uint32_t at = 0x80040000u;
    for (unsigned op : memory_ops)
        EXPECT_TRUE(mod_register_memory_address_plugin("p", at += 4, op << 26, memory)) << std::hex << op;
    for (unsigned op : other_ops)
        EXPECT_FALSE(mod_register_memory_address_plugin("p", at += 4, op << 26, memory)) << std::hex << op;
}

TEST_F(RegistryTest, OverrideMarkersCountAsRegisteredButAreNotListed) {
    EXPECT_TRUE(mod_register_function_override_marker("o"));
    EXPECT_FALSE(mod_register_function_override_marker("o"));
    EXPECT_TRUE(mod_plugin_registered("o"));
    EXPECT_TRUE(mod_registered_plugin_ids().empty());
    // With no manifests given, an ordinary plugin would be reported as undeclared here; a marker
    // is not.
    const ModPluginAudit audit = mod_audit_registered_plugins({});
    EXPECT_TRUE(audit.undeclared.empty());
}

TEST_F(RegistryTest, AuditComparesDeclaredAndRegisteredIds) {
    mod_register_activation_plugin("x.y", cb);
    ModPluginAudit a = mod_audit_registered_plugins({});
    EXPECT_TRUE(a.errors.empty());
    EXPECT_EQ(a.manifests, 0u);
    // No manifest was read, so the one registered id has nobody declaring it.
    EXPECT_EQ(a.undeclared, std::vector<std::string>{"x.y"});

    psx_test::TempDir dir{"mods_audit"};
    const fs::path file = dir.path / "plain.txt";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // audit reads the path.
    std::ofstream(file) << "x";
    a = mod_audit_registered_plugins({file});
    ASSERT_EQ(a.errors.size(), 1u);
    EXPECT_EQ(a.errors[0], file.string() + ": not a directory");

    // The audit gets only the tree folder and must find the manifest two levels down, under
    // package and version.
    const fs::path pkg = dir.path / "tree" / "p" / "1.0.0";
    fs::create_directories(pkg);
    std::ofstream(pkg / "manifest.toml") << "format_version = 11\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n"
                                            "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n"
                                            "[[plugin]]\nfeature = \"f\"\nid = \"x.y\"\n";
    a = mod_audit_registered_plugins({dir.path / "tree"});
    // The streamed text is evaluated only when the check fails, so an empty error list is never
    // indexed.
    EXPECT_TRUE(a.errors.empty()) << a.errors[0];
    EXPECT_EQ(a.manifests, 1u);
    EXPECT_EQ(a.declared, std::vector<std::string>{"x.y"});
    EXPECT_TRUE(a.undeclared.empty());
}
