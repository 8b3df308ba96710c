// The mod runtime: start-up, commits, plan fingerprints, the save-state
// scope, disc identity across containers and derived discs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "mods/mod_helpers.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "runtime/disc/disc_fixtures.h"
#include "tests/runtime/mods/mod_tree.h"

using namespace KestruneV4;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using modtest::Tree;

namespace {

// Starts the mod runtime on temporary folders, commits plans for small disc images and checks what
// the runtime's state, fingerprint and save-state scope say afterwards. The usual path is to write
// packages with Tree::add, call start so that the catalog is read, change selections through the
// manager, then commit; a changed selection shows in the fingerprint after the next commit. The
// runtime behind state() is shared by the whole process, so tests reset it or start it again
// before relying on it. Choices, cached discs and log text are checked as bytes on disk or
// captured output.
const char* kOptionFeature =
    "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
    "[[option]]\nfeature = \"f\"\nid = \"level\"\nlabel = \"L\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 3\n";

// Reads in binary so that NULs, line ends and broken UTF-8 compare byte for byte. A file that
// cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ModRuntime, CommitBeforeStartUpInstallsNothing) {
    state().reset();
    std::string err = "x";
    EXPECT_TRUE(mod_runtime_commit("/nowhere.iso", &err, true));
    EXPECT_FALSE(state().committed.ok);
    // Filled beforehand, so the empty scope below shows that the call wrote it.
    std::string scope = "x";
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, &err)) << "no mods root: shared with the unmodded game";
    EXPECT_EQ(scope, "");
}

TEST(ModRuntime, StartUpMasksTheTriggerAndToleratesAMissingExecutable) {
    Tree t;
    ASSERT_TRUE(t.start());
    // Tree::start passes 0x80010000 and 0x00010000 is kept: the segment bit is dropped, since both
    // addresses reach the same main memory on the console.
    EXPECT_EQ(state().trigger_pc, 0x00010000u);
    // Tree::start names no.exe, which Tree never writes, so there is nothing to hash and start-up
    // still succeeds.
    EXPECT_TRUE(state().exe_sha256.empty());
    EXPECT_EQ(state().manager.mods_root(), t.mods);

    // A failed start-up leaves a runtime whose save-state scope is refused.
    state().reset();
    // A root set by hand without mod_runtime_initialize plays the failed start. It differs from
    // the bare reset in the test above, where no root at all gives an empty scope and success.
    state().manager.set_root(t.mods);
    std::string err, scope;
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, &err));
    EXPECT_EQ(err, "Save-state mod catalog is unavailable");
}

