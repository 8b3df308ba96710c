// The mod runs' install tree: the guest as the BIOS ROM, the game's discs,
// and only the test plugin's package selected.
#pragma once
#include <string>

#include "guest_rom.h"
#include "install_tree.h"

namespace host_test {

inline void install_test_plugin(InstallTree& t, const std::string& discs) {
    write_bytes(t.dir / "bios/zazerazi.bin", rom_from_exe(MODS_GUEST_EXE));
    write_bytes(t.dir / "disc/game.iso", game_iso());
    write_bytes(t.dir / "disc/game2.iso", game_iso("SLES_123.45", 0x22));
    t.file("game.toml", game_toml("discs = [" + discs + "]\n"));
    t.file("mods/installed/test-mod/1.0.0/manifest.toml",
           "format_version = 11\nid = \"test-mod\"\nversion = \"1.0.0\"\nname = \"Test\"\n"
           "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
           "[[plugin]]\nfeature = \"f\"\nid = \"test.plugin\"\n");
    t.file("mods/state.toml", "format_version = 2\n[[package]]\nid = \"test-mod\"\n");
}

}  // namespace host_test
