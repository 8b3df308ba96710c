/*
 * Pins how paths are judged absolute, joined to a base, anchored on the program's folder, searched
 * for upward and matched regardless of case. Most tests build a small tree with touch and compare
 * whole paths; the runtime file test writes around the running program itself, so it cleans up by
 * hand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/temp_dir.h"
#include "platform/host_paths.h"

namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of its statement, so the file is complete on return.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

}  // namespace

TEST(HostPaths, AbsoluteAndResolve) {
    EXPECT_TRUE(KestruneV4::host_path_is_absolute("/a/b"));
    EXPECT_TRUE(KestruneV4::host_path_is_absolute("//server/share"));
    EXPECT_FALSE(KestruneV4::host_path_is_absolute("a/b"));
    // A drive letter counts as an ordinary relative name here.
    EXPECT_FALSE(KestruneV4::host_path_is_absolute("C:/games"));
    EXPECT_FALSE(KestruneV4::host_path_is_absolute(""));
    EXPECT_EQ(KestruneV4::host_resolve("/base", "/other/x"), fs::path("/other/x"));
    EXPECT_EQ(KestruneV4::host_resolve("/base", "x"), fs::path("/base/x"));
    EXPECT_EQ(KestruneV4::host_resolve("rel", "x"), fs::current_path() / "rel" / "x");
    std::error_code ec;
    EXPECT_EQ(KestruneV4::host_absolute("/abs", ec), fs::path("/abs"));
    EXPECT_FALSE(ec);
}

TEST(HostPaths, ProgramFolderAndAnchoring) {
    // With no argv to go by, the folder must still be that of the running binary, which has to be
    // named platform_tests.
    const fs::path dir = exe_dir_from_argv(nullptr);
    EXPECT_TRUE(fs::exists(dir / "platform_tests"));
    EXPECT_TRUE(anchor_on_exe_dir(nullptr, "").empty());
    EXPECT_EQ(anchor_on_exe_dir(nullptr, "bios/x.bin"), dir / "bios/x.bin");
    EXPECT_EQ(psx::self_exe_path(), dir / "platform_tests");
}

TEST(HostPaths, RuntimeFileNextToProgramWinsOverOneAbove) {
    const fs::path dir = exe_dir_from_argv(nullptr);
    // The process id keeps test runs that share this folder from meeting each other's files.
    const std::string name = "psx_probe_" + std::to_string(getpid()) + ".toml";
    // Two levels up: for a program folder /out/a/b this is /out.
    const fs::path above = dir.parent_path().parent_path() / name;
    touch(above);
    EXPECT_EQ(resolve_existing_runtime_path(name.c_str(), nullptr), above);
    touch(dir / name);
    EXPECT_EQ(resolve_existing_runtime_path(name.c_str(), nullptr), dir / name);
    // These lie outside any TempDir, and the lookup below finds nothing only once both are gone.
    fs::remove(above);
    fs::remove(dir / name);
    EXPECT_TRUE(resolve_existing_runtime_path(name.c_str(), nullptr).empty());
    EXPECT_TRUE(resolve_existing_runtime_path("", nullptr).empty());
    EXPECT_TRUE(resolve_existing_runtime_path("/no/such/file", nullptr).empty());
}

TEST(HostPaths, FindUpward) {
    psx_test::TempDir d("psx_paths");
    touch(d.path / "tools" / "prepare_disc.py");
    touch(d.path / "a" / "b" / "file.txt");
    EXPECT_EQ(find_upward(d.path / "a" / "b" / "file.txt", "tools/prepare_disc.py"), d.path);
    EXPECT_EQ(find_upward(d.path / "a" / "b", "tools/prepare_disc.py"), d.path);
    // The search may climb past the temporary folder, so the name must exist in none of its
    // ancestors either.
    EXPECT_TRUE(find_upward(d.path / "a", "no_such_thing_here_42").empty());
}

TEST(HostPaths, CaseInsensitiveLookup) {
    psx_test::TempDir d("psx_paths");
    touch(d.path / "bios" / "zazerazi.bin");
    // The result carries the spelling on disk, not the one asked for.
    EXPECT_EQ(psx::find_file_ci(d.path / "bios", "ZazeRAZI.BIN"), d.path / "bios" / "zazerazi.bin");
    EXPECT_EQ(psx::resolve_path_ci(d.path, "BIOS/ZazeRAZI.BIN"), d.path / "bios" / "zazerazi.bin");
    EXPECT_TRUE(psx::find_file_ci(d.path / "bios", "other.bin").empty());
    EXPECT_TRUE(psx::find_file_ci(d.path / "nope", "x").empty());
}
