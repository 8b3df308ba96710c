// Reference tables: the check of a translation against the tables a known
// executable must come out as, on a program laid out like a game executable
// (four units and a tail at fixed addresses), and the shipped references.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

#include "differential.h"
#include "layout_exe.h"
#include "exe_image.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "tests/support/run_process.h"
#include "table_check.h"
#include "table_round.h"
#include "tests/support/temp_dir.h"

namespace gen_units { const PsxGameTables* tables(); }

namespace {

using namespace psx_codegen;

// Empty items between separators are kept and a separator at the end adds none: "a||b" gives three
// items, "a|" gives one, and an empty string gives an empty list.
std::vector<std::string> split_list(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string p; std::getline(in, p, '|');) out.push_back(p);
    return out;
}

// Returns the differences, so an empty list means a full match. The release must come out as TEST
// even for the programs with a moved or removed function: being recognised and matching the tables
// are separate results. The EXPECTs let the caller go on after a failure and print its own list.
std::vector<std::string> check(const char* exe) {
    std::string release, err;
    std::vector<std::string> diff;
    EXPECT_TRUE(psx_codegen_test::check_executable_tables(exe, {UNITS_REFERENCE}, release, diff, err)) << err;
    EXPECT_EQ(release, "TEST");
    return diff;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
}

// Compares whole lines, not parts of them, so a change in wording, address format or unit number
// fails the callers. The order of the list does not matter.
bool says(const std::vector<std::string>& v, const std::string& line) {
    return std::find(v.begin(), v.end(), line) != v.end();
}

TEST(CodegenTables, ProgramWithTheReferenceLayoutPasses) {
    const std::vector<std::string> diff = check(GUEST_UNITS_EXE);
    EXPECT_TRUE(diff.empty()) << joined(diff);
}

// The entry moves up by one word, from 0x80010120 to 0x80010124. That must give three lines: the
// old entry is missing, the new one is unknown, and the word left behind belongs to no function
// and is not listed as a gap.
TEST(CodegenTables, MovedFunctionIsReportedAtBothAddresses) {
    const std::vector<std::string> diff = check(GUEST_UNITS_MOVED_EXE);
    EXPECT_TRUE(says(diff, "0x80010120: function missing (unit 2)")) << joined(diff);
    EXPECT_TRUE(says(diff, "0x80010124: function not in the reference (unit 2)")) << joined(diff);
    EXPECT_TRUE(says(diff, "0x80010120: word in no function, not a reference gap")) << joined(diff);
    // The rest of the program still matches: nothing outside unit 2 is named.
    for (const std::string& l : diff) EXPECT_EQ(l.rfind("0x800101", 0), 0u) << l;
}

// Without its entry at 0x80010208, the function's words fall to the one before it: 0x80010200
// grows from 8 to 20 bytes, so 12 bytes (three words) change owner. It then no longer runs on into
// a next function, and the unit's count drops from 2 to 1.
TEST(CodegenTables, RemovedFunctionIsReportedWithTheFunctionThatTookItsWords) {
    const std::vector<std::string> diff = check(GUEST_UNITS_REMOVED_EXE);
    EXPECT_TRUE(says(diff, "0x80010208: function missing (unit 3)")) << joined(diff);
    EXPECT_TRUE(says(diff, "0x80010200: code range bytes 20, reference 8")) << joined(diff);
    EXPECT_TRUE(says(diff, "unit 3: functions 1, reference 2")) << joined(diff);
    EXPECT_TRUE(says(diff, "0x80010200: does not run on, reference runs on")) << joined(diff);
}

