// What the code generation host reads from outside and must survive whole:
// module files that are no shared objects, and game configurations the disc
// set recorder edits (the ZIP archives are pack_install_test's). Built with
// the sanitizers by tools/sanitize_tests.sh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "codegen_host/module_file.h"
#include "disc_set.h"
#include "program_runner.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(ModuleFile, ExportReaderRejectsWhatIsNotASharedObject) {
    std::vector<codegen_host::ElfExport> ex = {{"psx_game_module_tables"}};
    std::string err;
    EXPECT_FALSE(codegen_host::elf_read_exports({'n', 'o', 't'}, ex, &err));
    EXPECT_EQ(err, "not an ELF file");
    std::vector<uint8_t> elf(64, 0);
    std::memcpy(elf.data(), "\x7f" "ELF\x02\x01", 6);
    EXPECT_FALSE(codegen_host::elf_read_exports(elf, ex, &err));
    EXPECT_EQ(err, "not an x86-64 shared object");
    // A section table that reaches past the file.
    elf[18] = 62;                  // EM_X86_64
    elf[16] = 3;                   // ET_DYN
    elf[0x28] = 0x30;              // e_shoff
    elf[0x3A] = 64, elf[0x3C] = 9;  // e_shentsize, e_shnum
    EXPECT_FALSE(codegen_host::elf_read_exports(elf, ex, &err));
    EXPECT_EQ(err, "damaged section table");
}

// The recorder writes the [game] table's discs list and nothing else, and
// leaves a file it cannot edit safely as it was.
TEST(DiscSetRecorder, EditsOnlyTheDiscListOrLeavesTheFileAlone) {
    psx_test::TempDir t{"cghost_discset"};
    const fs::path toml = t.path / "game.toml";
    const std::vector<std::string> two = {"/discs/a.cue", "/discs/b \"2\".chd"};
    const std::string want = "discs = [\"/discs/a.cue\", \"/discs/b \\\"2\\\".chd\"]\n";
    struct Case {
        const char* name;
        std::string before, after;  // after empty: refused, the file unchanged
        const char* error;
    };
    const Case cases[] = {
        {"replaced over several lines", "[game]\nid = \"X\"\ndiscs = [\n  \"old\", # ] a comment\n  \"two\"\n]\n[other]\nk = 1\n",
         "[game]\nid = \"X\"\n" + want + "[other]\nk = 1\n", ""},
        {"added after the last key", "# top\n[game]\nid = \"X\"\n\n[other]\ndiscs = [\"stays\"]\n",
         "# top\n[game]\nid = \"X\"\n" + want + "\n[other]\ndiscs = [\"stays\"]\n", ""},
        {"no [game] table", "[other]\nk = 1\n", "", "has no [game] table"},
        {"not TOML", "[game]\ndiscs = [\n", "", "TOML syntax error"},
        {"a dotted key elsewhere", "game.discs = [\"x\"]\n[game]\nid = 1\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_test::write_text(toml, c.before);
        std::string err;
        const bool ok = psx_codegen::record_disc_set(toml.string(), two, err);
        EXPECT_EQ(ok, !c.after.empty()) << err;
        EXPECT_EQ(host_test::read_text(toml), c.after.empty() ? c.before : c.after);
        if (*c.error) {
            EXPECT_THAT(err, HasSubstr(c.error));
        }
    }
}
