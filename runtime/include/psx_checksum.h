/* CRC-32 (reflected, polynomial 0xEDB88320) and SHA-256 with a C interface. */
#ifndef PSX_CHECKSUM_H
#define PSX_CHECKSUM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Continues a CRC over the bytes with no inversion at entry or exit. */
uint32_t crc32_update(uint32_t crc, const void* data, size_t len);
/* The finished CRC-32: ~crc32_update(0xFFFFFFFF, data, len), as zlib's crc32. */
uint32_t crc32_compute(const void* data, size_t len);

typedef struct PsxSha256Ctx {
    uint32_t state[8];
    uint64_t total_len;
    uint8_t buffer[64];
    uint64_t buffered;
} PsxSha256Ctx;

void psx_sha256_init(PsxSha256Ctx* ctx);
void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, size_t len);
/* Writes the digest; the context is not reset. */
void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[32]);
void psx_sha256_compute(const void* data, size_t len, uint8_t out[32]);
/* Digest of a whole file read in 1 MiB blocks; 0 on success, 1 when it cannot
 * be opened, 2 when reading fails (the output is then untouched). */
int psx_sha256_file(const char* path, uint8_t out[32]);
/* 64 lower-case hexadecimal digits and a terminating zero. */
void psx_sha256_hex(const uint8_t digest[32], char out[65]);

#ifdef __cplusplus
}
#endif

#endif
