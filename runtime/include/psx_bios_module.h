/* BIOS modules: a retail BIOS translated and compiled on the player's
 * machine into a shared object. Plain C: the module's export unit compiles
 * against it. A module exports psx_bios_module_abi, _codegen_hash, _init and
 * _backend, and the two tags as data (psx_bios_module_abi_tag and
 * psx_bios_module_codegen_hash_tag) that the loader reads from the file
 * before anything of the module runs; _init receives the overlay loader's
 * callback table and this runtime table. */
#ifndef PSX_BIOS_MODULE_H
#define PSX_BIOS_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include "psx_dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_BIOS_MODULE_ABI 2u
#define PSX_BIOS_MODULE_CODEGEN_HASH 0x1BF58ED4u

/* 24 pointer-sized slots: 0 the size in bytes (192), then the runtime's
 * entry points and the addresses of its shared counters; a slot this
 * runtime does not have is 0. */
typedef struct BiosModuleRuntimeTable {
    uint64_t slot[24];
} BiosModuleRuntimeTable;

typedef void (*PsxBiosModuleProgressFn)(void* ctx, float fraction, const char* text);

void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void* ctx);
int psx_bios_module_supported(const char* program_folder);
const char* psx_bios_module_known_id(uint32_t crc32, uint64_t size);
int psx_bios_module_cache_path(const char* base, const char* stem, uint32_t crc, char* out, size_t capacity);
void psx_bios_module_fill_callbacks(BiosModuleRuntimeTable* table);
int psx_bios_module_is_cached(const char* image_path, const char* base);
const PsxBiosBackend* psx_bios_module_acquire(const char* image_path, const char* base, int allow_build, char* message,
                                              size_t capacity);
const PsxBiosBackend* psx_bios_module_load(const char* path, char* reason, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
