/* The store behind the two memory cards: 131,072-byte images kept in memory,
 * loaded from and published atomically to card files, optionally followed in
 * the file by extension bytes that a registered codec turns into mod data. */
#ifndef PSX_MEMCARD_H
#define PSX_MEMCARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEMCARD_BYTES 131072u
#define MEMCARD_FRAMES 1024u
#define MEMCARD_PATH_MAX 4096 /* longer card paths are refused with a message */

typedef struct MemcardSlot {
    uint8_t image[MEMCARD_BYTES];
    char path[MEMCARD_PATH_MAX];
    uint32_t loaded;
    uint32_t dirty;
    uint8_t* extension;
    uint32_t extension_len;
    uint32_t extension_load_failed;
    uint32_t extension_not_decoded;
    int32_t last_flush_result; /* 0 published, -1 failed, -2 refused */
    uint32_t read_only;        /* another program (or the other slot) holds the card file's lock */
} MemcardSlot;

typedef int (*MemcardExtensionLoadFn)(int slot, const uint8_t* image, const uint8_t* extension, uint32_t length);
typedef int (*MemcardExtensionSaveFn)(int slot, const uint8_t* image, uint8_t* out, uint32_t capacity);
typedef struct MemcardExtensionCodec {
    MemcardExtensionLoadFn extension_load;
    MemcardExtensionSaveFn extension_save;
} MemcardExtensionCodec;

typedef struct MemcardInitSpec {
    const char* path1;
    int enable1;
    const char* path2;
    int enable2;
} MemcardInitSpec;

typedef struct MemcardSummary { /* 48 bytes */
    int32_t present;
    int32_t valid;
    int32_t used_blocks;
    int32_t total_blocks;
    uint8_t block_used[15];
    uint8_t zero;
    int64_t modified;
    int64_t size;
} MemcardSummary;

void memcard_init_slots(const char* folder, const MemcardInitSpec* spec);
void memcard_set_extension_codec(MemcardExtensionLoadFn load, MemcardExtensionSaveFn save);
uint32_t memcard_is_present(int slot);
int memcard_flush_refused(int slot); /* 1 when saves to the card would be refused or its file cannot be written */
int memcard_read_sector(int slot, uint32_t frame, uint8_t out[128]);
int memcard_write_sector(int slot, uint32_t frame, const uint8_t in[128]);
void memcard_flush(int slot);
void memcard_flush_all(void);
int memcard_last_flush_result(int slot);
void memcard_format(uint8_t image[MEMCARD_BYTES]);
int memcard_summary_path(const char* path, MemcardSummary* out);
int memcard_debug_info(int slot, const char** path, uint8_t header[2], int* loaded, int* dirty);
uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t* out);

#ifdef __cplusplus
}
#endif

#endif
