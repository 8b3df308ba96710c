// SHA-256 of a buffer through the operating system's hash service, with the
// program's own SHA-256 behind it. Both give the standard digest.
#pragma once
#include <array>
#include <cstdint>

namespace KestruneV4 {

// True when the operating system computed the digest into out; false when
// it offers no service (the output is then not to be used).
bool host_sha256_bytes(const void* data, uint64_t length, uint8_t out[32]);

// Never fails: the host service when it answers, else the software hash.
std::array<uint8_t, 32> sha(const void* data, uint64_t length);

}  // namespace KestruneV4
