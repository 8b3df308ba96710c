// What a disc image is, inspected once before it is mounted: boot serial and
// region, volume identifier, track layout with its fingerprint, optional
// whole-image CRC, and an optional check against what a netplay session
// requires. Never throws: problems come back as text in the record.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KestruneV4 {

struct DiscIdentity {
    bool ok = false;
    bool iso_found = false;
    std::string volume_id;
    std::string serial;
    // "PAL", "NTSC-U", "NTSC-J", or empty: the disc names no region.
    std::string region;
    // What told the region: "serial SLES-09917" or "licence text".
    std::string region_source;
    std::string licence_region;  // from the system area's licence text
    bool serial_expected = false;
    bool serial_match = false;
    bool crc_valid = false;
    uint32_t crc32 = 0;
    bool crc_checked = false;
    bool crc_match = false;
    bool mount_is_cue = false;
    bool fell_back = false;
    bool swapped_to_cue = false;
    bool toc_ok = false;
    uint32_t tracks = 1;
    uint32_t leadout = 0;
    std::string toc_sha256;
    bool netplay_ok = true;
    std::string netplay_message;
    std::string message;
    // Why the path resolved as it did (a cue sheet's missing track files,
    // say); empty when it resolved plainly.
    std::string resolution_message;
};

struct NetplayDiscExpect {
    bool require_full_cue = false;
    int32_t tracks = 0;
    bool check_leadout = false;
    uint32_t leadout = 0;
    std::string toc_sha256;
};

DiscIdentity identify_disc(const std::string& image_path, const std::string& expected_serial, uint32_t expected_crc,
                           bool check_crc, bool compute_crc,
                           const std::optional<NetplayDiscExpect>& expectation = std::nullopt);
void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expectation);

std::string region_from_serial(const std::string& serial);
std::string scan_boot_serial(const uint8_t* data, size_t len);
inline std::string scan_boot_serial(const std::vector<uint8_t>& bytes) { return scan_boot_serial(bytes.data(), bytes.size()); }

}  // namespace KestruneV4
