// Disc images built by the tests: small ISO 9660 trees, raw Mode 2 Form 1
// sectors with EDC/ECC, CD-audio sectors, cue sheets and CHDs (chdman).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace disc_test {

using Bytes = std::vector<uint8_t>;

struct IsoFile {
    // "NAME.EXT", "DIR/NAME.EXT", "DIR/SUB/NAME.EXT", ...: the record names
    // the file with ";1" added, unless the name has a ';' of its own.
    std::string path;
    Bytes data;
};

// A cooked image (2048-byte sectors) with a primary volume descriptor at 16,
// the root directory at 18, the other folders and the files after it, and
// the two path tables (L, then M) last. total_sectors pads the
// image (0: just large enough).
Bytes build_iso(const std::string& volume_id, const std::vector<IsoFile>& files, uint32_t total_sectors = 0);

// Raw Mode 2 Form 1 sectors (sync, BCD header of lba + 150, subheader,
// EDC and ECC) holding the cooked image, starting at first_lba.
Bytes to_raw_mode2(const Bytes& cooked, uint32_t first_lba = 0);
// Raw Mode 1 sectors (sync, header, the user data at 16, EDC and ECC).
Bytes to_raw_mode1(const Bytes& cooked, uint32_t first_lba = 0);
// One raw Mode 1 sector with EDC/ECC.
Bytes raw_mode1_sector(uint32_t lba, uint8_t fill_seed);
// CD-audio sectors: 16-bit stereo samples of a deterministic waveform.
Bytes audio_sectors(uint32_t count, uint32_t seed);

// A PS-X EXE: its 2048-byte header (entry and load address, the code's
// size, the stack) and the code.
Bytes psx_exe(const Bytes& code, uint32_t address = 0x80010000);

Bytes text(const std::string& s);
void write_file(const std::filesystem::path& p, const Bytes& data);
void write_text(const std::filesystem::path& p, const std::string& s);
Bytes read_all(const std::filesystem::path& p);

// The shared temporary folder, with a join operator for brevity.
struct TempDir : psx_test::TempDir {
    using psx_test::TempDir::TempDir;
    std::filesystem::path operator/(const std::string& s) const { return path / s; }
};

// chdman's path, or empty when it is not installed.
std::string chdman_path();
// Runs chdman createcd; empty on success, else its output.
std::string make_chd(const std::filesystem::path& cue, const std::filesystem::path& chd, const std::string& codecs);

}  // namespace disc_test