// Choices a player or a disk damaged never fail the start: the file is set
// aside, the choices are as with no file, and the catalog is still read; a
// file where a folder of packages belongs is set aside too.
TEST(ModRuntime, DamagedChoicesAndFoldersAreSetAsideAndStartUpSucceeds) {
    // With folder_file null the damage is in state.toml itself. With it set, state holds readable
    // choices and the thing in the way is a file named like the folder.
    struct Case {
        const char* what;
        std::string state;  // state.toml's bytes
        const char* folder_file = nullptr;  // a file at this folder's name instead
        const char* said = nullptr;         // the log's words after the file's name, when not the reader's
    };
    // Texts holding a NUL are built with an explicit length, because a plain literal would end at
    // the first NUL: 18 characters, a newline and the NUL make 20. The oversized text has 2u << 20
    // = 2097152 filler bytes, twice the 1048576 named in the message.
    const Case cases[] = {
        {"empty", ""},
        {"syntax error", "[x"},
        {"a NUL", std::string("format_version = 2\n\0", 20)},
        {"a lone BOM", "\xEF\xBB\xBF"},
        {"no format_version", "[[package]]\nid = \"p\"\n"},
        {"a line over 4096 characters", "format_version = 2\n# " + std::string(5000, 'x') + "\nx = \"" +
                                            std::string(5000, 'y') + "\"\n"},
        {"random bytes", std::string("\x93\x07\xff\x00\x81[\"=\n\xc3", 10)},
        // What was read before the line that fails is no choice either.
        {"a package read before a feature that is not",
         "format_version = 2\n\n[[package]]\nid = \"p\"\nenabled = true\n\n"
         "[[feature]]\npackage_id = \"p\"\nid = \"not an id\"\nenabled = true\n"},
        // A newer program's choices are said to be a newer version's, and one
        // larger than the program writes is not read at all.
        {"a newer version's", "format_version = 3\n", nullptr,
         " was written by a newer version of the game (format_version 3)"},
        {"larger than the choices can be", "format_version = 2\n#" + std::string(2u << 20, 'x') + "\n", nullptr,
         " is larger than the mods' choices can be (1048576 bytes)"},
        {"a file at bundled", "format_version = 2\n\n[[package]]\nid = \"p\"\n", "bundled"},
        {"a file at installed", "format_version = 2\n\n[[package]]\nid = \"p\"\n", "installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each case, so a .bad file found below can only come from this one.
        Tree t;
        t.add("p", kOptionFeature);
        std::ofstream(t.mods / "state.toml", std::ios::binary) << c.state;
        // The folder must go before a file can take its name. For "installed" this also deletes
        // the package that add wrote, which is why this branch later checks the kept selection and
        // not the catalog.
        if (c.folder_file) {
            fs::remove_all(t.mods / c.folder_file);
            std::ofstream(t.mods / c.folder_file) << "not a folder";
        }
        testing::internal::CaptureStderr();
        std::string err;
        const bool started = t.start(&err);
        // Capture ends before the assertion, which can leave the function; otherwise a failed
        // start would leave stderr captured and its log unseen.
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(started) << err;
        std::string scope;
        EXPECT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
        EXPECT_TRUE(mod_runtime_savestate_scope(scope, &err)) << err;
        if (c.folder_file) {
            // The choices were readable: kept, and the file that was in the
            // way is kept beside.
            const fs::path moved = t.mods / (std::string(c.folder_file) + ".bad");
            EXPECT_EQ(slurp(moved), "not a folder");
            EXPECT_THAT(log, HasSubstr(" is a file where the folder of mod packages should be; it was moved aside as " +
                                       moved.string()));
            EXPECT_EQ(slurp(t.mods / "state.toml"), c.state);
            // The catalog may no longer hold "p", yet its selection stays: a package that cannot
            // be found does not cost the player the choice.
            EXPECT_EQ(state().manager.selections.count("p"), 1u);
        } else {
            EXPECT_EQ(slurp(t.mods / "state.toml.bad"), c.state);
            // The expected words are picked in order: the case's own text if it has one, then " is
            // empty" for zero bytes, else the general message. That one stops at the open
            // parenthesis because the reader's reason, which follows it, varies.
            EXPECT_THAT(log, HasSubstr((t.mods / "state.toml").string() +
                                       (c.said            ? c.said
                                        : c.state.empty() ? " is empty"
                                                          : " cannot be read as the mods' choices (")));
            EXPECT_THAT(log, HasSubstr("; it was moved aside as " + (t.mods / "state.toml.bad").string()));
            EXPECT_TRUE(state().manager.selections.empty());
            EXPECT_EQ(state().manager.packages.count("p"), 1u) << "the catalog is read all the same";
        }
    }
    // A folder at the file's name cannot be read: it stays, and the choices
    // start empty.
    Tree t;
    // The inner folder makes state.toml a folder with content, so finding it again at the end
    // shows the folder was neither moved nor replaced by a file.
    fs::create_directories(t.mods / "state.toml" / "inside");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(t.start());
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("state.toml cannot be read (it is a folder); the mods start with no choices made"));
    EXPECT_TRUE(fs::is_directory(t.mods / "state.toml" / "inside"));
}

TEST(ModRuntime, CommitInstallsThePlanAndReportsAMissingDisc) {
    Tree t;
    t.add("p", kOptionFeature);
    ASSERT_TRUE(t.start());
    std::string err;
    // The disc is hashed as part of the commit, so a path that does not exist fails there, with
    // the path in the error.
    EXPECT_FALSE(mod_runtime_commit(t.dir.path / "missing.iso", &err, true));
    EXPECT_EQ(err, "cannot fingerprint image: " + (t.dir.path / "missing.iso").string());

    // A choice to keep: the commit saves it (with none, no file is needed).
    ASSERT_TRUE(state().manager.set_feature_option("p", "f", "level", "4", &err)) << err;
    // level is now 4 where the manifest's default is 3, so there is a choice worth writing to
    // state.toml.
    ASSERT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
    EXPECT_TRUE(state().committed.ok);
    EXPECT_TRUE(state().plan_installed);
    EXPECT_FALSE(state().main_plan_done);
    EXPECT_TRUE(state().last_error.empty());
    EXPECT_EQ(mod_runtime_fingerprint().size(), 64u);
    EXPECT_TRUE(fs::exists(t.mods / "state.toml")) << "a local commit saves the selections";
}

