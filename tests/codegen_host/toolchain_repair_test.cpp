// Toolchain readiness, repair and update with packs made here: a pack whose
// compiler cannot link is moved aside or its `latest` link removed, with the
// repair note; a pack a sandboxed Python wrote into its private copy of the
// local data folder is picked up and linked; an update installs even over a
// ready pack; the update check reads the release service's answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "codegen_host/codegen_host.h"
#include "pack_fixture.h"
#include "program_runner.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace codegen_host;
using ::testing::HasSubstr;

namespace {

// The system's compiler, with the assembler and linker it runs.
const char kCompiler[] = "#!/bin/sh\nPATH=/usr/bin:/bin exec /usr/bin/c++ \"$@\"\n";
// The full path matters: the fixture below points PATH at an empty folder, so a bare `cmake` would
// not be found. The same holds for the compiler script, which sets a PATH of its own for the
// assembler and linker.
const char kCmake[] = "#!/bin/sh\nexec /usr/bin/cmake \"$@\"\n";
// Answers --version but compiles nothing.
const char kBrokenCompiler[] = "#!/bin/sh\nfor a; do [ \"$a\" = --version ] && exit 0; done\nexit 1\n";

void tool(const fs::path& p, const char* text) {
    host_test::write_text(p, text);
    fs::permissions(p, fs::perms(0755));
}

// A pack folder: bin/c++ and bin/cmake, its manifest, and (when the host
// installed it) the marker.
fs::path make_pack(const fs::path& root, const std::string& version, bool healthy = true, bool marked = true) {
    // Only the compiler differs between a healthy and a broken pack; cmake works in both, so a
    // refusal comes down to the failed compile. The broken script still exits 0 for --version, so
    // a version query alone would not tell the two apart.
    tool(root / "bin/c++", healthy ? kCompiler : kBrokenCompiler);
    tool(root / "bin/cmake", kCmake);
    host_test::write_text(root / "corvane-toolchain.json", "{\"version\": \"" + version + "\"}\n");
    if (marked) host_test::write_text(root / kPackMarker, "");
    return root;
}

// No compiler or cmake on PATH (only packs count), a cache of its own, a
// project root.
struct NoSystemToolchain {
    // Must stay the first member: `cache` and `project` are built from t.path, and members are
    // initialised in the order they are declared.
    psx_test::TempDir t{"cghost_repair"};
    fs::path cache = t.path / "corvane" / "cache";
    fs::path project = t.path / "proj";
    std::string old_path;
    NoSystemToolchain() {
        // Reset first, then fill in: the configuration and project root below go into the same
        // shared state that the reset acts on.
        reset_state();
        state().cfg = &kCodegenConfig;
        state().project_root = project.string();
        fs::create_directories(project);
        fs::create_directories(t.path / "empty");
        // Copied into a string before PATH is replaced, because the pointer getenv returns need
        // not stay valid after setenv.
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (t.path / "empty").c_str(), 1);
        ::setenv("CORVANE_TOOLCHAIN_CACHE", cache.c_str(), 1);
        ::setenv("TMPDIR", t.path.c_str(), 1);
        // Clears what the developer's shell or CI may have set, so that no real pack, home folder
        // or release service takes part. A test that needs one of these sets it after building the
        // fixture.
        for (const char* v : {"LOCALAPPDATA", "CORVANE_TOOLCHAIN_DIR", "KESTRUNE_TOOLCHAIN_DIR", "CMAKE",
                              "CORVANE_TOOLCHAIN_RELEASES", "CORVANE_TOOLCHAIN_SKIP_UPDATE", "HOME", "XDG_DATA_HOME"})
            ::unsetenv(v);
    }
    // Runs at the end of each block that holds its own fixture, so several scenarios can follow
    // one another in a single test without passing on state or environment.
    ~NoSystemToolchain() {
        ::setenv("PATH", old_path.c_str(), 1);
        for (const char* v : {"CORVANE_TOOLCHAIN_CACHE", "TMPDIR", "LOCALAPPDATA", "CORVANE_TOOLCHAIN_RELEASES",
                              "CORVANE_TOOLCHAIN_SKIP_UPDATE"})
            ::unsetenv(v);
        reset_state();
    }
};

// Global because the callback gets no context here: the tests pass a null user pointer. A test has
// to clear it before it counts on the contents.
std::vector<std::string> s_progress;
// Joins the fraction, at two decimals, and the text into one string to match on: 0.03 with
// "Preparing toolchain update…" is stored as "0.03 Preparing toolchain update…". A null text
// counts as empty.
void on_progress(void*, float f, const char* text) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f ", double(f));
    s_progress.push_back(b + std::string(text ? text : ""));
}

}  // namespace

