#include "disc/disc_boot_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "config/ps1_exe.h"
#include "disc/cue_sheet.h"
#include "disc/iso_reader.h"

namespace KestruneV4 {

namespace {

constexpr uint32_t kSector = 2048;
// The BIOS reads this much of SYSTEM.CNF.
constexpr uint32_t kConfigBytes = 2048;
// What the BIOS starts when there is no SYSTEM.CNF to read, or it is empty.
const char kDefaultBoot[] = "PSX.EXE";

uint32_t sectors_of(uint32_t bytes) { return bytes / kSector + (bytes % kSector ? 1 : 0); }

// The BIOS's white space: tab to carriage return, and the blank.
bool blank(char c) { return (c >= 9 && c <= 13) || c == ' '; }

// The path the BIOS takes from SYSTEM.CNF: the BOOT key at the start of a
// line, white space, '=', white space (line breaks too), then the path up to
// a tab, blank or line end. None when no line starts with the key, when the
// first that does goes on with anything but white space and '=', or when it
// names nothing.
std::optional<std::string> boot_path(const std::string& text) {
    for (size_t at = 0;;) {
        if (text.compare(at, 4, "BOOT") == 0) {
            size_t p = at + 4;
            while (p < text.size() && blank(text[p])) ++p;
            if (p >= text.size() || text[p] != '=') return std::nullopt;
            for (++p; p < text.size() && blank(text[p]); ++p) {
            }
            const size_t end = text.find_first_of("\t \r\n", p);
            std::string path = text.substr(p, end == std::string::npos ? std::string::npos : end - p);
            if (path.empty()) return std::nullopt;
            return path;
        }
        at = text.find_first_of("\r\n", at);
        if (at == std::string::npos) return std::nullopt;
        ++at;
    }
}

// The boot path as the disc's file system names it: without the device
// ("cdrom:"), the leading separators and the version (";1").
std::string disc_name(const std::string& path) {
    const size_t colon = path.find(':');
    std::string name = colon == std::string::npos ? path : path.substr(colon + 1);
    while (!name.empty() && (name[0] == '\\' || name[0] == '/')) name.erase(0, 1);
    const size_t semi = name.find(';');
    if (semi != std::string::npos) name.resize(semi);
    return name;
}

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A message made of the disc's own bytes shows only printable text.
std::string printable(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return s;
}

std::string cut_short(uint32_t count, const std::string& what, uint32_t lba, uint32_t sectors) {
    return "The image is cut short: it ends at sector " + std::to_string(count) + ", before " + what + " (sectors " +
           std::to_string(lba) + " to " + std::to_string(lba + sectors - 1) + ").";
}

}  // namespace

std::string disc_boot_problem(const std::string& image_path) {
    const std::string mount_path = resolve_disc_path(image_path).mount_path.string();
    PS1::ISOReader r;
    if (!r.Open(mount_path)) return {};
    const uint32_t count = r.GetSectorCount();
    uint8_t sector[kSector];
    if (!r.ReadSector(16, sector) || sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0) {
        std::string why = "The disc as mounted has no ISO9660 volume descriptor at sector 16, where the console reads it";
        if (path_has_extension_ci(mount_path, ".cue"))
            why += ": the cue sheet moves the data track away from the start of the disc (a PREGAP or INDEX before it)";
        return why + ".";
    }
    const uint32_t root_lba = PS1::ISOReader::Read733(sector + 156 + 2),
                   root_size = PS1::ISOReader::Read733(sector + 156 + 10);
    if (root_size == 0 || uint64_t(root_lba) + sectors_of(root_size) > count)
        return cut_short(count, "its root directory", root_lba, sectors_of(root_size ? root_size : 1));

    // SYSTEM.CNF as the BIOS reads it: its first 2048 bytes, up to a NUL.
    PS1::ISOFileEntry cnf;
    const bool has_cnf = r.FindFile("SYSTEM.CNF", cnf) && !cnf.is_directory;
    bool empty_cnf = false;
    std::string boot = kDefaultBoot;
    if (has_cnf) {
        if (uint64_t(cnf.lba) + sectors_of(cnf.size) > count)
            return cut_short(count, "SYSTEM.CNF", cnf.lba, sectors_of(cnf.size));
        std::vector<uint8_t> text(kConfigBytes);
        const uint32_t want = std::min(cnf.size, kConfigBytes);
        const uint32_t n = r.ReadFile("SYSTEM.CNF", text.data(), want);
        if (n < want) return "SYSTEM.CNF cannot be read from the image (at sector " + std::to_string(cnf.lba) + ").";
        empty_cnf = n == 0;
        if (!empty_cnf) {
            const std::string config(reinterpret_cast<const char*>(text.data()), strnlen(reinterpret_cast<const char*>(text.data()), n));
            const std::optional<std::string> path = boot_path(config);
            if (!path)
                return "SYSTEM.CNF has no BOOT line naming the game's program, so the console would start nothing "
                       "from this disc.";
            boot = disc_name(*path);
        }
    }
    auto missing = [&] {
        if (!has_cnf) return "The disc has neither SYSTEM.CNF nor " + boot + ", the program the console starts without it.";
        if (empty_cnf) return "SYSTEM.CNF is empty, and " + boot + ", the program the console then starts, is not on the disc.";
        return "SYSTEM.CNF names the boot file " + boot + ", which is not on the disc.";
    };

    // The boot file, folder by folder from the root.
    PS1::ISOFileEntry exe;
    uint32_t dir_lba = root_lba, dir_size = root_size;
    for (size_t from = 0;;) {
        const size_t sep = boot.find_first_of("\\/", from);
        const std::string part = boot.substr(from, sep == std::string::npos ? std::string::npos : sep - from);
        bool found = false;
        for (const PS1::ISOFileEntry& e : r.ListFilesByLBA(dir_lba, dir_size))
            if (same_name(e.name, part) && e.is_directory == (sep != std::string::npos)) {
                exe = e;
                found = true;
                break;
            }
        if (!found || part.empty()) return missing();
        if (sep == std::string::npos) break;
        if (uint64_t(exe.lba) + sectors_of(exe.size ? exe.size : kSector) > count)
            return cut_short(count, "its folder " + boot.substr(0, sep), exe.lba, sectors_of(exe.size ? exe.size : kSector));
        dir_lba = exe.lba;
        dir_size = exe.size ? exe.size : kSector;
        from = sep + 1;
    }
    const std::string named = "The boot file " + boot;
    if (exe.size == 0) return named + " is empty.";
    if (uint64_t(exe.lba) + sectors_of(exe.size) > count)
        return cut_short(count, "its boot file " + boot, exe.lba, sectors_of(exe.size));
    const std::string not_a_program = named + " is not a PlayStation program: ";
    if (exe.size <= 2051)
        return not_a_program + "File too small: " + std::to_string(exe.size) + " bytes (minimum 2052 bytes).";
    Kestrune::PS1ExeHeader header;
    if (!r.ReadSector(exe.lba, header.bytes.data()))
        return named + " cannot be read from the image (at sector " + std::to_string(exe.lba) + ").";
    std::string why;
    if (!Kestrune::PS1ExeParser::validate_header(header, why)) return not_a_program + printable(why) + ".";
    return {};
}

}  // namespace KestruneV4