TEST(ModRuntime, PlanFingerprintsAreStableAndFollowEverySelection) {
    Tree t;
    t.add("p", kOptionFeature);
    ASSERT_TRUE(t.start());
    std::string err;
    ASSERT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
    const std::string first = mod_runtime_fingerprint();
    EXPECT_EQ(mod_runtime_plan_fingerprint_portable(), first);

    // Starting again on the same folder reads the catalog anew, so an equal fingerprint cannot be
    // a value left over from the first run.
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
    EXPECT_EQ(mod_runtime_fingerprint(), first) << "another run, the same plan";

    // Moves level from its default of 3 to 4; the manager changes at once, the fingerprint with
    // the commit that follows.
    ASSERT_TRUE(state().manager.set_feature_option("p", "f", "level", "4", &err)) << err;
    ASSERT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
    const std::string changed_option = mod_runtime_fingerprint();
    EXPECT_NE(changed_option, first);

    // Turning f off must give a third value, equal neither to the plan with level 3 nor to the one
    // with level 4.
    ASSERT_TRUE(state().manager.set_feature_enabled("p", "f", false, &err)) << err;
    ASSERT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
    EXPECT_NE(mod_runtime_fingerprint(), first);
    EXPECT_NE(mod_runtime_fingerprint(), changed_option);
}

TEST(ModRuntime, SaveStateScopeSeparatesIsolatedPlans) {
    Tree t;
    t.add("shared", kOptionFeature);
    ASSERT_TRUE(t.start());
    std::string scope, err;
    // Between start-up and the first commit the scope is refused: an empty one here would mix
    // states with the unmodded game before it is known whether the plan is isolated.
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, &err));
    EXPECT_EQ(err, "Save-state content plan has not been committed");
    ASSERT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
    ASSERT_TRUE(mod_runtime_savestate_scope(scope, &err)) << err;
    EXPECT_EQ(scope, "") << "a shared plan shares states with the unmodded game";

    // The new package is seen only by the start that follows, since the catalog was read by the
    // earlier one.
    t.add("iso", kOptionFeature, "save_compatibility = \"isolated\"\n");
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
    ASSERT_TRUE(mod_runtime_savestate_scope(scope, &err)) << err;
    // One isolated package is enough: "shared" is still in the plan, yet the scope becomes the
    // fingerprint of the whole plan.
    EXPECT_EQ(scope, mod_runtime_fingerprint());
    // level goes from 3 to 5, which changes the plan's fingerprint and with it the scope, so
    // states made under one setting are not offered under the other.
    ASSERT_TRUE(state().manager.set_feature_option("iso", "f", "level", "5", &err));
    ASSERT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
    std::string other;
    ASSERT_TRUE(mod_runtime_savestate_scope(other, &err));
    EXPECT_NE(other, scope) << "another plan, another scope";
}

TEST(ModRuntime, SessionFingerprintMismatchNamesBothSides) {
    Tree t;
    ASSERT_TRUE(t.start());
    std::string err;
    ASSERT_TRUE(mod_runtime_commit(t.disc, &err, true));
    // A made-up host value that the local plan cannot be expected to match. The message shows the
    // first 16 of the 64 characters for each side.
    mod_runtime_set_session_plan_fp(std::string(64, 'a'));
    EXPECT_FALSE(mod_runtime_verify_session_plan_fp(&err));
    EXPECT_EQ(err, "this machine resolves the session's mods differently from the host (host aaaaaaaaaaaaaaaa, here " +
                       mod_runtime_plan_fingerprint_portable().substr(0, 16) + ")");
    // The session fingerprint is shared by the process, so it is cleared to keep later checks from
    // comparing against this host.
    mod_runtime_set_session_plan_fp("");
    // The resource gets its three ids but neither size nor digest, so two players could hold
    // different content under one name; the refusal names package, feature and resource.
    std::vector<ModResolution::Resource> res(1);
    res[0].package_id = "p";
    res[0].feature_id = "f";
    res[0].id = "r";
    EXPECT_FALSE(netplay_resources_verified(res, &err));
    EXPECT_EQ(err, "p/f: netplay requires a verified size and SHA-256 for resource r");
}

