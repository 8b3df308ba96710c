// The backends the start-up tests' programs carry: a bundled one standing
// for ZazeRAZI and a retail one, each matching its synthetic image. Neither
// has compiled rows, so the guest runs through the interpreter.
#include "psx_checksum.h"
#include "psx_dispatch.h"
#include "synthetic_bios.h"

namespace {
const PsxBiosDispatchTable kTable = {nullptr, 0, 0, 0, 0, 0, 0, 0};

uint32_t crc_of(host_test::BiosKind kind) {
    const std::vector<uint8_t> rom = host_test::synthetic_bios(kind);
    return crc32_compute(rom.data(), rom.size());
}

PsxBiosImage s_bundled = {0, 0, 0, 0, 0, 0x80000, 0, 0, "", "ZAZERAZI-TEST", 1, 0};
PsxBiosImage s_retail = {0, 0, 0, 0, 0, 0x80000, 0, 0, "", "SCPH-TEST", 0, 0};

// The CRC-32s are taken from the images themselves before main runs.
__attribute__((constructor(101))) void fill_crcs() {
    s_bundled.crc32 = crc_of(host_test::BiosKind::Bundled);
    s_retail.crc32 = crc_of(host_test::BiosKind::Retail);
}
}  // namespace

extern "C" {
PSX_DEFINE_BIOS_DISPATCH(HostTest, kTable)
const PsxBiosBackend HostTest_bundled = {&s_bundled, HostTest_psx_dispatch, HostTest_psx_dispatch_call,
                                         nullptr, 0, 0, nullptr, 0, 0};
const PsxBiosBackend HostTest_retail = {&s_retail, HostTest_psx_dispatch, HostTest_psx_dispatch_call,
                                        nullptr, 0, 0, nullptr, 0, 0};
#ifdef PSX_TEST_BUNDLED_ONLY
const PsxBiosBackend* const psx_bios_builtin_registry[] = {&HostTest_bundled};
const uint32_t psx_bios_builtin_registry_count = 1;
#else
const PsxBiosBackend* const psx_bios_builtin_registry[] = {&HostTest_bundled, &HostTest_retail};
const uint32_t psx_bios_builtin_registry_count = 2;
#endif
}
