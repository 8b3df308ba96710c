// Writes the set-up tests' BIOS ROM: the boot guest program placed in RAM by
// a stub at the reset vector (tests/host/guest_rom.h).
#include <cstdio>

#include "guest_rom.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::vector<uint8_t> rom = host_test::rom_from_exe(argv[1]);
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) return 1;
    const bool ok = std::fwrite(rom.data(), 1, rom.size(), f) == rom.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
