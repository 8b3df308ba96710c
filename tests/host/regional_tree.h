// An install of two regional backends: pkg/regional-launch.toml with the
// program under test in eu1/ and a fake backend in eu2/ that records its
// arguments in eu2/args.txt.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "disc/disc_identity.h"
#include "install_tree.h"
#include "psx_checksum.h"

namespace host_test {

inline std::string sha_of(const std::filesystem::path& p) {
    uint8_t d[32];
    // EXPECT rather than ASSERT, since a fatal assertion cannot stand in a function that returns a
    // value.
    EXPECT_EQ(psx_sha256_file(p.string().c_str(), d), 0);
    // 32 bytes make 64 hex digits, plus the terminating null.
    char hex[65];
    psx_sha256_hex(d, hex);
    return hex;
}

struct RegionalTree : InstallTree {
    std::filesystem::path disc1, disc2;
    std::string serial1, serial2;

    explicit RegionalTree(const std::string& program = HOST_TEST_PROGRAM_PAL)
        : InstallTree(program, "eu1/Marrowgate_Recompiled") {
        namespace fs = std::filesystem;
        disc1 = root.path / "discs" / "eu1.iso";
        disc2 = root.path / "discs" / "eu2.iso";
        // Both images must be on disk before identify_disc and profile() below read them.
        write_bytes(disc1, game_iso("SLES_111.11", 0x21));
        write_bytes(disc2, game_iso("SLES_222.22", 0x22));
        serial1 = KestruneV4::identify_disc(disc1.string(), "", 0, false, false).serial;
        serial2 = KestruneV4::identify_disc(disc2.string(), "", 0, false, false).serial;
        // Writes one argument per line, so "--a b" gives two lines. The rename within one folder
        // means a test polling for args.txt never reads a half-written list.
        write_text(dir / "eu2" / "Marrowgate_Recompiled",
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
                   "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
        // Without the execute bit the script could not be started as a backend.
        fs::permissions(dir / "eu2" / "Marrowgate_Recompiled", fs::perms::owner_all, fs::perm_options::add);
        catalog(profile(serial1, disc1, "eu1/Marrowgate_Recompiled") + profile(serial2, disc2, "eu2/Marrowgate_Recompiled"));
    }
    // Hashes and measures the disc as it is now, so a later change to the image needs a new
    // profile. Strings go in unescaped: no quotes or backslashes.
    std::string profile(const std::string& id, const std::filesystem::path& disc, const std::string& backend) {
        return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" + sha_of(disc) + "\"\nsize = " +
               std::to_string(std::filesystem::file_size(disc)) + "\nbackend = \"" + backend + "\"\n";
    }
    void catalog(const std::string& profiles) const { write_text(dir / "regional-launch.toml", profiles); }
};

}  // namespace host_test
