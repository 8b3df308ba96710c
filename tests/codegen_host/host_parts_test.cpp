// The code generation host's parts: project discovery, the game
// configuration's disc list, set-up persistence, the generator's progress
// lines, the loop breaker and the toolchain's version rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <unistd.h>

#include "codegen_host/codegen_host.h"
#include "launcher/launcher_relaunch.h"
#include "program_runner.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace codegen_host;
using ::testing::HasSubstr;

namespace {

// Each test block makes its own Fresh, because the host keeps its settings in one shared state()
// that would otherwise carry over between cases. The constructor notes the working folder before a
// test changes it.
struct Fresh {
    psx_test::TempDir t{"cghost_parts"};
    std::string cwd;
    Fresh() {
        reset_state();
        // The configuration is set after the reset, not before it; a test that calls reset_state()
        // midway sets it again in the same order.
        state().cfg = &kCodegenConfig;
        char b[4096];
        cwd = ::getcwd(b, sizeof b);
        ::unsetenv("MARROWGATERECOMP_PROJECT_ROOT");
    }
    // A destructor's body runs before the members are destroyed, so the process has already left
    // the temporary folder when t goes away.
    ~Fresh() {
        (void)::chdir(cwd.c_str());
        reset_state();
    }
    // A project root: the marker and the generator.
    fs::path project(const fs::path& at, bool generator = true) const {
        // The two files are what discovery looks for. An empty file is enough for the generator,
        // as discovery does not run it; with generator false the result is a folder that has the
        // marker but must not be accepted. The path is returned so that a test can name the root
        // in one step.
        host_test::write_text(at / "game.toml", "[game]\n");
        if (generator) host_test::write_text(at / "tools/psx_codegen", "");
        return at;
    }
};

}  // namespace

TEST(CodegenHostPaths, JoinAddsOneSeparatorAndRefusesWhatDoesNotFit) {
    std::string out;
    // Either kind of slash at the end counts as the separator already being there, and an empty
    // first part gets none, so "b" does not turn into the absolute path "/b".
    EXPECT_TRUE(join_path(out, 100, "a/", "b"));
    EXPECT_EQ(out, "a/b");
    EXPECT_TRUE(join_path(out, 100, "a\\", "b"));
    EXPECT_EQ(out, "a\\b");
    EXPECT_TRUE(join_path(out, 100, "", "b"));
    EXPECT_EQ(out, "b");
    EXPECT_TRUE(join_path(out, 100, "a", "b"));
    EXPECT_EQ(out, "a/b");
    out = "kept";
    // "ab/c" has four characters and the limit is 4, so a result as long as the limit is already
    // refused. The output keeps its earlier value on refusal, and a caller must look at the return
    // value.
    EXPECT_FALSE(join_path(out, 4, "ab", "c"));
    EXPECT_EQ(out, "kept");
    // Trailing slashes go first and then the last name: "/x/y//" becomes "/x/y" and then "/x". A
    // bare name has the current folder as its parent.
    EXPECT_EQ(parent_of("/x/y//"), "/x");
    EXPECT_EQ(parent_of("name"), ".");
}

