// A temporary install tree of a game program: the program, its BIOS, a disc,
// game.toml and settings.toml as a player would lay them out.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "disc_fixtures.h"
#include "program_runner.h"
#include "synthetic_bios.h"

namespace host_test {

// What of a program's terminal output is its own: the summary of the leak
// reports a sanitizer suppressed (written past the program's streams, at the
// very end of its process) is the sanitizer's.
inline std::string program_output(const std::string& out) {
    const size_t at = out.find("-----------------------------------------------------\nSuppressions used:");
    return at == std::string::npos ? out : out.substr(0, at);
}

// Every line of the program's terminal output that its own log lacks (each
// with the log, for the failure's message); empty when the log keeps them all.
inline std::vector<std::string> lines_not_kept(const std::string& out, const std::string& kept) {
    std::vector<std::string> lost;
    const std::string own = program_output(out);
    for (size_t at = 0, end; (end = own.find('\n', at)) != std::string::npos; at = end + 1)
        if (kept.find(own.substr(at, end + 1 - at)) == std::string::npos) lost.push_back(own.substr(at, end - at));
    return lost;
}

inline const std::string kSerial = "SLES-12345";

// game_keys go into [game]; extra tables follow the required ones.
inline std::string game_toml(const std::string& game_keys = "", const std::string& extra = "",
                             const std::string& id = kSerial) {
    return "[game]\nname = \"Marrowgate\"\nid = \"" + id +
           "\"\nexe = \"SLES_123.45\"\nload_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
           "text_size = \"0x1000\"\nstack_base = \"0x801FFFF0\"\n" +
           game_keys + "\n[recompiler]\nseeds = \"seeds.txt\"\n" + extra;
}

// The code of a disc's boot file that is no game: its first instruction
// jumps to address 0, which ends the session there.
inline std::vector<uint8_t> no_game_code(uint8_t fill = 0x11) {
    std::vector<uint8_t> code(2048, fill);
    const uint8_t jr_zero_nop[8] = {0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::copy(jr_zero_nop, jr_zero_nop + 8, code.begin());
    return code;
}

// An ISO with SYSTEM.CNF naming the boot file, and a 4 KiB boot file: a PS-X
// EXE whose text (no game) follows its 2 KiB header.
inline std::vector<uint8_t> game_iso(const std::string& boot = "SLES_123.45", uint8_t fill = 0x11) {
    const std::vector<uint8_t> exe = disc_test::psx_exe(no_game_code(fill));
    return disc_test::build_iso("MARROWGATE",
                                {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\n")},
                                 {boot, exe}},
                                40);
}

// A memory card image with a recognisable pattern in every frame.
inline std::vector<uint8_t> seeded_card(uint8_t salt) {
    std::vector<uint8_t> card(128 * 1024);
    card[0] = 'M', card[1] = 'C';
    for (size_t i = 128; i < card.size(); ++i) card[i] = uint8_t((i / 128) ^ salt);
    return card;
}

struct InstallTree {
    psx_test::TempDir root{"host_install"};
    std::filesystem::path dir = root.path / "pkg";
    std::filesystem::path work = root.path / "work";
    std::filesystem::path program;

    explicit InstallTree(const std::string& source = HOST_TEST_PROGRAM_PAL,
                         const std::string& name = "Marrowgate_Recompiled") {
        std::filesystem::create_directories(work);
        program = dir / name;
        install_program(source, program);
    }
    void bios(BiosKind kind = BiosKind::Bundled, const std::string& rel = "bios/zazerazi.bin") const {
        write_bytes(dir / rel, synthetic_bios(kind));
    }
#if defined(ZAZERAZI_ROM) && defined(ZAZERAZI_PAL_ROM)
    // Our BIOS, both its images, where the shipped program looks for them.
    void our_bios() const {
        write_bytes(dir / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
        write_bytes(dir / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
    }
#endif
    std::filesystem::path disc(const std::string& rel = "disc/game.iso") const {
        write_bytes(dir / rel, game_iso());
        return dir / rel;
    }
    void file(const std::string& rel, const std::string& text) const { write_text(dir / rel, text); }
    // A complete install: BIOS, disc, game.toml naming the disc.
    void complete(const std::string& extra = "") const {
        bios();
        disc();
        file("game.toml", game_toml("discs = [\"disc/game.iso\"]\n", extra));
    }
    RunResult run(std::vector<std::string> args, std::vector<std::string> env = {}, bool with_display = false) const {
        args.insert(args.begin(), program.string());
        return run_program(args, work, std::move(env), with_display);
    }
};

// A disc made around a guest program (a PS-X EXE) in an install tree, and
// the game.toml that names it with the load address, entry and text size of
// the EXE's header: the game as our BIOS boots it, without generated code.
inline void install_disc_game(const InstallTree& t, const std::vector<uint8_t>& exe) {
    auto word = [&](size_t at) {
        return uint32_t(exe[at]) | uint32_t(exe[at + 1]) << 8 | uint32_t(exe[at + 2]) << 16 | uint32_t(exe[at + 3]) << 24;
    };
    char keys[512];
    std::snprintf(keys, sizeof keys,
                  "[game]\nname = \"Marrowgate\"\nid = \"SLES-12345\"\nexe = \"SLES_123.45\"\n"
                  "load_address = \"0x%08X\"\nentry_pc = \"0x%08X\"\ntext_size = \"0x%X\"\n"
                  "stack_base = \"0x801FFFF0\"\ndiscs = [\"disc/game.iso\"]\n[recompiler]\nseeds = \"seeds.txt\"\n",
                  word(0x18), word(0x10), word(0x1C));
    t.file("game.toml", keys);
    write_bytes(t.dir / "disc/game.iso",
                disc_test::build_iso("MARROWGATE",
                                     {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\SLES_123.45;1\r\nTCB = 4\r\n")},
                                      {"SLES_123.45", exe}},
                                     400));
}

// The game.toml (config: its name) and disc/game.iso of a game our BIOS boots
// from a guest program: the configuration names the serial, the boot file
// and the load address and text size of the EXE's header, no entry (the
// BIOS takes it from the header, as the shipped configuration leaves it
// out), and the disc unless name_disc is false.
inline void install_guest_disc(const std::filesystem::path& dir, const std::vector<uint8_t>& exe, const std::string& config,
                               const std::string& serial, const std::string& boot, bool name_disc = true) {
    auto word = [&](size_t at) {
        return uint32_t(exe[at]) | uint32_t(exe[at + 1]) << 8 | uint32_t(exe[at + 2]) << 16 | uint32_t(exe[at + 3]) << 24;
    };
    char keys[512];
    std::snprintf(keys, sizeof keys,
                  "[game]\nname = \"Marrowgate\"\nid = \"%s\"\nexe = \"%s\"\nload_address = \"0x%08X\"\n"
                  "text_size = \"0x%X\"\n%s[recompiler]\nseeds = \"seeds.txt\"\n",
                  serial.c_str(), boot.c_str(), word(0x18), (word(0x1C) + 0xFFFu) & ~0xFFFu,
                  name_disc ? "discs = [\"disc/game.iso\"]\n" : "");
    write_text(dir / config, keys);
    write_bytes(dir / "disc/game.iso",
                disc_test::build_iso("MARROWGATE",
                                     {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\n")},
                                      {boot, exe}},
                                     400));
}

// Makes the install tree one its runner cannot write (the folders around it
// and writable stay open to all): the argument vector's start that runs the
// program so, root (as CI runs) dropping to "nobody" through setpriv, anyone
// else keeping their own id. writable_again gives the tree back to its owner.
inline std::vector<std::string> read_only_install(const InstallTree& t, const std::filesystem::path& writable) {
    namespace fs = std::filesystem;
    fs::create_directories(writable);
    for (const fs::path& p : {t.root.path, t.work, writable}) fs::permissions(p, fs::perms::all, fs::perm_options::replace);
    const auto no_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    for (const auto& e : fs::recursive_directory_iterator(t.dir)) fs::permissions(e.path(), no_write, fs::perm_options::remove);
    fs::permissions(t.dir, no_write, fs::perm_options::remove);
    std::vector<std::string> args = {t.program.string()};
    if (::geteuid() == 0)
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    return args;
}
inline void writable_again(const InstallTree& t) {
    std::filesystem::permissions(t.dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

}  // namespace host_test