TEST(ToolchainRepair, ABrokenPackIsMovedAsideAndABrokenLatestLinkRemoved) {
    {
        SCOPED_TRACE("a pack the host installed under offline");
        NoSystemToolchain e;
        make_pack(e.cache / "offline", "1.0.14", false);
        // Plays a project that had already chosen this pack: the file holds the pack's bin folder
        // and a newline. It has to exist beforehand for the check that the choice is cleared to
        // mean anything.
        host_test::write_text(e.project / "toolchain/.kestrune-bin", (e.cache / "offline/bin").string() + "\n");
        // The readiness query does the repair itself, so the checks on the moved folder, the
        // cleared choice and the note are only meaningful after this call.
        EXPECT_EQ(host_toolchain_is_ready(), 0);
        EXPECT_FALSE(fs::exists(e.cache / "offline"));
        EXPECT_TRUE(fs::is_regular_file(e.cache / "offline.broken/bin/c++"));
        EXPECT_FALSE(fs::exists(e.project / "toolchain/.kestrune-bin")) << "the choice is cleared";
        ASSERT_NE(host_toolchain_repair_note(), nullptr);
        EXPECT_THAT(host_toolchain_repair_note(), HasSubstr("cannot compile/link"));
    }
    {
        SCOPED_TRACE("a latest link to a broken pack");
        NoSystemToolchain e;
        make_pack(e.cache / "1.0.14", "1.0.14", false);
        fs::create_directory_symlink("1.0.14", e.cache / "latest");
        EXPECT_EQ(host_toolchain_is_ready(), 0);
        // symlink_status looks at the link itself. A plain exists(path) follows it, and as the
        // target is moved aside too, a dangling link left behind would wrongly pass as removed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(e.cache / "latest"))) << "the link goes";
        EXPECT_TRUE(fs::exists(e.cache / "1.0.14.broken/bin/c++")) << "its target, found next, is moved aside";
        EXPECT_FALSE(fs::exists(e.cache / "1.0.14.broken.broken")) << "a pack moved aside is not looked at again";
        ASSERT_NE(host_toolchain_repair_note(), nullptr);
        EXPECT_THAT(host_toolchain_repair_note(), HasSubstr("Removed a broken portable toolchain cache"));
    }
    {
        SCOPED_TRACE("a pack the host did not install is left alone");
        NoSystemToolchain e;
        // Same broken pack as in the first block but without the marker, which is the one
        // difference that decides between moving it aside and leaving it.
        make_pack(e.cache / "offline", "1.0.14", false, false);
        EXPECT_EQ(host_toolchain_is_ready(), 0);
        EXPECT_TRUE(fs::is_regular_file(e.cache / "offline/bin/c++"));
        EXPECT_FALSE(fs::exists(e.cache / "offline.broken"));
    }
    {
        SCOPED_TRACE("a healthy pack is ready and chosen for the project");
        NoSystemToolchain e;
        make_pack(e.cache / "1.0.15", "1.0.15");
        fs::create_directory_symlink("1.0.15", e.cache / "latest");
        EXPECT_EQ(host_toolchain_is_ready(), 1);
        EXPECT_EQ(host_toolchain_repair_note(), nullptr);
        // The chosen path goes through `latest` and is not resolved to 1.0.15/bin.
        EXPECT_EQ(state().toolchain_bin, (e.cache / "latest/bin").string());
    }
}

TEST(ToolchainRepair, APackASandboxedPythonWroteIsPickedUpAndLinked) {
    NoSystemToolchain e;
    const fs::path lad = e.t.path / "LocalAppData";
    ::setenv("LOCALAPPDATA", lad.c_str(), 1);
    ::setenv("CORVANE_TOOLCHAIN_CACHE", (lad / "corvane/toolchains/cmake-clang-v1").c_str(), 1);
    // Stands in for LOCALAPPDATA inside the sandbox: what the program calls lad/X lies at this
    // folder plus X.
    const fs::path store = lad / "Packages/PythonSoftwareFoundation.Python.3.12_qbz5n2kfra8p0/LocalCache/Local";
    make_pack(store / "corvane/toolchains/cmake-clang-v1/offline/cmake-clang-v1", "1.0.14", true, false);
    // The mirror maps the real folder's path to the sandbox's copy.
    std::string mirror;
    ASSERT_TRUE(store_python_localcache_mirror((lad / "corvane/toolchains/cmake-clang-v1/offline").string(), mirror));
    EXPECT_EQ(mirror, (store / "corvane/toolchains/cmake-clang-v1/offline").string());
    // "LocalAppDataX" begins with the same characters as the real folder but is its sibling, so
    // the prefix has to end at a folder boundary to count.
    EXPECT_FALSE(store_python_localcache_mirror(e.t.path.string() + "/LocalAppDataX/kestrune", mirror));

    // The mirrored cache is searched like any other...
    EXPECT_EQ(host_toolchain_is_ready(), 1);
    EXPECT_THAT(state().toolchain_bin, HasSubstr("PythonSoftwareFoundation.Python"));
    // ...and the harvest links the pack into the shared cache and the project.
    ASSERT_EQ(harvest_store_python_toolchain(true), 1);
    const fs::path shared = lad / "corvane/toolchains/cmake-clang-v1/latest";
    EXPECT_TRUE(fs::is_symlink(shared));
    EXPECT_TRUE(fs::is_regular_file(shared / "bin/c++"));
    EXPECT_TRUE(fs::is_symlink(e.project / "toolchain")) << "the project's toolchain folder leads to the pack";
    EXPECT_EQ(host_test::read_text(e.project / "toolchain/.kestrune-bin"), (shared / "bin").string() + "\n");
    EXPECT_EQ(std::getenv("CORVANE_TOOLCHAIN_DIR"), nullptr) << "the program's environment is left alone";
    // The harvest's choice is visible through host_getenv only, while std::getenv above still
    // finds nothing.
    EXPECT_EQ(std::string(host_getenv("CORVANE_TOOLCHAIN_DIR")), shared.string());
}

