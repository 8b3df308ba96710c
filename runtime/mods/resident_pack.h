// The in-memory resident pack, its blob store and the ".pack" cache file:
// the format, the cache key and folder, the writer, the validating reader
// and the pruning of older packs. Failures of the writer and of add_blob
// are thrown as std::runtime_error with the text the status record shows.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "psx_resident.h"

struct PSXResidentPack {
    struct FileRec {
        uint32_t lba = 0;
        uint32_t size = 0;
        uint32_t padded_size = 0;
        uint32_t stock = 0;
        uint32_t blob = 0;
    };
    struct DerivedRec {
        uint32_t file = 0;
        uint32_t kind = 0;
        uint8_t tag[16] = {};
        uint32_t blob = 0;
    };
    struct Blob {
        uint64_t offset = 0;
        uint32_t size = 0;
        std::array<uint8_t, 32> sha256{};
    };
    std::vector<uint8_t> data;
    std::vector<FileRec> files;
    std::vector<DerivedRec> derived;
    std::vector<Blob> blobs;
    std::vector<uint32_t> lba_index;
    uint32_t modified = 0;
};

struct PSXResidentSink {
    PSXResidentPack* pack = nullptr;
    std::map<std::array<uint8_t, 32>, uint32_t> by_hash;
    uint32_t file_count = 0;
    std::string error;
};

namespace KestruneV4::resident {

// The blob area never passes 2 GiB, and neither does a whole pack file: the
// writer refuses what the reader would refuse.
constexpr uint64_t kMaxBlobArea = uint64_t(1) << 31;
constexpr uint64_t kMaxPackFile = uint64_t(1) << 31;
constexpr uint32_t kMaxFileBytes = 737280000u;
using Key = std::array<uint8_t, 32>;

uint32_t add_blob(PSXResidentSink& sink, const void* bytes, uint32_t length);
void index_lba(PSXResidentPack& pack);
void put32(std::vector<uint8_t>& out, uint32_t value);

Key cache_key(const PSXResidentSpec& spec, const std::string& plan_identity);
// The cache folder for a title; throws "no cache directory".
std::filesystem::path cache_folder(const std::string& title);
std::string pack_file_name(const std::string& format, const Key& key);

// Head of a pack file (everything before the blob area).
std::vector<uint8_t> pack_head(const PSXResidentPack& pack, const Key& key);
void write_pack_file(const PSXResidentPack& pack, const Key& key, const std::filesystem::path& path);

// Reads [offset, offset + length) of a pack's bytes into out; false when
// that cannot be done.
using PackSource = std::function<bool(uint64_t offset, uint64_t length, uint8_t* out)>;
// Validates and loads a pack of `size` bytes from the source: its header,
// tables, head checksum, blob bounds and digests. The disc extents of the
// files are not checked here. False leaves `out` unspecified.
bool parse_pack(const PackSource& source, uint64_t size, const Key& key, uint32_t file_count, PSXResidentPack& out);
// The file at path as a usable pack for the request: parse_pack, then every
// requested file must lie where the record says on the effective disc.
// A file that exists but is refused counts "resident.cache_rejected".
bool read_pack_file(const std::filesystem::path& path, const PSXResidentSpec& spec, const Key& key,
                    PSXResidentPack& out);

void prune(const std::filesystem::path& current, const std::string& format, uint32_t keep);

}  // namespace KestruneV4::resident
