// Host settings that mods ask for through the plugin interface.
#pragma once
#include <string>

struct HostSession;

extern int g_mod_force_gl, g_mod_vsync_off, g_mod_native_vblank_rate;
extern int g_frame_interpolation_blend, g_frame_interpolation_source;
extern std::string g_bezel_path;
extern int g_mod_load_wall_multiplier, g_mod_load_release_frames, g_mod_disc_speed_divisor, g_mod_disc_instant_rate;

// Back to the defaults before a new mod selection is applied.
void mod_host_settings_reset();
// What the plan's plugins asked for, onto the session.
void mod_host_settings_apply(HostSession& s);
// A mod that draws through OpenGL (frame interpolation, a bezel) gets it
// whatever renderer the player chose, the command line included; the log
// says so when the choice was software.
void mod_host_renderer_apply(HostSession& s);

extern "C" void debug_get_fmv_config(int* auto_skip, int* movie_id, int* no_xa_hold, int* table_size,
                                     const char** config_path);
