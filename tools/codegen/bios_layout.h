// Where each region of a BIOS image runs, and the options the generator
// takes for it; defaults are those of the ZazeRAZI image.
#ifndef PSX_CODEGEN_BIOS_LAYOUT_H
#define PSX_CODEGEN_BIOS_LAYOUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "bios_region.h"
#include "entry_list.h"

namespace psx_codegen {


struct KernelLayout {
    uint32_t ram_base = 0x500;      // where the copy runs
    uint32_t rom_offset = 0x1E4D4;  // where it lies in the ROM image
    uint32_t size = 0x46A0;         // bytes copied
    uint32_t text_end = 0x45EC;     // end of the translated code
    std::vector<PatchRange> patch_ranges = {{0x27B4, 0x27E4, true}, {0x281C, 0x282C, true}, {0x357C, 0x358C, false}};
};

struct ShellLayout {
    uint32_t ram_base = 0x80030000u;
    uint32_t rom_offset = 0xA500;
    uint32_t size = 0x13D44;
    uint32_t text_end = 0x80033B5Cu;
};

// One region option by name: jr-target before|after, syscall-arg
// code|zero|r2, load-delay immediate|delayed|slot-write-wins, rfe keep|clear.
bool apply_region_option(const std::string& name, const std::string& value, RegionOptions& o, std::string& err);

// The regions as they run. ROM entries and listed addresses may be given as
// physical or KSEG1 addresses, kernel ones as RAM addresses, shell ones as
// RAM or ROM addresses. An entry at or past a region's text end, and a ROM
// address in the kernel's list, becomes a body-less entry. ROM code from
// 0xBFC04080 to 0xBFC088F0 reads a jump register after the delay slot, the
// rest before it. False with a message when the layout does not fit the
// image.
// `text_end` 0: ROM code ends at 0xBFC095F8 (or the image's end).
bool make_rom_region(const std::vector<uint8_t>& rom, uint32_t text_end, const EntryList& list, BiosRegion& out,
                     std::string& err);
bool make_kernel_region(const std::vector<uint8_t>& rom, const KernelLayout& k, const EntryList& list,
                        BiosRegion& out, std::string& err);
bool make_shell_region(const std::vector<uint8_t>& rom, const ShellLayout& s, const EntryList& list, BiosRegion& out,
                       std::string& err);

}  // namespace psx_codegen

#endif
