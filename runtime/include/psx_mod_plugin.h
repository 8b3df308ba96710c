/* The plain-function interface that plugins compiled into the program are
 * built against: registration, options and resources of the running plugin,
 * host settings a mod may ask for, and the title netplay profile. */
#ifndef PSX_MOD_PLUGIN_H
#define PSX_MOD_PLUGIN_H

#include <stdint.h>

#include "psx_mod_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registration under a plugin id (1..96 bytes of a-z 0-9 '-' '.' '_', not
 * starting or ending with '.'); 1 when stored, 0 otherwise. */
int psx_mod_register_vblank_plugin(const char* id, void (*callback)(void));
int psx_mod_register_pcm_plugin(const char* id, void (*callback)(short* samples, unsigned frames));
int psx_mod_register_activation_plugin(const char* id, void (*callback)(void));
int psx_mod_register_session_reset_plugin(const char* id, void (*callback)(void));
int psx_mod_register_savestate_plugin(const char* id, void (*callback)(void));
/* The callback accepts (non-zero) or refuses a live change of an option of
 * its feature; it may read the new value back through psx_mod_option_value. */
int psx_mod_register_option_changed_plugin(const char* id, int (*callback)(const char* option, const char* value));

/* Options and resources of the committed plan. Each sets dst[0] to 0 first
 * and gives 1 with the NUL-terminated value when it is non-empty and fits. */
int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* dst,
                         uint32_t dst_len);
int psx_mod_current_option_value(const char* option_id, char* dst, int dst_len);
int psx_mod_current_resource_path(const char* resource_id, char* dst, uint32_t dst_len);
/* Live option changes from the pause menu: 1 accepted and in force, 0
 * refused or not applicable, -1 not allowed during netplay. */
int psx_mod_option_live_capable(const char* package_id, const char* feature_id);
int psx_mod_option_live_host_only(const char* package_id, const char* feature_id);
int psx_mod_set_option_live(const char* package_id, const char* feature_id, const char* option_id, const char* value);
/* Writes the package selections (state.toml); 1 on success. */
int psx_mod_save_selection(void);
/* 1 once the game's boot executable has started. */
int psx_mod_game_started(void);
/* A disc-change provider, accepted only from an activation callback. */
void psx_mod_set_disc_request_provider(int (*provider)(int* out_disc));

/* Disc media of the running plugin. Resource bytes stay owned by the plan.
 * Extents (2336-byte Mode 2 sectors, subheader onward) and CD-audio tracks
 * (2352-byte sectors, or a stock audio track re-used) may be appended only
 * from an activation callback. */
typedef struct PSXModCddaTrack {
    const char* resource_id; /* null: re-use stock track source_track */
    uint64_t byte_offset;
    uint32_t sector_count;
    uint32_t source_track;
} PSXModCddaTrack;
int psx_mod_current_resource_bytes(const char* resource_id, const uint8_t** out_data, uint64_t* out_size);
int psx_mod_append_disc_extent(const char* resource_id, uint64_t byte_offset, uint32_t sector_count,
                               uint32_t* out_lba);
int psx_mod_append_cdda_tracks(const PSXModCddaTrack* tracks, uint32_t count, uint32_t* out_start_lbas,
                               uint32_t* out_sector_counts);

/* Files of the disc in the drive, through the plan's sector patches. */
int psx_mod_mounted_disc(void);
int psx_mod_read_disc_file(const char* path, void* buf, uint32_t buf_len, uint32_t* out_len);
int psx_mod_disc_file_extent(const char* path, uint32_t* out_lba, uint32_t* out_size);

/* Host settings a mod may ask for; 1 accepted, 0 refused (logged). */
void mod_register_frame_hook(void (*hook)(void));
void psx_mod_set_texture_filter(unsigned mode);
/* These two answer the flag now in force, 0 or 1. */
int psx_mod_set_rewind_blocked(int blocked);
int psx_mod_set_savestate_blocked(int blocked);
int psx_mod_set_widescreen_hud_size(unsigned proportional);
int psx_mod_set_native_vblank_rate(unsigned fps);
int psx_mod_set_frame_interpolation(unsigned fps);
int psx_mod_set_frame_interpolation_blend(unsigned blend);
int psx_mod_set_frame_interpolation_source(unsigned source);
int psx_mod_set_auto_skip_fmv(unsigned on);
int psx_mod_set_bezel_artwork(const char* path);
int psx_mod_set_load_acceleration(unsigned multiplier, unsigned release_frames);
int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget);
int psx_mod_set_internal_resolution(unsigned lines);
int psx_mod_internal_resolution_request(void);
void psx_mod_internal_resolution_reset(void);
int psx_mod_set_main_ram_8mb(int on);
int psx_presentation_fast_forward(void);

/* Feature selections changed while the game runs (the pause menu): the
 * selection and the launcher's preview change, the running plan does not.
 * 1 when changed, 0 with the reason kept as the runtime's last error. */
int psx_mod_feature_enable(const char* package_id, const char* feature_id, int enable);
int psx_mod_feature_set_option(const char* package_id, const char* feature_id, const char* option_id,
                               const char* value);

/* The record a title plugin registers to describe its netplay support; the
 * runtime keeps the caller's pointer, so it must live for the process. */
typedef struct PSXModNetplayProfile {
    const char* title;   /* id of the title's simulation plugin; not empty */
    const char* version; /* not empty, at most 63 characters */
    int rollback_supported;
    int savestates_supported;
    int fixed_bios_boot;  /* start-up fixes its BIOS boot choices for netplay */
    uint32_t aspect_mask; /* bit 0 4:3, bit 1 16:9, bit 2 21:9 */
    const char* renderer_plugin;
    uint32_t (*state_digest)(void);
    int requires_texture_banks;
    const char* settings_package;
    const char* settings_feature;
    const char* renderer_option;
    const char* renderer_value;
} PSXModNetplayProfile;

int psx_mod_register_netplay_profile(const PSXModNetplayProfile* profile);
const PSXModNetplayProfile* psx_mod_netplay_profile(void);
const char* psx_mod_netplay_version(const char* fallback);
void psx_mod_netplay_set_active(int active);
int psx_mod_netplay_is_active(void);
uint32_t psx_mod_netplay_session_id(uint32_t seed);
int psx_mod_netplay_set_options_identity(const char* identity);
int psx_mod_netplay_content_identity(const char* content_fingerprint, char out[65]);
int psx_mod_netplay_aspect(void);
int psx_mod_netplay_set_aspect(uint32_t aspect);
int psx_mod_netplay_rollback_supported(void);
int psx_mod_netplay_savestates_supported(void);
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);
int psx_mod_netplay_requires_texture_banks(void);
int psx_mod_netplay_renderer_allowed(int renderer);

#ifdef __cplusplus
}
#endif

#endif
