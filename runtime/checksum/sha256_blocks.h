// The block transforms behind psx_sha256_*: the portable one, and the one
// that uses the processor's SHA extensions where it has them. Each runs
// `count` 64-byte blocks into the state.
#ifndef PSX_CHECKSUM_SHA256_BLOCKS_H
#define PSX_CHECKSUM_SHA256_BLOCKS_H

#include <cstddef>
#include <cstdint>

namespace psx_sha256 {

void blocks_portable(uint32_t state[8], const uint8_t* p, size_t count);
// False where the processor lacks the extensions (blocks_hw must not run).
bool hw_usable();
void blocks_hw(uint32_t state[8], const uint8_t* p, size_t count);

}  // namespace psx_sha256

#endif
