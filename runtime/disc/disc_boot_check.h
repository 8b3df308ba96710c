// Whether the console could start the disc as it is mounted: the volume
// descriptor where the drive reads it, and the root directory, SYSTEM.CNF
// and the boot file inside the image. Checked before the BIOS starts, so a
// disc it could never boot is refused with its reason.
#pragma once
#include <string>

namespace KestruneV4 {

// Empty when nothing stands in the way (or the image cannot be opened at
// all, which the identity check reports); else the reason for the player.
std::string disc_boot_problem(const std::string& mount_path);

}  // namespace KestruneV4
