// Resident ".pack" cache files, read as the cache reader reads them. The
// input's own key and file count are the request's, so the checks past the
// header are reached. A pack that is accepted must hold its invariants.
#include <cstdlib>
#include <cstring>

#include "mods/resident_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace KestruneV4::resident;
    Key key{};
    uint32_t files = 0;
    if (size >= 56) {
        std::memcpy(key.data(), data + 24, 32);
        std::memcpy(&files, data + 12, 4);
    }
    auto source = [&](uint64_t offset, uint64_t length, uint8_t* out) {
        if (offset > size || length > size - offset) return false;
        std::memcpy(out, data + offset, size_t(length));
        return true;
    };
    PSXResidentPack pack;
    if (!parse_pack(source, size, key, files, pack)) return 0;
    for (const auto& f : pack.files) {
        const auto& b = pack.blobs.at(f.blob);
        if (b.offset + b.size > pack.data.size() || f.padded_size % 2048 || f.size > f.padded_size) std::abort();
    }
    for (const auto& d : pack.derived)
        if (d.file >= pack.files.size() || d.blob >= pack.blobs.size()) std::abort();
    if (pack.lba_index.size() != pack.files.size()) std::abort();
    return 0;
}
