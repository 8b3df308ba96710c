#include "disc/bios_cd_files.h"

#include <algorithm>
#include <cstring>

#include "disc/iso_reader.h"

namespace KestruneV4 {

namespace {

constexpr uint32_t kSector = 2048;
// The bytes a record near a sector's end may be read beyond it.
constexpr uint32_t kSlack = 512;

// Kernel memory of the CD-ROM device (addresses as the BIOS has them).
constexpr uint32_t kKernelBase = 0x5200;
constexpr uint32_t kKernelEnd = 0x5E40;
constexpr uint32_t kFolderEntries = 0x52AC;  // 24 bytes each: +4 sector, +8 size, +12 name
constexpr uint32_t kFolderEntrySize = 24;
constexpr uint32_t kFolderLimit = 40;
constexpr uint32_t kFolderCount = 0x566C;
constexpr uint32_t kFolderCached = 0x5670;  // the folder number the entries are of
constexpr uint32_t kFolders = 0x5674;       // 44 bytes each: +0 number, +4 parent, +8 sector, +12 name
constexpr uint32_t kFolderSize = 44;
constexpr uint32_t kFoldersLimit = 45;
constexpr uint32_t kFoldersCount = 0x5E30;
// Folders a path may go down before the lookup gives up.
constexpr int kDepth = 8;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

BiosCdFiles::BiosCdFiles(PS1::ISOReader& reader)
    : reader_(reader), buffer_(kSector + kSlack, 0), kernel_(kKernelEnd - kKernelBase, 0) {}

uint8_t BiosCdFiles::k8(uint32_t addr) const {
    return addr >= kKernelBase && addr < kKernelEnd ? kernel_[addr - kKernelBase] : 0;
}

uint32_t BiosCdFiles::k32(uint32_t addr) const {
    return uint32_t(k8(addr)) | uint32_t(k8(addr + 1)) << 8 | uint32_t(k8(addr + 2)) << 16 | uint32_t(k8(addr + 3)) << 24;
}

void BiosCdFiles::set8(uint32_t addr, uint8_t v) {
    if (addr >= kKernelBase && addr < kKernelEnd) kernel_[addr - kKernelBase] = v;
}

void BiosCdFiles::set32(uint32_t addr, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i) set8(addr + i, uint8_t(v >> (8 * i)));
}

bool BiosCdFiles::read_sector(uint32_t lba) {
    uint8_t sector[kSector];
    if (!reader_.ReadSector(lba, sector)) return false;
    std::memcpy(buffer_.data(), sector, kSector);
    return true;
}

// The volume descriptor's "CD001" and the first sector of its type-L path
// table, each folder's record copied into the folder table: its number, its
// parent's (the two bytes added, as the device adds them), its sector and
// its name's bytes with no end of their own.
bool BiosCdFiles::volume() {
    if (!read_sector(16) || std::memcmp(buffer_.data() + 1, "CD001", 5) != 0) return false;
    if (!read_sector(le32(buffer_.data() + 140))) return false;
    uint32_t at = 0, number = 1, entry = kFolders;
    for (;;) {
        const uint8_t len = buffer_[at];
        if (len == 0) break;
        set32(entry, number);
        set32(entry + 8, le32(buffer_.data() + at + 2));
        set32(entry + 4, uint32_t(buffer_[at + 6]) + buffer_[at + 7]);
        for (uint32_t i = 0; i < len; ++i) set8(entry + 12 + i, buffer_[at + 8 + i]);
        at += 8 + len + (len & 1);
        ++number;
        if (at >= kSector || number == kFoldersLimit + 1) break;
        entry += kFolderSize;
    }
    set32(kFolderCached, 0);
    set32(kFoldersCount, number - 1);
    return true;
}

// A path from the root ("\DIR\NAME.EXT;1", or a name the current folder,
// the root at the boot, is put before): each folder through the folder
// table, the last part among the entries of its folder's first sector,
// where '?' stands for any character and for the end of the entry's name.
int BiosCdFiles::lookup(const std::string& path) {
    const std::string full = !path.empty() && path[0] == '\\' ? path : "\\" + path;
    auto at = [&](size_t i) { return i < full.size() ? full[i] : '\0'; };
    const uint32_t folders = k32(kFoldersCount);
    int depth = kDepth;
    uint32_t folder = 1;
    size_t s = 0;
    std::string part;
    for (;;) {
        part.clear();
        char end;
        while ((end = at(s + 1)) != '\\' && end != 0) {
            part += end;
            ++s;
        }
        ++s;
        if (end == 0) break;
        uint32_t i = 0;
        for (; i < folders; ++i) {
            const uint32_t entry = kFolders + kFolderSize * i;
            if (k32(entry + 4) != folder) continue;
            size_t c = 0;
            while (k8(entry + 12 + uint32_t(c)) == uint8_t(c < part.size() ? part[c] : 0) &&
                   k8(entry + 12 + uint32_t(c)) != 0)
                ++c;
            if (k8(entry + 12 + uint32_t(c)) == 0 && c == part.size()) break;
        }
        if (i == folders || --depth == 0) return -1;
        folder = i + 1;
    }
    if (k32(kFolderCached) != folder && read_sector(k32(kFolders + kFolderSize * (folder - 1) + 8))) {
        uint32_t rec = 0, count = 0, entry = kFolderEntries;
        for (;;) {
            const uint8_t len = buffer_[rec];
            if (len == 0) break;
            set32(entry + 4, le32(buffer_.data() + rec + 2));
            set32(entry + 8, le32(buffer_.data() + rec + 10));
            const uint8_t n = buffer_[rec + 32];
            for (uint32_t i = 0; i < n; ++i) set8(entry + 12 + i, buffer_[rec + 33 + i]);
            set8(entry + 12 + n, 0);
            rec += len;
            ++count;
            if (rec >= kSector || count == kFolderLimit) break;
            entry += kFolderEntrySize;
        }
        set32(kFolderCount, count);
        set32(kFolderCached, folder);
    }
    const uint32_t count = k32(kFolderCount);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t name = kFolderEntries + kFolderEntrySize * i + 12;
        for (size_t c = 0;; ++c) {
            const uint8_t have = k8(name + uint32_t(c));
            const char want = c < part.size() ? part[c] : 0;
            if (have == 0) {
                if (want == 0 || want == '?') return int(i);
                break;
            }
            if (want != '?' && uint8_t(want) != have) break;
        }
    }
    return -1;
}