// The program stays the same here and the reference text is altered, one edit for each case, so
// each message can be tied to one wrong expectation.
TEST(CodegenTables, ReferenceDetailsAreCheckedOneByOne) {
    TableReference ref;
    std::string err, text;
    ASSERT_TRUE(psx::read_file(UNITS_REFERENCE, text));
    // Wrong expectations, each reported once by its address.
    const struct {
        // Only the first place in the reference where this text occurs is replaced, so the order
        // of the records there decides which unit or function a short key such as "run-ons=1"
        // touches.
        const char* from;
        const char* to;
        // One edit may cause several lines; a case asks for just one of them. Changing the point
        // 80010060 to 8001005C makes one point missing and another unlisted, which is why that
        // edit appears twice.
        const char* line;
    } cases[] = {
        {"fn 80010064 bytes=12", "fn 80010064 bytes=16", "0x80010064: code range bytes 12, reference 16"},
        {"points=80010050,80010060", "points=80010050,8001005C", "0x8001005C: resume point of 0x8001004C missing"},
        {"points=80010050,80010060", "points=80010050,8001005C", "0x80010060: resume point of 0x8001004C not in the reference"},
        {"fn 80010090 body=80010070", "fn 80010090 body=80010064",
         "0x80010090: alias entry of 0x80010070, reference alias entry of 0x80010064"},
        {"fn 80010090 body=80010070", "fn 80010090", "0x80010090: function missing (unit 1)"},
        {"block=4", "block=5", "0x80010100: entry block words 4, reference 5"},
        {"extents=34", "extents=33", "unit 1: words translated 34, reference 33"},
        {"run-ons=1", "run-ons=2", "unit 1: functions running on 1, reference 2"},
        {"gap 80010048 1", "gap 80010040 1", "0x80010040: gap word translated"},
        {"totals rows=", "totals index=1 rows=", "total index entries 260, reference 1"},
        {"unit 2 80010100", "unit 2 80010108", "0x80010108: unit 2 begins at 0x80010120, reference 0x80010108"},
    };
    GuestImage img;
    ASSERT_TRUE(load_exe_image(GUEST_UNITS_EXE, img, err)) << err;
    for (const auto& c : cases) {
        std::string t = text;
        const size_t at = t.find(c.from);
        // Stops when the reference file no longer holds the text of a case; replace() at npos
        // would throw instead of naming the case.
        ASSERT_NE(at, std::string::npos) << c.from;
        t.replace(at, std::string(c.from).size(), c.to);
        ASSERT_TRUE(parse_table_reference(t, "case", ref, err)) << err;
        // A fresh copy for each case, like the new option objects below, so nothing
        // apply_reference sets can carry over into the next one.
        GuestImage im = img;
        DiscoverOptions dopt;
        EmitOptions eo;
        // Has to come before discovery: it fills the options that discover_game_text and
        // lay_out_game then use. The altered reference therefore steers the translation as well as
        // the comparison.
        apply_reference(ref, im, dopt, eo);
        const std::vector<std::string> diff = check_game_tables(lay_out_game(im, discover_game_text(im, dopt), eo), ref);
        EXPECT_TRUE(says(diff, c.line)) << c.to << "\n" << joined(diff);
    }
}

TEST(CodegenTables, MalformedReferencesNameTheLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"release X\nfn 8001000G\ntext 80010000 80010100\n", "case:2: fn takes ADDR"},
        {"text 80010000 80010100\nfn 80010000 bytes=x\n", "case:2: fn: bad count"},
        {"text 80010000 80010100\nfn 80010000 colour=red\n", "case:2: fn: unknown field colour"},
        {"text 80010000 80010100\nunit 2 80010000\n", "case:2: units must be numbered 1, 2, .. in order"},
        {"text 80010000 80010100\nanchor 80010001 0\n", "case:2: anchor takes ADDR WORD"},
        {"text 80010100 80010000\n", "case:1: text takes FIRST END"},
        {"release X\n", "case:1: no text record"},
        {"text 80010000 80010100\nfn 80010000\nfn 80010000\n", "case:3: fn 0x80010000 listed twice"},
        {"text 80010000 80010100\nbogus 1\n", "case:2: unknown or malformed record bogus"},
    };
    for (const auto& c : cases) {
        TableReference ref;
        // New for each case, so a message left by the case before cannot satisfy the comparison.
        std::string err;
        EXPECT_FALSE(parse_table_reference(c.text, "case", ref, err)) << c.text;
        EXPECT_EQ(err, c.message) << c.text;
    }
}

TEST(CodegenTables, GameReferencesRecogniseOnlyTheirExecutable) {
    std::string release, err;
    std::vector<std::string> diff;
    EXPECT_FALSE(psx_codegen_test::check_executable_tables(GUEST_UNITS_EXE, split_list(GAME_REFERENCES), release, diff, err));
    // The refusal has to name the references that were tried as well, so that a user can see what
    // the program was compared with.
    EXPECT_NE(err.find("no reference describes this executable"), std::string::npos) << err;
    EXPECT_NE(err.find("marrowgate_pal.tables"), std::string::npos) << err;
    // A program holding the identity words but not the rest still differs
    // from a reference, address by address: here the program's own.
    GuestImage img;
    ASSERT_TRUE(load_exe_image(GUEST_UNITS_EXE, img, err)) << err;
    TableReference ref;
    ASSERT_TRUE(read_table_reference(UNITS_REFERENCE, ref, err)) << err;
    std::string why;
    EXPECT_TRUE(reference_matches(img, ref, why)) << why;
    // The image holds one 32-bit word for every four bytes from its base; with a base of
    // 0x80010000 this would be word 257. Flipping bit 0 turns 0x01400008 into 0x01400009, in
    // memory only, and that one word is enough to lose the match.
    img.words[(0x80010404 - img.base) / 4] ^= 1;
    EXPECT_FALSE(reference_matches(img, ref, why));
    EXPECT_EQ(why, "the word at 0x80010404 is 0x01400009, not 0x01400008");
}

