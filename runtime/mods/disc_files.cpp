// Files of the disc in the drive, read by ISO 9660 path the way the game sees
// them: the derived disc in place of its stock disc, the selected disc of a
// set, and every sector patch of the committed plan (also before play, when
// the host has not switched disc patches on yet).
#include <cctype>
#include <cstring>
#include <system_error>

#include "disc/iso_reader.h"
#include "mods/runtime_mods.h"
#include "psx_mod_plugin.h"

namespace fs = std::filesystem;

namespace KestruneV4 {
namespace {

// Upper bound that open_file puts on a file's directory size, whatever limit the caller adds.
constexpr uint32_t kMaxFileBytes = 737280000;
// 2 MiB, or 1024 sectors, between progress calls during a long read.
constexpr uint32_t kHeartbeatBytes = 2u << 20;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::string upper(std::string s) {
    // The cast to uint8_t matters: toupper is undefined for negative values other than EOF, and
    // char may be signed.
    for (char& c : s) c = char(std::toupper(uint8_t(c)));
    return s;
}

}  // namespace

// Without a host hook, the derived disc wins over the stock one. With a hook, its answer decides,
// and an empty answer means no disc and yields an empty path.
fs::path mounted_disc_path(const RuntimeMods& r) {
    if (!g_mounted_disc_path) return r.effective_disc_path.empty() ? r.disc_path : r.effective_disc_path;
    const char* named = g_mounted_disc_path();
    if (!named || !named[0]) return {};
    const fs::path answer = fs::u8path(named);
    if (!r.effective_disc_path.empty()) {
        std::error_code ec;
        // When the host names the stock image, the derived disc takes its place. If the comparison
        // fails, for example because a file is missing, the host's own answer is used.
        if (fs::equivalent(answer, r.disc_path, ec) && !ec) return r.effective_disc_path;
    }
    return answer;
}

// Gives the 2048 user bytes after patching, using the raw sector where the reader can supply it so
// that raw patches count too. Returns false for sectors that are neither Mode 1 nor Mode 2 Form 1.
bool read_effective_user_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* out) {
    uint8_t raw[2352];
    if (reader.ReadRawSector(lba, raw)) {
        const bool mode1 = raw[15] == 1;
        const bool form1 = raw[15] == 2 && (raw[18] & 0x20) == 0;
        if (!mode1 && !form1) return false;
        patch_committed_disc_sector(lba, 1, raw, 2352);
        // User data follows the 16-byte sync and header in Mode 1, and an additional 8-byte
        // subheader in Mode 2.
        std::memcpy(out, raw + (mode1 ? 16 : 24), 2048);
        // The raw call also applies user-level patches to Form 1 sectors, but not to Mode 1, so
        // those get their own pass here.
        if (mode1) patch_committed_disc_sector(lba, 0, out, 2048);
    } else {
        if (!reader.ReadSector(lba, out)) return false;
        patch_committed_disc_sector(lba, 0, out, 2048);
    }
    // A failed guard in this or an earlier sector rejects the plan, and from then on reads fail
    // rather than return a half-patched disc.
    return !state().disc_plan_rejected;
}

// Walks the directories from the root, ignoring case. An empty path, or one of separators only,
// yields the root directory itself.
bool find_effective_file(PS1::ISOReader& reader, const std::string& path, uint32_t& lba, uint32_t& size,
                         bool& is_directory) {
    uint8_t sector[2048];
    if (!read_effective_user_sector(reader, 16, sector) || sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0)
        return false;
    // The root directory record sits at byte 156 of the volume descriptor; its extent is at +2 and
    // its length at +10, little-endian half first.
    uint32_t cur_lba = le32(sector + 156 + 2);
    uint32_t cur_size = le32(sector + 156 + 10);
    bool cur_dir = true;
    size_t pos = 0;
    while (pos <= path.size()) {
        const size_t end = path.find_first_of("/\\", pos);
        const std::string part = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? path.size() + 1 : end + 1;
        // Skips the empty parts made by leading, doubled or trailing separators.
        if (part.empty()) continue;
        if (!cur_dir) return false;
        const std::string want = upper(part);
        bool found = false;
        const uint32_t sectors = uint32_t((uint64_t(cur_size) + 2047) / 2048);
        for (uint32_t s = 0; s < sectors && !found; ++s) {
            if (!read_effective_user_sector(reader, cur_lba + s, sector)) return false;
            for (uint32_t off = 0; off < 2048;) {
                const uint8_t len = sector[off];
                // Records do not cross sectors; a zero length means the rest of this sector is
                // padding, so the search goes on in the next.
                if (len == 0) break;
                const uint8_t name_len = off + 32 < 2048 ? sector[off + 32] : 0;
                // Requires the record to hold its 33 fixed bytes and its name and to end inside
                // the sector; this also keeps off moving forward.
                if (len <= 33 || off + len > 2048 || len < 33u + name_len) return false;
                std::string name(reinterpret_cast<const char*>(sector + off + 33), name_len);
                // Drops the version suffix, so "system.cnf" finds "SYSTEM.CNF;1".
                if (const size_t semi = name.find(';'); semi != std::string::npos) name.resize(semi);
                // Names of a single 0 or 1 byte are the directory itself and its parent; cleared,
                // they cannot match a part, which is not empty.
                if (name.size() == 1 && (name[0] == 0 || name[0] == 1)) name.clear();
                if (upper(name) == want) {
                    cur_lba = le32(sector + off + 2);
                    cur_size = le32(sector + off + 10);
                    cur_dir = (sector[off + 25] & 2) != 0;
                    found = true;
                    break;
                }
                off += len;
            }
        }
        if (!found) return false;
    }
    lba = cur_lba;
    size = cur_size;
    is_directory = cur_dir;
    return true;
}