TEST(CodegenHostDiscovery, FindsTheProjectRootTheWaysItMay) {
    {
        SCOPED_TRACE("a variable naming a folder without the generator is passed over; the working folder is not looked at");
        Fresh f;
        const fs::path half = f.project(f.t.path / "half", false);
        const fs::path root = f.project(f.t.path / "root");
        fs::create_directories(root / "a/b/c");
        ::setenv("MARROWGATERECOMP_PROJECT_ROOT", half.c_str(), 1);
        // The working folder lies three levels inside a complete project, so a search upwards from
        // it would succeed. The refusal that follows therefore shows that only the variable was
        // consulted.
        ASSERT_EQ(::chdir((root / "a/b/c").c_str()), 0);
        EXPECT_FALSE(discover_project_root());
        EXPECT_EQ(state().project_root, "");
        ::setenv("MARROWGATERECOMP_PROJECT_ROOT", root.c_str(), 1);
        EXPECT_TRUE(discover_project_root());
        EXPECT_EQ(state().project_root, root.string());
        ::unsetenv("MARROWGATERECOMP_PROJECT_ROOT");
    }
    {
        SCOPED_TRACE("the program's own folder is its project; a project above it is not");
        Fresh f;
        const fs::path root = f.project(f.t.path / "root");
        EXPECT_TRUE(install_project_root(root.string()));
        EXPECT_EQ(state().project_root, root.string());
        // The successful call above left project_root set. Without this reset the checks for an
        // empty root below would fail even when the lookup behaves.
        reset_state();
        state().cfg = &kCodegenConfig;
        for (const char* below : {"bin", "a/bin"}) {
            fs::create_directories(root / below);
            EXPECT_FALSE(install_project_root((root / below).string())) << below;
            EXPECT_EQ(state().project_root, "") << below;
        }
    }
    // The project is found at src/current beside the releases folder, with the program in that
    // folder itself, one level below it or two levels below it.
    for (const char* program : {"game/RELEASES", "game/releases/v1", "game/RELEASES/v1/bin"}) {
        SCOPED_TRACE(std::string("releases layout, in capitals too: ") + program);
        Fresh f;
        const fs::path root = f.project(f.t.path / "game/src/current");
        fs::create_directories(f.t.path / program);
        EXPECT_TRUE(install_project_root((f.t.path / program).string()));
        EXPECT_EQ(state().project_root, root.string());
    }
    {
        SCOPED_TRACE("a releases layout whose generator others may replace is left aside");
        Fresh f;
        const fs::path root = f.project(f.t.path / "game/src/current");
        fs::create_directories(f.t.path / "game/releases/v1");
        // Only the folder's mode changes here, not the generator's: whoever may write to a folder
        // can swap the files in it, whatever the modes of those files are.
        fs::permissions(root / "tools", fs::perms(0777));
        EXPECT_FALSE(install_project_root((f.t.path / "game/releases/v1").string()));
        fs::permissions(root / "tools", fs::perms(0755));
    }
    {
        SCOPED_TRACE("a releases layout further above is no install's");
        Fresh f;
        f.project(f.t.path / "game/src/current");
        // This is three levels below releases, one deeper than the deepest program folder accepted
        // above, so it marks where the upward search ends.
        fs::create_directories(f.t.path / "game/releases/v1/bin/x");
        EXPECT_FALSE(install_project_root((f.t.path / "game/releases/v1/bin/x").string()));
    }
    {
        SCOPED_TRACE("a game.toml that is a folder makes no root");
        Fresh f;
        fs::create_directories(f.t.path / "r/game.toml");
        // The generator is present, so the kind of game.toml alone decides the outcome.
        host_test::write_text(f.t.path / "r/tools/psx_codegen", "");
        EXPECT_FALSE(looks_like_project_root((f.t.path / "r").string()));
    }
}