// The shipped references agree with themselves: per-unit rows are the sum
// of the listed functions' entry and resume rows, and the units, the tail
// and the totals add up.
TEST(CodegenTables, GameReferencesAreConsistent) {
    for (const std::string& path : split_list(GAME_REFERENCES)) {
        SCOPED_TRACE(path);
        TableReference ref;
        std::string err;
        ASSERT_TRUE(read_table_reference(path, ref, err)) << err;
        ASSERT_EQ(ref.units.size(), 4u);
        // These fields are optional in a reference, and the sums below dereference them, so their
        // absence must end the test here.
        ASSERT_TRUE(ref.total_rows && ref.total_ranges && ref.tail_rows);
        uint32_t functions = 0;
        for (size_t k = 0; k < ref.units.size(); ++k) {
            const RefUnit& u = ref.units[k];
            // A unit covers its start up to, but not including, the start of the next one; the
            // last unit ends where the tail begins.
            const uint32_t end = k + 1 < ref.units.size() ? ref.units[k + 1].start : ref.tail_start;
            ASSERT_TRUE(u.functions);
            functions += *u.functions;
            uint32_t listed = 0, rows = 0, words = 0;
            bool all_counted = true, all_sized = true;
            for (const auto& [e, f] : ref.functions) {
                if (e < u.start || e >= end) continue;
                ++listed;
                // An alias entry shares the words of the function named as its body, so adding its
                // bytes would count them twice. For other functions bytes=12 adds 3 words.
                if (f.bytes && !f.body) words += *f.bytes / 4;
                if (!f.bytes) all_sized = false;
                if (f.resumes) {
                    // One row for the entry and one for each resume point: a function with two
                    // resume points has three rows.
                    rows += 1 + *f.resumes;
                } else {
                    all_counted = false;
                }
                // A list of points must be as long as the resume count; where no count is given,
                // the list has to be empty.
                if (f.points) {
                    EXPECT_EQ(f.points->size(), f.resumes.value_or(0)) << std::hex << e;
                }
            }
            for (const RefSpan& s : ref.spans) {
                if (s.start < u.start || s.end > end) continue;
                // A span gives a number of functions without their rows, so it can complete the
                // function count but rules out the row sum for this unit.
                listed += s.functions;
                all_counted = false;
            }
            EXPECT_EQ(listed, *u.functions) << "unit " << u.number;
            if (u.rows && all_counted) {
                EXPECT_EQ(rows, *u.rows) << "unit " << u.number;
            }
            if (u.extents && all_sized) {
                EXPECT_EQ(words, *u.extents) << "unit " << u.number;
            }
            // A unit has to begin exactly at a listed function.
            EXPECT_TRUE(ref.functions.count(u.start)) << "unit " << u.number;
        }
        // One code range for each function of the units, alias entries included, and one more for
        // the tail.
        EXPECT_EQ(functions + 1, *ref.total_ranges);
    }
    TableReference pal;
    std::string err;
    // Relies on the PAL reference being the first in the list.
    ASSERT_TRUE(read_table_reference(split_list(GAME_REFERENCES)[0], pal, err)) << err;
    uint32_t rows = 0;
    // A function without a resume count adds a million rows, so a missing count breaks the total
    // below instead of passing as zero.
    for (const auto& [e, f] : pal.functions) rows += 1 + f.resumes.value_or(1000000);
    EXPECT_EQ(rows + *pal.tail_rows, *pal.total_rows);
}

