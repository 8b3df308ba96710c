// The mod runs' install tree: the guest as the BIOS ROM, the game's discs,
// and only the test plugin's package selected.
#pragma once
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "guest_rom.h"
#include "install_tree.h"
#include "platform/child_process.h"
#include "tests/support/loopback_client.h"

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

// The mods program started on the tree with its debug server listening
// (reports and the server's token in <root>/state), its output in log.
inline bool start_with_debug_server(const InstallTree& t, std::vector<std::string> args, std::vector<std::string> env,
                                    const std::filesystem::path& log, psx::ChildProcess& child, std::string* error) {
    psx::SpawnOptions o;
    o.working_dir = t.work.string();
    o.stdin_null = true;
    o.extra_env = {"XDG_STATE_HOME=" + (t.root.path / "state").string(), "MODS_TEST_FRAMES=100000000",
                   "SDL_AUDIODRIVER=dummy", "PSX_NO_LAUNCHER=1", "RECOMP_UI_PICKER_ANSWER=cancel"};
    o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
    args.insert(args.begin(), t.program.string());
    args.insert(args.end(), {"--debug-port", std::to_string(loopback::free_port())});
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    o.stdout_to_fd = fd;
    o.merge_stderr = true;
    const bool started = psx::spawn_process(args, o, child, error);
    ::close(fd);
    return started;
}

inline std::filesystem::path debug_state(const InstallTree& t) { return t.root.path / "state" / "Marrowgate_Recompiled"; }

}  // namespace host_test
