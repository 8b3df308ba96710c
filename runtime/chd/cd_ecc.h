// CD-ROM sector error codes: the EDC (a CRC-32 over the sector body) and the
// Reed-Solomon product code (P and Q parity) of Mode 1 and Mode 2 Form 1
// sectors. Used to rebuild sectors whose ECC a CHD stripped, and by tests
// that build raw images.
#pragma once
#include <cstddef>
#include <cstdint>

namespace psx::cd {

constexpr uint32_t kRawSectorBytes = 2352;
extern const uint8_t kSyncPattern[12];

// EDC step: reflected CRC with polynomial 0x8001801B, no inversion.
uint32_t edc_update(uint32_t edc, const uint8_t* data, size_t len);

// Writes the P (bytes 0x81C..0x8C7) and Q (0x8C8..0x92F) parity of a raw
// sector. Mode 2 sectors are coded with a zero header, as the standard says.
void ecc_generate(uint8_t* sector);

}  // namespace psx::cd
