#include "disc/disc_boot_check.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "disc/cue_sheet.h"
#include "disc/iso_reader.h"

namespace KestruneV4 {

namespace {

constexpr uint32_t kSector = 2048;

uint32_t sectors_of(uint32_t bytes) { return bytes / kSector + (bytes % kSector ? 1 : 0); }

// The file SYSTEM.CNF's BOOT line names, as the reader looks it up; PSX.EXE
// when there is no such line.
std::string boot_file_name(const uint8_t* cnf, uint32_t n) {
    const std::string text(reinterpret_cast<const char*>(cnf), n);
    size_t at = 0;
    while ((at = text.find("BOOT", at)) != std::string::npos) {
        size_t p = at + 4;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
        if (p < text.size() && text[p] == '=') {
            size_t colon = text.find(':', p);
            size_t end = text.find_first_of("\r\n", p);
            if (end == std::string::npos) end = text.size();
            if (colon == std::string::npos || colon > end) colon = p;
            std::string name = text.substr(colon + 1, end - colon - 1);
            while (!name.empty() && (name[0] == '\\' || name[0] == '/' || name[0] == ' ')) name.erase(0, 1);
            const size_t semi = name.find(';');
            if (semi != std::string::npos) name.resize(semi);
            while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
            return name;
        }
        at = p;
    }
    return "PSX.EXE";
}

std::string cut_short(uint32_t count, const std::string& what, uint32_t lba, uint32_t sectors) {
    return "The image is cut short: it ends at sector " + std::to_string(count) + ", before " + what + " (sectors " +
           std::to_string(lba) + " to " + std::to_string(lba + sectors - 1) + ").";
}

}  // namespace

std::string disc_boot_problem(const std::string& mount_path) {
    PS1::ISOReader r;
    if (!r.Open(mount_path)) return {};
    const uint32_t count = r.GetSectorCount();
    uint8_t pvd[kSector];
    if (!r.ReadSector(16, pvd) || pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) {
        std::string why = "The disc as mounted has no ISO9660 volume descriptor at sector 16, where the console reads it";
        if (path_has_extension_ci(mount_path, ".cue"))
            why += ": the cue sheet moves the data track away from the start of the disc (a PREGAP or INDEX before it)";
        return why + ".";
    }
    const uint32_t root_lba = PS1::ISOReader::Read733(pvd + 156 + 2), root_size = PS1::ISOReader::Read733(pvd + 156 + 10);
    if (root_size == 0 || uint64_t(root_lba) + sectors_of(root_size) > count)
        return cut_short(count, "its root directory", root_lba, sectors_of(root_size ? root_size : 1));
    PS1::ISOFileEntry cnf;
    std::string boot = "PSX.EXE";
    if (r.FindFile("SYSTEM.CNF", cnf)) {
        if (uint64_t(cnf.lba) + sectors_of(cnf.size) > count)
            return cut_short(count, "SYSTEM.CNF", cnf.lba, sectors_of(cnf.size));
        std::vector<uint8_t> text(4096);
        boot = boot_file_name(text.data(), r.ReadFile("SYSTEM.CNF", text.data(), uint32_t(text.size())));
    }
    PS1::ISOFileEntry exe;
    if (!boot.empty() && r.FindFile(boot, exe) && exe.size > 0 && uint64_t(exe.lba) + sectors_of(exe.size) > count)
        return cut_short(count, "its boot file " + boot, exe.lba, sectors_of(exe.size));
    return {};
}

}  // namespace KestruneV4
