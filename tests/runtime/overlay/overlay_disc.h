// The overlay tests' disc: a boot program that loads OVL.BIN to 0x80100000
// and calls into it 50 times (results at 0x8000F000), and the overlay.
#pragma once
#include <cstdio>
#include <string>

#include "disc_fixtures.h"
#include "platform/atomic_file.h"

namespace overlay_test {

inline disc_test::Bytes file_bytes(const char* path) {
    std::string s;
    psx::read_file(path, s);
    return disc_test::Bytes(s.begin(), s.end());
}

// The overlay's code: the text of its PS-X EXE, padded to one sector.
inline disc_test::Bytes overlay_bytes() {
    disc_test::Bytes exe = file_bytes(OVL_EXE);
    disc_test::Bytes code(exe.begin() + 2048, exe.end());
    code.resize(2048, 0);
    return code;
}

// Writes game.bin and game.cue into dir; the cue's path.
inline std::string write_disc(const std::filesystem::path& dir) {
    const disc_test::Bytes iso = disc_test::build_iso(
        "OVERLAY_TEST",
        {
            {"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\BOOT.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n")},
            {"BOOT.EXE", file_bytes(BOOT_EXE)},
            {"OVL.BIN", overlay_bytes()},
        },
        200);
    disc_test::write_file(dir / "game.bin", disc_test::to_raw_mode2(iso));
    disc_test::write_text(dir / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    return (dir / "game.cue").string();
}

// game.toml of the disc's game with the overlay cache on: the boot
// program's text (its header's load address, entry and size) ends where
// overlay RAM begins.
inline std::string game_toml() {
    const disc_test::Bytes exe = file_bytes(BOOT_EXE);
    auto word = [&](size_t at) { return uint32_t(exe[at] | exe[at + 1] << 8 | exe[at + 2] << 16 | uint32_t(exe[at + 3]) << 24); };
    char text[96];
    std::snprintf(text, sizeof text, "load_address = \"0x%08X\"\nentry_pc = \"0x%08X\"\ntext_size = \"0x%X\"\n", word(0x18),
                  word(0x10), word(0x1C));
    return std::string("[game]\nname = \"Overlay\"\nid = \"TEST00001\"\nexe = \"BOOT.EXE\"\n") + text +
           "stack_base = \"0x801FFF00\"\ndiscs = [\"disc/game.cue\"]\n[runtime]\noverlay_cache = true\nfast_boot = true\n"
           "[recompiler]\nseeds = \"seeds.txt\"\n";
}

}  // namespace overlay_test