bool BiosCdFiles::probe_finds_boot_file() {
    uint8_t sector[kSector + kSlack] = {};
    if (!reader_.ReadSector(16, sector) || std::memcmp(sector + 1, "CD001", 5) != 0 || sector[6] != 1) return false;
    const uint32_t root = le32(sector + 158);
    std::memset(sector, 0, sizeof sector);
    if (!reader_.ReadSector(root, sector)) return false;
    for (uint32_t at = 0; at < kSector && sector[at] != 0; at += sector[at]) {
        const uint8_t n = sector[at + 32];
        const char* name = reinterpret_cast<const char*>(sector + at + 33);
        if ((n == 9 && std::memcmp(name, "PSX.EXE;1", 9) == 0) || (n == 12 && std::memcmp(name, "SYSTEM.CNF;1", 12) == 0))
            return true;
    }
    return false;
}

std::string BiosCdFiles::looked_up(const std::string& name) {
    std::string up = name;
    for (char& c : up)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (up.find(';') == std::string::npos) up += ";1";
    return up;
}

BiosCdFiles::Open BiosCdFiles::open(const std::string& name, File& out) {
    if (!volume()) return Open::no_volume;
    const std::string up = looked_up(name);
    if (up.size() > kLongestName) return Open::name_too_long;
    const int i = lookup(up);
    if (i < 0) return Open::missing;
    const uint32_t entry = kFolderEntries + kFolderEntrySize * uint32_t(i);
    out.lba = k32(entry + 4);
    out.size = k32(entry + 8);
    return Open::found;
}

int BiosCdFiles::read_first(const File& f) {
    if (f.size == 0 || !volume() || !read_sector(f.lba)) return -1;
    return int(std::min<uint32_t>(f.size, kSector));
}

}  // namespace KestruneV4
