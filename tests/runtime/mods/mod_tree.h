// A temporary mods folder with a small ISO beside it, packages written into
// mods/installed, and the runtime started on it.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "mods/mod_runtime.h"
#include "runtime/disc/disc_fixtures.h"
#include "tests/support/temp_dir.h"

namespace modtest {

// Builds a temporary mods folder and a small disc image, and gives tests add to write package
// manifests and start to hand the folder to mod_runtime_initialize. The constructor starts
// nothing, so a test can add packages or damage files first.
struct Tree {
    psx_test::TempDir dir{"mod_runtime"};
    std::filesystem::path mods = dir.path / "mods";
    std::filesystem::path disc = dir.path / "game.iso";
    Tree() {
        std::filesystem::create_directories(mods);
        disc_test::write_file(disc, disc_test::build_iso("GAME", {{"SYSTEM.CNF", disc_test::text("BOOT = x\n")}}, 30));
    }
    // head is written before the first table header, because in TOML a key after [[target]] would
    // belong to that table and not to the package.
    std::filesystem::path add(const std::string& id, const std::string& body, const std::string& head = "") {
        const std::filesystem::path d = mods / "installed" / id / "1.0.0";
        std::filesystem::create_directories(d);
        std::ofstream(d / "manifest.toml") << "format_version = 11\nid = \"" << id << "\"\nversion = \"1.0.0\"\nname = \""
                                           << id << "\"\n" << head << "[[target]]\ngame_id = \"*\"\n" << body;
        return d;
    }
    bool start(std::string* err = nullptr) {
        return KestruneV4::mod_runtime_initialize(mods, "SLES-1", 0x80010000, dir.path / "no.exe", err);
    }
};

}  // namespace modtest
