// The resident pack's blob store, LBA index and cache file: key, folder,
// writer, validating reader and pruning.
#include "mods/resident_pack.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <system_error>

#include "mods/host_sha256.h"
#include "psx_checksum.h"
#include "psx_mod_memory.h"
#include "psx_mod_plugin.h"
#include "platform/file_removal.h"
#include "platform/library_files.h"
#include "platform/regular_file.h"
#include "platform/written_file.h"

namespace fs = std::filesystem;

namespace KestruneV4::resident {
namespace {

// pack_head writes these eight bytes first and parse_pack compares them. cache_key hashes the same
// text, so changing it there as well gives new file names.
constexpr char kMagic[8] = {'P', 'S', 'X', 'R', 'E', 'S', '0', '1'};
// The fixed part is 8 bytes of magic, four 32-bit words (version and three counts), the 32-byte
// key and the 64-bit data size: 8 + 16 + 32 + 8 = 64.
constexpr uint64_t kHeaderBytes = 64;

// Assembling the value byte by byte works at any alignment and on any host byte order: 78 56 34 12
// reads as 0x12345678.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

void put64(std::vector<uint8_t>& out, uint64_t value) {
    put32(out, uint32_t(value));
    put32(out, uint32_t(value >> 32));
}

// The extra byte hashes the terminating zero, so neighbouring texts cannot run together: "ab", "c"
// and "a", "bc" give different digests.
void add_text(PsxSha256Ctx& ctx, const std::string& text) { psx_sha256_update(&ctx, text.c_str(), text.size() + 1); }

// The factors are the record sizes pack_head writes and parse_pack steps by: five words for a
// file, three words and a 16-byte tag for a derived record, and offset, size, a zero word and
// digest for a blob. The trailing 32-byte checksum is not counted.
uint64_t head_bytes(uint64_t files, uint64_t derived, uint64_t blobs) {
    return kHeaderBytes + 20 * files + 28 * derived + 48 * blobs;
}

// The bytes as the platform's writer takes them.
std::string_view bytes_of(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// pread may return less than asked, so the loop goes on from where it stopped. An interrupted call
// is retried, while end of file before length bytes counts as failure.
bool read_at(int fd, uint64_t offset, uint64_t length, uint8_t* out) {
    while (length) {
        const ssize_t r = ::pread(fd, out, size_t(std::min<uint64_t>(length, 1u << 30)), off_t(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        out += r;
        offset += uint64_t(r);
        length -= uint64_t(r);
    }
    return true;
}

}  // namespace

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// Blobs are stored once per content: bytes with a known digest return the existing index, so
// several records may share one blob.
uint32_t add_blob(PSXResidentSink& sink, const void* bytes, uint32_t length) {
    PSXResidentPack& pack = *sink.pack;
    Key digest{};
    if (!host_sha256_bytes(bytes, length, digest.data())) psx_sha256_compute(bytes, length, digest.data());
    if (const auto it = sink.by_hash.find(digest); it != sink.by_hash.end()) return it->second;
    // Rounds the start up to a multiple of 16: with 100 bytes stored, the blob begins at 112 and
    // the resize below fills the gap with zeros. The limit is tested before anything is changed,
    // so a throw leaves the pack as it was.
    const uint64_t offset = (uint64_t(pack.data.size()) + 15) & ~uint64_t(15);
    if (offset + length > kMaxBlobArea) throw std::runtime_error("pack size limit");
    pack.data.resize(size_t(offset));
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (length) pack.data.insert(pack.data.end(), p, p + length);
    pack.blobs.push_back(PSXResidentPack::Blob{offset, length, digest});
    const uint32_t index = uint32_t(pack.blobs.size() - 1);
    sink.by_hash.emplace(digest, index);
    return index;
}

// Sorts indices and leaves files in place, because read_pack_file matches files to the spec by
// position. LBAs 300, 100, 200 give the index 1, 2, 0. Neither the index nor the modified count is
// stored in the file, so parse_pack calls this after loading.
void index_lba(PSXResidentPack& pack) {
    pack.lba_index.resize(pack.files.size());
    std::iota(pack.lba_index.begin(), pack.lba_index.end(), 0u);
    std::stable_sort(pack.lba_index.begin(), pack.lba_index.end(),
                     [&](uint32_t a, uint32_t b) { return pack.files[a].lba < pack.files[b].lba; });
    pack.modified = uint32_t(std::count_if(pack.files.begin(), pack.files.end(),
                                           [](const PSXResidentPack::FileRec& f) { return f.stock == 0; }));
}

Key cache_key(const PSXResidentSpec& spec, const std::string& plan_identity) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    add_text(ctx, "PSXRES01");
    add_text(ctx, plan_identity);
    add_text(ctx, spec.title);
    add_text(ctx, spec.format);
    add_text(ctx, std::to_string(spec.strict) + "/" + std::to_string(spec.max_file_bytes));
    // The order of the files is part of the key, so the same list in another order gives another
    // pack.
    for (uint32_t i = 0; i < spec.file_count; ++i) {
        const PSXResidentFileSpec& f = spec.files[i];
        add_text(ctx, f.path);
        add_text(ctx, std::to_string(f.expected_size));
        add_text(ctx, f.expected_sha256 ? f.expected_sha256 : "");
    }
    Key key{};
    psx_sha256_final(&ctx, key.data());
    return key;
}

// The first variable that is set wins, and one set to an empty text counts as unset.
// PSX_RESIDENT_CACHE gets only the title appended, without the "seamless" folder.
fs::path cache_folder(const std::string& title) {
    auto env = [](const char* name) -> const char* {
        const char* v = std::getenv(name);
        return v && v[0] ? v : nullptr;
    };
    if (const char* dir = env("PSX_RESIDENT_CACHE")) return fs::path(dir) / title;
    // The per-user cache: LOCALAPPDATA when the session names one, else the
    // XDG cache folder.
    if (const char* dir = env("LOCALAPPDATA")) return fs::path(dir) / title / "seamless";
    if (const char* dir = env("XDG_CACHE_HOME")) return fs::path(dir) / title / "seamless";
    if (const std::string home = psx::home_folder(); !home.empty()) return fs::path(home) / ".cache" / title / "seamless";
    throw std::runtime_error("no cache directory");
}

std::string pack_file_name(const std::string& format, const Key& key) {
    char hex[65];
    psx_sha256_hex(key.data(), hex);
    // The name carries only the first 32 of the 64 hex digits. The full key is in the header,
    // where parse_pack compares it. The format and dash in front are what prune looks for.
    return format + "-" + std::string(hex, 32) + ".pack";
}

std::vector<uint8_t> pack_head(const PSXResidentPack& pack, const Key& key) {
    std::vector<uint8_t> head(kMagic, kMagic + 8);
    put32(head, 1);
    put32(head, uint32_t(pack.files.size()));
    put32(head, uint32_t(pack.derived.size()));
    put32(head, uint32_t(pack.blobs.size()));
    head.insert(head.end(), key.begin(), key.end());
    put64(head, pack.data.size());
    for (const PSXResidentPack::FileRec& f : pack.files)
        for (uint32_t v : {f.lba, f.size, f.padded_size, f.stock, f.blob}) put32(head, v);
    for (const PSXResidentPack::DerivedRec& d : pack.derived) {
        put32(head, d.file);
        put32(head, d.kind);
        head.insert(head.end(), d.tag, d.tag + 16);
        put32(head, d.blob);
    }
    for (const PSXResidentPack::Blob& b : pack.blobs) {
        put64(head, b.offset);
        put32(head, b.size);
        // The zero word brings the record to 48 bytes; parse_pack steps over it.
        put32(head, 0);
        head.insert(head.end(), b.sha256.begin(), b.sha256.end());
    }
    // This checksum covers the header and the tables. The data area is covered by the digest in
    // each blob record.
    const Key sum = sha(head.data(), head.size());
    head.insert(head.end(), sum.begin(), sum.end());
    return head;
}

void write_pack_file(const PSXResidentPack& pack, const Key& key, const fs::path& path) {
    fs::create_directories(path.parent_path());
    const std::vector<uint8_t> head = pack_head(pack, key);
    if (head.size() + uint64_t(pack.data.size()) > kMaxPackFile) throw std::runtime_error("pack size limit");
    // The process id keeps two processes that build the same pack from writing to one temporary
    // file.
    const std::string tmp = path.string() + "." + std::to_string(::getpid()) + ".tmp";
    // Never through a link, never into a FIFO or a device put at the name.
    const int fd = psx::open_for_writing(tmp, psx::WriteMode::Replace).release();
    // The data is flushed before the rename, so the final name is not given to a pack whose bytes
    // may not have reached the disk.
    bool ok = fd >= 0 && psx::write_all(fd, bytes_of(head)) &&
              psx::write_all(fd, bytes_of(pack.data)) && ::fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even after a failed
    // write.
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (!ok) {
        psx::remove_file(tmp);
        throw std::runtime_error("cannot write " + tmp);
    }
    if (std::string why; !psx::rename_file(tmp, path, psx::RenameMode::Replace, &why)) {
        psx::remove_file(tmp);
        throw std::runtime_error("cannot publish " + path.string() + " (" + why + ")");
    }
    // The rename itself reaches the disk before the pack is reported written.
    psx::sync_folder(path.parent_path());
}

// Sizes and counts are checked before memory is taken for them, and the table checksum before any
// record is used.
bool parse_pack(const PackSource& source, uint64_t size, const Key& key, uint32_t file_count, PSXResidentPack& out) {
    if (size < kHeaderBytes || size > kMaxPackFile) return false;
    uint8_t header[kHeaderBytes];
    if (!source(0, kHeaderBytes, header)) return false;
    if (std::memcmp(header, kMagic, 8) != 0 || get32(header + 8) != 1) return false;
    const uint32_t files = get32(header + 12), derived = get32(header + 16), blobs = get32(header + 20);
    if (files != file_count || std::memcmp(header + 24, key.data(), 32) != 0) return false;
    const uint64_t area = get64(header + 56);
    const uint64_t head = head_bytes(files, derived, blobs);  // at most 64 + 96 * 2^32: no overflow
    // Two files, one derived record and three blobs make a head of 64 + 40 + 28 + 144 = 276 bytes,
    // or 308 with the checksum, and the data must fill the rest exactly. This also bounds the
    // allocations below by the file size.
    if (head + 32 > size || area != size - head - 32) return false;

    std::vector<uint8_t> bytes(size_t(head + 32));
    std::memcpy(bytes.data(), header, kHeaderBytes);
    if (!source(kHeaderBytes, head + 32 - kHeaderBytes, bytes.data() + kHeaderBytes)) return false;
    const Key sum = sha(bytes.data(), head);
    if (std::memcmp(sum.data(), bytes.data() + head, 32) != 0) return false;

    // From here on a false return can leave out partly filled; read_pack_file clears it in that
    // case.
    out = PSXResidentPack{};
    const uint8_t* p = bytes.data() + kHeaderBytes;
    out.files.resize(files);
    for (PSXResidentPack::FileRec& f : out.files) {
        f = PSXResidentPack::FileRec{get32(p), get32(p + 4), get32(p + 8), get32(p + 12), get32(p + 16)};
        p += 20;
    }
    out.derived.resize(derived);
    for (PSXResidentPack::DerivedRec& d : out.derived) {
        d.file = get32(p);
        d.kind = get32(p + 4);
        std::memcpy(d.tag, p + 8, 16);
        d.blob = get32(p + 24);
        p += 28;
    }
    out.blobs.resize(blobs);
    for (PSXResidentPack::Blob& b : out.blobs) {
        b.offset = get64(p);
        b.size = get32(p + 8);
        std::memcpy(b.sha256.data(), p + 16, 32);
        p += 48;
        // Comparing by subtraction cannot wrap, whereas offset + size could with a huge stored
        // offset.
        if (b.offset > area || area - b.offset < b.size) return false;
    }
    for (const PSXResidentPack::FileRec& f : out.files) {
        // The padded size must be the smallest multiple of 2048 that holds the file: 5000 bytes
        // need 6144, and 8192 is refused. Testing size > padded_size first keeps the unsigned
        // subtraction from wrapping.
        if (f.blob >= blobs || out.blobs[f.blob].size != f.padded_size || f.padded_size % 2048 != 0 ||
            f.size > f.padded_size || f.padded_size - f.size >= 2048)
            return false;
    }
    for (const PSXResidentPack::DerivedRec& d : out.derived)
        if (d.blob >= blobs || d.file >= files) return false;

    out.data.resize(size_t(area));
    if (area && !source(head + 32, area, out.data.data())) return false;
    for (const PSXResidentPack::Blob& b : out.blobs) {
        const Key digest = sha(out.data.data() + b.offset, b.size);
        if (digest != b.sha256) return false;
    }
    index_lba(out);
    return true;
}

bool read_pack_file(const fs::path& path, const PSXResidentSpec& spec, const Key& key, PSXResidentPack& out) {
    auto accepted = [&]() -> bool {
        // Through the door, judged by its size before a byte is read.
        const psx::OpenedFile f = psx::open_file(path, kMaxPackFile);
        if (!f || f.size < kHeaderBytes) return false;
        const int fd = f.fd.get();
        if (!parse_pack([fd](uint64_t offset, uint64_t length,
                             uint8_t* dst) { return read_at(fd, offset, length, dst); },
                        f.size, key, spec.file_count, out))
            return false;
        // A valid pack must also agree with the disc in use: each path has to resolve to the LBA
        // and size recorded. Indexing out.files by i relies on parse_pack having matched the file
        // count.
        for (uint32_t i = 0; i < spec.file_count; ++i) {
            uint32_t lba = 0, file_size = 0;
            if (!psx_mod_disc_file_extent(spec.files[i].path, &lba, &file_size) || lba != out.files[i].lba ||
                file_size != out.files[i].size)
                return false;
        }
        return true;
    };
    if (accepted()) return true;
    out = PSXResidentPack{};
    std::error_code ec;
    // Only a file that exists but was turned down is counted; a missing one is an ordinary cache
    // miss.
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec)
        psx_mod_counter_add("resident.cache_rejected", 1);
    return false;
}

void prune(const fs::path& current, const std::string& format, uint32_t keep) {
    // The current pack is not counted in keep, so the default of 3 leaves up to four packs of this
    // format.
    if (keep == 0) keep = 3;
    const std::string prefix = format + "-";
    std::error_code ec;
    fs::directory_iterator it(current.parent_path(), ec);
    if (ec) return;
    std::vector<std::pair<fs::file_time_type, fs::path>> older;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path p = it->path();
        const std::string name = p.filename().string();
        if (p == current || name.compare(0, prefix.size(), prefix) != 0 || p.extension() != ".pack") continue;
        std::error_code time_ec;
        // If the time cannot be read, last_write_time yields the smallest time value, so such a
        // pack sorts as the oldest and goes first.
        older.emplace_back(fs::last_write_time(p, time_ec), p);
    }
    // A listing that broke off throws before anything is deleted, so the choice is not made from a
    // partial list.
    if (ec) throw std::runtime_error(ec.message());
    if (older.size() <= keep) return;
    std::sort(older.begin(), older.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = keep; i < older.size(); ++i) psx::remove_file(older[i].second);
}

}  // namespace KestruneV4::resident
