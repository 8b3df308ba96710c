// Whether our BIOS would start the disc as it is mounted: the volume
// descriptor where the drive reads it, the shell's probe for a boot file,
// SYSTEM.CNF read as the BIOS reads it, the BOOT path opened as the BIOS
// opens it (through its device table, the name in capitals with ";1" added,
// looked up by the CD-ROM device's own tables: bios_cd_files.h), the
// kernel's events the file sets, and the boot file that path finds: there,
// whole and a PS-X EXE. The launcher's disc check and the launch both ask
// it, so a disc the BIOS could never boot is refused with its reason before
// anything starts.
#pragma once
#include <cstdint>
#include <string>

namespace KestruneV4 {

struct DiscBootCheck {
    // Sector 16 holds the volume descriptor, where the console reads it.
    bool volume_found = false;
    // Empty when nothing stands in the way (or the image cannot be opened
    // at all, which the identity check reports); else the reason for the
    // player, in printable text whatever bytes the disc holds.
    std::string problem;
    // With no problem: the boot file the BIOS starts, in the image as
    // mounted (its first sector and its size), and its name for messages.
    uint32_t boot_lba = 0;
    uint32_t boot_size = 0;
    std::string boot_name;
};

// The image as the disc path resolves to it (a .bin's cue sheet, say).
DiscBootCheck check_disc_boot(const std::string& image_path);
std::string disc_boot_problem(const std::string& image_path);

}  // namespace KestruneV4
