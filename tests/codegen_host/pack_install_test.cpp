// Toolchain packs from a ZIP archive: unpacked with path checks into a
// staging folder, installed under their version, linked as latest; a
// download is unpacked only when its SHA-256 is the pinned one; only folders
// carrying the pack marker are ever deleted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codegen_host/codegen_host.h"
#include "pack_fixture.h"
#include "program_runner.h"
#include "psx_checksum.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace codegen_host;
using cghost_test::OneShotServer;
using cghost_test::ZipEntry;
using cghost_test::make_zip;
using ::testing::HasSubstr;

namespace {

// A pack whose compiler is the system's, under one top folder.
std::vector<ZipEntry> pack(const std::string& version) {
    // Both entries sit under one top folder that the install drops: bin/c++ is expected directly
    // below the version folder. The script carries mode 0100755, while the manifest keeps the
    // default 0100644.
    return {{"cmake-clang-v1/bin/c++", "#!/bin/sh\nexec /usr/bin/c++ \"$@\"\n", 0100755},
            {"cmake-clang-v1/corvane-toolchain.json", "{\"version\": \"" + version + "\"}\n"}};
}

// Points the toolchain cache and TMPDIR into a temporary folder, so an install does not touch the
// user's own cache. The cache path is derived from t, so t must stay declared first. The cache
// folder itself is not created here, and the download test relies on that.
struct Env {
    psx_test::TempDir t{"cghost_pack"};
    fs::path cache = t.path / "corvane-cache";
    Env() {
        reset_state();
        state().cfg = &kCodegenConfig;
        ::setenv("CORVANE_TOOLCHAIN_CACHE", cache.c_str(), 1);
        ::setenv("TMPDIR", t.path.c_str(), 1);
    }
    // The process environment and state() outlive a test, so both are reset here before the next
    // Env is built.
    ~Env() {
        ::unsetenv("CORVANE_TOOLCHAIN_CACHE");
        ::unsetenv("CORVANE_TOOLCHAIN_DIR");
        ::unsetenv("KESTRUNE_TOOLCHAIN_DIR");
        ::unsetenv("TMPDIR");
        reset_state();
    }
    fs::path zip(const std::string& name, const std::vector<ZipEntry>& e) const {
        host_test::write_text(t.path / name, make_zip(e));
        return t.path / name;
    }
};

// Gives the digest as 64 hex digits; the 65th byte of h holds the terminator that ends the
// returned string.
std::string sha_hex(const std::string& s) {
    uint8_t d[32];
    char h[65];
    psx_sha256_compute(s.data(), s.size(), d);
    psx_sha256_hex(d, h);
    return h;
}

// A base that was never created passes, since a refused archive may fail before the cache exists.
bool no_staging_left(const fs::path& base) {
    if (!fs::exists(base)) return true;
    for (const auto& e : fs::directory_iterator(base))
        if (e.path().filename().string().rfind(".staging", 0) == 0) return false;
    return true;
}

}  // namespace

// Each archive is tried twice: straight through unzip_into, where the exact reason is checked, and
// through the whole install, which must report the failed extraction and leave no staging folder.
TEST(ToolchainPack, UnsafeArchivesAreRefusedAndWriteNothingOutside) {
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        const char* error;
    };
    const Case cases[] = {
        {"parent folder", {{"../evil.txt", "x"}}, "unsafe name in archive: ../evil.txt"},
        {"nested parent", {{"a/../../evil.txt", "x"}}, "unsafe name"},
        {"absolute name", {{"/tmp/evil.txt", "x"}}, "unsafe name"},
        {"a link", {{"link", "/etc", 0120777}}, "archive holds a link: link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env e;
        // Two levels deep, so an escape would land inside the temporary folder where the test can
        // see it: both "../evil.txt" and "a/../../evil.txt" would resolve to out/evil.txt.
        const fs::path dest = e.t.path / "out/dest";
        fs::create_directories(dest);
        std::string err;
        EXPECT_FALSE(unzip_into(e.zip("bad.zip", c.entries).string(), dest.string(), err));
        EXPECT_THAT(err, HasSubstr(c.error));
        EXPECT_FALSE(fs::exists(e.t.path / "out/evil.txt"));
        EXPECT_FALSE(fs::exists(e.t.path / "evil.txt"));
        EXPECT_FALSE(fs::is_symlink(dest / "link"));
        char msg[256] = {0};
        EXPECT_EQ(host_install_toolchain_from_zip(e.zip("bad2.zip", c.entries).c_str(), nullptr, nullptr, msg, sizeof msg), 0);
        EXPECT_THAT(msg, HasSubstr("Failed to extract toolchain zip"));
        EXPECT_TRUE(no_staging_left(e.cache));
    }
}

