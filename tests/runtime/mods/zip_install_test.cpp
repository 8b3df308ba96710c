// Installing packages from archives: an honest one lands in
// installed/<id>/<version>; every hostile one is refused with its sentence
// and leaves the mods folder exactly as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "mods/mod_manager.h"
#include "tests/support/temp_dir.h"
#include "zip_builder.h"

using namespace KestruneV4;
using namespace modtest;
namespace fs = std::filesystem;

namespace {

struct TempDir : psx_test::TempDir {
    TempDir() : psx_test::TempDir("mods_zip") {}
};

// Every path under the folder with its type and size (links not followed).
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const auto st = e.symlink_status();
        std::string what = fs::is_symlink(st) ? "link" : fs::is_directory(st) ? "dir" : std::to_string(fs::file_size(e.path()));
        out[fs::relative(e.path(), root).string()] = what;
    }
    return out;
}

ZipItem manifest_item(const std::string& id = "good.mod", const std::string& version = "1.0.0") {
    return ZipItem{"manifest.toml", bytes_of(simple_manifest(id, version)), true};
}

}  // namespace

TEST(ZipInstall, InstallsAnHonestArchive) {
    TempDir dir;
    ModPackageManager m(dir.path / "mods");
    Bytes big(300000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 / 13);
    // As Info-ZIP writes it: the local header carries a 13-byte timestamp
    // ("UT", 9 bytes of data) and a 15-byte owner field ("ux", 11), the
    // central record a 9-byte timestamp and an empty owner. The data starts
    // 30 + 8 (name) + 28 (local extra) = 66 bytes after the local header,
    // where the central record's 13 would put it at 51.
    ZipItem stamped{"info.txt", bytes_of("made with extra fields")};
    stamped.local_extra = {0x55, 0x54, 9, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 0x75, 0x78, 11, 0, 1, 4, 0xE8, 3, 0, 0, 4, 0xE8, 3, 0, 0};
    stamped.central_extra = {0x55, 0x54, 5, 0, 3, 1, 2, 3, 4, 0x75, 0x78, 0, 0};
    const Bytes zip = build_zip({manifest_item(), ZipItem{"assets/", {}}, ZipItem{"assets\\big.bin", big, true},
                                 ZipItem{"docs/./readme.txt", bytes_of("hello"), false, false, {}, {}, {}, 8},
                                 ZipItem{"empty.txt", {}}, stamped});
    write_bytes(dir.path / "in.zip", zip);
    std::string id, version, err;
    ASSERT_TRUE(m.install_archive(dir.path / "in.zip", &id, &version, &err)) << err;
    EXPECT_EQ(id, "good.mod");
    EXPECT_EQ(version, "1.0.0");
    const fs::path folder = dir.path / "mods" / "installed" / "good.mod" / "1.0.0";
    EXPECT_EQ(fs::file_size(folder / "assets" / "big.bin"), big.size());
    EXPECT_EQ(fs::file_size(folder / "docs" / "readme.txt"), 5u);
    EXPECT_EQ(fs::file_size(folder / "empty.txt"), 0u);
    std::ifstream info(folder / "info.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(info), {}), "made with extra fields");
    ASSERT_TRUE(m.catalog().count("good.mod"));
    EXPECT_EQ(m.catalog().at("good.mod").at("1.0.0").folder, folder);
    // Nothing of the staging is left but its (empty) root.
    EXPECT_FALSE(fs::exists(dir.path / "mods" / ".staging") && !fs::is_empty(dir.path / "mods" / ".staging"));

    // The same version again is refused, with nothing left behind.
    const auto before = snapshot(dir.path / "mods");
    EXPECT_FALSE(m.install_archive(dir.path / "in.zip", nullptr, nullptr, &err));
    EXPECT_EQ(err, "package version is already installed");
    EXPECT_EQ(snapshot(dir.path / "mods"), before);
}

// The player's removal of an installed version removes what the install
// wrote there (every entry of its archive) and nothing else: a file the
// player made read-only and a file of theirs stay, with their folder, said.
TEST(ZipInstall, RemovingTheVersionKeepsWhatTheInstallDidNotWrite) {
    TempDir dir;
    ModPackageManager m(dir.path / "mods");
    write_bytes(dir.path / "in.zip", build_zip({manifest_item(), ZipItem{"assets/a.bin", bytes_of("a")},
                                                ZipItem{"docs/./readme.txt", bytes_of("hello")}}));
    std::string err;
    ASSERT_TRUE(m.install_archive(dir.path / "in.zip", nullptr, nullptr, &err)) << err;
    const fs::path folder = dir.path / "mods" / "installed" / "good.mod" / "1.0.0";
    write_bytes(folder / "my-notes.txt", bytes_of("mine"));
    write_bytes(folder / "assets" / "kept.png", bytes_of("read-only"));
    fs::permissions(folder / "assets" / "kept.png", fs::perms::owner_read);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(m.remove_version("good.mod", "1.0.0", &err)) << err;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "kestrune: a removed package version " + folder.string() +
                        " was not removed whole: kept 2 file(s) in it: assets/kept.png (read-only), my-notes.txt "
                        "(not made by this program); they stay there\n");
    EXPECT_TRUE(fs::exists(folder / "my-notes.txt"));
    EXPECT_TRUE(fs::exists(folder / "assets" / "kept.png"));
    EXPECT_FALSE(fs::exists(folder / "manifest.toml"));
    EXPECT_FALSE(fs::exists(folder / "assets" / "a.bin"));
    EXPECT_FALSE(fs::exists(folder / "docs"));
    EXPECT_FALSE(m.catalog().count("good.mod"));
}

