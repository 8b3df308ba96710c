// The BIOS backend of the windowed test programs: it stands for the ROM built
// from the window guest program (no rows: the interpreter runs it), so that
// start-up accepts that ROM as the bundled image (or, built with
// WINDOW_ROM_BUNDLED=0, as the player's own image, picked in the launcher).
#include <vector>

#include "guest_rom.h"
#include "psx_checksum.h"
#include "psx_dispatch.h"

namespace {
const PsxBiosDispatchTable kTable = {nullptr, 0, 0, 0, 0, 0, 0, 0};
#ifndef WINDOW_ROM_BUNDLED
#define WINDOW_ROM_BUNDLED 1
#endif
PsxBiosImage s_image = {0, 0, 0, 0, 0, 0x80000, 0, 0, "", WINDOW_ROM_BUNDLED ? "ZAZERAZI-WINDOW" : "RETAIL-WINDOW",
                        WINDOW_ROM_BUNDLED, 0};

__attribute__((constructor(101))) void set_up_image() {
    const std::vector<uint8_t> rom = host_test::rom_from_exe(WINDOW_GUEST_EXE);
    s_image.crc32 = crc32_compute(rom.data(), rom.size());
}
}  // namespace

extern "C" {
PSX_DEFINE_BIOS_DISPATCH(WindowTest, kTable)
const PsxBiosBackend WindowTest_bundled = {&s_image, WindowTest_psx_dispatch, WindowTest_psx_dispatch_call,
                                           nullptr, 0, 0, nullptr, 0, 0};
const PsxBiosBackend* const psx_bios_builtin_registry[] = {&WindowTest_bundled};
const uint32_t psx_bios_builtin_registry_count = 1;
}
