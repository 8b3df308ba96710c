// "--setup-selfcheck": the JSON report is parsed in each outcome.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "codegen_host/codegen_host.h"
#include "project_fixture.h"

using namespace cghost_test;

namespace {

// Runs the game program with "--setup-selfcheck" in prepared folders and checks its exit code and
// the JSON it prints. report_of cuts the report out of the mixed output, and parse_flat_object
// reads it strictly into a map of JsonValue, so a malformed report fails the test before a field
// is compared. The first tests vary one project's state: generated code, toolchain, odd characters
// in the path. The later ones check where the program looks for its project, beside itself and not
// in the folders above.
struct JsonValue {
    bool is_string = false;
    std::string text;  // string contents, or the bare word
};

// A flat JSON object of strings and bare words; false on any syntax error.
bool parse_flat_object(const std::string& s, std::map<std::string, JsonValue>& out) {
    // One cursor is shared by the loop and both lambdas: ws moves it past white space, and str
    // moves it past a whole quoted string.
    size_t i = 0;
    auto ws = [&] {
        while (i < s.size() && std::isspace((unsigned char)s[i])) ++i;
    };
    // Appends the decoded text to v and leaves i just behind the closing quote. It fails if no
    // quote starts at i or if the text ends before the closing one.
    auto str = [&](std::string& v) {
        if (i >= s.size() || s[i] != '"') return false;
        for (++i; i < s.size(); ++i) {
            if (s[i] == '"') {
                ++i;
                return true;
            }
            // JSON forbids raw control characters in strings, so a tab or newline the program
            // forgot to escape is caught here.
            if ((unsigned char)s[i] < 0x20) return false;
            if (s[i] == '\\') {
                if (++i >= s.size()) return false;
                const char e = s[i];
                if (e == 'n') v += '\n';
                else if (e == 't') v += '\t';
                else if (e == 'r') v += '\r';
                else if (e == '"' || e == '\\' || e == '/') v += e;
                else return false;
            } else {
                v += s[i];
            }
        }
        return false;
    };
    ws();
    if (i >= s.size() || s[i++] != '{') return false;
    // Each round needs a key, so an empty object and a comma before the closing brace both count
    // as errors.
    for (;;) {
        ws();
        std::string key;
        if (!str(key)) return false;
        ws();
        if (i >= s.size() || s[i++] != ':') return false;
        ws();
        JsonValue v;
        if (i < s.size() && s[i] == '"') {
            v.is_string = true;
            if (!str(v.text)) return false;
        } else {
            while (i < s.size() && std::isalpha((unsigned char)s[i])) v.text += s[i++];
            // Numbers, null and nested values end up here too: they leave text empty or a
            // different word, and are refused.
            if (v.text != "true" && v.text != "false") return false;
        }
        // A repeated key overwrites the earlier value.
        out[key] = v;
        ws();
        if (i < s.size() && s[i] == ',') {
            ++i;
            continue;
        }
        if (i < s.size() && s[i] == '}') {
            ++i;
            ws();
            // Nothing but white space may follow the closing brace, so log text printed after the
            // report fails the parse.
            return i == s.size();
        }
        return false;
    }
}

// The program's output holds its log lines on stderr too: the report is the
// text from the first line that is "{" alone.
std::string report_of(const std::string& output) {
    // Without a match the whole output is returned, and the parser then judges that.
    const size_t at = output.find("{\n");
    return at == std::string::npos ? output : output.substr(at);
}

}  // namespace

