// A project tree as a player's machine holds it: the game program, game.toml,
// the generator under tools/ with the game's reference tables, the runtime
// headers, the BIOS and a disc whose SYSTEM.CNF names the boot executable
// (by default the tests' guest program laid out in four units and a tail,
// with its own reference tables).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "disc_fixtures.h"
#include "guest_rom.h"
#include "program_runner.h"

namespace cghost_test {

namespace fs = std::filesystem;

inline std::vector<uint8_t> read_bytes(const fs::path& p) {
    const std::string s = host_test::read_text(p);
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline std::string game_toml(const std::string& keys = "discs = [\"disc/game.iso\"]\n") {
    return "[game]\nname = \"Marrowgate\"\nid = \"SLES-12345\"\nexe = \"SLES_123.45\"\nload_address = \"0x80010000\"\n"
           "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\nstack_base = \"0x801FFFF0\"\n" +
           keys + "\n[recompiler]\nseeds = \"seeds.txt\"\n";
}

// The disc: SYSTEM.CNF and the boot executable.
inline std::vector<uint8_t> boot_disc(const std::vector<uint8_t>& exe, const std::string& boot = "SLES_123.45") {
    return disc_test::build_iso("MARROWGATE",
                                {{"SYSTEM.CNF", disc_test::text("BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\n")}, {boot, exe}});
}

struct Project {
    psx_test::TempDir t{"cghost"};
    fs::path root = t.path / "proj";
    fs::path program = root / "Marrowgate_Recompiled";
    fs::path tmp = t.path / "tmp";
    fs::path disc = root / "disc/game.iso";

    explicit Project(bool with_generator = true, const char* exe = BOOT_GUEST_EXE, const char* tables = BOOT_GUEST_TABLES) {
        fs::create_directories(tmp);
        host_test::install_program(CODEGEN_HOST_PROGRAM, program);
        if (with_generator) {
            host_test::install_program(PSX_CODEGEN_PROGRAM, root / "tools/psx_codegen");
            fs::permissions(root / "tools/psx_codegen", fs::perms(0755));
            host_test::write_text(root / "tools/tables/SLES_099.17.tables", host_test::read_text(tables));
        }
        fs::create_directory_symlink(fs::path(PSX_SOURCE_DIR) / "runtime", root / "runtime");
        host_test::write_text(root / "game.toml", game_toml());
        host_test::write_bytes(root / "bios/zazerazi.bin", read_bytes(BOOT_ROM));
        host_test::write_bytes(disc, boot_disc(read_bytes(exe)));
    }
    // The environment every run gets: a temporary folder outside the
    // project, and small compiles.
    std::vector<std::string> env(std::vector<std::string> more = {}) const {
        std::vector<std::string> e = {"TMPDIR=" + tmp.string(), "PSX_GENERATED_OPT=-O1",
                                      "MARROWGATERECOMP_PROJECT_ROOT=" + root.string()};
        e.insert(e.end(), more.begin(), more.end());
        return e;
    }
    host_test::RunResult run(std::vector<std::string> args, std::vector<std::string> more_env = {}) const {
        args.insert(args.begin(), program.string());
        return host_test::run_program(args, root, env(std::move(more_env)));
    }
    fs::path module() const { return root / "build-release/cache/game/linux-x64/gm1_1bf58ed4/SLES_099.17.so"; }
};

}  // namespace cghost_test

namespace cghost_test {

// The PAL game program as the README's set-up builds it, in a package of its
// own: the program file itself, and links to what the build lays out beside
// it (the code generation project under tools/, the runtime headers, the
// BIOS, the assets). The game configuration is the test's own.
struct BuiltProgram {
    psx_test::TempDir t{"cghost_built"};
    fs::path built = PAL_PROGRAM_DIR;
    fs::path dir = t.path / "pkg";
    fs::path work = t.path / "work";
    fs::path tmp = t.path / "tmp";
    fs::path program = dir / "Marrowgate_Recompiled";

    // tables: the reference tables to check the disc against; empty keeps
    // the build's own (the European release's).
    explicit BuiltProgram(const std::string& tables = "") {
        for (const fs::path& d : {work, tmp}) fs::create_directories(d);
        host_test::install_program(built / "Marrowgate_Recompiled", program);
        for (const char* x : {"runtime", "bios", "assets"}) fs::create_directory_symlink(built / x, dir / x);
        if (tables.empty()) {
            fs::create_directory_symlink(built / "tools", dir / "tools");
        } else {
            fs::create_directories(dir / "tools");
            fs::create_symlink(built / "tools/psx_codegen", dir / "tools/psx_codegen");
            host_test::write_text(dir / "tools/tables/SLES_099.17.tables", host_test::read_text(tables));
        }
        host_test::write_text(dir / "game.toml", game_toml());
    }
    host_test::RunResult run(std::vector<std::string> args, std::vector<std::string> env = {}, bool display = false) const {
        args.insert(args.begin(), program.string());
        env.insert(env.begin(), {"TMPDIR=" + tmp.string(), "MARROWGATERECOMP_PROJECT_ROOT=", "PSX_GENERATED_OPT=-O1"});
        return host_test::run_program(args, work, env, display);
    }
};

}  // namespace cghost_test
