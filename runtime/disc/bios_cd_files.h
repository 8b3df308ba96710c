// The disc as our BIOS finds files on it before the game runs: the shell's
// probe for a boot file, and the CD-ROM device ("cdrom:") opening a file by
// name. The device looks names up in two small tables of kernel memory, the
// first sector of the disc's path table and the entries of one folder's
// first sector; this reader fills the same tables with the same bytes and
// walks them as the device's code does, so a name finds what the BIOS finds
// and misses what it misses (a name in small letters on the disc, a folder
// divided by '/', the 41st entry of a folder, a name that runs into the
// next entry's bytes).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace PS1 {
class ISOReader;
}

namespace KestruneV4 {

class BiosCdFiles {
public:
    explicit BiosCdFiles(PS1::ISOReader& reader);

    // The longest name the device's open takes after "cdrom:", its version
    // included: a longer one overruns the device's copy of it.
    static constexpr size_t kLongestName = 35;

    // The shell's disc probe: sector 16 carries "CD001" of version 1, and
    // the first sector of the root folder it names holds SYSTEM.CNF;1 or
    // PSX.EXE;1. Until it does, the shell waits for another disc.
    bool probe_finds_boot_file();

    enum class Open { found, missing, name_too_long, no_volume };
    struct File {
        uint32_t lba = 0;
        uint32_t size = 0;
    };
    // The device's open of `name` (what follows "cdrom:").
    Open open(const std::string& name, File& out);
    // The name the device looks up for `name`: in capitals, ";1" added when
    // it names no version.
    static std::string looked_up(const std::string& name);

    // The device's read of a file's first 2048 bytes into its sector
    // buffer: the byte count, or -1 when it fails (an empty file, say). The
    // buffer keeps what was read into it last either way, as the BIOS's does.
    int read_first(const File& f);
    // The device's sector buffer, with zeros after it.
    const std::vector<uint8_t>& buffer() const { return buffer_; }

private:
    bool read_sector(uint32_t lba);
    bool volume();
    int lookup(const std::string& path);
    uint8_t k8(uint32_t addr) const;
    uint32_t k32(uint32_t addr) const;
    void set8(uint32_t addr, uint8_t v);
    void set32(uint32_t addr, uint32_t v);

    PS1::ISOReader& reader_;
    std::vector<uint8_t> buffer_;  // the BIOS's buffer at 0x8598, 2048 bytes, zeros after
    std::vector<uint8_t> kernel_;  // kernel memory from 0x5200: folder entries, path table
};

}  // namespace KestruneV4