TEST(ToolchainPack, InstallsUnderItsVersionLinksLatestAndRemovesOnlyOurOlderInstalls) {
    Env e;
    // This older install holds nothing but the marker, so it can be removed whole. The other
    // folder has no marker and must survive.
    fs::create_directories(e.cache / "1.0.13");
    host_test::write_text(e.cache / "1.0.13/.kestrune-pack", "");
    fs::create_directories(e.cache / "someone-elses");
    char msg[256] = {0};
    // The space and the slash in the version both become underscores, giving 1.0.14_beta_2; a
    // slash kept as it is would split the name into two folders.
    ASSERT_EQ(host_install_toolchain_from_zip(e.zip("p.zip", pack("1.0.14 beta/2")).c_str(), nullptr, nullptr, msg, sizeof msg), 1)
        << msg;
    EXPECT_TRUE(fs::is_regular_file(e.cache / "1.0.14_beta_2/bin/c++"));
    EXPECT_TRUE(fs::is_symlink(e.cache / "latest"));
    // The link holds the bare folder name and not an absolute path, so it is resolved relative to
    // the cache folder.
    EXPECT_EQ(fs::read_symlink(e.cache / "latest"), "1.0.14_beta_2");
    EXPECT_FALSE(fs::exists(e.cache / "1.0.13")) << "our older install goes";
    EXPECT_TRUE(fs::exists(e.cache / "someone-elses")) << "a folder without our marker stays";
    // The state names the versioned bin folder, not the path through the latest link.
    EXPECT_EQ(state().cli_toolchain_bin, (e.cache / "1.0.14_beta_2/bin").string());
    EXPECT_TRUE(no_staging_left(e.cache));

    // No manifest, or the version "latest": installed as offline.
    ASSERT_EQ(host_install_toolchain_from_zip(e.zip("q.zip", pack("latest")).c_str(), nullptr, nullptr, msg, sizeof msg), 1) << msg;
    // A folder named after the version "latest" would take the name of the link itself, hence the
    // fallback name.
    EXPECT_TRUE(fs::is_regular_file(e.cache / "offline/bin/c++"));
    EXPECT_EQ(fs::read_symlink(e.cache / "latest"), "offline");
}

// An older pack this program installed goes when a newer one is installed,
// but only what the install unpacked there: a file of the player's and a
// file they made read-only stay, with their bytes, and are said.
TEST(ToolchainPack, AnOlderPackKeepsWhatItsInstallDidNotUnpack) {
    // The older pack is installed for real here instead of being laid out by hand, so the next
    // install can tell the files it unpacked from those added later.
    Env e;
    char msg[256] = {0};
    ASSERT_EQ(host_install_toolchain_from_zip(e.zip("p.zip", pack("1.0.14")).c_str(), nullptr, nullptr, msg, sizeof msg), 1)
        << msg;
    const fs::path old = e.cache / "1.0.14";
    host_test::write_text(old / "my-notes.txt", "mine\n");
    // This file is in no archive either, but once it is read-only that is the reason expected for
    // it in the message, not "not made by this program".
    host_test::write_text(old / "bin/kept.sh", "read-only\n");
    fs::permissions(old / "bin/kept.sh", fs::perms::owner_read, fs::perm_options::replace);
    // Capturing starts after the first install, so the text holds what the second one says about
    // the pack it replaces.
    testing::internal::CaptureStderr();
    ASSERT_EQ(host_install_toolchain_from_zip(e.zip("q.zip", pack("1.0.15")).c_str(), nullptr, nullptr, msg, sizeof msg), 1)
        << msg;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_THAT(said, HasSubstr("kestrune: a replaced toolchain pack " + old.string() +
                                " was not removed whole: kept 2 file(s) in it: "));
    EXPECT_THAT(said, HasSubstr("my-notes.txt (not made by this program)"));
    EXPECT_THAT(said, HasSubstr("bin/kept.sh (read-only)"));
    // The bytes are compared as well, because a file that was emptied or rewritten would still
    // exist.
    EXPECT_EQ(host_test::read_text(old / "my-notes.txt"), "mine\n");
    EXPECT_EQ(host_test::read_text(old / "bin/kept.sh"), "read-only\n");
    EXPECT_FALSE(fs::exists(old / "bin/c++")) << "what the install unpacked goes";
    EXPECT_TRUE(fs::is_regular_file(e.cache / "1.0.15/bin/c++"));
}

// Both halves serve the same archive and differ in the digest passed in, so the digest alone
// decides between refusal and install.
TEST(ToolchainPack, ADownloadIsUnpackedOnlyWhenItsDigestIsThePinnedOne) {
    const std::string zip = make_zip(pack("1.0.15"));
    {
        SCOPED_TRACE("wrong digest");
        Env e;
        OneShotServer s(zip);
        char msg[512] = {0};
        EXPECT_EQ(host_download_and_install_toolchain_from(s.url(), std::string(64, '0'), nullptr, nullptr, msg, sizeof msg), 0);
        EXPECT_THAT(msg, HasSubstr("failed verification"));
        EXPECT_THAT(msg, HasSubstr("Nothing was unpacked"));
        // Env does not create the cache folder, so its absence shows that the install never got as
        // far as writing there.
        EXPECT_FALSE(fs::exists(e.cache)) << "nothing was unpacked or installed";
    }
    {
        SCOPED_TRACE("pinned digest");
        Env e;
        OneShotServer s(zip);
        char msg[512] = {0};
        // The digest is computed over the very string the server sends, so it matches when the
        // download arrives complete.
        EXPECT_EQ(host_download_and_install_toolchain_from(s.url(), sha_hex(zip), nullptr, nullptr, msg, sizeof msg), 1) << msg;
        EXPECT_TRUE(fs::is_regular_file(e.cache / "1.0.15/bin/c++"));
        // TMPDIR is this folder, so a download folder left behind would show up here as an entry
        // whose name starts with the prefix.
        for (const auto& d : fs::directory_iterator(e.t.path))
            EXPECT_NE(d.path().filename().string().rfind("kestrune-tc-", 0), 0u) << "the download folder is removed";
    }
    // This build pins no pack: nothing is downloaded.
    EXPECT_FALSE(host_toolchain_pinned_download_available());
}
