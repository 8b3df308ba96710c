/*
 * Reads a ZIP archive held in memory in three steps that must run in order. The central directory
 * is parsed into entries first, then each file entry's data is located through its local header,
 * and only then can the content of one entry be inflated or copied and compared with its CRC-32.
 * The entry list carries the state between the steps: the second fills in data_start, which the
 * third uses without checking it again. A failing step returns false with a message in err.
 */
#include "mods/zip_archive.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "mods/deflate.h"
#include "mods/mod_helpers.h"
#include "psx_checksum.h"

namespace KestruneV4 {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint64_t kMaxEntries = 4096;

// Both readers take little-endian bytes one at a time, so neither alignment nor host byte order
// matters: 50 4B 05 06 reads as 0x06054b50. The caller checks the bounds.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The relative path a safe name stands for: "." dropped, "name/.." cancelled,
// runs of slashes merged.
std::string normalise(const std::string& name) {
    // For "a//b/./../c" the parts grow to a, b, then ".." removes b and c follows, giving "a/c". A
    // ".." with nothing before it is dropped.
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= name.size()) {
        size_t j = name.find('/', i);
        if (j == std::string::npos) j = name.size();
        const std::string elem = name.substr(i, j - i);
        if (elem == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!elem.empty() && elem != ".") {
            parts.push_back(elem);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

bool has_control_byte(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

bool zip_read_directory(const ModBytes& a, std::vector<ZipEntry>& entries, std::string& err) {
    const uint64_t size = a.size();
    // An end record takes at least 22 bytes. In these returns the comma operator stores the
    // message first and then yields false.
    if (size <= 21) return err = "not a ZIP archive", false;
    uint64_t end = UINT64_MAX;
    if (u32(&a[size - 22]) == kEndSignature) {
        end = size - 22;
    } else {
        // The archive comment after the record has a 16-bit length, so the record starts at most
        // 22 + 65535 = 65557 bytes before the end. The search runs backwards and takes the
        // signature nearest the end.
        const uint64_t lowest = size - std::min<uint64_t>(size, 65557);
        for (uint64_t at = size - 23 + 1; at-- > lowest;)
            if (u32(&a[at]) == kEndSignature) {
                end = at;
                break;
            }
    }
    // A signature found among the last bytes may not leave room for the record.
    if (end == UINT64_MAX || end + 22 > size) return err = "ZIP end record is missing", false;
    const uint64_t count = u16(&a[end + 10]);
    const uint64_t cd_size = u32(&a[end + 12]);
    const uint64_t cd_offset = u32(&a[end + 16]);
    if (count > kMaxEntries)
        return err = "ZIP archive has " + std::to_string(count) + " entries; a package may have at most " +
                     std::to_string(kMaxEntries),
               false;
    // Both values are 32-bit numbers held in 64 bits, so the sum cannot wrap.
    if (cd_offset + cd_size > size) return err = "ZIP central directory is invalid", false;
    if (count == 0) return err = "archive root does not contain manifest.toml", false;
    uint64_t at = cd_offset, total = 0;
    entries.clear();
    // Two entries for one path would leave which of them is installed to the
    // order of extraction.
    std::set<std::string> paths;
    for (uint64_t i = 0; i < count; ++i) {
        // The loop is driven by count, not by cd_size, so the fixed 46 bytes of each record are
        // checked against the archive before any is read.
        if (at + 46 > size || u32(&a[at]) != kCentralSignature) return err = "ZIP entry record is invalid", false;
        const uint8_t* r = &a[at];
        if (u16(r + 8) & 1) return err = "encrypted ZIP entries are not supported", false;
        ZipEntry e;
        e.method = u16(r + 10);
        if (e.method != 0 && e.method != 8) return err = "ZIP compression method is not supported", false;
        e.crc32 = u32(r + 16);
        e.compressed_size = u32(r + 20);
        e.uncompressed_size = u32(r + 24);
        // Lengths of the name, extra field and comment, which follow the fixed part; together they
        // give the step to the next record.
        const uint64_t n = u16(r + 28), m = u16(r + 30), k = u16(r + 32);
        e.local_header_offset = u32(r + 42);
        if (at + 46 + n + m + k > size) return err = "ZIP entry name is truncated", false;
        e.name.assign(reinterpret_cast<const char*>(r + 46), size_t(n));
        std::replace(e.name.begin(), e.name.end(), '\\', '/');
        e.directory = !e.name.empty() && e.name.back() == '/';
        const std::string checked = e.directory ? e.name.substr(0, e.name.size() - 1) : e.name;
        if (!safe_archive_name(checked) || has_control_byte(e.name)) return err = "unsafe ZIP path: " + e.name, false;
        e.path = normalise(checked);
        // Comparing normalised paths makes "a/b" and "a//b" the same file. Directories may repeat,
        // as creating one twice does no harm.
        if (!e.directory && !paths.insert(e.path).second) return err = "duplicate ZIP entry: " + e.name, false;
        // Made on Unix with the link file type: a link could lead the
        // extraction out of the package folder, so it is never written.
        const uint32_t external = u32(r + 38);
        e.symlink = (r[5] == 3) && ((external >> 16) & 0xF000) == 0xA000;
        // Adds up the declared sizes, so an oversized archive is refused before anything is
        // inflated.
        total += e.uncompressed_size;
        if (total > kModFileLimit) return err = "expanded archive exceeds the size limit", false;
        entries.push_back(std::move(e));
        at += 46 + n + m + k;
    }
    return true;
}

bool zip_locate_data(const ModBytes& a, std::vector<ZipEntry>& entries, std::string& err) {
    const uint64_t size = a.size();
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (ZipEntry& e : entries) {
        if (e.directory || e.symlink) continue;
        const uint64_t at = e.local_header_offset;
        if (at + 30 > size || u32(&a[at]) != kLocalSignature) return err = "ZIP local entry is invalid", false;
        // The local header has its own name and extra lengths, which may differ from the central
        // record's, so the start of the data must be computed from here.
        e.data_start = at + 30 + u16(&a[at + 26]) + u16(&a[at + 28]);
        if (e.data_start + e.compressed_size > size) return err = "ZIP entry payload is invalid", false;
        spans.emplace_back(at, e.data_start + e.compressed_size);
    }
    // Entries that share bytes let a small archive expand many times over.
    std::sort(spans.begin(), spans.end());
    // After sorting by start, comparing neighbours is enough. Spans 0-100 and 100-180 may touch,
    // but 0-100 and 60-180 are refused, as are two entries that share one local header.
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return err = "ZIP entries overlap", false;
    return true;
}

// Needs an entry that zip_locate_data has accepted: the data range is not checked again here, and
// directories and links never get a data_start.
bool zip_entry_content(const ModBytes& a, const ZipEntry& e, ModBytes& content, std::string& err) {
    const uint8_t* data = a.data() + e.data_start;
    if (e.method == 8) {
        if (!inflate_raw(data, e.compressed_size, e.uncompressed_size, content))
            return err = "cannot inflate ZIP entry: " + e.name, false;
    } else {
        if (e.compressed_size != e.uncompressed_size) return err = "stored ZIP entry has inconsistent size", false;
        content.assign(data, data + e.compressed_size);
    }
    if (crc32_compute(content.data(), content.size()) != e.crc32) return err = "ZIP entry checksum failed: " + e.name, false;
    return true;
}

}  // namespace KestruneV4