TEST(ZipInstall, SymlinkEntriesAreNeverWritten) {
    TempDir dir;
    ModPackageManager m(dir.path / "mods");
    ZipItem link{"escape", bytes_of("/etc")};
    link.symlink = true;
    write_bytes(dir.path / "in.zip", build_zip({manifest_item(), link}));
    std::string err;
    ASSERT_TRUE(m.install_archive(dir.path / "in.zip", nullptr, nullptr, &err)) << err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path / "mods" / "installed" / "good.mod" / "1.0.0" / "escape")));
}

TEST(ZipInstall, HostileArchivesAreRefusedAndChangeNothing) {
    struct Case {
        const char* what;
        Bytes zip;
        std::string message;
    };
    auto item = [](std::string name, std::string data = "x") { return ZipItem{std::move(name), bytes_of(data)}; };
    ZipItem lying_size = item("a.txt", std::string(1000, 'a'));
    lying_size.deflate = true;
    lying_size.uncompressed = 10;
    ZipItem stored_sizes = item("a.txt", "abc");
    stored_sizes.uncompressed = 4;
    ZipItem bad_crc = item("a.txt", "abc");
    bad_crc.crc = 1234;
    ZipItem bomb1 = item("a.bin");
    bomb1.uncompressed = 0xF0000000u;
    ZipItem bomb2 = item("b.bin");
    bomb2.uncompressed = 0x10000001u;
    ZipItem encrypted = item("a.txt");
    encrypted.flags = 1;
    ZipItem method = item("a.txt");
    method.method_override = 12;
    ZipItem overlap = item("again.txt", "x");
    overlap.local_offset = 0;  // the manifest's own data
    ZipItem stray = item("stray.txt", "x");
    stray.local_offset = 30 + 13;  // inside the manifest's text, past its local header
    std::vector<ZipItem> many{manifest_item()};
    for (int i = 0; i < 4096; ++i) many.push_back(item("f" + std::to_string(i)));

    std::vector<Case> cases = {
        {"parent", build_zip({manifest_item(), item("../x")}), "unsafe ZIP path: ../x"},
        {"deep parent", build_zip({manifest_item(), item("a/../../x")}), "unsafe ZIP path: a/../../x"},
        {"absolute", build_zip({manifest_item(), item("/x")}), "unsafe ZIP path: /x"},
        {"backslash root", build_zip({manifest_item(), item("\\x")}), "unsafe ZIP path: /x"},
        {"drive", build_zip({manifest_item(), item("C:x")}), "unsafe ZIP path: C:x"},
        {"dot", build_zip({manifest_item(), item(".")}), "unsafe ZIP path: ."},
        {"empty", build_zip({manifest_item(), item("")}), "unsafe ZIP path: "},
        {"slash dir", build_zip({manifest_item(), item("/", "")}), "unsafe ZIP path: /"},
        {"control", build_zip({manifest_item(), item("a\x01.txt")}), "unsafe ZIP path: a\x01.txt"},
        {"nul", build_zip({manifest_item(), item(std::string("a\0b", 3))}), std::string("unsafe ZIP path: a\0b", 20)},
        {"long", build_zip({manifest_item(), item(std::string(513, 'a'))}), "unsafe ZIP path: " + std::string(513, 'a')},
        {"dots in version", build_zip({manifest_item("good.mod", "1.0.0-..x")}), ""},
        {"slash in version", build_zip({manifest_item("good.mod", "1.0.0-a/b")}), ""},
        {"lying size", build_zip({manifest_item(), lying_size}), "cannot inflate ZIP entry: a.txt"},
        {"stored sizes", build_zip({manifest_item(), stored_sizes}), "stored ZIP entry has inconsistent size"},
        {"lying crc", build_zip({manifest_item(), bad_crc}), "ZIP entry checksum failed: a.txt"},
        {"bomb", build_zip({manifest_item(), bomb1, bomb2}), "expanded archive exceeds the size limit"},
        {"too many", build_zip(many), "ZIP archive has 4097 entries; a package may have at most 4096"},
        // Which of two entries for one path lands would be up to the order of extraction.
        {"two manifests", build_zip({manifest_item(), manifest_item("other.mod")}), "duplicate ZIP entry: manifest.toml"},
        {"same path twice", build_zip({manifest_item(), item("a/b.txt"), item("a/./b.txt")}), "duplicate ZIP entry: a/./b.txt"},
        {"overlap", build_zip({manifest_item(), overlap}), "ZIP entries overlap"},
        {"no local header", build_zip({manifest_item(), stray}), "ZIP local entry is invalid"},
        {"encrypted", build_zip({manifest_item(), encrypted}), "encrypted ZIP entries are not supported"},
        {"method", build_zip({manifest_item(), method}), "ZIP compression method is not supported"},
        {"no manifest", build_zip({item("sub/manifest.toml")}), "archive root does not contain manifest.toml"},
        {"capital manifest", build_zip({item("Manifest.toml")}), "archive root does not contain manifest.toml"},
        {"tiny", Bytes(21, 0), "not a ZIP archive"},
        {"no end", Bytes(100, 0), "ZIP end record is missing"},
        {"bad manifest", build_zip({item("manifest.toml", "format_version = 99\n")}), ""},
    };
    TempDir dir;
    // A mods folder with something in it already.
    ModPackageManager m(dir.path / "mods");
    write_bytes(dir.path / "in.zip", build_zip({manifest_item("keep.me")}));
    std::string err;
    ASSERT_TRUE(m.install_archive(dir.path / "in.zip", nullptr, nullptr, &err)) << err;
    fs::remove(dir.path / "mods" / ".staging");
    const auto before = snapshot(dir.path / "mods");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(dir.path / "in.zip", c.zip);
        err.clear();
        EXPECT_FALSE(m.install_archive(dir.path / "in.zip", nullptr, nullptr, &err));
        if (!c.message.empty()) EXPECT_EQ(err, c.message);
        else EXPECT_FALSE(err.empty());
        EXPECT_EQ(snapshot(dir.path / "mods"), before);
        EXPECT_EQ(m.catalog().size(), 1u);
    }
    // A refused manifest is named inside the archive, never by the private
    // staging folder it was unpacked into.
    write_bytes(dir.path / "in.zip",
                build_zip({item("manifest.toml", "format_version = 99\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n")}));
    EXPECT_FALSE(m.install_archive(dir.path / "in.zip", nullptr, nullptr, &err));
    EXPECT_EQ(err, (dir.path / "in.zip").string() + "/manifest.toml: unsupported format_version");
}

