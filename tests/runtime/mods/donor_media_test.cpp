// Verified media: the same data track as .iso, .cue/.bin and .chd gives the
// same bytes and digest; files and N64 ROMs are checked by size and digest.
#include <gtest/gtest.h>

#include "disc_fixtures.h"
#include "mods/donor_media.h"
#include "mods/mod_helpers.h"

using namespace KestruneV4;

namespace {

// The explicit length keeps zero bytes in the digest; a view built from the pointer alone would
// stop at the first one.
std::string digest(const disc_test::Bytes& b) {
    return fingerprint_text(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

}  // namespace

TEST(DonorMedia, DiscFormsVerifyAlike) {
    disc_test::TempDir dir;
    const disc_test::Bytes iso = disc_test::build_iso("DONOR", {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\X;1\n")}}, 300);
    disc_test::write_file(dir / "d.iso", iso);
    // The same 2048-byte sectors inside raw 2352-byte ones, matching the MODE2/2352 track in the
    // cue sheet below.
    disc_test::write_file(dir / "d.bin", disc_test::to_raw_mode2(iso));
    disc_test::write_text(dir / "d.cue", "FILE \"d.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const std::string sha = digest(iso);
    std::vector<std::filesystem::path> forms = {dir / "d.iso", dir / "d.cue"};
    // Without chdman the CHD form is left out and the other two are still checked.
    if (!disc_test::chdman_path().empty()) {
        ASSERT_EQ(disc_test::make_chd(dir / "d.cue", dir / "d.chd", "cdzl"), "");
        forms.push_back(dir / "d.chd");
    }
    for (const auto& path : forms) {
        SCOPED_TRACE(path.string());
        std::shared_ptr<const ModBytes> bytes;
        std::string err;
        // An ASSERT, because the next line dereferences bytes, which a failed load may leave null.
        ASSERT_TRUE(load_mod_media(path, "psx-disc", iso.size(), sha, bytes, &err)) << err;
        EXPECT_EQ(*bytes, iso);
    }
    std::shared_ptr<const ModBytes> bytes;
    std::string err;
    // One 2048-byte sector less than the track holds. The digest still fits, so the size alone
    // refuses it.
    EXPECT_FALSE(load_mod_media(dir / "d.iso", "psx-disc", iso.size() - 2048, sha, bytes, &err));
    EXPECT_EQ(err, "donor data-track size does not match");
    EXPECT_FALSE(bytes);
}

TEST(DonorMedia, FilesAndRoms) {
    disc_test::TempDir dir;
    disc_test::Bytes rom(64);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i);
    // The big-endian ROM header; the rising values after it make any swapped pair visible.
    rom[0] = 0x80, rom[1] = 0x37, rom[2] = 0x12, rom[3] = 0x40;
    disc_test::Bytes swapped = rom;
    // Swaps each pair, so the file starts 37 80 40 12. Loading must undo this to match the digest
    // of rom.
    for (size_t i = 0; i < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    disc_test::write_file(dir / "rom.v64", swapped);
    // 66 is 16 whole words and two bytes over, which no ROM byte order can have.
    disc_test::write_file(dir / "odd.bin", disc_test::Bytes(66, 0));
    std::shared_ptr<const ModBytes> bytes;
    std::string err;
    EXPECT_TRUE(load_mod_media(dir / "rom.v64", "n64-rom", 64, digest(rom), bytes, &err)) << err;
    EXPECT_EQ(*bytes, rom);
    struct Case {
        const char* file;
        const char* format;
        uint64_t size;
        std::string sha, message;
    };
    // Read as a plain file, rom.v64 keeps its swapped bytes, so the digest that passed above fails
    // here. The capital digest is refused as malformed before it counts as a mismatch.
    const Case cases[] = {
        {"rom.v64", "file", 64, digest(rom), "donor SHA-256 does not match"},
        {"rom.v64", "file", 0, digest(rom), "invalid donor size or SHA-256"},
        {"rom.v64", "file", 64, std::string(64, 'A'), "invalid donor size or SHA-256"},
        {"rom.v64", "file", 65, digest(rom), "donor file size does not match"},
        {"odd.bin", "n64-rom", 66, digest(rom), "invalid N64 ROM size"},
        {"odd.bin", "folder", 66, digest(rom), "unsupported donor media format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_FALSE(load_mod_media(dir / c.file, c.format, c.size, c.sha, bytes, &err));
        EXPECT_EQ(err, c.message);
    }
}
