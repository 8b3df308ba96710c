/* The records the launcher window and the game program exchange through
 * their callbacks: disc, BIOS and memory-card checks, the preparation jobs,
 * the settled netplay match and the mod provider's feature listing. Plain C
 * records of fixed-size texts; every callback fills what it is handed. */
#ifndef PSX_LAUNCHER_RECORDS_H
#define PSX_LAUNCHER_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RecompLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t readable;
    int32_t verdict; /* 0 not checked, 1 this game, 2 with a caveat, 3 not this game */
    int32_t netplay_tracks;
    int32_t checked;
    char netplay_content[65];
    char netplay_note[160];
    int32_t regional_handoff;
} RecompLauncherCDiscVerify;

typedef struct RecompLauncherCBiosVerify {
    int32_t ok;
    int32_t crc_mismatch;
    char message[160];
    int32_t needs_action;
    int32_t last; /* never set by this host */
} RecompLauncherCBiosVerify;

typedef struct RecompLauncherCMemcard {
    int32_t formatted;
    int32_t used_blocks;
    uint8_t block_used[15];
} RecompLauncherCMemcard;

typedef struct RecompLauncherCNetplayLaunch {
    int32_t active;
    int32_t slot, slot_count, input_delay;
    uint32_t peer_mask, session_id;
    char bind[64];
    char peer[64];
} RecompLauncherCNetplayLaunch;

typedef int (*RecompLauncherDiscVerifyFn)(const char* path, RecompLauncherCDiscVerify* out);
typedef int (*RecompLauncherBiosVerifyFn)(const char* path, RecompLauncherCBiosVerify* out);
typedef int (*RecompLauncherMemcardInspectFn)(const char* path, RecompLauncherCMemcard* out);
typedef int (*RecompLauncherPrepareDiscFn)(const char* source, char* out, size_t out_size, char* message,
                                           size_t message_size);
typedef int (*RecompLauncherBiosPrepareFn)(const char* path, char* message, size_t message_size,
                                           void (*progress)(void* user, float fraction, const char* text), void* user);

/* The part of the launcher's mod provider table that the launcher core
 * reads: its feature listing. */
typedef struct RecompLauncherCModFeature {
    char id[64];
    char name[128];
    char package_id[128];
    int32_t enabled;
    int32_t hidden;
    int32_t vsync_off;
} RecompLauncherCModFeature;

typedef struct RecompLauncherCModProvider {
    void* ctx;
    int (*feature_count)(void* ctx);
    int (*feature_get)(void* ctx, int index, RecompLauncherCModFeature* out);
    int32_t hide_hidden_features;
} RecompLauncherCModProvider;

#ifdef __cplusplus
}
#endif

#endif
