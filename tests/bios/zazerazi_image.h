// The shipped ZazeRAZI image and helpers shared by its tests.
#ifndef PSX_TEST_ZAZERAZI_IMAGE_H
#define PSX_TEST_ZAZERAZI_IMAGE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "psx_dispatch.h"

namespace zazerazi {
extern const PsxBiosBackend ZazeRAZI_psx_bios_backend;
extern const PsxBiosBackend ZazeRAZI_psx_bios_backend_1;  // the PAL image on the same code
}

namespace zazerazi_test {

using zazerazi::ZazeRAZI_psx_bios_backend;
inline const PsxBiosBackend& ZazeRAZI_pal_backend = zazerazi::ZazeRAZI_psx_bios_backend_1;

// Where the boot calls the executable loader: the file layer is not
// installed yet, so this is as far as a boot gets without a disc.
constexpr uint32_t kLoaderPc = 0xBFC063E4u;

// The shell's entry: without a disc the shell's intro runs for ever, so the
// boot tests that go past it return from it at once.
constexpr uint32_t kShellEntry = 0x80030000u;

// Cycles the generated BIOS code and the interpreter may differ by over a
// run: none. (Kept as a name so that every BIOS test states the comparison
// the same way.)
constexpr uint64_t kCycleSlack = 0;

inline std::vector<uint8_t> image(const char* path = ZAZERAZI_ROM) {
    std::string s;
    EXPECT_TRUE(psx::read_file(path, s)) << path;
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline uint32_t word(const std::vector<uint8_t>& ram, uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, ram.data() + (addr & 0x1FFFFFu), 4);
    return v;
}

}  // namespace zazerazi_test

#endif
