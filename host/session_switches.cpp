// The switches the configuration, the settings, the launcher and the
// environment settled, handed to the runtime values the frame body, the GTE
// and the pad shortcuts read; once per session, before the mods' plugins
// run, so that what a mod asks for wins over them.
#include "host/session_switches.h"

#include "host/host_session.h"
#include "host/input/host_input.h"
#include "host/video_config.h"

void host_settle_session_switches(const HostSession& s) {
    g_low_latency_input = s.low_latency_input ? 1 : 0;
    g_frame_interpolation = s.frame_interpolation ? 1 : 0;
    g_frame_interpolation_fps = s.frame_interpolation_fps;
    g_fov_scale = s.fov_scale;
    g_hotkey_pad_rewind = int32_t(s.hotkey_rewind);
    g_hotkey_pad_save_state_menu = int32_t(s.hotkey_save_state_menu);
    g_hotkey_pad_fast_forward = int32_t(s.hotkey_fast_forward);
    g_hotkey_pad_fast_forward_toggle = int32_t(s.hotkey_fast_forward_toggle);
}
