// The folder trees the programs remove, taken from the program's own list
// (--list-removed-trees): in each, what the program made goes, and a file
// the player made read-only and a file the program did not make stay with
// their bytes and the folders that hold them, said once on the terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "install_tree.h"
#include "platform/file_removal.h"
#include "platform/removed_trees.h"

using namespace host_test;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::vector<std::string> listed_trees() {
    InstallTree t(HOST_PROGRAM_PAL);
    const RunResult r = t.run({"--list-removed-trees"});
    EXPECT_EQ(r.code, 0) << r.output;
    std::vector<std::string> keys;
    const std::regex key("\"tree\":\"([a-z-]+)\"");
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), key), end; it != end; ++it) keys.push_back((*it)[1]);
    return keys;
}

// A name each of the row's patterns matches ("*_dispatch.cpp": "x_dispatch.cpp").
std::vector<std::string> made_names(const std::string& made) {
    std::vector<std::string> names;
    std::istringstream in(made);
    for (std::string p; in >> p;) {
        if (p == "*") continue;
        std::replace(p.begin(), p.end(), '*', 'x');
        names.push_back(p);
    }
    return names;
}

void read_only(const fs::path& p) { fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read); }

// The row --list-removed-trees names key, or null.
const psx::RemovedTreeRow* removed_tree_by_key(const std::string& key) {
    for (const psx::RemovedTreeRow& r : psx::removed_trees())
        if (key == r.key) return &r;
    return nullptr;
}

}  // namespace

TEST(RemovedTrees, EachKeepsWhatTheProgramDidNotMakeAndSaysIt) {
    const std::vector<std::string> keys = listed_trees();
    ASSERT_GE(keys.size(), 10u);
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        const psx::RemovedTreeRow* row = removed_tree_by_key(key);
        ASSERT_NE(row, nullptr);
        for (const bool recorded : {true, false}) {
            SCOPED_TRACE(recorded ? "with its made-record" : "without a made-record");
            psx_test::TempDir d("removed_tree");
            const fs::path tree = d.path / "tree";
            std::vector<std::string> made = made_names(row->made);
            for (const std::string& n : made) write_text(tree / n, "made\n");
            if (recorded) {
                write_text(tree / "made.bin", "made\n");
                write_text(tree / "deep/er/made.bin", "made\n");
                psx::write_made_record(tree, {"made.bin", "deep/er/made.bin", "deep/er", "deep"});
            }
            // The player's: a read-only file deep down, and a file of theirs.
            write_text(tree / "deep/keep.txt", "mine, read-only\n");
            read_only(tree / "deep/keep.txt");
            write_text(tree / "notes-mine.txt", "my notes\n");
            // A tree named for removal whole loses what it holds when no
            // record says what was made: only the read-only file stays.
            const bool whole = !recorded && std::string(row->made) == "*";
            testing::internal::CaptureStderr();
            std::error_code ec;
            std::vector<psx::KeptEntry> kept;
            psx::remove_tree(tree, row->tree, ec, nullptr, &kept);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_FALSE(ec) << ec.message();
            EXPECT_EQ(read_text(tree / "deep/keep.txt"), "mine, read-only\n");
            EXPECT_THAT(said, HasSubstr("deep/keep.txt (read-only)"));
            if (whole) {
                EXPECT_FALSE(fs::exists(tree / "notes-mine.txt"));
            } else {
                EXPECT_EQ(read_text(tree / "notes-mine.txt"), "my notes\n");
                EXPECT_THAT(said, HasSubstr("notes-mine.txt (not made by this program)"));
            }
            EXPECT_THAT(said, HasSubstr(std::string("kestrune: ") + row->name + " " + tree.string() +
                                        " was not removed whole: kept " + std::to_string(whole ? 1 : 2) + " file(s)"));
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "said once:\n" << said;
            for (const std::string& n : made) EXPECT_FALSE(fs::exists(tree / n)) << n;
            if (recorded) {
                EXPECT_FALSE(fs::exists(tree / "made.bin"));
                EXPECT_FALSE(fs::exists(tree / "deep/er")) << "an emptied folder goes";
                EXPECT_FALSE(fs::exists(tree / psx::kMadeRecord));
            }
            EXPECT_TRUE(fs::is_directory(tree / "deep")) << "the folder holding what was kept stays";
            EXPECT_EQ(kept.size(), whole ? 1u : 2u);
        }
    }
}

