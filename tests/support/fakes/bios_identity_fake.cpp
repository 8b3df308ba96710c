// The known retail BIOS images (codegen_host/bios_identity.cpp): none known.
#include "codegen_host/bios_identity.h"

const PsxKnownBiosImage psx_known_bios_images[4] = {{"", "", 0, 0}, {"", "", 0, 0}, {"", "", 0, 0}, {"", "", 0, 0}};
