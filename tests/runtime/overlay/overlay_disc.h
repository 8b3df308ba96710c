// The overlay tests' disc: a boot program that loads OVL.BIN to 0x80100000
// and calls into it 50 times (results at 0x8000F000), and the overlay.
#pragma once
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

}  // namespace overlay_test
