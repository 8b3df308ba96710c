// CD-ROM raw sectors: where their user data lies, and the Reed-Solomon
// product code (P and Q parity) of Mode 1 and Mode 2 Form 1 sectors, rebuilt
// where a CHD stripped it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace psx::cd {

constexpr uint32_t kRawSectorBytes = 2352;
extern const uint8_t kSyncPattern[12];

// Where the 2048 bytes of user data of a raw sector begin: 16 for a Mode 1
// sector (the sync pattern and mode byte 1), 24 for every other (Mode 2
// Form 1 behind its subheader).
uint32_t user_data_offset(const uint8_t* sector);

// Writes the P (bytes 0x81C..0x8C7) and Q (0x8C8..0x92F) parity of a raw
// sector. Mode 2 sectors are coded with a zero header, as the standard says.
void ecc_generate(uint8_t* sector);

}  // namespace psx::cd
