// The host's player slot: choosing, opening and closing the gamepad, and
// announcing the pad to the serial port.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/input/host_input.h"
#include "host/input/input_peers.h"
#include "host/input/jogcon_ffb.h"
#include "host/input/mod_controller.h"
#include "host/input/pad_capture.h"
#include "host/input/pad_ext.h"
#include "host/input/press_latch.h"
#include "sio/sio_pad.h"

PlayerInput g_players[1];

// Only records the choice; refresh_player_devices opens or closes the gamepad to match. The name
// is trimmed and lower-cased first, and any word not recognised below is kept as the GUID of a
// wanted gamepad.
void player_configure(PlayerInput& p, const std::string& device, int pad_mode, int deadzone) {
    std::string d = trim_copy(device);
    for (char& c : d) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::memset(p.guid, 0, sizeof p.guid);
    if (d.empty() || d == "none") {
        p.mode = 0;
    } else if (d == "keyboard") {
        p.mode = 1;
    } else {
        p.mode = 2;
        if (d != "gamepad" && d != "controller" && d != "auto") std::snprintf(p.guid, sizeof p.guid, "%s", d.c_str());
    }
    p.pad_mode = pad_mode;
    p.deadzone = deadzone;
    // Presses noted under the old device must not reach the game through the new one.
    press_latch_clear();
}

// Slots count from 1 and instances from 0, so slot 1 prefers instance 0. Zero or less leaves the
// preference alone.
void player_prefer_gamepad_slot(PlayerInput& p, int slot) {
    if (slot > 0) p.preferred_instance = slot - 1;
}

int effective_player_mode_for_sio(const PlayerInput& p, int) {
    return (sio_pad_on_multitap() && !sio_get_multitap_analog()) ? 2 : p.pad_mode;
}

// Leaves mode, guid and preferred_instance as they are, so a later refresh can look for the same
// pad again.
void close_player(PlayerInput& p) {
    if (p.ffb_active) ffb_stop(&p.jogcon);
    p.ffb_active = 0;
    p.ffb_constant = p.ffb_spring = 0;
    p.ffb_open_tried = 0;
    psx_jogcon_haptic_close(&p.jogcon);
    if (p.gamepad) {
        // The motors are stopped while the handle is still open, since nothing can reach them
        // after the close.
        if (p.rumble[0] || p.rumble[1]) host_pad_rumble(p.gamepad, 0, 0, 0);
        host_pad_close(p.gamepad);
        p.gamepad = nullptr;
        p.instance = -1;
    }
    p.wheel = 0;
    std::memset(p.rumble, 0, sizeof p.rumble);
}

namespace {

// An empty GUID accepts any gamepad.
bool guid_matches(const PlayerInput& p, const std::string& guid) { return !p.guid[0] || guid == p.guid; }

void announce_pad(const PlayerInput& p) {
    const int sio_mode = effective_player_mode_for_sio(p, 0);
    const bool policy = g_mod_controller_policy.policy != nullptr;
    const int presented = policy ? int(g_mod_controller_policy.initial_mode) : sio_mode;
    sio_set_pad_connected(0, p.mode != 0 || dev_any_input_enabled());
    int capable = policy ? (g_mod_controller_policy.config_capable != 0) : (sio_mode != 2 || p.wheel);
    const int xf = mod_pad_transform_initial_type(0);
    // The transform's initial type wins, then a wheel gives 2, then mode 1 gives 1, and the rest
    // is 0.
    const int type = xf >= 0 ? xf : p.wheel ? 2 : presented == 1 ? 1 : 0;
    // Types 1 and 2 are announced as config capable whatever the policy or mode said: pad_mode 2
    // with no wheel gives 0 above, but a transform starting at type 1 raises it to 1.
    if (type == 1 || type == 2) capable = 1;
    sio_set_pad_config_capable(0, capable);
    sio_set_pad_type(0, type, 128, 128, 128, 128);
}

}  // namespace

void refresh_player_devices() {
    PlayerInput& p = g_players[0];
    psx_local_mouse_reset();
    HostGamepad* const before = p.gamepad;
    if (p.gamepad) {
        const bool connected = host_pad_connected(p.gamepad);
        const std::string guid = host_pad_guid(p.gamepad);
        // A pad that reports no GUID is kept, since there is nothing to compare.
        const bool keep = p.mode == 2 && connected && (!p.guid[0] || guid.empty() || guid == p.guid);
        if (!keep) close_player(p);
    }
    if (p.mode == 2 && !p.gamepad) {
        const int n = host_pad_device_count();
        int pick = -1;
        // Each pass is looser: the preferred instance with a matching GUID, then any matching
        // GUID, then any gamepad. With no GUID set and instance 1 preferred, instances 0 and 1
        // yield 1 in the first pass; if 1 is absent, the second pass takes 0.
        for (int pass = 0; pass < 3 && pick < 0; ++pass) {
            for (int i = 0; i < n && pick < 0; ++i) {
                if (!host_pad_device_is_gamepad(i)) continue;
                const std::string guid = host_pad_device_guid(i);
                if (pass == 0 && host_pad_device_instance(i) == p.preferred_instance && guid_matches(p, guid)) pick = i;
                if (pass == 1 && guid_matches(p, guid)) pick = i;
                if (pass == 2) pick = i;
            }
        }
        if (pick >= 0) {
            if (HostGamepad* gp = host_pad_open(pick)) {
                p.gamepad = gp;
                p.instance = p.preferred_instance = host_pad_instance(gp);
                // The opened pad's GUID replaces the wanted one, even after the last pass took a
                // pad that did not match, so later refreshes hold on to this pad.
                std::snprintf(p.guid, sizeof p.guid, "%s", host_pad_guid(gp).c_str());
                const char* name = host_pad_name(gp);
                p.wheel = uint8_t(psx_controller_name_is_wheel(name));
                std::printf("kestrune runtime: opened controller for slot %d (instance %d): %s\n", 1, p.instance,
                            name ? name : "(unnamed)");
                if (p.wheel) std::printf("kestrune runtime: steering wheel detected for slot %d; using JogCon SIO input\n", 1);
                std::memset(p.rumble, 0, sizeof p.rumble);
            }
        }
    }
    // Presses noted for the pad that was there are no one's now.
    if (p.gamepad != before) press_latch_clear();
    // During netplay the devices are still reopened, but the serial port keeps the pad state it
    // already has.
    if (psx_netplay_active()) return;
    announce_pad(p);
}