// Missing generated code gives exit code 2, but a missing toolchain still gives 0 and shows only
// in the toolchain fields.
TEST(CodegenHostSelfCheck, ReportsEachOutcomeAsJson) {
    struct Case {
        const char* name;
        bool dispatch;
        bool toolchain;
        int code;
    };
    const Case cases[] = {
        {"ready", true, true, 0},
        {"sources missing", false, true, 2},
        {"toolchain missing", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project p;
        // The presence of this file is the single difference between the "ready" and "sources
        // missing" cases; its content is just a comment.
        if (c.dispatch) host_test::write_text(p.root / "generated/SLES_099.17_dispatch.cpp", "// generated\n");
        std::vector<std::string> env;
        // A PATH without a real folder and an empty CMAKE hide the machine's own tools from the
        // program.
        if (!c.toolchain) env = {"PATH=/nonexistent-bin", "CMAKE="};
        const host_test::RunResult r = p.run({"--setup-selfcheck"}, env);
        EXPECT_EQ(r.code, c.code) << r.output;
        std::map<std::string, JsonValue> j;
        ASSERT_TRUE(parse_flat_object(report_of(r.output), j)) << r.output;
        // Looking up an absent key yields an empty text, so a field missing from the report fails
        // its comparison here instead of crashing.
        EXPECT_EQ(j["display_name"].text, "Marrowgate");
        EXPECT_EQ(j["project_root"].text, p.root.string());
        EXPECT_EQ(j["expected_bios_id"].text, "SCPH-1001");
        EXPECT_EQ(j["expected_bios_crc32"].text, "0x37157331");
        EXPECT_EQ(j["game_dispatch"].text, "generated/SLES_099.17_dispatch.cpp");
        EXPECT_EQ(j["game_dispatch_present"].text, c.dispatch ? "true" : "false");
        EXPECT_EQ(j["bios_backends_present"].text, "true") << "the program's own translated BIOS";
        EXPECT_EQ(j["sources_missing"].text, c.dispatch ? "false" : "true");
        EXPECT_EQ(j["overlay_cache_configured"].text, "false");
        EXPECT_EQ(j["toolchain_ready"].text, c.toolchain ? "true" : "false");
        // The note must be empty exactly when the toolchain is ready, so a missing toolchain has
        // to come with an explanation.
        EXPECT_EQ(j["toolchain_note"].text.empty(), c.toolchain) << j["toolchain_note"].text;
    }
}

TEST(CodegenHostSelfCheck, EscapesTheProjectRootAndReadsTheLastOverlayCacheLine) {
    Project p;
    // The name holds a quote, a backslash and a tab, which the report must escape; parsing must
    // then give back the same path.
    const fs::path odd = p.t.path / "a\"b\\c\td";
    // The rename leaves p.root and p.program pointing at nothing, so the program is started by its
    // new path below and not through p.run.
    fs::rename(p.root, odd);
    // The second line's key only begins with overlay_cache. Taking it for the setting would turn
    // the value to false, while true is expected.
    host_test::write_text(odd / "game.toml", game_toml() + "overlay_cache = true\n  overlay_cachex = false\n");
    const std::vector<std::string> args = {(odd / "Marrowgate_Recompiled").string(), "--setup-selfcheck"};
    const host_test::RunResult r = host_test::run_program(
        args, odd, {"TMPDIR=" + p.tmp.string(), "MARROWGATERECOMP_PROJECT_ROOT=" + odd.string()});
    // The project has no generated code, hence 2; the odd path itself must not change the outcome.
    EXPECT_EQ(r.code, 2) << r.output;
    std::map<std::string, JsonValue> j;
    ASSERT_TRUE(parse_flat_object(report_of(r.output), j)) << r.output;
    EXPECT_EQ(j["project_root"].text, odd.string());
    EXPECT_EQ(j["overlay_cache_configured"].text, "true");
}

// The program stands alone in its folder, and the root variable is emptied so that a value
// inherited from the caller cannot supply a project.
TEST(CodegenHostSelfCheck, WithoutAProjectRootItSaysSoAndExitsWithOne) {
    psx_test::TempDir t{"cghost_noroot"};
    const fs::path program = t.path / "bin/Marrowgate_Recompiled";
    host_test::install_program(CODEGEN_HOST_PROGRAM, program);
    const host_test::RunResult r =
        host_test::run_program({program.string(), "--setup-selfcheck"}, t.path, {"MARROWGATERECOMP_PROJECT_ROOT="});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_THAT(r.output, ::testing::HasSubstr("{\"error\": \"project root not found\"}\n"));
    // An argument that only begins with the switch runs the program normally.
    const host_test::RunResult normal = host_test::run_program({program.string(), "--setup-selfcheckx", "--headless"},
                                                               t.path, {"MARROWGATERECOMP_PROJECT_ROOT="});
    EXPECT_THAT(normal.output, ::testing::Not(::testing::HasSubstr("project root not found")));
}

// A fresh build: the program finds its project beside itself (generator,
// reference tables, runtime headers, toolchain); only the player's disc is
// missing, from which the set-up generates the game code.
TEST(CodegenHostSelfCheck, AFreshBuildFindsItsProjectAndLacksOnlyThePlayersDisc) {
    // The run starts in a separate work folder with the root variable empty, so the package can be
    // found only through the program's own place.
    BuiltProgram b;
    EXPECT_TRUE(codegen_host::tool_path_trusted((b.built / "tools/psx_codegen").string()));
    EXPECT_TRUE(fs::is_regular_file(b.built / "tools/tables/SLES_099.17.tables"));
    EXPECT_TRUE(fs::is_regular_file(b.built / "runtime/include/psx_codegen_inline.h"));
    const host_test::RunResult r = b.run({"--setup-selfcheck"});
    // Generated code is the one thing lacking, so the exit code is the one for missing sources
    // although BIOS and toolchain are ready.
    EXPECT_EQ(r.code, 2) << r.output;
    std::map<std::string, JsonValue> j;
    ASSERT_TRUE(parse_flat_object(report_of(r.output), j)) << r.output;
    EXPECT_EQ(j["project_root"].text, b.dir.string()) << "found from the program's folder, not the working folder";
    EXPECT_EQ(j["game_dispatch_present"].text, "false") << "the game code comes from the player's disc";
    EXPECT_EQ(j["bios_backends_present"].text, "true");
    EXPECT_EQ(j["toolchain_ready"].text, "true");
    EXPECT_EQ(j["toolchain_note"].text, "");
}

// The generator the set-up runs is the install's: a project planted above the
// program and above its working folder (owned by the player, so only the
// walk would have taken it) is never found, and nothing of it runs.
TEST(CodegenHostDiscovery, AProjectAboveTheInstallOrTheWorkingFolderIsNeverTaken) {
    psx_test::TempDir t{"cghost_above"};
    // The planted generator writes this file when it runs, so its existence would prove that the
    // script was executed.
    const fs::path mark = t.path / "planted_ran";
    host_test::write_text(t.path / "game.toml", game_toml());
    host_test::write_text(t.path / "tools/psx_codegen", "#!/bin/sh\necho ran > '" + mark.string() + "'\n");
    // Made executable so that a missing mark cannot be put down to file permissions.
    fs::permissions(t.path / "tools/psx_codegen", fs::perms(0755));
    // The planted project lies one folder above the first program and three above the second, so
    // both a short and a long walk upwards would reach it.
    for (const char* program : {"install/Marrowgate_Recompiled", "releases/v1/bin/Marrowgate_Recompiled"}) {
        SCOPED_TRACE(program);
        host_test::install_program(CODEGEN_HOST_PROGRAM, t.path / program);
        const fs::path work = t.path / "work/deep";
        fs::create_directories(work);
        const host_test::RunResult r = host_test::run_program({(t.path / program).string(), "--setup-selfcheck"}, work,
                                                              {"MARROWGATERECOMP_PROJECT_ROOT="});
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_THAT(r.output, ::testing::HasSubstr("{\"error\": \"project root not found\"}\n"));
        // Checked apart from the report, since a program could run the script and still print the
        // error.
        EXPECT_FALSE(fs::exists(mark));
    }
}
