// Linux has no user-space SHA-256 service that every system offers, so the
// host hash reports itself unavailable and callers use the software one.
#include "mods/host_sha256.h"

#include "psx_checksum.h"

namespace KestruneV4 {

bool host_sha256_bytes(const void*, uint64_t, uint8_t*) { return false; }

std::array<uint8_t, 32> sha(const void* data, uint64_t length) {
    std::array<uint8_t, 32> digest{};
    if (!KestruneV4::host_sha256_bytes(data, length, digest.data())) {
        // The software hash takes size_t lengths: feed 1 GiB pieces so the
        // same path serves any length.
        PsxSha256Ctx ctx;
        psx_sha256_init(&ctx);
        const auto* p = static_cast<const uint8_t*>(data);
        uint64_t left = length;
        while (left) {
            const uint64_t piece = left < (uint64_t(1) << 30) ? left : (uint64_t(1) << 30);
            psx_sha256_update(&ctx, p, size_t(piece));
            p += piece;
            left -= piece;
        }
        psx_sha256_final(&ctx, digest.data());
    }
    return digest;
}

}  // namespace KestruneV4
