/*
 * Keeps up to eight SDL game controllers open between polls and answers questions about them by
 * instance id. A poll fills the caller's records, opens listed pads that have no slot yet, and
 * closes slots whose pad it did not list. The button mask and the rest test look in the slot table
 * alone, so they know a pad only once a poll has opened it.
 */
#include "launcher/launcher_gamepads.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstring>

namespace {

// A null pad marks a free slot; gyro is 1 while this code has the sensor switched on.
struct Slot {
    SDL_JoystickID id;
    SDL_GameController* pad;
    int gyro;
};
Slot s_open[8];

void close_slot(Slot& s) {
    if (!s.pad) return;
    if (s.gyro) SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(s.pad);
    s = Slot{};
}

Slot* find(SDL_JoystickID id) {
    for (Slot& s : s_open)
        if (s.pad && s.id == id) return &s;
    return nullptr;
}

}  // namespace

int launcher_input_poll(LauncherGamepadInfo* records, int capacity, int enable_gyro) {
    if (!records || capacity < 1) return 0;
    const int n = capacity < 8 ? capacity : 8;
    std::memset(records, 0, sizeof(LauncherGamepadInfo) * size_t(n));
    int filled = 0;
    const int joysticks = SDL_NumJoysticks();
    for (int j = 0; j < joysticks && filled < n; ++j) {
        if (!SDL_IsGameController(j)) continue;
        LauncherGamepadInfo& r = records[filled];
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(j);
        r.instance_id = uint32_t(id);
        const char* name = SDL_GameControllerNameForIndex(j);
        std::snprintf(r.name, sizeof r.name, "%s", name ? name : "Gamepad");
        r.guid[0] = 0;
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(j), r.guid, sizeof r.guid);
        // Counted before the open is tried: a pad that cannot be opened still appears in the
        // records, but has no buttons to report.
        ++filled;
        Slot* slot = find(id);
        if (!slot) {
            for (Slot& s : s_open)
                if (!s.pad) {
                    slot = &s;
                    break;
                }
            // Slots of unplugged pads are freed after this loop, so a new pad may find the table
            // full. It is listed now and can be opened by the next poll.
            if (!slot) continue;
            slot->pad = SDL_GameControllerOpen(j);
            slot->id = id;
            if (!slot->pad) {
                *slot = Slot{};
                continue;
            }
            // SDL allocates this string, so it is freed after the log line.
            char* mapping = SDL_GameControllerMapping(slot->pad);
            std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", r.instance_id,
                         r.name[0] ? r.name : "Gamepad", r.guid[0] ? r.guid : "unknown", mapping ? mapping : "");
            SDL_free(mapping);
        }
        if (!enable_gyro && slot->gyro) {
            SDL_GameControllerSetSensorEnabled(slot->pad, SDL_SENSOR_GYRO, SDL_FALSE);
            slot->gyro = 0;
        }
        if (enable_gyro) {
            if (!slot->gyro && SDL_GameControllerHasSensor(slot->pad, SDL_SENSOR_GYRO) &&
                SDL_GameControllerSetSensorEnabled(slot->pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
                slot->gyro = 1;
            float g[3];
            if (slot->gyro && SDL_GameControllerGetSensorData(slot->pad, SDL_SENSOR_GYRO, g, 3) == 0) {
                r.gyro_valid = 1;
                r.gyro_rate = g[2];
            }
        }
    }
    // Matched by instance id, because device indices shift when a pad is unplugged. Pads beyond
    // the caller's capacity are not listed and are closed too.
    for (Slot& s : s_open) {
        bool listed = false;
        for (int i = 0; i < filled && !listed; ++i) listed = s.pad && records[i].instance_id == uint32_t(s.id);
        if (s.pad && !listed) close_slot(s);
    }
    return filled;
}

uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id) {
    Slot* s = find(SDL_JoystickID(instance_id));
    if (!s) return 0;
    uint32_t mask = 0;
    // Bit b stands for SDL button b: D-pad up is button 11 and sets 0x800.
    for (int b = 0; b < 26 && b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        if (SDL_GameControllerGetButton(s->pad, SDL_GameControllerButton(b))) mask |= 1u << b;
    return mask;
}

int launcher_input_gamepad_at_rest(uint32_t instance_id) {
    Slot* s = find(SDL_JoystickID(instance_id));
    // An unknown pad counts as at rest, so waiting for its release can end.
    if (!s) return 1;
    if (launcher_input_gamepad_button_mask(instance_id)) return 0;
    for (int a = 0; a < 6; ++a) {
        const int v = SDL_GameControllerGetAxis(s->pad, SDL_GameControllerAxis(a));
        // A stick resting at 7999 of 32767, about 24 percent, still passes; 8000 counts as held.
        if (v < -7999 || v > 7999) return 0;
    }
    return 1;
}

void launcher_input_shutdown() {
    for (Slot& s : s_open) close_slot(s);
}
