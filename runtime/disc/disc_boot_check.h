// Whether the console could start the disc as it is mounted: the volume
// descriptor where the drive reads it, the root directory inside the image,
// SYSTEM.CNF with its BOOT line as the BIOS reads it, and the boot file that
// line names: there, whole and a PS-X EXE. The launcher's disc check and the
// launch both ask it, so a disc the BIOS could never boot is refused with its
// reason before anything starts.
#pragma once
#include <string>

namespace KestruneV4 {

// The image as the disc path resolves to it (a .bin's cue sheet, say).
// Empty when nothing stands in the way (or the image cannot be opened at
// all, which the identity check reports); else the reason for the player.
std::string disc_boot_problem(const std::string& image_path);

}  // namespace KestruneV4
