// ISO 9660 look-ups (root and one directory level below it) and subchannel Q
// blocks. Directory data comes from the disc and is bounds-checked record by
// record; the walk never recurses, so looping records cannot hang it.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "disc/iso_reader.h"

namespace PS1 {

namespace {

constexpr uint32_t kSector = 2048;
// Caps the buffer that ListFilesByLBA allocates, since the size it is given comes from the disc.
constexpr uint32_t kMaxDirectoryBytes = 16u << 20;

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Packs a value of 0 to 99 into two decimal digits: 45 + 4 * 6 = 69, which is 0x45.
uint8_t bcd(uint32_t v) { return uint8_t(v + (v / 10) * 6); }

// 75 frames make a second and 4500 a minute, so 4650 becomes 01:02:00.
void msf(uint32_t n, uint8_t* out) {
    out[0] = bcd((n / 4500) % 100);
    out[1] = bcd((n / 75) % 60);
    out[2] = bcd(n % 75);
}

}  // namespace

// The field stores its number twice, little-endian and then big-endian; only the first four bytes
// are read.
uint32_t ISOReader::Read733(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool ISOReader::ParseVolumeDescriptor() {
    uint8_t pvd[kSector];
    if (!ReadSector(16, pvd)) return false;
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return false;
    // The root directory's own record is embedded at byte 156, with its extent at +2 and its
    // length at +10.
    root_lba = Read733(pvd + 156 + 2);
    root_size = Read733(pvd + 156 + 10);
    return true;
}

// The caller must make sure that r[0] bytes are readable at r. On false, out may already be partly
// filled.
bool ISOReader::ParseDirectoryRecord(const uint8_t* r, ISOFileEntry& out) {
    if (!r) return false;
    const uint32_t len = r[0];
    if (len <= 32) return false;
    out.lba = Read733(r + 2);
    out.size = Read733(r + 10);
    out.is_directory = (r[25] & 0x02) != 0;
    // The identifier never reaches past the record's own length.
    const uint32_t id_len = std::min<uint32_t>(r[32], len - 33);
    if (id_len == 0) return false;
    out.name.clear();
    if (id_len == 1 && (r[33] == 0x00 || r[33] == 0x01)) {
        out.name = r[33] == 0 ? "." : "..";
        return true;
    }
    // Drops the version suffix, so "SYSTEM.CNF;1" is listed as "SYSTEM.CNF".
    for (uint32_t i = 0; i < id_len && r[33 + i] != ';'; ++i) out.name += char(r[33 + i]);
    return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    std::vector<ISOFileEntry> out;
    if (!is_open || lba == 0 || size == 0 || size > kMaxDirectoryBytes) return out;
    const uint32_t sectors = (size + kSector - 1) / kSector;
    if (uint64_t(lba) + sectors > GetSectorCount()) return out;
    std::vector<uint8_t> buf(size_t(sectors) * kSector, 0);
    for (uint32_t i = 0; i < sectors; ++i)
        if (!ReadSector(lba + i, buf.data() + size_t(i) * kSector)) return out;
    size_t p = 0;
    while (p < size) {
        const uint32_t len = buf[p];
        if (len == 0) {
            // Records do not cross sectors, so a zero length means padding: from p = 2000 the walk
            // moves on to 2048. A zero at a sector's first byte ends the list.
            if (p % kSector == 0) return out;
            p = (p / kSector + 1) * kSector;
            continue;
        }
        const size_t rec = p;
        p += len;
        if (p > buf.size()) return out;
        ISOFileEntry e;
        // p has already moved on, so a rejected record is skipped without stalling the loop.
        if (!ParseDirectoryRecord(&buf[rec], e)) continue;
        if (e.name == "." || e.name == ".." || e.name.empty()) continue;
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& directory) {
    if (!is_open) return {};
    if (directory.empty()) return ListFilesByLBA(root_lba, root_size);
    const std::string want = upper(directory);
    for (const ISOFileEntry& e : ListFilesByLBA(root_lba, root_size))
        if (e.is_directory && upper(e.name) == want) return ListFilesByLBA(e.lba, e.size ? e.size : kSector);
    return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry& out) {
    if (!is_open) return false;
    // Splits at the first separator only, and the whole rest is looked up as one name. A leading
    // slash gives an empty directory, which ListFiles takes as the root.
    size_t c = path.find('/');
    if (c == std::string::npos) c = path.find('\\');
    std::vector<ISOFileEntry> list;
    std::string want;
    if (c == std::string::npos) {
        list = ListFiles("");
        want = upper(path);
    } else {
        list = ListFiles(path.substr(0, c));
        want = upper(path.substr(c + 1));
    }
    for (ISOFileEntry& e : list)
        if (upper(e.name) == want) {
            out = e;
            return true;
        }
    return false;
}

// Returns the number of bytes copied, which falls short of the file size when max_bytes is smaller
// or a sector fails to read. Zero also stands for a missing file.
uint32_t ISOReader::ReadFile(const std::string& path, uint8_t* out, uint32_t max_bytes) {
    ISOFileEntry e;
    if (!out || !FindFile(path, e)) return 0;
    const uint32_t n = std::min(max_bytes, e.size);
    uint32_t copied = 0;
    uint8_t sector[kSector];
    for (uint32_t lba = e.lba; copied < n; ++lba) {
        if (!ReadSector(lba, sector)) break;
        const uint32_t k = std::min(kSector, n - copied);
        std::memcpy(out + copied, sector, k);
        copied += k;
        // Stops before ++lba would wrap round to sector 0.
        if (lba == 0xFFFFFFFFu) break;
    }
    return copied;
}

uint32_t ISOReader::GetFileSize(const std::string& path) {
    ISOFileEntry e;
    return FindFile(path, e) ? e.size : 0;
}

// Bitwise CRC over the ten bytes before the check word, with polynomial 0x1021, a zero start and
// an inverted result.
uint16_t subq_check_word(const uint8_t* q) {
    uint16_t crc = 0;
    for (int i = 0; i < 10; ++i) {
        crc ^= uint16_t(q[i] << 8);
        for (int k = 0; k < 8; ++k) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return uint16_t(~crc);
}

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t* q, int32_t* valid) {
    if (!q || !valid || !is_open) return false;
    // Ends up as the last listed track that starts at or before lba; ahead of the first start it
    // stays 1.
    int32_t t = 1;
    if (!tracks.empty() && tracks.front().start_lba <= lba)
        for (const CDTrack& tr : tracks)
            if (tr.start_lba <= lba) t = tr.number;
    const CDTrack* track = nullptr;
    for (const CDTrack& tr : tracks)
        if (tr.number == t) {
            track = &tr;
            break;
        }
    uint32_t rel = lba;
    if (track) rel = lba >= track->start_lba ? lba - track->start_lba : 0;
    q[0] = (track && track->audio) ? 0x01 : 0x41;
    q[1] = bcd(uint32_t(std::clamp(t, 0, 99)));
    q[2] = 0x01;
    msf(rel, q + 3);
    // Absolute time runs 150 frames ahead of the LBA, so sector 0 reads 00:02:00.
    msf(lba + 150, q + 6);
    q[9] = 0;
    const uint16_t crc = subq_check_word(q);
    q[10] = uint8_t(crc);
    q[11] = uint8_t(crc >> 8);
    *valid = 1;
    return true;
}

}  // namespace PS1
