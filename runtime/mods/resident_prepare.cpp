// psx_resident_prepare: a plugin's request for a resident pack, served from
// the disc cache when a pack there still matches, else built from the
// effective disc (and cached when a mod plan gives the cache its identity).
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "mods/host_sha256.h"
#include "mods/mod_runtime.h"
#include "mods/resident_pack.h"
#include "mods/resident_status.h"
#include "mods/runtime_mods.h"
#include "psx_checksum.h"
#include "psx_mod_memory.h"

namespace fs = std::filesystem;
using namespace KestruneV4;
using namespace KestruneV4::resident;

namespace {

// Runs before any record is looked up, so a refused request leaves the records and the packs they
// hold untouched.
bool valid_spec(const PSXResidentSpec* spec) {
    // The order matters: the null test comes first, then the size the caller declares, so a struct
    // declaring fewer than 72 bytes is refused before its pointers are read.
    if (!spec || spec->size < 72 || !spec->title || !spec->title[0] || !spec->format || !spec->format[0] ||
        !spec->files || spec->file_count == 0 || spec->strict > 1)
        return false;
    // The format is handed to pack_file_name, so only letters, digits, '-', '.' and '_' pass. A
    // path separator or a byte above 127 fails the request.
    for (const char* c = spec->format; *c; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                        u == '.' || u == '_';
        if (!ok) return false;
    }
    // The title is handed to cache_folder. Refusing dots, slashes, backslashes and colons means it
    // cannot carry "..", a drive prefix or a nested path.
    if (std::strpbrk(spec->title, "./:\\")) return false;
    for (uint32_t i = 0; i < spec->file_count; ++i) {
        const PSXResidentFileSpec& f = spec->files[i];
        // Only the digest's length is tested here. build compares it as exact text with the output
        // of psx_sha256_hex, so one spelled differently simply never matches.
        if (!f.path || !f.path[0] || (f.expected_sha256 && std::strlen(f.expected_sha256) != 64)) return false;
    }
    return true;
}

// Builds the pack from the effective disc; failures throw, with the text
// either thrown or already left in `error`.
void build(const PSXResidentSpec& spec, PSXResidentPack& pack, std::string& error) {
    PSXResidentSink sink;
    sink.pack = &pack;
    sink.file_count = spec.file_count;
    const uint32_t limit = spec.max_file_bytes ? spec.max_file_bytes : kMaxFileBytes;
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < spec.file_count; ++i) {
        const PSXResidentFileSpec& f = spec.files[i];
        uint32_t lba = 0, size = 0;
        if (!mod_runtime_read_disc_file_sectors(f.path, limit, bytes, lba, size, &error))
            throw std::runtime_error(error);
        bool stock = false;
        // An expected size of 0 accepts any size. The size is compared unpadded but the digest
        // covers the whole sectors read: a 3000-byte file is matched as 3000 and hashed over 4096
        // bytes. A size mismatch skips the hashing and leaves the file not stock.
        if (f.expected_sha256 && (f.expected_size == 0 || f.expected_size == size)) {
            const auto digest = sha(bytes.data(), bytes.size());
            char hex[65];
            psx_sha256_hex(digest.data(), hex);
            stock = std::strcmp(hex, f.expected_sha256) == 0;
        }
        // Strict mode refuses only files that came with a digest. One without a digest is recorded
        // as not stock and still accepted.
        if (!stock && spec.strict && f.expected_sha256)
            throw std::runtime_error(std::string(f.path) + ": differs from the original disc");
        const uint32_t blob = add_blob(sink, bytes.data(), uint32_t(bytes.size()));
        pack.files.push_back(PSXResidentPack::FileRec{lba, size, uint32_t(bytes.size()), stock ? 1u : 0u, blob});
        if (!spec.derive) continue;
        // Remembers where this file's derived records will start, because the callback appends to
        // the same list through psx_resident_emit.
        const size_t before = pack.derived.size();
        // The read buffer, not the blob area: emitting may move the area.
        if (!spec.derive(&sink, i, bytes.data(), uint32_t(bytes.size()), stock ? 1 : 0, spec.derive_user))
            throw std::runtime_error(!sink.error.empty() ? sink.error : std::string(f.path) + ": derive failed");
        // psx_resident_emit only checks that the file index is in range, so a record naming a file
        // other than the one being derived is caught here.
        for (size_t d = before; d < pack.derived.size(); ++d)
            if (pack.derived[d].file != i)
                throw std::runtime_error(std::string(f.path) + ": derived blob names another file");
    }
    // Done once all files are in, since psx_resident_find_lba searches this index and its entries
    // are positions in pack.files.
    index_lba(pack);
}

}  // namespace