// A manifest that cannot be read is named by its archive, not by the
// folder the archive was unpacked in.
TEST(ZipInstall, ManifestErrorsNameTheArchive) {
    TempDir dir;
    ModPackageManager m(dir.path / "mods");
    for (const char* manifest : {"format_version = 99\n", "[package\nid = "}) {
        SCOPED_TRACE(manifest);
        write_bytes(dir.path / "my mod.zip", build_zip({ZipItem{"manifest.toml", bytes_of(manifest), true}}));
        std::string err;
        EXPECT_FALSE(m.install_archive(dir.path / "my mod.zip", nullptr, nullptr, &err));
        EXPECT_NE(err.find((dir.path / "my mod.zip").string() + "/manifest.toml"), std::string::npos) << err;
        EXPECT_EQ(err.find(".staging"), std::string::npos) << err;
    }
}

TEST(ZipInstall, EndRecordSearchBounds) {
    TempDir dir;
    ModPackageManager m(dir.path / "mods");
    Bytes zip = build_zip({manifest_item()});
    // A 65,535-byte comment after the end record is still found.
    zip[zip.size() - 2] = 0xFF;
    zip[zip.size() - 1] = 0xFF;
    zip.insert(zip.end(), 65535, 0);
    write_bytes(dir.path / "in.zip", zip);
    std::string err;
    EXPECT_TRUE(m.install_archive(dir.path / "in.zip", nullptr, nullptr, &err)) << err;
    zip.push_back(0);  // one byte more and the signature is out of reach
    write_bytes(dir.path / "in.zip", zip);
    EXPECT_FALSE(m.install_archive(dir.path / "in.zip", nullptr, nullptr, &err));
    EXPECT_EQ(err, "ZIP end record is missing");
}
