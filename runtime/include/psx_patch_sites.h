/* Interpreter patch sites: draw-distance clamps (a register limited before
 * a configured instruction) and mod immediate sites (a 16-bit immediate a
 * mod selects from a table). The site lists come from game.toml through the
 * host's start-up; selectors change only while the mod runtime activates
 * plugins. C linkage: shards and plugins reach the selector query. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PSXDrawDistanceClampSite {
    uint32_t address;
    uint32_t expected;
    uint32_t reg;
    int32_t max;
} PSXDrawDistanceClampSite;

typedef struct PSXModImmediateSite {
    uint32_t address;
    uint32_t expected;
    uint32_t group;
    uint32_t count;
    uint16_t values[15];
} PSXModImmediateSite;

enum { PSX_CLAMP_SITES_MAX = 256, PSX_IMMEDIATE_SITES_MAX = 4096, PSX_IMMEDIATE_SLOTS = 64 };

/* Draw-distance clamp. */
int psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite* sites, int count);
const PSXDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word);
void psx_mod_set_draw_distance_clamp(int on);
int psx_mod_draw_distance_clamp_enabled(void);
extern int g_psx_draw_distance_clamp;

/* Mod immediates. */
int psx_mod_immediate_set_sites(const PSXModImmediateSite* sites, int count);
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word);
int psx_mod_set_immediate_selector(uint32_t slot, uint32_t selector);
uint32_t psx_mod_immediate_select(uint32_t slot);
/* The same, under the name mod code reads it by. */
uint32_t psx_mod_immediate_selector(uint32_t slot);
/* The immediate sites stored by the last psx_mod_immediate_set_sites. */
int psx_mod_immediate_site_count(void);
int psx_mod_immediate_begin_session(int online);
void psx_mod_immediate_reset(void);
void psx_mod_immediate_begin_activation(void);
void psx_mod_immediate_end_activation(void);
int psx_mod_immediate_session_valid(void);

#ifdef __cplusplus
}
#endif
