/* Resident CD packs: a plugin names disc files; the host holds their bytes
 * (as the running game sees them) and blobs the plugin derives from them in
 * memory, cached on disk as ".pack" files, and answers reads from them. */
#ifndef PSX_RESIDENT_H
#define PSX_RESIDENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PSXResidentPack PSXResidentPack;
typedef struct PSXResidentSink PSXResidentSink;

/* Called once per file after it was stored; adds derived blobs with
 * psx_resident_emit. Nonzero for success. */
typedef int (*PSXResidentDeriveFn)(PSXResidentSink* sink, uint32_t file, const uint8_t* bytes, uint32_t size,
                                   int stock, void* user);

typedef struct PSXResidentFileSpec {
    const char* path;            /* ISO 9660 path on the disc */
    uint32_t expected_size;      /* size on the original disc, 0 when not given */
    const char* expected_sha256; /* null, or 64 lower-case hex digits of its whole sectors */
} PSXResidentFileSpec;

typedef struct PSXResidentSpec {
    uint32_t size; /* sizeof(PSXResidentSpec) as the caller built it, at least 72 */
    const char* title;
    const char* format;
    const PSXResidentFileSpec* files;
    uint32_t file_count;
    uint32_t strict;         /* 1: a file with a digest that differs fails the request */
    uint32_t max_file_bytes; /* 0: 737,280,000 */
    PSXResidentDeriveFn derive;
    void* derive_user;
    uint32_t keep_packs; /* older packs of this format kept in the cache; 0: 3 */
} PSXResidentSpec;

typedef struct PSXResidentRange {
    uint32_t start;
    uint32_t end; /* exclusive */
} PSXResidentRange;

PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec);
int psx_resident_emit(PSXResidentSink* sink, uint32_t file, int32_t kind, const uint8_t* tag, const void* bytes,
                      uint32_t size);

uint32_t psx_resident_file_count(const PSXResidentPack* pack);
const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t file, uint32_t* size, uint32_t* padded_size);
uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t file);
uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t file);
uint32_t psx_resident_modified_files(const PSXResidentPack* pack);
const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t lba, uint32_t bytes, uint32_t* file);
uint32_t psx_resident_derived_count(const PSXResidentPack* pack);
const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file, uint32_t* kind,
                                    uint8_t* tag, uint32_t* size);
int psx_resident_guest_ranges_match(const PSXResidentRange* ranges, uint32_t count, const char* expected_sha256);
void psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, int served);
int psx_resident_status_json(char* out, uint32_t capacity);
int psx_resident_events_json(char* out, uint32_t capacity, uint64_t lowest_frame, uint64_t highest_frame,
                             uint32_t most);

#ifdef __cplusplus
static_assert(sizeof(PSXResidentSpec) == 72, "resident request layout");
}
#endif

#endif
