#include "disc/disc_boot_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "config/ps1_exe.h"
#include "disc/bios_cd_files.h"
#include "disc/cue_sheet.h"
#include "disc/iso_reader.h"
#include "platform/shown_text.h"

namespace KestruneV4 {

namespace {

constexpr uint32_t kSector = 2048;
// Where the BIOS looks first, and what it starts when that is not there.
const char kConfigPath[] = "cdrom:SYSTEM.CNF;1";
const char kDefaultPath[] = "cdrom:PSX.EXE;1";
// The longest device name the BIOS's path parse holds.
constexpr size_t kLongestDevice = 31;
// The events the boot needs in the kernel's table (fewer and it waits for
// the drive for ever) and the events it has when SYSTEM.CNF names none.
constexpr uint32_t kFewestEvents = 2;
constexpr uint32_t kDefaultEvents = 16;
constexpr uint32_t kEventSize = 28;

uint32_t sectors_of(uint32_t bytes) { return bytes / kSector + (bytes % kSector ? 1 : 0); }

// The BIOS's white space: tab to carriage return, and the blank.
bool blank(uint8_t c) { return (c >= 9 && c <= 13) || c == ' '; }

// The configuration text as the BIOS reads it: its sector buffer, ended by
// the NUL it puts after the bytes read. Its parses read on past that NUL
// where their code does, so the text is read byte by byte at any index.
struct ConfigText {
    std::vector<uint8_t> bytes;
    uint8_t at(size_t i) const { return i < bytes.size() ? bytes[i] : 0; }
    bool starts(size_t i, const char* key) const {
        for (size_t k = 0; key[k]; ++k)
            if (at(i + k) != uint8_t(key[k])) return false;
        return true;
    }
    // Where the first line that starts with `key` goes on after it; lines
    // end at a line feed or a carriage return, the text at its NUL.
    std::optional<size_t> key_line(const char* key) const {
        for (size_t line = 0;;) {
            if (starts(line, key)) return line + std::strlen(key);
            for (size_t p = line;;) {
                const uint8_t c = at(p++);
                if (c == 0) return std::nullopt;
                if (c == '\n' || c == '\r') {
                    line = p;
                    break;
                }
            }
        }
    }
    // After the key: white space, then '=' (a NUL counts as one, as in the
    // BIOS's code); where the value starts, or none.
    std::optional<size_t> after_equals(size_t p) const {
        for (;;) {
            const uint8_t c = at(p++);
            if (c == 0 || c == '=') return p;
            if (!blank(c)) return std::nullopt;
        }
    }
};

// The BOOT path: white space (line breaks too) after '=', then everything
// up to a line end, a tab or a blank (vertical tab and form feed belong to
// the path once it has begun); empty when no line starts with the key or
// the first that does goes on with anything but white space and '='.
std::string boot_path(const ConfigText& t) {
    const std::optional<size_t> key = t.key_line("BOOT");
    if (!key) return {};
    const std::optional<size_t> value = t.after_equals(*key);
    if (!value) return {};
    std::string path;
    for (size_t p = *value;; ++p) {
        const uint8_t c = t.at(p);
        if (c == 0) break;
        if (blank(c) && path.empty()) continue;
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') break;
        path += char(c);
    }
    return path;
}

// A key's hexadecimal value as the BIOS reads it, when the key sets one:
// white space may stand before the digits (line breaks too); the first
// blank or the NUL after them ends the value; any other character, before
// or after the digits, leaves the key unset.
std::optional<uint32_t> config_value(const ConfigText& t, const char* key) {
    const std::optional<size_t> line = t.key_line(key);
    if (!line) return std::nullopt;
    const std::optional<size_t> value = t.after_equals(*line);
    if (!value) return std::nullopt;
    uint32_t v = 0;
    bool digits = false;
    for (size_t p = *value;; ++p) {
        const uint8_t c = t.at(p);
        if (c == 0 || (blank(c) && digits)) return v;
        if (blank(c)) continue;
        const int d = std::isdigit(c) ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v << 4 | uint32_t(d);
        digits = true;
    }
}

// The device part of a path as the BIOS's path parse takes it: up to the
// first ':' (leading blanks skipped), its unit number (from the first
// digit on) dropped. No colon: the whole path names the device, with no
// unit; a part longer than the parse holds names none.
struct DevicePath {
    bool colon = false;
    std::string written;  // the part before ':'
    std::string device;
    std::string rest;
};

std::optional<DevicePath> device_path(const std::string& path) {
    size_t at = path.find_first_not_of(' ');
    if (at == std::string::npos) at = path.size();
    DevicePath d;
    const size_t colon = path.find(':', at);
    d.colon = colon != std::string::npos;
    d.device = path.substr(at, d.colon ? colon - at : std::string::npos);
    if (d.device.size() > kLongestDevice) return std::nullopt;
    d.written = d.device;
    if (d.colon) {
        d.rest = path.substr(colon + 1);
        const size_t digit = d.device.find_first_of("0123456789");
        if (digit != std::string::npos) d.device.resize(digit);
    }
    return d;
}

// The boot path as the player reads it in a message.
std::string shown(const std::string& path) { return psx::shown_bytes(path); }

// The file a path names, as a message calls it: without the device, the
// leading '\' separators and the version. A '/' stays: the console takes it
// for part of the name, and the message says so.
std::string bare_name(const std::string& path) {
    const size_t colon = path.find(':');
    std::string name = colon == std::string::npos ? path : path.substr(colon + 1);
    while (!name.empty() && name[0] == '\\') name.erase(0, 1);
    const size_t semi = name.find(';');
    if (semi != std::string::npos) name.resize(semi);
    return shown(name);
}

// A record of a folder as the disc holds it, and where: the sector of the
// folder it is in and its place among that sector's records (the folder's
// own two first).
struct DiscRecord {
    std::string name;  // with its version, as written
    uint32_t lba = 0, size = 0;
    bool folder = false;
    uint32_t sector = 0, index = 0;
    bool last_in_sector = false;
};

std::vector<DiscRecord> folder_records(PS1::ISOReader& r, uint32_t lba, uint32_t size) {
    std::vector<DiscRecord> out;
    const uint32_t sectors = std::min<uint32_t>(sectors_of(size ? size : kSector), 64);
    uint8_t s[kSector];
    for (uint32_t i = 0; i < sectors && r.ReadSector(lba + i, s); ++i) {
        uint32_t index = 0;
        for (uint32_t at = 0; at + 33 <= kSector && s[at] >= 34 && at + s[at] <= kSector; at += s[at], ++index) {
            const uint8_t n = s[at + 32];
            if (33u + n > s[at]) break;
            DiscRecord d{std::string(reinterpret_cast<const char*>(s + at + 33), n), PS1::ISOReader::Read733(s + at + 2),
                         PS1::ISOReader::Read733(s + at + 10), (s[at + 25] & 2) != 0, i, index};
            const uint32_t next = at + s[at];
            d.last_in_sector = next + 33 > kSector || s[next] < 34;
            if (d.name.size() == 1 && (d.name[0] == 0 || d.name[0] == 1)) continue;
            out.push_back(std::move(d));
        }
    }
    return out;
}

std::string without_version(std::string name) {
    const size_t semi = name.find(';');
    if (semi != std::string::npos) name.resize(semi);
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// A part of the path as the disc spells it, a '?' of the path standing for
// any one character (as the console takes it in a file's name).
bool part_matches(const std::string& disc, const std::string& part) {
    if (disc.size() != part.size()) return false;
    for (size_t i = 0; i < part.size(); ++i)
        if (part[i] != '?' && part[i] != disc[i]) return false;
    return true;
}

// Where the disc holds a file under a name that differs from the path only
// in ways the console does not overlook (small letters, the version, '/'
// between folders, a '?' in a folder's name, a place past what the console
// reads): "\DIR\game.exe;1", or empty when the disc holds nothing of the
// kind; *where (when given) gets the file's own record.
std::string disc_spelling(PS1::ISOReader& r, uint32_t root_lba, uint32_t root_size, const std::string& path,
                          DiscRecord* where = nullptr) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= path.size();) {
        const size_t sep = std::min(path.find_first_of("\\/", at), path.size());
        if (sep > at) parts.push_back(without_version(path.substr(at, sep - at)));
        at = sep + 1;
    }
    if (parts.empty()) return {};
    std::string spelled;
    uint32_t lba = root_lba, size = root_size;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::vector<DiscRecord> records = folder_records(r, lba, size);
        auto it = std::find_if(records.begin(), records.end(), [&](const DiscRecord& d) {
            return d.folder != last && part_matches(without_version(d.name), parts[i]);
        });
        if (it == records.end()) return {};
        spelled += "\\" + it->name;
        lba = it->lba;
        size = it->size;
        if (last && where) *where = *it;
    }
    return shown(spelled);
}