namespace {

// Opens the mounted image and finds a regular file of an allowed size.
bool open_file(PS1::ISOReader& reader, const std::string& path, uint32_t& lba, uint32_t& size, std::string* why) {
    const fs::path image = mounted_disc_path(state());
    if (image.empty()) {
        if (why) *why = "no disc mounted";
        return false;
    }
    if (!reader.Open(image.string())) {
        if (why) *why = "cannot open disc";
        return false;
    }
    bool dir = false;
    if (!find_effective_file(reader, path, lba, size, dir) || dir) {
        if (why) *why = "not found on the disc";
        return false;
    }
    if (size < 1 || size > kMaxFileBytes) {
        if (why) *why = "unsupported size " + std::to_string(size);
        return false;
    }
    return true;
}

}  // namespace

// Returns whole sectors, so out is usually longer than the file: a size of 5000 reads 3 sectors,
// 6144 bytes. The caller trims with size. A max_bytes of 0 adds no limit, and out is empty on
// failure.
bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_bytes, std::vector<uint8_t>& out,
                                        uint32_t& lba, uint32_t& size, std::string* error) {
    out.clear();
    lba = size = 0;
    std::string why;
    auto fail = [&](const std::string& reason) {
        if (error) *error = path + ": " + reason;
        out.clear();
        return false;
    };
    try {
        PS1::ISOReader reader;
        if (!open_file(reader, path, lba, size, &why)) return fail(why);
        if (max_bytes != 0 && size > max_bytes) return fail("unsupported size " + std::to_string(size));
        const uint32_t sectors = uint32_t((uint64_t(size) + 2047) / 2048);
        out.assign(size_t(sectors) * 2048, 0);
        for (uint32_t i = 0; i < sectors; ++i)
            if (!read_effective_user_sector(reader, lba + i, out.data() + size_t(i) * 2048))
                return fail("unreadable sector " + std::to_string(lba + i));
        return true;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace KestruneV4

using namespace KestruneV4;

extern "C" {

int psx_mod_mounted_disc(void) { return g_mounted_disc_index ? g_mounted_disc_index() : 0; }

// With a null buf and a buf_len of 0 this is a size query. The out_len value is set only on
// success, so it stays 0 when the buffer is too small or a sector fails, though buf may then be
// partly written.
int psx_mod_read_disc_file(const char* path, void* buf, uint32_t buf_len, uint32_t* out_len) {
    if (out_len) *out_len = 0;
    if (!path || !path[0] || !out_len || (!buf && buf_len != 0)) return 0;
    try {
        PS1::ISOReader reader;
        uint32_t lba = 0, size = 0;
        if (!open_file(reader, path, lba, size, nullptr)) return 0;
        if (!buf) {
            *out_len = size;
            return 1;
        }
        if (buf_len < size) return 0;
        uint8_t sector[2048];
        for (uint32_t offset = 0; offset < size; offset += 2048) {
            // Called at offset 0 and after each 2 MiB, so the host hears from a read that blocks
            // for long.
            if (offset % kHeartbeatBytes == 0 && g_progress_hook) g_progress_hook();
            if (!read_effective_user_sector(reader, lba + offset / 2048, sector)) return 0;
            // The last sector is cut to the file's size, which keeps the copy inside a buffer of
            // exactly that length.
            std::memcpy(static_cast<uint8_t*>(buf) + offset, sector, std::min<uint32_t>(2048, size - offset));
        }
        if (g_progress_hook) g_progress_hook();
        *out_len = size;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Reports where the file lies without reading its contents; both outputs are 0 on failure.
int psx_mod_disc_file_extent(const char* path, uint32_t* out_lba, uint32_t* out_size) {
    if (out_lba) *out_lba = 0;
    if (out_size) *out_size = 0;
    if (!path || !path[0] || !out_lba || !out_size) return 0;
    try {
        PS1::ISOReader reader;
        uint32_t lba = 0, size = 0;
        if (!open_file(reader, path, lba, size, nullptr)) return 0;
        *out_lba = lba;
        *out_size = size;
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
