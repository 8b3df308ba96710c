// Guest memory set up as the program does it, with the ROM taken from a
// buffer: the bytes, zero-padded to 512 KiB (or cut there), go to a private
// temporary file that memory_init reads.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/mod_arena_internal.h"
#include "psx_bus.h"
#include "tests/support/temp_dir.h"

// 1 once the ROM is in, 0 when bios is null or the file cannot be written.
inline int memory_init_from_buffer(const uint8_t* bios, size_t len) {
    if (!bios) return 0;
    std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0);
    std::memcpy(rom.data(), bios, len < rom.size() ? len : rom.size());
    const psx_test::TempDir dir("psx_rom");
    const std::string path = (dir.path / "rom.bin").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < rom.size()) {
        const ssize_t n = ::write(fd, rom.data() + done, rom.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    if (done != rom.size()) return 0;
    memory_init(path.c_str());
    return 1;
}

// Empties both mod arenas and the render-pass journal, as at program start.
inline void psx_mod_memory_reset() {
    psx_core::s_gen_used = 0;
    psx_core::s_dma_used = 0;
    psx_core::s_rp_mod_n = 0;
    std::memset(psx_core::s_rp_mod_bits, 0, sizeof psx_core::s_rp_mod_bits);
}
