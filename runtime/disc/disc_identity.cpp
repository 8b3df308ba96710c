#include "disc/disc_identity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "disc/cue_sheet.h"
#include "disc/iso_reader.h"
#include "platform/regular_file.h"
#include "psx_checksum.h"

namespace KestruneV4 {

namespace {

constexpr size_t kScanBytes = 16u << 20;
constexpr uint32_t kScanSectors = 8192;

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A message for the player followed by the reader's own reason, when it gave one.
std::string with_reason(const std::string& message, const std::string& reason) {
    return reason.empty() ? message : message + " " + reason;
}

bool is_pvd(const uint8_t* s) { return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1; }

std::string volume_id_of(const uint8_t* pvd) {
    std::string v(reinterpret_cast<const char*>(pvd + 40), 32);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
    return v;
}

bool contains(const uint8_t* data, size_t len, const std::string& needle) {
    if (needle.empty() || needle.size() > len) return false;
    return std::search(data, data + len, needle.begin(), needle.end(),
                       [](uint8_t a, char b) { return a == uint8_t(b); }) != data + len;
}

void match_serial(DiscIdentity& id, const std::string& expected, const uint8_t* data, size_t len) {
    if (expected.empty()) return;
    const std::string e = upper(expected);
    std::string f = e;
    if (e.size() == 10 && e[4] == '-') f = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    id.serial_match = contains(data, len, e) || contains(data, len, f) || (!id.serial.empty() && id.serial == e);
}

std::string hex_sha256(const std::string& text) {
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    char hex[65];
    psx_sha256_hex(digest, hex);
    return hex;
}

std::string toc_text(const PS1::ISOReader& r, uint32_t tracks, uint32_t leadout) {
    std::string t = "kestrune-toc-v1\ntracks=" + std::to_string(tracks) + "\nleadout=" + std::to_string(leadout) + "\n";
    for (uint32_t n = 1; n <= tracks; ++n)
        t += "t=" + std::to_string(n) + ",a=" + (r.TrackIsAudio(int(n)) ? "1" : "0") +
             ",start=" + std::to_string(r.TrackStartLBA(int(n))) + ",pregap=" + std::to_string(r.TrackPregapLBA(int(n))) + "\n";
    return t;
}

// The disc's own answer: its boot serial, else the game's serial where the
// image carries it, else the licence text of its system area; none of these
// is no region (never the game's: a disc that says nothing is not assumed to
// be the release the program expects).
void region_step(DiscIdentity& id, const std::string& expected) {
    id.region.clear();
    id.region_source.clear();
    const std::string& serial = !id.serial.empty() ? id.serial : id.serial_match ? expected : id.serial;
    if (!serial.empty()) {
        id.region = region_from_serial(serial);
        if (!id.region.empty()) id.region_source = "serial " + upper(serial);
    }
    if (id.region.empty() && !id.licence_region.empty()) {
        id.region = id.licence_region;
        id.region_source = "licence text";
    }
}

// Sector 4 of a licensed disc: "Licensed by Sony Computer Entertainment"
// and the licensee, America, Europe or (in Japan) Inc.
std::string licence_region(const uint8_t* sector, size_t len) {
    static const std::string sce = "Sony Computer Entertainment";
    const uint8_t* end = sector + len;
    const uint8_t* at = std::search(sector, end, sce.begin(), sce.end(), [](uint8_t a, char b) { return a == uint8_t(b); });
    if (at == end) return "";
    std::string rest;
    for (const uint8_t* p = at + sce.size(); p < end && rest.size() < 8; ++p)
        if (*p != ' ' && *p != 0) rest += char(std::toupper(*p));
    if (rest.rfind("AMER", 0) == 0) return "NTSC-U";
    if (rest.rfind("EURO", 0) == 0) return "PAL";
    if (rest.rfind("INC", 0) == 0) return "NTSC-J";
    return "";
}

}  // namespace

std::string region_from_serial(const std::string& serial) {
    if (serial.size() < 4) return "";
    const std::string p = upper(serial.substr(0, 4));
    if (p == "SCUS" || p == "SLUS" || p == "LSP9") return "NTSC-U";
    if (p == "SCES" || p == "SLES" || p == "SCED" || p == "SLED") return "PAL";
    if (p == "SCPS" || p == "SLPS" || p == "SLPM" || p == "SCPM" || p == "ESPM") return "NTSC-J";
    return "";
}

std::string scan_boot_serial(const uint8_t* b, size_t len) {
    if (!b) return "";
    for (size_t i = 0; i + 6 < len; ++i) {
        if (std::tolower(b[i]) != 'c' || std::tolower(b[i + 1]) != 'd' || std::tolower(b[i + 2]) != 'r' ||
            std::tolower(b[i + 3]) != 'o' || std::tolower(b[i + 4]) != 'm' || b[i + 5] != ':')
            continue;
        size_t p = i + 6;
        while (p < len && (b[p] == '\\' || b[p] == '/')) ++p;
        std::string token;
        while (p < len && token.size() < 33) {
            const uint8_t c = b[p];
            if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
            token += char(c);
            ++p;
        }
        const size_t slash = token.find_last_of("\\/");
        if (slash != std::string::npos) token = token.substr(slash + 1);
        std::string clean;
        for (char c : token)
            if (std::isalnum(static_cast<unsigned char>(c))) clean += char(std::toupper(static_cast<unsigned char>(c)));
        if (clean.size() > 8 && std::all_of(clean.begin(), clean.begin() + 4, [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) &&
            std::all_of(clean.begin() + 4, clean.begin() + 9, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return clean.substr(0, 4) + "-" + clean.substr(4, 5);
    }
    return "";
}

void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& x) {
    id.netplay_ok = true;
    id.netplay_message.clear();
    char buf[160];
    if (!id.toc_ok) {
        id.netplay_ok = false;
        id.netplay_message = "Disc TOC could not be opened for netplay.";
    } else if (x.require_full_cue && !(id.mount_is_cue && !id.fell_back)) {
        id.netplay_ok = false;
        id.netplay_message = "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
    } else if (x.tracks >= 1 && uint32_t(x.tracks) != id.tracks) {
        std::snprintf(buf, sizeof buf, "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      int(id.tracks), int(x.tracks));
        id.netplay_ok = false;
        id.netplay_message = buf;
    } else if (x.check_leadout && id.leadout != x.leadout) {
        std::snprintf(buf, sizeof buf, "Disc lead-out LBA %u != required %u.", id.leadout, x.leadout);
        id.netplay_ok = false;
        id.netplay_message = buf;
    } else if (!x.toc_sha256.empty() && x.toc_sha256 != id.toc_sha256) {
        id.netplay_ok = false;
        id.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
    }
}

DiscIdentity identify_disc(const std::string& image_path, const std::string& expected_serial, uint32_t expected_crc,
                           bool check_crc, bool compute_crc, const std::optional<NetplayDiscExpect>& expectation) {
    DiscIdentity id;
    id.serial_expected = !expected_serial.empty();
    id.crc_checked = check_crc;
    const DiscPathResolution res = resolve_disc_path(image_path);
    id.mount_is_cue = res.mount_is_cue;
    id.fell_back = res.fell_back;
    id.swapped_to_cue = res.swapped_to_cue;
    id.resolution_message = res.message;

    // TOC pass.
    {
        PS1::ISOReader r;
        if (r.Open(res.mount_path.string())) {
            id.toc_ok = true;
            uint8_t s4[2048];
            if (r.ReadSector(4, s4)) id.licence_region = licence_region(s4, sizeof s4);
            uint8_t s16[2048];
            if (r.ReadSector(16, s16) && is_pvd(s16)) {
                std::vector<uint8_t> cnf(4096);
                const uint32_t n = r.ReadFile("SYSTEM.CNF", cnf.data(), uint32_t(cnf.size()));
                id.serial = scan_boot_serial(cnf.data(), n);
            }
            id.tracks = std::max<uint32_t>(1, uint32_t(r.TrackCount()));
            id.leadout = r.GetSectorCount();
            id.toc_sha256 = hex_sha256(toc_text(r, id.tracks, id.leadout));
        } else {
            id.toc_ok = false;
            if (id.message.empty())
                id.message = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
        }
    }

    auto netplay_step = [&] {
        if (expectation) apply_netplay_disc_expect(id, *expectation);
    };

    if (path_has_extension_ci(res.mount_path, ".chd")) {
        PS1::ISOReader r;
        if (!r.Open(res.mount_path.string())) {
            id.message = with_reason("Could not open or decode the CHD disc image.", r.LastError());
            return id;
        }
        id.ok = true;
        uint8_t s16[2048];
        if (!r.ReadSector(16, s16) || !is_pvd(s16)) {
            id.message = "No ISO9660 CD001 header was found in the CHD data track.";
            region_step(id, expected_serial);
            return id;
        }
        id.iso_found = true;
        id.volume_id = volume_id_of(s16);
        const uint32_t count = std::min(r.GetSectorCount(), kScanSectors);
        std::vector<uint8_t> buf(size_t(count) * 2048);
        bool scanned = true;
        for (uint32_t i = 0; i < count; ++i)
            if (!r.ReadSector(i, buf.data() + size_t(i) * 2048)) {
                scanned = false;
                break;
            }
        if (!scanned) {
            id.message = with_reason("The CHD header is present, but its data track could not be scanned.", r.LastError());
        } else {
            if (id.serial.empty()) id.serial = scan_boot_serial(buf.data(), buf.size());
            match_serial(id, expected_serial, buf.data(), buf.size());
        }
        region_step(id, expected_serial);
        if (compute_crc) {
            uint32_t crc = 0xFFFFFFFFu;
            uint8_t raw[2352];
            bool ok = true;
            // A cooked track counts by its user data, as the image file it
            // was made from does.
            for (uint32_t i = 0; i < r.GetSectorCount(); ++i) {
                const bool cooked = r.IsCooked(i);
                if (!(cooked ? r.ReadSector(i, raw) : r.ReadRawSector(i, raw))) {
                    ok = false;
                    break;
                }
                crc = crc32_update(crc, raw, cooked ? 2048 : sizeof raw);
            }
            if (!ok) {
                id.crc_valid = false;
                id.message = with_reason("The CHD opened, but a raw sector could not be decoded.", r.LastError());
            } else {
                id.crc32 = ~crc;
                id.crc_valid = true;
                if (check_crc) id.crc_match = id.crc32 == expected_crc;
            }
        }
        return id;
    }

    // A cue that resolved to no data file leaves the cue itself as the data
    // path; its text is no disc, so it counts as a file that cannot be read
    // and keeps the mount message.
    const bool no_data = path_has_extension_ci(res.data_path, ".cue");
    if (no_data && !id.message.empty()) {
        if (expectation) apply_netplay_disc_expect(id, *expectation);
        else if (!id.toc_ok) id.netplay_ok = false;
        return id;
    }
    std::string why;
    uint64_t size = 0;
    psx::FileHandle in;
    if (!no_data) in = psx::open_regular_file(res.data_path, &why, &size);
    if (!in) {
        id.message = !res.message.empty() ? res.message : "Could not open the disc image or its CUE-referenced BIN file.";
        if (!why.empty()) id.message += " (" + res.data_path.filename().string() + ": " + why + ")";
        if (expectation) apply_netplay_disc_expect(id, *expectation);
        else if (!id.toc_ok) id.netplay_ok = false;
        return id;
    }
    id.ok = true;
    uint8_t pvd[2048];
    auto probe = [&](uint64_t offset, uint64_t min_size) {
        return size >= min_size && psx::read_at(in.get(), pvd, sizeof pvd, offset) == int64_t(sizeof pvd) && is_pvd(pvd);
    };
    // Sector 16 raw in Mode 2 (behind the subheader) or Mode 1, or cooked.
    if (!probe(37656, 39704) && !probe(37648, 39696) && !probe(32768, 34816)) {
        id.message = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        region_step(id, expected_serial);
        netplay_step();
        return id;
    }
    id.iso_found = true;
    id.volume_id = volume_id_of(pvd);
    const size_t scan = size_t(std::min<uint64_t>(size, kScanBytes));
    std::vector<uint8_t> buf(scan);
    if (psx::read_at(in.get(), buf.data(), scan, 0) != int64_t(scan)) {
        id.message = "The ISO header is present, but the image could not be scanned.";
    } else {
        if (id.serial.empty()) id.serial = scan_boot_serial(buf.data(), buf.size());
        match_serial(id, expected_serial, buf.data(), buf.size());
    }
    region_step(id, expected_serial);
    if (compute_crc) {
        std::vector<char> block(1u << 20);
        uint32_t crc = 0xFFFFFFFFu;
        int64_t got = 0;
        for (uint64_t at = 0;; at += uint64_t(got)) {
            got = psx::read_at(in.get(), block.data(), block.size(), at);
            if (got <= 0) break;
            crc = crc32_update(crc, block.data(), size_t(got));
        }
        if (got < 0) {  // a read error is no checksum
            id.message = "The disc image could not be read to its end for its CRC-32.";
        } else {
            id.crc32 = ~crc;
            id.crc_valid = true;
            if (check_crc) id.crc_match = id.crc32 == expected_crc;
        }
    }
    netplay_step();
    return id;
}

}  // namespace KestruneV4