// Without anything of the player's, a tree goes whole and nothing is said.
TEST(RemovedTrees, ATreeOfOnlyWhatTheProgramMadeGoesWholeSilently) {
    for (const psx::RemovedTreeRow& row : psx::removed_trees()) {
        SCOPED_TRACE(row.key);
        psx_test::TempDir d("removed_tree");
        const fs::path tree = d.path / "tree";
        for (const std::string& n : made_names(row.made)) write_text(tree / n, "made\n");
        write_text(tree / "a/b.bin", "made\n");
        psx::write_made_record(tree, {"a/b.bin"});
        testing::internal::CaptureStderr();
        std::error_code ec;
        psx::remove_tree(tree, row.tree, ec);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(ec);
        EXPECT_FALSE(fs::exists(tree));
    }
}

// The earlier layout's mod folder at a plain start: a version that is also
// installed loses the files the installed copy holds too, byte for byte; a
// version that is not moves; the player's files (a read-only note beside the
// packages, one in a package's folder, one inside the version, and a file of
// theirs in the version) stay where they were, with their bytes, said once.
TEST(RemovedTrees, TheEarlierModLayoutMovesWhatItKnowsAndKeepsThePlayersFiles) {
    InstallTree t;
    t.complete();
    auto manifest = [](const std::string& version) {
        return "format_version = 5\nid = \"mine\"\nversion = \"" + version +
               "\"\nname = \"A Package Of Mine\"\nauthor = \"Me\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\n"
               "id = \"mine\"\nname = \"Mine\"\ndescription = \"Nothing.\"\n";
    };
    t.file("mods/installed/mine/1.0.0/manifest.toml", manifest("1.0.0"));
    t.file("mods/installed/mine/1.0.0/data.bin", "package data\n");
    const fs::path legacy = t.dir / "mods/packages";
    t.file("mods/packages/mine/1.0.0/manifest.toml", manifest("1.0.0"));
    t.file("mods/packages/mine/1.0.0/data.bin", "package data\n");
    t.file("mods/packages/mine/1.0.0/changed-by-me.txt", "my edit\n");
    t.file("mods/packages/mine/1.0.0/ro.txt", "read-only inside\n");
    read_only(legacy / "mine/1.0.0/ro.txt");
    t.file("mods/packages/mine/keep.txt", "read-only beside\n");
    read_only(legacy / "mine/keep.txt");
    t.file("mods/packages/README-mine.txt", "my readme\n");
    read_only(legacy / "README-mine.txt");
    t.file("mods/packages/mine/2.0.0/manifest.toml", manifest("2.0.0"));
    const fs::path state = t.root.path / "state";
    const RunResult r = t.run({"--headless"}, {"XDG_STATE_HOME=" + state.string()});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_text(t.dir / "mods/installed/mine/2.0.0/manifest.toml"), manifest("2.0.0")) << "moved";
    EXPECT_FALSE(fs::exists(legacy / "mine/2.0.0"));
    EXPECT_FALSE(fs::exists(legacy / "mine/1.0.0/manifest.toml")) << "the installed copy holds it";
    EXPECT_FALSE(fs::exists(legacy / "mine/1.0.0/data.bin"));
    EXPECT_EQ(read_text(legacy / "mine/1.0.0/changed-by-me.txt"), "my edit\n");
    EXPECT_EQ(read_text(legacy / "mine/1.0.0/ro.txt"), "read-only inside\n");
    EXPECT_EQ(read_text(legacy / "mine/keep.txt"), "read-only beside\n");
    EXPECT_EQ(read_text(legacy / "README-mine.txt"), "my readme\n");
    EXPECT_EQ(read_text(t.dir / "mods/installed/mine/1.0.0/data.bin"), "package data\n");
    const std::string said = "kestrune: the earlier-layout mod folder " + legacy.string() +
                             " was not removed whole: kept 4 file(s) in it: ";
    const size_t at = r.output.find(said);
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(" was not removed whole", at + said.size()), std::string::npos) << "said once\n" << r.output;
    const std::string line = r.output.substr(at, r.output.find('\n', at) - at);
    EXPECT_THAT(line, HasSubstr("mine/1.0.0/changed-by-me.txt (not made by this program)"));
    EXPECT_THAT(line, HasSubstr("mine/1.0.0/ro.txt (read-only)"));
    EXPECT_THAT(line, HasSubstr("README-mine.txt (read-only)"));
    EXPECT_THAT(line, HasSubstr("mine/keep.txt (read-only)"));
    EXPECT_THAT(read_text(state / "Marrowgate_Recompiled/Marrowgate_Recompiled.log"), HasSubstr(line + "\n"));
    EXPECT_THAT(r.output, Not(HasSubstr("could not migrate")));
}