TEST(CodegenHostSetup, ReadsTheDiscListOfTheGameSection) {
    struct Case {
        const char* name;
        std::string toml;
        std::vector<std::string> want;  // relative to the root when not absolute
    };
    // A roster starts at two discs, so a list of one leaves disc_paths empty as well. A # begins a
    // comment only outside quotes, which is why "b#2.iso" keeps its full name.
    const Case cases[] = {
        {"one disc: no roster", "[game]\ndiscs = [\"a.iso\"]\n", {}},
        {"two discs over lines with comments", "[game]\ndiscs = [ # the set\n  \"a.iso\", # one\n  \"b#2.iso\"\n]\n",
         {"a.iso", "b#2.iso"}},
        {"nine discs: the ninth is ignored",
         "[game]\ndiscs = [\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\"]\n",
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"absolute paths kept", "[game]\ndiscs = [\"/abs/a.iso\", \"C:/b.iso\"]\n", {"/abs/a.iso", "C:/b.iso"}},
        {"another section's discs are not read", "[other]\ndiscs = [\"a\", \"b\"]\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh f;
        state().project_root = f.t.path.string();
        state().game_toml = (f.t.path / "game.toml").string();
        host_test::write_text(f.t.path / "game.toml", c.toml);
        read_disc_list();
        std::vector<std::string> want;
        // For a one-character name such as "1", w[1] is the terminating null, which std::string
        // allows to be read. The name then counts as relative and gets the folder put in front.
        for (const std::string& w : c.want)
            want.push_back(w[0] == '/' || w[1] == ':' ? w : (f.t.path / w).string());
        EXPECT_EQ(state().disc_paths, want);
        EXPECT_EQ(state().disc_roster_count, int(want.size()));
        // Every list expected here that is not empty has at least two entries, so both roster
        // entries exist. Disc numbers count from 1 while the array counts from 0.
        if (!want.empty()) {
            EXPECT_EQ(state().disc_roster[0].disc_number, 1);
            EXPECT_EQ(state().disc_roster[1].disc_number, 2);
        }
    }
}

TEST(CodegenHostSetup, PersistsDiscSetsAndAnEmptyBiosRemovesEveryBiosCfg) {
    Fresh f;
    state().project_root = (f.t.path / "root").string();
    state().build_dir = (f.t.path / "build").string();
    state().self_dir = (f.t.path / "prog").string();
    const fs::path elsewhere = f.t.path / "elsewhere";
    for (const fs::path& d : {f.t.path / "root", f.t.path / "build", f.t.path / "prog", elsewhere})
        fs::create_directories(d);
    ASSERT_EQ(::chdir(elsewhere.c_str()), 0);
    // The gap in the middle must keep its line in disc.cfg, since a disc's place in the set is
    // given by its line: dropping it would make the third disc the second.
    const char* discs[] = {"/d/one.iso", "", "/d/three.iso"};
    host_test::write_text(f.t.path / "bios.png", "bios");
    host_persist_setup_discs(nullptr, discs, 3, (f.t.path / "bios.png").c_str());
    EXPECT_EQ(state().wizard_discs.size(), 3u);
    for (const fs::path& where : {f.t.path / "root", f.t.path / "prog", f.t.path / "build"}) {
        EXPECT_EQ(host_test::read_text(where / "disc.cfg"), "/d/one.iso\n\n/d/three.iso\n") << where;
        EXPECT_EQ(host_test::read_text(where / "bios.cfg"), (f.t.path / "bios.png").string() + "\n") << where;
    }
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "the working folder is not the program's";
    // This relies on the call above having written bios.cfg in all three folders; without those
    // files the checks for their absence would pass whatever the call did.
    host_persist_setup(nullptr, nullptr, "");
    EXPECT_TRUE(state().wizard_bios_explicit);
    for (const fs::path& where : {f.t.path / "root", f.t.path / "prog", f.t.path / "build"})
        EXPECT_FALSE(fs::exists(where / "bios.cfg")) << where;
}

// The relaunch records the disc and BIOS for the next run beside the
// programs and in the project, whatever folder it was started from.
TEST(CodegenHostSetup, RelaunchWritesNothingIntoTheWorkingFolder) {
    Fresh f;
    const fs::path root = f.t.path / "root", build = f.t.path / "build", prog = f.t.path / "prog";
    const fs::path elsewhere = f.t.path / "elsewhere";
    for (const fs::path& d : {root, build, prog, elsewhere}) fs::create_directories(d);
    host_test::write_text(f.t.path / "bios.bin", "bios");
    // A decoy: the working folder's bios.cfg must be neither overwritten nor read, so the files
    // checked below have to name the path from wizard_bios.
    host_test::write_text(elsewhere / "bios.cfg", "/not/this/one.bin\n");
    state().project_root = root.string();
    state().build_dir = build.string();
    state().exe_path = (build / "game").string();
    state().self_dir = prog.string();
    state().wizard_bios = (f.t.path / "bios.bin").string();
    // /bin/true stands in for the program to start again: it ends at once with status 0, the code
    // the exit check below expects.
    launcher_record_relaunch_exe("/bin/true");
    // Without write permission an ordinary user cannot create files here. An account that ignores
    // modes still can, so the folder's listing is compared afterwards too.
    fs::permissions(elsewhere, fs::perms(0555));
    ASSERT_EQ(::chdir(elsewhere.c_str()), 0);
    // EXPECT_EXIT runs the call in a child process. Changes to state() there never reach this
    // process, so the results are checked through the files left on disk.
    EXPECT_EXIT(kestrune_codegen_host_relaunch_or_exit("/discs/game.cue"), ::testing::ExitedWithCode(0), "");
    launcher_record_relaunch_exe(nullptr);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(elsewhere)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"bios.cfg"});
    EXPECT_EQ(host_test::read_text(elsewhere / "bios.cfg"), "/not/this/one.bin\n");
    for (const fs::path& where : {root, build, prog}) {
        EXPECT_EQ(host_test::read_text(where / "disc.cfg"), "/discs/game.cue\n") << where;
        EXPECT_EQ(host_test::read_text(where / "bios.cfg"), (f.t.path / "bios.bin").string() + "\n") << where;
    }
    // Removing bios.cfg needs write permission on its folder, so the mode is put back before the
    // temporary folder is cleaned up.
    fs::permissions(elsewhere, fs::perms(0755));
}