TEST(ModRuntime, ADiscHasOneIdentityAsCueBinIsoOrChd) {
    disc_test::TempDir d{"mod_disc_id"};
    // One set of sectors feeds all the containers. The .bin wraps it in 2352-byte raw sectors and
    // the .cue is a few lines of text, so hashes of the files' own bytes would differ; equal
    // results mean sha256_file works on the disc's content.
    const disc_test::Bytes cooked =
        disc_test::build_iso("GAME", {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\A.EXE;1\n")}}, 200);
    disc_test::write_file(d / "game.iso", cooked);
    disc_test::write_file(d / "game.bin", disc_test::to_raw_mode2(cooked));
    disc_test::write_text(d / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    std::string iso, cue, bin, err;
    ASSERT_TRUE(sha256_file(d / "game.iso", iso, &err)) << err;
    ASSERT_TRUE(sha256_file(d / "game.cue", cue, &err)) << err;
    ASSERT_TRUE(sha256_file(d / "game.bin", bin, &err)) << err;
    EXPECT_EQ(iso, cue);
    EXPECT_EQ(bin, cue);
    // The CHD part runs only where chdman is found; the other containers are compared either way.
    if (!disc_test::chdman_path().empty()) {
        // make_chd returns an error text, so an empty string means success.
        ASSERT_EQ(disc_test::make_chd(d / "game.cue", d / "game.chd", "cdzl"), "");
        std::string chd;
        ASSERT_TRUE(sha256_file(d / "game.chd", chd, &err)) << err;
        EXPECT_EQ(chd, cue);
    }
    // Renaming the sheet's file or rewriting the sheet does not change it.
    disc_test::write_text(d / "game.cue", "FILE \"game.bin\" BINARY\r\nTRACK 01 MODE2/2352\r\nINDEX 01 00:00:00\r\n");
    // The sheet now has CRLF line ends and no indentation but describes the same track, so it must
    // hash as before.
    ASSERT_TRUE(sha256_file(d / "game.cue", bin, &err));
    EXPECT_EQ(bin, cue);
}

namespace {

// A stand-in decoder for the derived-disc build: writes the patch's text and
// then the rest of the source to its output (standard output), so the result
// is predictable.
fs::path fake_decoder(const fs::path& dir, int exit_code = 0) {
    const fs::path p = dir / "fake-xdelta3";
    // The script logs its arguments, skips to -s and takes the two after it as source and patch.
    // With the 8-byte patch "PATCHED!" it prints those 8 bytes and then the source from byte 9
    // (tail -c +9), so the size stays the same. A nonzero exit code comes after the output is
    // complete, so only the code tells the caller of the failure.
    std::ofstream(p) << "#!/bin/sh\n"
                        "echo \"$@\" >> \"$0.log\"\n"
                        "while [ \"$1\" != -s ]; do shift; done\nsrc=\"$2\"; patch=\"$3\"\n"
                        "n=$(wc -c < \"$patch\")\n"
                        "cat \"$patch\" && tail -c +$((n + 1)) \"$src\"\n"
                        "exit "
                     << exit_code << "\n";
    // The runtime starts this file as a program, so it needs the execute permission that a newly
    // written file lacks.
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

std::string digest_of(const fs::path& p) {
    std::string d;
    sha256_file(p, d, nullptr);
    return d;
}

}  // namespace

TEST(ModRuntime, DerivedDiscIsBuiltOnceAndReusedFromTheCache) {
    Tree t;
    // Patch and expected output are made outside the package, because their digests and size have
    // to be known before add writes the manifest.
    const fs::path src = t.dir.path / "src";
    fs::create_directories(src);
    std::ofstream(src / "d.vcdiff") << "PATCHED!";
    // The expected output: the stock image with the patch text at its start.
    disc_test::Bytes expected = disc_test::read_all(t.disc);
    // Copies 8 bytes, leaving out the literal's closing NUL, which the patch file does not hold
    // either.
    std::memcpy(expected.data(), "PATCHED!", 8);
    disc_test::write_file(src / "expected.bin", expected);
    // Derived discs belong to whole-package (legacy) mods.
    const std::string manifest = std::string("") +
                                 "[[derived_disc]]\nkind = \"vcdiff\"\npatch = \"d.vcdiff\"\npatch_sha256 = \"" +
                                 digest_of(src / "d.vcdiff") + "\"\noutput_size = " + std::to_string(expected.size()) +
                                 "\noutput_sha256 = \"" + digest_of(src / "expected.bin") + "\"\n";
    const fs::path pkg = t.add("dd", manifest);
    fs::copy_file(src / "d.vcdiff", pkg / "d.vcdiff");
    const fs::path decoder = fake_decoder(t.dir.path);
    setenv("KESTRUNE_XDELTA3", decoder.c_str(), 1);
    ASSERT_TRUE(t.start());
    std::string err;
    // The package has no feature to switch on, so it is enabled as a whole.
    ASSERT_TRUE(state().manager.set_enabled("dd", true, &err)) << err;
    ASSERT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
    const fs::path cached = mod_runtime_effective_disc_path();
    ASSERT_FALSE(cached.empty());
    // The cache file is named after the plan's fingerprint, so a different plan looks for a
    // different file and cannot pick up this one.
    EXPECT_EQ(cached, t.mods / "cache" / (mod_runtime_fingerprint() + ".bin"));
    EXPECT_EQ(disc_test::read_all(cached), expected);
    // The image starts with a zero byte; patching it in place would have left a 'P' there.
    EXPECT_EQ(disc_test::read_all(t.disc)[0], 0) << "the stock image is untouched";

    // Reused without the decoder.
    setenv("KESTRUNE_XDELTA3", (t.dir.path / "gone").c_str(), 1);
    ASSERT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
    EXPECT_EQ(mod_runtime_effective_disc_path(), cached);

    // A failing decoder leaves no temporary file and keeps the old plan.
    fs::remove(cached);
    // With the cached file gone the commit has to run the decoder again. fake_decoder rewrites the
    // same script, now ending with exit code 2.
    setenv("KESTRUNE_XDELTA3", fake_decoder(t.dir.path, 2).c_str(), 1);
    EXPECT_FALSE(mod_runtime_commit(t.disc, &err, true));
    EXPECT_EQ(err, "trusted xdelta3 decoder failed with exit code 2");
    // An empty cache folder gives the loop nothing to visit, so the failure is reported only for a
    // file that stayed.
    for (const auto& e : fs::directory_iterator(t.mods / "cache")) ADD_FAILURE() << "left behind: " << e.path();

    // Still nothing is cached, so the missing decoder now matters, unlike in the reuse step above.
    setenv("KESTRUNE_XDELTA3", (t.dir.path / "gone").c_str(), 1);
    EXPECT_FALSE(mod_runtime_commit(t.disc, &err, true));
    EXPECT_EQ(err, "this mod needs the trusted xdelta3 decoder, but it is missing: " + (t.dir.path / "gone").string());
    // The environment belongs to the whole process, so the path is taken out again for the tests
    // that follow.
    unsetenv("KESTRUNE_XDELTA3");
}

TEST(ModRuntime, VanillaResetEmptiesThePlanAndEndOfNetplayChangesNothingTwice) {
    state().reset();
    testing::internal::CaptureStdout();
    std::string err = "x";
    EXPECT_TRUE(mod_runtime_clear_for_netplay(&err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing printed before start-up";

    Tree t;
    t.add("p", kOptionFeature);
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(mod_runtime_commit(t.disc, &err, true));
    ASSERT_TRUE(state().committed.ok);
    // Clearing ends with committed.ok false but plan_installed true: the empty plan counts as
    // installed, which is not the same as having none.
    EXPECT_TRUE(mod_runtime_clear_for_netplay(&err));
    EXPECT_FALSE(state().committed.ok);
    EXPECT_TRUE(state().plan_installed);
    // The second call finds nothing left to undo and must leave the state as the first did.
    mod_runtime_end_netplay();
    mod_runtime_end_netplay();
    EXPECT_FALSE(state().committed.ok);
}
