/* The plain-function interface that plugins compiled into the program are
 * built against: registration, options and resources of the running plugin,
 * host settings a mod may ask for, and the title netplay profile. */
#ifndef PSX_MOD_PLUGIN_H
#define PSX_MOD_PLUGIN_H

#include <stdint.h>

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
int psx_mod_register_option_changed_plugin(const char* id, void (*callback)(void));

/* Options and resources of the committed plan. Each sets dst[0] to 0 first
 * and gives 1 with the NUL-terminated value when it is non-empty and fits. */
int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* dst,
                         unsigned dst_len);
int psx_mod_current_option_value(const char* option_id, char* dst, unsigned dst_len);
int psx_mod_current_resource_path(const char* resource_id, char* dst, unsigned dst_len);
uint64_t psx_mod_counter_add(const char* name, uint64_t amount);
/* Copies up to max counters (name, count, frame of the last increment) and
 * the increments that found the table full; answers how many exist. The
 * names stay valid until the next new counter. */
unsigned psx_mod_counters_snapshot(const char** names, uint64_t* counts, uint64_t* last_frames, unsigned max,
                                   uint64_t* overflow);

/* Host settings a mod may ask for; 1 accepted, 0 refused (logged). */
void mod_register_frame_hook(void (*hook)(void));
void psx_mod_set_texture_filter(unsigned mode);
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
int psx_mod_set_hd_texture_pack(const char* resource_id, int replacements, int dump);
int psx_mod_set_internal_resolution(unsigned lines);
int psx_mod_internal_resolution_request(void);
void psx_mod_internal_resolution_reset(void);
int psx_mod_set_main_ram_8mb(int on);
int psx_presentation_fast_forward(void);

/* The record a title plugin registers to describe its netplay support; the
 * runtime keeps the caller's pointer. */
typedef struct PSXModNetplayProfile {
    const char* simulation_plugin;
    const char* version;
    int rollback_supported;
    int savestates_supported;
    int reserved;
    uint32_t aspect_mask; /* bit 0 4:3, bit 1 16:9, bit 2 21:9 */
    const char* renderer_plugin;
    uint32_t (*state_digest)(void);
    int requires_texture_banks;
    const char* settings_package;
    const char* settings_feature;
    const char* renderer_option;
    const char* renderer_option_value;
} PSXModNetplayProfile;

int psx_mod_register_netplay_profile(const PSXModNetplayProfile* profile);
const PSXModNetplayProfile* psx_mod_netplay_profile(void);
void psx_mod_netplay_set_active(int active);
int psx_mod_netplay_is_active(void);
int psx_mod_netplay_set_options_identity(const char* identity);
int psx_mod_netplay_content_identity(const char* content_fingerprint, char out[65]);
int psx_mod_netplay_aspect(void);
int psx_mod_netplay_set_aspect(int aspect);
int psx_mod_netplay_rollback_supported(void);
int psx_mod_netplay_savestates_supported(void);
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);

#ifdef __cplusplus
}
#endif

#endif
