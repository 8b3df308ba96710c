// BIOS profiles: TOML files that describe one BIOS image for the code
// generator (image, load and entry, seeds, vector tables, aliases, ROM-to-RAM
// copies, install slots and the entry points of the high-level shortcuts).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "psx_exported.h"

namespace KestruneV4 {

struct BiosVectorTable {
    uint32_t ram_addr = 0;
    int32_t index_reg = 0;
    uint32_t table_rom_addr = 0;
    int32_t table_count = 0;
    uint32_t table_ram_addr = 0;
};

struct BiosAlias {
    uint32_t ram_addr = 0;
    uint32_t target_key = 0;
};

struct BiosAddrCopy {
    std::string name;
    uint32_t rom_lo = 0, rom_hi = 0, ram_lo = 0, runtime_base = 0;
    bool dispatch_ram = false;  // "ram" true, "rom" false
    bool kernel_bless = false;
};

struct BiosInstallSlot {
    uint32_t ram_addr = 0;
    uint32_t len = 0x10;
    int32_t resume = 0;  // 0 "jalr", 1 "fallthrough", 2 "none"
};

struct BiosConfig {
    std::filesystem::path path;
    std::filesystem::path root;
    std::string name;
    std::string id;
    std::filesystem::path image;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    std::string image_sha256;
    bool redistributable = false;
    std::filesystem::path seeds;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVectorTable> vectors;
    std::vector<BiosAlias> aliases;
    std::vector<BiosAddrCopy> copies;
    std::vector<BiosInstallSlot> install_slots;
    uint32_t shell_entry_phys = 0;   // 0 leaves the boot skip off
    uint32_t deliver_event_ret = 0;  // 0 leaves the kernel-call tier off
};

// Throws std::runtime_error (or toml11's errors) on the first problem.
PSX_EXPORTED BiosConfig load_bios_config(const std::filesystem::path& path);

// A BIOS file name's model token: the stem after its last dash, upper case.
std::string bios_model_token(const std::filesystem::path& p);
// A .bin or .rom file whose model token is `token`.
bool bios_name_matches(const std::filesystem::path& file, const std::string& token);
// A BIOS image named by model: when p does not exist, the first .bin/.rom in
// its folder (then its bios sub-folder) whose model token matches; else p.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& p);

}  // namespace KestruneV4