// Why the console misses a file the disc holds as `spelled` (its record:
// where), looking for `looked` (both from the root, "\DIR\NAME.EXT;1").
std::string why_missed(std::string looked, const std::string& spelled, const DiscRecord& where) {
    if (looked.empty() || looked[0] != '\\') looked = "\\" + looked;
    if (looked.find('/') != std::string::npos) return "it divides folders by '\\' only";
    // A '?' matches any character in the file's own name only: a folder is
    // found by its whole name.
    if (looked.find('?') < looked.rfind('\\'))
        return "it matches a '?' to any character only in a file's own name, never in a folder's";
    std::string upper = spelled;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (upper != spelled && upper == looked) return "it takes names in capitals";
    if (without_version(looked) == without_version(spelled) && upper != looked)
        return "it finds a file only by the version the line gives, \";1\" when it gives none";
    // The same name: where the file stands is past what the console reads.
    if (where.sector > 0)
        return "the disc holds it in sector " + std::to_string(where.sector + 1) +
               " of its folder, and the console reads only a folder's first sector";
    if (where.index >= 40)
        return "the disc holds it as entry " + std::to_string(where.index + 1) +
               " of its folder's first sector (the folder's own two counted), past the 40 the console reads";
    if (where.name.size() > 15 && !where.last_in_sector)
        return "its name with the version is " + std::to_string(where.name.size()) +
               " characters long, more than the 15 the console's table keeps of a name that another entry follows "
               "(that entry writes over the rest)";
    return "the console does not find the folder it is in among the first sector of the disc's path table, or "
           "among the 45 folders it keeps";
}