TEST(CodegenHostGenerate, TurnsProgressLinesIntoCallsAndNotes) {
    struct Call {
        float f;
        std::string text;
        bool has_text;
    };
    std::vector<Call> calls;
    // The lambda captures nothing, so it converts to a plain function pointer, and the vector
    // travels through the void pointer instead. A null text is recorded as has_text false, because
    // building a std::string from null is not allowed.
    auto cb = [](void* u, float f, const char* t) {
        static_cast<std::vector<Call>*>(u)->push_back({f, t ? t : "", t != nullptr});
    };
    // pct is a fraction from 0 to 1: 0.5 reaches the callback unchanged and appears as 50 % in the
    // text. Of the four lines sent, only this phase line makes a call.
    handle_progress_line("{\"event\":\"phase\",\"phase\":\"discover\",\"pct\": 0.5}", cb, &calls);
    handle_progress_line("{\"event\":\"log\",\"message\":\"\"}", cb, &calls);
    handle_progress_line("not json", cb, &calls);
    handle_progress_line("{\"event\":\"log\",\"message\":\"say \\\"hi\\\"\"}", cb, &calls);
    // The generator's notes go to the log, not to the player's status.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FLOAT_EQ(calls[0].f, 0.5f);
    EXPECT_EQ(calls[0].text, "Step 2 of 3: finding the game's functions (50 % done)") << "the player's words";

    FailureNotes n;
    // Two notes are kept side by side. last follows the newest line, while last_error stays on the
    // traceback through ordinary output, until the JSON error event replaces it with its bare
    // message.
    cli_tail_note(n, "Traceback (most recent call last):");
    cli_tail_note(n, "  more output");
    EXPECT_EQ(n.last_error, "Traceback (most recent call last):");
    EXPECT_EQ(n.last, "  more output");
    cli_tail_note(n, "{\"event\":\"error\",\"message\":\"bad dump\"}");
    EXPECT_EQ(n.last_error, "bad dump");
}

TEST(CodegenHostGenerate, TheLoopBreakerSpeaksOnlyAfterARecentGenerate) {
    struct Case {
        long long age;
        bool note;
    };
    // The note is due at five hours (18000 seconds) and no longer at seven, so the limit lies in
    // between. An age of -600 puts the stamp ten minutes in the future, which does not count as
    // recent.
    for (const Case& c : {Case{5 * 3600, true}, Case{7 * 3600, false}, Case{-600, false}}) {
        SCOPED_TRACE(c.age);
        Fresh f;
        state().project_root = f.t.path.string();
        host_test::write_text(f.t.path / ".kestrune_last_generate", std::to_string((long long)std::time(nullptr) - c.age) + "\n");
        // A dispatch file under another name than the configured one gives the note both its
        // parts: the file it misses and what the folder holds instead.
        host_test::write_text(f.t.path / "generated/OTHER_dispatch.cpp", "");
        const char* note = host_loop_breaker_note();
        EXPECT_EQ(note != nullptr, c.note);
        if (note) {
            EXPECT_THAT(note, HasSubstr("cannot find generated/SLES_099.17_dispatch.cpp"));
            EXPECT_THAT(note, HasSubstr("generated/ contains: OTHER_dispatch.cpp"));
        }
    }
}

TEST(CodegenHostToolchain, VersionsMeetTheMinimumByNumbers) {
    struct Case {
        const char* version;
        bool meets;
    };
    // Parts are compared as numbers from the left: 1.1 passes because 1 beats 0 in second place,
    // though it has no third part, while 1.0 falls short of 14 there. A leading v, a fourth part
    // and a suffix such as -rc1 do no harm; text without a number never meets the minimum.
    const Case cases[] = {{"1.0.13", false}, {"1.0.14", true},    {"v1.0.14", true}, {"1.0.14.0", true},
                          {"1.0.14-rc1", true}, {"1.1", true},     {"1.0", false},    {"beta", false}};
    for (const Case& c : cases) EXPECT_EQ(version_meets(c.version, "1.0.14"), c.meets) << c.version;
}

