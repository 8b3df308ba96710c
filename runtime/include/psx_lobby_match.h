/* The lobby's record of a settled match: the host's display aspect and the
 * content the peers must agree on (a plan fingerprint and, for a mod plan,
 * up to 12 packages with their versions and feature list texts). Every text
 * ends with a zero inside its width. */
#ifndef PSX_LOBBY_MATCH_H
#define PSX_LOBBY_MATCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_LOBBY_MATCH_PACKAGES 12

typedef struct PsxLobbyMatchPackage {
    char package_id[96];
    char version[96];
    char features[392];
} PsxLobbyMatchPackage;

typedef struct PsxLobbyMatchCaps {
    uint32_t present;
    int32_t aspect_num;
    int32_t aspect_den;
    uint8_t match_data[92];
    char content_fingerprint[72];
    int32_t package_count;
    PsxLobbyMatchPackage packages[PSX_LOBBY_MATCH_PACKAGES];
} PsxLobbyMatchCaps;

/* The record of the current match; never null (all zero without a lobby). */
const PsxLobbyMatchCaps* psx_lobby_match_caps(void);

#ifdef __cplusplus
static_assert(sizeof(PsxLobbyMatchCaps) == 7188, "lobby match record layout");
}
#endif

#endif
