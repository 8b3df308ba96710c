// Checks that need the player's own boot executable, which the project does
// not ship: its translated tables against the references, and calls of the
// game's functions in the translated units against the interpreter. Without
// the executable they are skipped with the reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "differential.h"
#include "exe_image.h"
#include "platform/atomic_file.h"
#include "table_check.h"
#include "table_round.h"

#if PSX_HAVE_GAME_UNITS
namespace player { const PsxGameTables* tables(); }
#endif

namespace {

using namespace psx_codegen;

// Splits the build's GAME_REFERENCES string at each '|', so "a|b" gives the two paths a and b. A
// '|' at the very end adds no empty path, but two in a row would.
std::vector<std::string> references() {
    std::vector<std::string> out;
    std::istringstream in(GAME_REFERENCES);
    for (std::string p; std::getline(in, p, '|');) out.push_back(p);
    return out;
}

// One line of the calls file: a guest call with its inputs, and the results written after "=>".
// Only the registers and bytes listed there are compared with written values.
struct Check {
    int line = 0;
    std::string release;
    codegen_test::GuestCall call;
    std::vector<std::pair<int, uint32_t>> want_regs;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> want_bytes;
};

// The index in the table is the MIPS register number, so the order of the names matters. An
// unknown name gives -1.
int reg_number(const std::string& name) {
    static const char* const names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                          "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                          "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    for (int i = 0; i < 32; ++i)
        if (name == names[i]) return i;
    return -1;
}

// The character test comes first because strtoul alone would also take a sign, leading blanks or a
// "0x" prefix. Eight digits at most keep the value within 32 bits. On failure v is left as it was.
bool hex(const std::string& s, uint32_t& v) {
    if (s.empty() || s.size() > 8 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    v = uint32_t(std::strtoul(s.c_str(), nullptr, 16));
    return true;
}

// "w:ADDR=V,V" and the like as bytes at ADDR; "a0=V" as a register.
bool parse_item(const std::string& t, std::vector<std::pair<int, uint32_t>>& regs,
                std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& bytes) {
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = t.substr(0, eq), val = t.substr(eq + 1);
    // A colon in second place marks a memory item; "a0" has none and falls through to the
    // registers.
    if (key.size() > 2 && key[1] == ':') {
        const int width = key[0] == 'w' ? 4 : key[0] == 'h' ? 2 : key[0] == 'b' ? 1 : 0;
        uint32_t addr = 0;
        if (!width || !hex(key.substr(2), addr)) return false;
        std::vector<uint8_t> out;
        std::istringstream vs(val);
        for (std::string v; std::getline(vs, v, ',');) {
            uint32_t x = 0;
            // Refuses a value too wide for its unit: for "b", 100 is 0x100, and 0x100 >> 8 is not
            // zero. The width test goes first because shifting a 32-bit value by 32 is undefined.
            if (!hex(v, x) || (width < 4 && x >> (8 * width))) return false;
            // Low byte first, as the guest stores it: "h:80010000=1234,5" becomes the bytes 34 12
            // 05 00.
            for (int i = 0; i < width; ++i) out.push_back(uint8_t(x >> (8 * i)));
        }
        bytes.emplace_back(addr, out);
        return true;
    }
    uint32_t v = 0;
    const int n = reg_number(key);
    // Turns away unknown names (-1) and also "zero" (0), since that register cannot hold a value.
    if (n <= 0 || !hex(val, v)) return false;
    regs.emplace_back(n, v);
    return true;
}

// Uses EXPECT throughout, as ASSERT cannot return from a function that yields a value. A malformed
// line is therefore reported, yet still added to the list, and reading goes on.
std::vector<Check> read_checks() {
    std::string text;
    EXPECT_TRUE(psx::read_file(GAME_CALLS, text)) << GAME_CALLS;
    std::vector<Check> out;
    std::istringstream in(text);
    std::string line;
    // Counts blank and comment lines too, so that the number in a failure message is the line's
    // place in the file.
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        Check c;
        c.line = n;
        std::string entry;
        ls >> c.release >> entry;
        EXPECT_TRUE(hex(entry, c.call.entry)) << "line " << n;
        // Register 29 is sp. It is set ahead of the line's own registers, so a call need not name
        // a stack.
        c.call.regs.emplace_back(29, 0x801FFF00u);
        bool after = false;
        for (std::string t; ls >> t;) {
            if (t == "=>") {
                after = true;
                continue;
            }
            // The same item syntax serves both sides: before "=>" an item is an input of the call,
            // after it an expected result.
            const bool ok = after ? parse_item(t, c.want_regs, c.want_bytes) : parse_item(t, c.call.regs, c.call.bytes);
            EXPECT_TRUE(ok) << "line " << n << ": " << t;
        }
        EXPECT_TRUE(after) << "line " << n << ": no =>";
        out.push_back(c);
    }
    return out;
}

// The calls name functions the release's reference lists, so that a typing
// slip in an address cannot pass unnoticed as a skipped call.
TEST(GameChecks, CallsNameFunctionsOfTheirRelease) {
    std::map<std::string, TableReference> refs;
    for (const std::string& p : references()) {
        TableReference r;
        std::string err;
        ASSERT_TRUE(read_table_reference(p, r, err)) << err;
        refs[r.release] = r;
    }
    const std::vector<Check> checks = read_checks();
    EXPECT_GT(checks.size(), 40u);
    for (const Check& c : checks) {
        // Must stay ahead of the lookup below, where operator[] would quietly insert an empty
        // reference for an unknown release.
        ASSERT_TRUE(refs.count(c.release)) << "line " << c.line << ": release " << c.release;
        EXPECT_TRUE(refs[c.release].functions.count(c.call.entry)) << "line " << c.line << std::hex << ": " << c.call.entry;
    }
}

TEST(GameChecks, PlayerExecutableTablesMatchTheReference) {
    // Read when the test runs, unlike PSX_GAME_EXE_PATH below, which is fixed at build time. A
    // variable set to nothing counts as unset.
    const char* exe = std::getenv("PSX_GAME_EXE");
    if (!exe || !*exe)
        GTEST_SKIP() << "PSX_GAME_EXE is not set: the player's boot executable is not part of the project, so there "
                        "are no tables to check (set it to the executable read from the disc)";
    std::string release, err;
    std::vector<std::string> diff;
    ASSERT_TRUE(psx_codegen_test::check_executable_tables(exe, references(), release, diff, err)) << err;
    std::string all;
    for (const std::string& d : diff) all += d + "\n";
    EXPECT_TRUE(diff.empty()) << release << ":\n" << all;
}

TEST(GameChecks, GameFunctionsRunLikeTheInterpreter) {
#if !PSX_HAVE_GAME_UNITS
    GTEST_SKIP() << "no game units in this build: the player's boot executable is not part of the project; configure "
                    "with PSX_GAME_EXE naming it to translate it and run these calls";
#else
    GuestImage img;
    std::string err, release;
    ASSERT_TRUE(load_exe_image(PSX_GAME_EXE_PATH, img, err)) << err;
    for (const std::string& p : references()) {
        TableReference r;
        ASSERT_TRUE(read_table_reference(p, r, err)) << err;
        std::string why;
        // A mismatch is no failure here, since the other references describe other releases; only
        // finding no match at all fails, after the loop.
        if (reference_matches(img, r, why)) release = r.release;
    }
    ASSERT_FALSE(release.empty()) << PSX_GAME_EXE_PATH << " is no executable the references describe";
    codegen_test::RunSetup setup;
    setup.max_cycles = 20000000;
    for (const Check& c : read_checks()) {
        // Entry addresses hold for one release only, so calls written for another are passed over.
        if (c.release != release) continue;
        SCOPED_TRACE("line " + std::to_string(c.line));
        const codegen_test::RunOutcome o =
            codegen_test::expect_call_same_as_interpreter(PSX_GAME_EXE_PATH, player::tables(), c.call, setup);
        // Agreement with the interpreter alone would not show a result wrong in both runs; the
        // values from the calls file check that as well.
        EXPECT_EQ(o.result.reason, psx_runner::StopReason::GuestReturned);
        for (const auto& [n, v] : c.want_regs) EXPECT_EQ(o.cpu.r[n], v) << "r" << n;
        // The mask drops the segment bits, so 0x80010004 indexes RAM at 0x10004, and the remainder
        // keeps the index inside the RAM array.
        for (const auto& [a, bytes] : c.want_bytes)
            for (size_t i = 0; i < bytes.size(); ++i)
                EXPECT_EQ(o.ram[((a & 0x1FFFFFFFu) + i) % o.ram.size()], bytes[i]) << std::hex << "byte at " << a + i;
    }
#endif
}

}  // namespace