TEST(CodegenHostToolchain, ToolsAreNeverTakenFromTheCurrentFolderOrFromWritableFiles) {
    Fresh f;
    const fs::path tool = f.t.path / "bin/c++";
    host_test::write_text(tool, "#!/bin/sh\n");
    fs::permissions(tool, fs::perms(0755));
    EXPECT_TRUE(tool_path_trusted(tool.string()));
    // Mode 0775 differs from the accepted 0755 only in the group's write bit, so the refusal rests
    // on that bit alone.
    fs::permissions(tool, fs::perms(0775));
    EXPECT_FALSE(tool_path_trusted(tool.string())) << "group-writable";
    fs::permissions(tool, fs::perms(0755));
    EXPECT_FALSE(tool_path_trusted("bin/c++")) << "relative";
    // From here the relative entry "bin" in the PATH below does lead to an executable c++, so
    // finding nothing means the entry was skipped. An empty PATH entry also means the current
    // folder by Unix convention.
    ASSERT_EQ(::chdir(f.t.path.c_str()), 0);
    // The value is copied into a string at once, because the pointer from getenv may no longer
    // hold after setenv changes the variable.
    const std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ":bin:.", 1);
    std::string found;
    EXPECT_FALSE(find_program_on_path("c++", found));
    ::setenv("PATH", (f.t.path / "bin").c_str(), 1);
    EXPECT_TRUE(find_program_on_path("c++", found));
    EXPECT_EQ(found, tool.string());
    ::setenv("PATH", old.c_str(), 1);
}

TEST(CodegenHostRebuild, RefusesWhatCannotBeScheduled) {
    Fresh f;
    char result[512] = {0}, msg[256] = {0};
    EXPECT_EQ(host_rebuild_game("", result, sizeof result, msg, sizeof msg, nullptr, nullptr), 0);
    EXPECT_STREQ(msg, "CMake build environment is not available.");
    // With ready set, the request gets past the first refusal and stops at the next one, the
    // missing translated code. A refused request must also leave relaunch_is_helper unset.
    state().ready = true;
    state().project_root = f.t.path.string();
    state().build_dir = (f.t.path / "build").string();
    EXPECT_EQ(host_pgo_optimize("", result, sizeof result, msg, sizeof msg, nullptr, nullptr), 0);
    EXPECT_STREQ(msg, "The game's translated code is missing — finish \"Generate & rebuild\" in the set-up first.");
    EXPECT_FALSE(state().relaunch_is_helper);
}

// The setup helper's progress lines are JSON: every escape a JSON writer may
// use comes out as the character it stands for (the wizard once showed a
// literal "u000a").
TEST(CodegenHostProgress, MessageTextDecodesEveryJsonEscape) {
    // The lines are raw strings, so the backslashes reach the decoder as written. Two surrogate
    // escapes join into one character: d83d gives 0x3D * 0x400 = 0xF400, de00 gives 0x200, and
    // with 0x10000 that is U+1F600, four bytes in UTF-8. A lone half becomes the replacement
    // character U+FFFD, and a malformed escape stays as text.
    struct Case {
        std::string line, want;
        // The limit counts bytes, not characters: with 4, "caf" takes three and the two bytes of
        // the accented e would make five, so the text ends before it.
        size_t limit = 239;
    } cases[] = {
        {R"({"message":"line one\nline two"})", "line one\nline two"},
        {R"({"message":"line one\u000aline two"})", "line one\nline two"},
        {R"({"message":"tab\there, cr\r, quote \" slash \/ back \\"})", "tab\there, cr\r, quote \" slash / back \\"},
        {R"({"message":"caf\u00e9 \u2014 done"})", "caf\xC3\xA9 \xE2\x80\x94 done"},
        {R"({"message":"face \ud83d\ude00!"})", "face \xF0\x9F\x98\x80!"},
        {R"({"message":"lone \ud83d here"})", "lone \xEF\xBF\xBD here"},
        {R"({"message":"bad \u00zz escape"})", "bad \\u00zz escape"},
        {R"({"message":"caf\u00e9"})", "caf", 4},  // never half a character
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_TRUE(progress_member_text(c.line, "message", out, c.limit)) << c.line;
        EXPECT_EQ(out, c.want) << c.line;
    }
    // Starting from "x" shows that a missing member empties the output, unlike join_path, which
    // leaves it alone on refusal.
    std::string out = "x";
    EXPECT_FALSE(progress_member_text(R"({"phase":"a"})", "message", out, 239));
    EXPECT_EQ(out, "");
}