// The returned pack belongs to the status record. The pointer holds until the next valid request
// for the same title and format, which frees that pack even if the new preparation fails.
extern "C" PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec) {
    if (!valid_spec(spec)) {
        psx_mod_counter_add("resident.invalid_spec", 1);
        return nullptr;
    }
    ResidentRecord& record = resident_record(spec->title, spec->format);
    record.pack.reset();
    record.error.clear();
    record.path.clear();
    const auto start = std::chrono::steady_clock::now();
    auto elapsed_ms = [&] {
        return double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                          .count()) /
               1e6;
    };
    try {
        const std::string identity = mod_runtime_fingerprint();
        const Key key = cache_key(*spec, identity);
        // An empty fingerprint means there is no mod plan to identify the content by, so the cache
        // is neither read nor written.
        bool cached = !identity.empty();
        std::string note;
        fs::path path;
        if (cached) {
            // Failing to find a cache folder must not fail the request: the pack is then built in
            // memory and the reason ends up in the state text.
            try {
                path = cache_folder(spec->title) / pack_file_name(spec->format, key);
                record.path = path.string();
            } catch (const std::exception& e) {
                note = e.what();
                cached = false;
            }
        }
        auto pack = std::make_unique<PSXResidentPack>();
        if (cached && read_pack_file(path, *spec, key, *pack)) {
            record.state = "verified";
            std::error_code ec;
            // The time stamp is renewed before pruning. A failure lands in ec and is ignored,
            // because the pack is already loaded.
            fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
            prune(path, spec->format, spec->keep_packs);
            psx_mod_counter_add("resident.verified", 1);
        } else {
            *pack = PSXResidentPack{};
            // record.error is passed down so that the disc reader's text goes straight into the
            // record.
            build(*spec, *pack, record.error);
            if (cached) {
                try {
                    write_pack_file(*pack, key, path);
                    prune(path, spec->format, spec->keep_packs);
                } catch (const std::bad_alloc&) {
                    // Running out of memory fails the whole request through the outer handler,
                    // while other write errors only become a note, as the built pack is still
                    // usable.
                    throw;
                } catch (const std::exception& e) {
                    note = e.what();
                }
            }
            // The note is also set when the cache folder could not be found, so this counter
            // covers that case as well as failed writes.
            if (!note.empty()) {
                record.state = "prepared (memory only: " + note + ")";
                psx_mod_counter_add("resident.cache_write_failed", 1);
            } else {
                record.state = cached ? "prepared" : "prepared (uncached: no mod plan)";
            }
            psx_mod_counter_add("resident.prepared", 1);
        }
        record.pack = std::move(pack);
        record.ms = elapsed_ms();
        return record.pack.get();
    } catch (const std::exception& e) {
        record.pack.reset();
        record.state = "failed";
        // Text already left by the disc reader is kept. The exception's own text only fills an
        // empty error.
        if (record.error.empty()) record.error = e.what();
        psx_mod_counter_add("resident.prepare_failed", 1);
        record.ms = elapsed_ms();
        return nullptr;
    }
}

// Meant to be called from the derive callback while build runs. Exceptions stop here: the text
// stays in the sink, and build throws it if the callback then reports failure.
extern "C" int psx_resident_emit(PSXResidentSink* sink, uint32_t file, int32_t kind, const uint8_t* tag,
                                 const void* bytes, uint32_t size) {
    if (!sink || !sink->pack || file >= sink->file_count || (!bytes && size)) return 0;
    try {
        // An empty blob may come with a null pointer. add_blob is then given a real address with
        // length 0.
        static const uint8_t kNone[1] = {0};
        const uint32_t blob = add_blob(*sink, bytes ? bytes : kNone, size);
        PSXResidentPack::DerivedRec rec;
        rec.file = file;
        // A negative kind is stored as its unsigned bit pattern, so -1 is read back from
        // psx_resident_derived as 4294967295.
        rec.kind = uint32_t(kind);
        // Exactly 16 bytes are read from the tag. Without one, the record keeps its zero-filled
        // default.
        if (tag) std::memcpy(rec.tag, tag, 16);
        rec.blob = blob;
        sink->pack->derived.push_back(rec);
        return 1;
    } catch (const std::exception& e) {
        sink->error = e.what();
        return 0;
    }
}
