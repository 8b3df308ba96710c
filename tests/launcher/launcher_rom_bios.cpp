// The launcher window test program's only BIOS: a player's own image (not a
// bundled one), the ROM built from the window guest program, so that the
// player has to pick it in the launcher.
#include <vector>

#include "guest_rom.h"
#include "psx_checksum.h"
#include "psx_dispatch.h"

namespace {
const PsxBiosDispatchTable kTable = {nullptr, 0, 0, 0, 0, 0, 0, 0};
PsxBiosImage s_image = {0, 0, 0, 0, 0, 0x80000, 0, 0, "", "RETAIL-WINDOW", 0, 0};

__attribute__((constructor(101))) void set_up_image() {
    const std::vector<uint8_t> rom = host_test::rom_from_exe(WINDOW_GUEST_EXE);
    s_image.crc32 = crc32_compute(rom.data(), rom.size());
}
}  // namespace

extern "C" {
PSX_DEFINE_BIOS_DISPATCH(LauncherTest, kTable)
const PsxBiosBackend LauncherTest_retail = {&s_image, LauncherTest_psx_dispatch, LauncherTest_psx_dispatch_call,
                                            nullptr, 0, 0, nullptr, 0, 0};
const PsxBiosBackend* const psx_bios_builtin_registry[] = {&LauncherTest_retail};
const uint32_t psx_bios_builtin_registry_count = 1;
}