TEST(CodegenTables, GeneratorOptionWritesTheUnitsAndFailsOnDifferences) {
    namespace fs = std::filesystem;
    const psx_test::TempDir temp("psx_codegen_tables");
    const fs::path& dir = temp.path;
    fs::create_directories(dir);
    std::string log;
    // Several references may be given and one that fits is enough: the PAL one does not describe
    // this program, the second does.
    EXPECT_EQ(psx_test::run_process({PSX_CODEGEN_EXE, "--exe", GUEST_UNITS_EXE, "--out-dir", dir.string(), "--stem", "g",
                                "--check-tables", GAME_REFERENCES_PAL, "--check-tables", UNITS_REFERENCE},
                               &log),
              0)
        << log;
    for (const char* f : {"g_unit1.cpp", "g_unit2.cpp", "g_unit3.cpp", "g_unit4.cpp", "g_tail.cpp", "g_dispatch.cpp"})
        EXPECT_TRUE(fs::exists(dir / f)) << f;
    log.clear();
    // Status 3 stands for a table mismatch. The stem differs from the first run's because both
    // write to the same folder, so the absence of the m_ files shows that this run wrote nothing.
    EXPECT_EQ(psx_test::run_process({PSX_CODEGEN_EXE, "--exe", GUEST_UNITS_MOVED_EXE, "--out-dir", dir.string(), "--stem", "m",
                                "--check-tables", UNITS_REFERENCE},
                               &log),
              3);
    EXPECT_NE(log.find("psx_codegen: TEST: 0x80010120: function missing (unit 2)"), std::string::npos) << log;
    EXPECT_NE(log.find("differences from the TEST tables; nothing written"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(dir / "m_dispatch.cpp"));
    EXPECT_FALSE(fs::exists(dir / "m_unit1.cpp"));
    log.clear();
    // An executable no reference describes is refused the same way.
    EXPECT_EQ(psx_test::run_process({PSX_CODEGEN_EXE, "--exe", GUEST_UNITS_EXE, "--out-dir", dir.string(), "--check-tables",
                                GAME_REFERENCES_PAL},
                               &log),
              3);
    EXPECT_NE(log.find("does not hold the text 0x80010774 to 0x80024000"), std::string::npos) << log;
    log.clear();
    // A reference together with a unit count ends with 1, not with the 3 of a mismatch.
    EXPECT_EQ(psx_test::run_process({PSX_CODEGEN_EXE, "--exe", GUEST_UNITS_EXE, "--out-dir", dir.string(), "--check-tables",
                                UNITS_REFERENCE, "--units", "2"},
                               &log),
              1);
    fs::remove_all(dir);
}

// The game's own layout without the game: an executable made from the
// European reference comes out as exactly its tables, units and tail.
TEST(CodegenTables, ExecutableWithThePalLayoutMatchesThePalTables) {
    TableReference ref;
    std::string err;
    ASSERT_TRUE(read_table_reference(GAME_REFERENCES_PAL, ref, err)) << err;
    std::vector<uint8_t> exe;
    ASSERT_TRUE(codegen_test::layout_exe_from_reference(ref, exe, err)) << err;
    namespace fs = std::filesystem;
    const psx_test::TempDir temp("psx_pal_layout");
    const fs::path path = temp.path / "pal_layout.exe";
    // Built from the iterator pair, the string keeps the zero bytes of the executable.
    ASSERT_TRUE(psx::atomic_write_file(path.string(), std::string(exe.begin(), exe.end()), &err)) << err;
    std::string release;
    std::vector<std::string> diff;
    // All shipped references are offered, so the made program must also be recognised as PAL among
    // them. The result is kept in a variable because a failing ASSERT leaves the test, and the
    // file is to be removed first.
    const bool checked = psx_codegen_test::check_executable_tables(path.string(), split_list(GAME_REFERENCES), release, diff, err);
    fs::remove(path);
    ASSERT_TRUE(checked) << err;
    EXPECT_EQ(release, "PAL");
    EXPECT_TRUE(diff.empty()) << diff.size() << " differences:\n" << joined(diff);
}

// The units the reference lays out run like the interpreter.
TEST(CodegenTables, UnitsOfTheReferenceLayoutRunLikeTheInterpreter) {
    codegen_test::RunSetup setup;
    const codegen_test::RunOutcome o = codegen_test::expect_same_as_interpreter(GUEST_UNITS_EXE, gen_units::tables(), setup);
    // Pins the value itself; agreement with the interpreter alone would also hold if both were
    // wrong in the same way.
    EXPECT_EQ(o.cpu.r[2], 4u);  // u4_main's value: a0 is still the 5 that u2_main passed
}

}  // namespace
