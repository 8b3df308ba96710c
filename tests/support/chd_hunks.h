// The bytes a CHD hunk is stored as, before decoding, and its codec tag
// (CHD_CODEC_NONE when stored plain), read from the reader's map; for
// benchmarks that time the codec libraries on their own. False for hunks
// with no bytes of their own.
#pragma once
#include <cstdint>
#include <vector>

#include "chd/chd_internal.h"

namespace psx_test {

inline bool chd_hunk_stored_bytes(chd_file* chd, uint32_t hunknum, std::vector<uint8_t>* out, uint32_t* codec) {
    if (!chd || !out || !codec || hunknum >= chd->header.totalhunks) return false;
    const psx::chd_store::MapEntry& e = chd->map[hunknum];
    if (e.type == psx::chd_store::kTypeNone) {
        *codec = CHD_CODEC_NONE;
        out->resize(chd->header.hunkbytes);
    } else if (e.type <= 3) {
        *codec = chd->header.compression[e.type];
        out->resize(e.length);
    } else {
        return false;
    }
    return chd->read_at(e.offset, out->data(), out->size());
}

}  // namespace psx_test
