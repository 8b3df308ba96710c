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
    char expected_serial[16]; /* the serial this game's disc carries, when the host knows it */
    char other_program[64];   /* verdict 3 for the game's other release: the program that plays it */
    char unreadable[1024];    /* verdict 2 or 3: why, in the player's words, where the host words it (no game the
                                 console could start, the regional catalog's refusal, another dump); a reason
                                 longer than this ends at a word, with "..." */
    /* Each row of the disc panel's checklist, true of that row alone: */
    int32_t serial_ok; /* the serial was read and is this game's */
    int32_t region_ok; /* the region was read and is this game's */
    int32_t header_ok; /* the volume descriptor is where the console reads it */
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

/* The mod provider table and the records its slots fill. The game's mod
 * runtime fills the table; the launcher tests every slot before it calls
 * it. Texts are fixed-size, NUL-terminated UTF-8. */
typedef struct RecompLauncherCModAuthorLink {
    char name[64];
    char url[256];
} RecompLauncherCModAuthorLink;

typedef struct RecompLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    RecompLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char warning[256];
    int32_t enabled;
    int32_t option_count;
    int32_t removable;
    int32_t has_warning;
} RecompLauncherCModPackage;

typedef struct RecompLauncherCModFeature {
    char id[96];
    char package_id[96];
    char version[32];
    char package_name[128];
    char name[128];
    char author[96];
    RecompLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char diagnostic[256];
    int32_t enabled;
    int32_t option_count;
    int32_t has_diagnostic;
    int32_t reserved;
    int32_t hidden;
    int32_t channel; /* 0 stable, 1 experimental, 2 developer */
    int32_t quick_visible;
    int32_t vsync_off;
} RecompLauncherCModFeature;

typedef struct RecompLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    int32_t type; /* 0 boolean, 1 choice, 2 integer */
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t disabled;
} RecompLauncherCModOption;

typedef struct RecompLauncherCModChoice {
    char value[128];
    char label[128];
} RecompLauncherCModChoice;

typedef struct RecompLauncherCModVersion {
    char version[32];
    int32_t selected;
    int32_t removable;
} RecompLauncherCModVersion;

typedef struct RecompLauncherCModDiagnostic {
    int32_t severity; /* 2 error */
    char key[192];
    char message[512];
    char related_package_id[96];
    char related_feature_id[96];
} RecompLauncherCModDiagnostic;

typedef struct RecompLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char file_patterns[128];
    char file_description[128];
    uint32_t required;
    uint32_t valid;
    char format[64];
} RecompLauncherCModResource;

typedef struct RecompLauncherCModProvider {
    void* ctx;
    int (*package_count)(void* ctx);
    int (*package_get)(void* ctx, int index, RecompLauncherCModPackage* out);
    int (*option_get)(void* ctx, const char* package, int index, RecompLauncherCModOption* out);
    int (*choice_get)(void* ctx, const char* package, const char* option, int index, RecompLauncherCModChoice* out);
    int (*version_count)(void* ctx, const char* package);
    int (*version_get)(void* ctx, const char* package, int index, RecompLauncherCModVersion* out);
    int (*install)(void* ctx, const char* archive_path);
    int (*remove)(void* ctx, const char* package, const char* version);
    int (*enable)(void* ctx, const char* package, int enabled);
    int (*select)(void* ctx, const char* package, const char* version);
    int (*set_option)(void* ctx, const char* package, const char* option, const char* value);
    int (*commit)(void* ctx, const char* disc_path);
    const char* (*error)(void* ctx);
    int (*feature_count)(void* ctx);
    int (*feature_get)(void* ctx, int index, RecompLauncherCModFeature* out);
    int (*feature_option_get)(void* ctx, const char* package, const char* feature, int index,
                              RecompLauncherCModOption* out);
    int (*feature_choice_get)(void* ctx, const char* package, const char* feature, const char* option, int index,
                              RecompLauncherCModChoice* out);
    int (*feature_enable)(void* ctx, const char* package, const char* feature, int enabled);
    int (*feature_set_option)(void* ctx, const char* package, const char* feature, const char* option,
                              const char* value);
    int (*diagnostic_count)(void* ctx, const char* package, const char* feature);
    int (*diagnostic_get)(void* ctx, const char* package, const char* feature, int index,
                          RecompLauncherCModDiagnostic* out);
    const char* package_extension;    /* null here */
    const char* package_filter_label; /* null here */
    int (*commit_netplay)(void* ctx, const char* disc_path);
    int (*feature_resource_count)(void* ctx, const char* package, const char* feature);
    int (*feature_resource_get)(void* ctx, const char* package, const char* feature, int index,
                                RecompLauncherCModResource* out);
    int (*feature_resource_set_path)(void* ctx, const char* package, const char* feature, const char* resource,
                                     const char* path);
    void* load_error_count; /* null here: no list of packages that failed to load */
    void* load_error_get;   /* null here */
    int32_t hide_hidden_features;
    uint32_t prepare_supported; /* 0: the launcher prepares by calling commit */
    void (*prepare)(void);
    void (*prepare_token)(void);
    int (*feature_set_quick)(void* ctx, const char* package, const char* feature, int quick);
} RecompLauncherCModProvider;

#ifdef __cplusplus
static_assert(sizeof(RecompLauncherCModPackage) == 4148, "mod package record layout");
static_assert(sizeof(RecompLauncherCModFeature) == 4420, "mod feature record layout");
static_assert(sizeof(RecompLauncherCModOption) == 1128, "mod option record layout");
static_assert(sizeof(RecompLauncherCModChoice) == 256, "mod choice record layout");
static_assert(sizeof(RecompLauncherCModVersion) == 40, "mod version record layout");
static_assert(sizeof(RecompLauncherCModDiagnostic) == 900, "mod diagnostic record layout");
static_assert(sizeof(RecompLauncherCModResource) == 2344, "mod resource record layout");
static_assert(sizeof(RecompLauncherCModProvider) == 34 * 8, "mod provider table: 34 slots");
}
#endif

#endif