std::string cut_short(uint32_t count, const std::string& what, uint32_t lba, uint32_t sectors) {
    return "The image is cut short: it ends at sector " + std::to_string(count) + ", before " + what + " (sectors " +
           std::to_string(lba) + " to " + std::to_string(lba + sectors - 1) + ").";
}

const char kWouldStartNothing[] = ", so the console would start nothing from this disc.";

}  // namespace

DiscBootCheck check_disc_boot(const std::string& image_path) {
    DiscBootCheck out;
    const std::string mount_path = resolve_disc_path(image_path).mount_path.string();
    PS1::ISOReader r;
    if (!r.Open(mount_path)) return out;
    const uint32_t count = r.GetSectorCount();
    uint8_t sector[kSector];
    // The shell's probe wants "CD001" of version 1 there.
    if (!r.ReadSector(16, sector) || std::memcmp(sector + 1, "CD001", 5) != 0 || sector[6] != 1) {
        std::string why = "The disc as mounted has no ISO9660 volume descriptor at sector 16, where the console reads it";
        if (path_has_extension_ci(mount_path, ".cue"))
            why += ": the cue sheet moves the data track away from the start of the disc (a PREGAP or INDEX before it)";
        out.problem = why + ".";
        return out;
    }
    out.volume_found = true;
    const uint32_t root_lba = PS1::ISOReader::Read733(sector + 156 + 2),
                   root_size = PS1::ISOReader::Read733(sector + 156 + 10),
                   table_lba = PS1::ISOReader::Read733(sector + 140);
    if (root_size == 0 || uint64_t(root_lba) + sectors_of(root_size) > count) {
        out.problem = cut_short(count, "its root directory", root_lba, sectors_of(root_size ? root_size : 1));
        return out;
    }
    if (table_lba >= count) {
        out.problem = cut_short(count, "its path table", table_lba, 1);
        return out;
    }
    // The shell's probe reads the root folder's first sector; the CD-ROM
    // device reads the path table's at every open.
    for (const auto& [what, lba] : {std::pair<const char*, uint32_t>{"root folder", root_lba}, {"path table", table_lba}})
        if (!r.ReadSector(lba, sector)) {
            out.problem = std::string("The disc's ") + what + " cannot be read from the image (at sector " +
                          std::to_string(lba) + ")" +
                          (r.LastError().empty() ? std::string(".") : ": " + psx::shown_bytes(r.LastError()));
            return out;
        }

    BiosCdFiles cd(r);
    if (!cd.probe_finds_boot_file()) {
        std::string held;
        for (const char* name : {"SYSTEM.CNF", "PSX.EXE"}) {
            const std::string spelled = disc_spelling(r, root_lba, root_size, name);
            if (!spelled.empty()) held += (held.empty() ? "" : " and ") + spelled;
        }
        out.problem = held.empty() ? "The disc has neither SYSTEM.CNF nor PSX.EXE, the program the console starts without it."
                                   : "The console finds neither SYSTEM.CNF;1 nor PSX.EXE;1 in the first sector of the "
                                     "disc's root folder, where it looks for them in capitals; the disc holds " +
                                         held + kWouldStartNothing;
        return out;
    }

    // SYSTEM.CNF through the device, as the boot opens it.
    BiosCdFiles::File cnf;
    const bool has_cnf = cd.open(device_path(kConfigPath)->rest, cnf) == BiosCdFiles::Open::found;
    std::string path = kDefaultPath;
    uint32_t events = kDefaultEvents;
    if (has_cnf) {
        if (cnf.size != 0 && cnf.lba >= count) {
            out.problem = cut_short(count, "SYSTEM.CNF", cnf.lba, 1);
            return out;
        }
        const int n = cd.read_first(cnf);
        if (n < 0 && cnf.size != 0) {
            out.problem = "SYSTEM.CNF cannot be read from the image (at sector " + std::to_string(cnf.lba) + ").";
            return out;
        }
        // An empty file is not read: the BIOS parses what its buffer held.
        ConfigText text{cd.buffer()};
        if (n >= 0) text.bytes[size_t(n)] = 0;
        if (const std::optional<uint32_t> e = config_value(text, "EVENT")) events = *e;
        path = boot_path(text);
        if (path.empty()) {
            out.problem = cnf.size == 0 ? std::string("SYSTEM.CNF is empty: the console finds no BOOT line in it") +
                                              kWouldStartNothing
                                        : std::string("SYSTEM.CNF has no BOOT line naming the game's program") +
                                              kWouldStartNothing;
            return out;
        }
    }

    // The boot path through the device table.
    const std::string named = "SYSTEM.CNF names the boot file " + shown(path);
    const std::optional<DevicePath> dev = device_path(path);
    if (!dev || !dev->colon) {
        out.problem = named + " with no device before it; the console opens a file through its device (\"cdrom:\" for "
                              "the disc)" + kWouldStartNothing;
        return out;
    }
    if (dev->device != "cdrom") {
        const std::string where = dev->device == "bu"    ? " on the memory card (bu), not on the disc (cdrom:)"
                                  : dev->device == "tty" ? " on the console's terminal (tty), not on the disc (cdrom:)"
                                  : " on the device \"" + shown(dev->device) + "\"" +
                                        (dev->written != dev->device
                                             ? " (as the console reads \"" + shown(dev->written) +
                                                   "\": a unit number from the first digit on)"
                                             : std::string()) +
                                        ", which the console does not have (it reads the disc as \"cdrom:\", in small "
                                        "letters)";
        out.problem = named + where + kWouldStartNothing;
        return out;
    }
    const std::string boot = bare_name(path).empty() ? shown(path) : bare_name(path);
    BiosCdFiles::File exe;
    switch (cd.open(dev->rest, exe)) {
        case BiosCdFiles::Open::found: break;
        case BiosCdFiles::Open::name_too_long:
            out.problem = named + ": its name after the device, with the version, is " +
                          std::to_string(BiosCdFiles::looked_up(dev->rest).size()) + " characters long, more than the " +
                          std::to_string(BiosCdFiles::kLongestName) + " the console takes" + kWouldStartNothing;
            return out;
        case BiosCdFiles::Open::no_volume:
        case BiosCdFiles::Open::missing: {
            if (!has_cnf) {
                const std::string spelled = disc_spelling(r, root_lba, root_size, "SYSTEM.CNF");
                out.problem = spelled.empty()
                                  ? "The disc has neither SYSTEM.CNF nor PSX.EXE, the program the console starts "
                                    "without it."
                                  : "The console does not find SYSTEM.CNF;1, which it looks for in capitals among the "
                                    "first 40 entries in the first sector of the root folder (the disc holds " +
                                        spelled + "), nor PSX.EXE;1, the program it starts without it.";
                return out;
            }
            DiscRecord where;
            const std::string spelled = disc_spelling(r, root_lba, root_size, dev->rest, &where);
            const std::string looked = shown(BiosCdFiles::looked_up(dev->rest));
            // The same name as the disc holds it, from the root.
            const bool same = (looked.rfind('\\', 0) == 0 ? looked : "\\" + looked) == spelled;
            if (spelled.empty())
                out.problem = "SYSTEM.CNF names the boot file " + boot + ", which is not on the disc.";
            else if (same)
                out.problem = "SYSTEM.CNF names the boot file " + boot + ", which the console does not find: it looks for " +
                              looked + ", but " + why_missed(looked, spelled, where) + ".";
            else
                out.problem = "SYSTEM.CNF names the boot file " + boot + ", which the console does not find: it looks for " +
                              looked + " where the disc holds " + spelled + ", and " + why_missed(looked, spelled, where) +
                              ".";
            return out;
        }
    }

    // The kernel's event table as SYSTEM.CNF sizes it: the bytes in 32 bits,
    // an entry for every 28 of them begun. (A table too large for the
    // kernel's memory is not made, and the one made before stays.)
    const uint32_t table = events * kEventSize;
    if ((uint64_t(table) + kEventSize - 1) / kEventSize < kFewestEvents) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", events);
        out.problem = std::string("SYSTEM.CNF sets EVENT = ") + hex +
                      ": the console's kernel then has fewer than the two events the drive needs, and its start "
                      "would wait for ever.";
        return out;
    }

    // The boot file itself.
    const std::string file = "The boot file " + boot;
    if (exe.size == 0) {
        out.problem = file + " is empty.";
        return out;
    }
    if (uint64_t(exe.lba) + sectors_of(exe.size) > count) {
        out.problem = cut_short(count, "its boot file " + boot, exe.lba, sectors_of(exe.size));
        return out;
    }
    const std::string not_a_program = file + " is not a PlayStation program: ";
    if (exe.size <= 2051) {
        out.problem = not_a_program + "File too small: " + std::to_string(exe.size) + " bytes (minimum 2052 bytes).";
        return out;
    }
    Kestrune::PS1ExeHeader header;
    if (!r.ReadSector(exe.lba, header.bytes.data())) {
        out.problem = file + " cannot be read from the image (at sector " + std::to_string(exe.lba) + ").";
        return out;
    }
    std::string why;
    if (!Kestrune::PS1ExeParser::validate_header(header, why)) {
        out.problem = not_a_program + psx::shown_bytes(why) + ".";
        return out;
    }
    out.boot_lba = exe.lba;
    out.boot_size = exe.size;
    out.boot_name = boot;
    return out;
}

std::string disc_boot_problem(const std::string& image_path) { return check_disc_boot(image_path).problem; }

}  // namespace KestruneV4