TEST(ToolchainRepair, AnUpdateInstallsEvenOverAReadyPackAndAnInstallDoesNot) {
    NoSystemToolchain e;
    make_pack(e.cache / "1.0.14", "1.0.14");
    fs::create_directory_symlink("1.0.14", e.cache / "latest");
    // Mode 1 with a ready pack: done before any progress.
    s_progress.clear();
    char msg[512] = {0};
    EXPECT_EQ(host_ensure_toolchain_with_progress(1, "", msg, sizeof msg, on_progress, nullptr), 1) << msg;
    EXPECT_TRUE(s_progress.empty());

    // The update's pack, as the player picked its zip.
    const fs::path zip = e.t.path / "update.zip";
    // The files sit under one top folder, and the scripts carry Unix mode 0100755, an executable
    // regular file. The manifest's 1.0.15 is the version that `latest` must name afterwards.
    host_test::write_text(zip, cghost_test::make_zip({{"cmake-clang-v1/bin/c++", kCompiler, 0100755},
                                                       {"cmake-clang-v1/bin/cmake", kCmake, 0100755},
                                                       {"cmake-clang-v1/corvane-toolchain.json", "{\"version\": \"1.0.15\"}"}}));
    EXPECT_EQ(host_ensure_toolchain_with_progress(2, zip.c_str(), msg, sizeof msg, on_progress, nullptr), 1) << msg;
    EXPECT_THAT(s_progress, ::testing::Contains("0.03 Preparing toolchain update…"));
    EXPECT_THAT(s_progress, ::testing::Contains("0.05 Installing the toolchain update from zip…"));
    // read_symlink returns the stored target unresolved, so this also checks that the link is
    // relative to the cache.
    EXPECT_EQ(fs::read_symlink(e.cache / "latest"), "1.0.15");
    EXPECT_FALSE(fs::exists(e.cache / "1.0.14")) << "the older install is removed";

    // Without a zip and without a pinned download, an update says what to do.
    EXPECT_EQ(host_ensure_toolchain_with_progress(2, "", msg, sizeof msg, nullptr, nullptr), 0);
    EXPECT_THAT(msg, HasSubstr("pick the new pack's zip"));
}

TEST(ToolchainRepair, TheUpdateCheckReadsTheReleaseService) {
    NoSystemToolchain e;
    make_pack(e.cache / "1.0.14", "1.0.14");
    fs::create_directory_symlink("1.0.14", e.cache / "latest");
    // Left uninitialised on purpose of the checks: each call has to write both strings, even when
    // it has nothing to report.
    char installed[64], latest[64];
    {
        SCOPED_TRACE("no release service named: the installed version, no request");
        EXPECT_EQ(host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), 0);
        EXPECT_STREQ(installed, "1.0.14");
        EXPECT_STREQ(latest, "");
    }
    {
        SCOPED_TRACE("the release query's tag");
        // The tag stands between other string fields, so the reader must pick it by its key. It is
        // handed back with its "v", yet compared with the installed 1.0.14.
        cghost_test::OneShotServer s("{\"url\": \"x\", \"tag_name\": \"v1.0.15\", \"name\": \"y\"}");
        ::setenv("CORVANE_TOOLCHAIN_RELEASES", (s.base() + "/corvane/toolchain").c_str(), 1);
        EXPECT_EQ(host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), 1);
        EXPECT_STREQ(latest, "v1.0.15");
        EXPECT_THAT(s.request, HasSubstr("GET /repos/corvane/toolchain/releases/latest HTTP/1.0"));
    }
    {
        SCOPED_TRACE("the same version is no update");
        cghost_test::OneShotServer s("{\"tag_name\": \"1.0.14\"}");
        ::setenv("CORVANE_TOOLCHAIN_RELEASES", (s.base() + "/corvane/toolchain").c_str(), 1);
        EXPECT_EQ(host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), 0);
        EXPECT_STREQ(latest, "1.0.14");
    }
    {
        SCOPED_TRACE("switched off: no request at all");
        ::setenv("CORVANE_TOOLCHAIN_RELEASES", "http://127.0.0.1:1/corvane/toolchain", 1);
        ::setenv("CORVANE_TOOLCHAIN_SKIP_UPDATE", "yes", 1);
        EXPECT_EQ(host_toolchain_update_available(installed, sizeof installed, latest, sizeof latest), 0);
        // The buffer still held "1.0.14" from the calls before, so an empty string shows that the
        // switched-off check clears it, unlike the first block, which reports the installed
        // version.
        EXPECT_STREQ(installed, "");
    }
}
