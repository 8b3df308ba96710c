// The SYSTEM.CNF forms the disc check and our BIOS are both tested against:
// devices, no device, the case of the line and of the disc's names, lines
// ended by a carriage return alone, blanks, a missing or other version, and
// the limits of the BIOS's own tables. Each row is a disc, whether the BIOS
// starts its program, and for a disc it does not start, how the check's
// reason begins.
#pragma once
#include <string>
#include <vector>

#include "disc_fixtures.h"

namespace disc_test {

struct BootForm {
    std::string name;
    std::vector<IsoFile> files;
    bool boots;
    std::string reason;  // empty when the BIOS starts the disc
};

const std::vector<BootForm>& boot_forms();

// The program every row's boot file is: a PS-X EXE entered at 0x80010000.
const Bytes& boot_form_program();
constexpr uint32_t kBootFormEntry = 0x80010000u;

// The image of a row (200 sectors, as the BIOS tests' discs).
Bytes boot_form_image(const BootForm& form);

}  // namespace disc_test
