/*
 * Wraps SDL's controller, haptic, keyboard, window and clock calls and its event queue in plain
 * ints, bools and opaque handles. A handle is the SDL pointer itself under another type, so the
 * casts allocate nothing and ownership stays with the matching open and close calls. Controllers
 * are opened by device index, which shifts as devices come and go, and found afterwards by
 * instance id. The event drain (host_poll_event) and the look ahead (host_waiting_presses) both
 * translate through host_event_of, so a press reads the same whichever of them reports it.
 */
#include "host/input/sdl_input.h"

#include <SDL.h>

#include <cstring>

struct HostGamepad {};  // never defined: a HostGamepad* is an SDL_GameController*
struct HostHaptic {};   // likewise an SDL_Haptic*

namespace {
SDL_GameController* gc(HostGamepad* gp) { return reinterpret_cast<SDL_GameController*>(gp); }
HostGamepad* hp(SDL_GameController* c) { return reinterpret_cast<HostGamepad*>(c); }
SDL_Haptic* hh(HostHaptic* h) { return reinterpret_cast<SDL_Haptic*>(h); }

// SDL writes 32 hex digits and a terminator, so 64 bytes hold the whole text.
std::string guid_text(SDL_JoystickGUID g) {
    char buf[64] = {};
    SDL_JoystickGetGUIDString(g, buf, sizeof buf);
    return buf;
}

// The effect is a union with many optional fields; zeroing it first leaves the start delay and the
// fade in and out at none. The direction is fixed along +x, so the sign of level alone chooses
// which way the force pushes.
SDL_HapticEffect constant_effect(int16_t level, uint32_t ms) {
    SDL_HapticEffect e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    e.constant.direction.dir[0] = 1;
    e.constant.length = ms;
    e.constant.level = level;
    return e;
}

// Only entry 0, the first axis, is filled in; the other axes stay zero and feel no spring. With
// the centre and the dead band left at zero too, the pull starts as soon as the axis leaves its
// middle, equally strong on both sides and with saturation at its maximum.
SDL_HapticEffect spring_effect(int16_t coefficient, uint32_t ms) {
    SDL_HapticEffect e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_HAPTIC_SPRING;
    e.condition.direction.type = SDL_HAPTIC_CARTESIAN;
    e.condition.direction.dir[0] = 1;
    e.condition.length = ms;
    e.condition.right_sat[0] = 0xFFFF;
    e.condition.left_sat[0] = 0xFFFF;
    e.condition.right_coeff[0] = coefficient;
    e.condition.left_coeff[0] = coefficient;
    return e;
}
}  // namespace

// Both bits must be up for the early return. SDL counts each init of a subsystem, so testing first
// keeps repeated calls from raising that count.
bool host_pad_subsystem_init() {
    const Uint32 want = SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
    if (SDL_WasInit(want) == want) return true;
    return SDL_InitSubSystem(want) == 0;
}
// Counts every joystick, not just those SDL can drive as a game controller;
// host_pad_device_is_gamepad tells them apart by index.
int host_pad_device_count() { return SDL_WasInit(SDL_INIT_JOYSTICK) ? SDL_NumJoysticks() : 0; }
bool host_pad_device_is_gamepad(int index) { return SDL_IsGameController(index) == SDL_TRUE; }
int host_pad_device_instance(int index) { return int(SDL_JoystickGetDeviceInstanceID(index)); }
std::string host_pad_device_guid(int index) { return guid_text(SDL_JoystickGetDeviceGUID(index)); }
HostGamepad* host_pad_open(int index) { return hp(SDL_GameControllerOpen(index)); }
// Looks up a controller that is already open and adds no reference to it, so the result must not
// be closed on its own account.
HostGamepad* host_pad_from_instance(int instance) { return hp(SDL_GameControllerFromInstanceID(instance)); }
void host_pad_close(HostGamepad* gp) {
    if (gp) SDL_GameControllerClose(gc(gp));
}
int host_pad_instance(HostGamepad* gp) {
    SDL_Joystick* js = gp ? SDL_GameControllerGetJoystick(gc(gp)) : nullptr;
    return js ? int(SDL_JoystickInstanceID(js)) : -1;
}
bool host_pad_connected(HostGamepad* gp) { return gp && SDL_GameControllerGetAttached(gc(gp)) == SDL_TRUE; }
std::string host_pad_guid(HostGamepad* gp) {
    SDL_Joystick* js = gp ? SDL_GameControllerGetJoystick(gc(gp)) : nullptr;
    return js ? guid_text(SDL_JoystickGetGUID(js)) : std::string();
}
const char* host_pad_name(HostGamepad* gp) { return gp ? SDL_GameControllerName(gc(gp)) : nullptr; }
// The range is tested before the cast, so a button number from outside SDL's set reads as up.
bool host_pad_button(HostGamepad* gp, int button) {
    if (!gp || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return false;
    return SDL_GameControllerGetButton(gc(gp), SDL_GameControllerButton(button)) != 0;
}
// A null handle or an unknown axis reads 0, the same as a centred stick; host_pad_has_axis tells
// the two apart.
int host_pad_axis(HostGamepad* gp, int axis) {
    if (!gp || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
    return SDL_GameControllerGetAxis(gc(gp), SDL_GameControllerAxis(axis));
}
bool host_pad_has_axis(HostGamepad* gp, int axis) {
    if (!gp || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return false;
    return SDL_GameControllerHasAxis(gc(gp), SDL_GameControllerAxis(axis)) == SDL_TRUE;
}
int host_pad_rumble(HostGamepad* gp, uint16_t low, uint16_t high, uint32_t ms) {
    return gp ? SDL_GameControllerRumble(gc(gp), low, high, ms) : -1;
}
int host_pad_button_from_name(const char* name) {
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
    return b == SDL_CONTROLLER_BUTTON_INVALID ? -1 : int(b);
}
int host_pad_axis_from_name(const char* name) {
    const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name);
    return a == SDL_CONTROLLER_AXIS_INVALID ? -1 : int(a);
}

// The haptic subsystem is brought up on first use, so a session that never asks for force feedback
// never starts it. The device opened here is separate from the controller and is to be closed
// before it.
HostHaptic* host_haptic_open(HostGamepad* gp) {
    SDL_Joystick* js = gp ? SDL_GameControllerGetJoystick(gc(gp)) : nullptr;
    if (!js) return nullptr;
    if (!SDL_WasInit(SDL_INIT_HAPTIC) && SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) return nullptr;
    return reinterpret_cast<HostHaptic*>(SDL_HapticOpenFromJoystick(js));
}
// SDL's capability bits are mapped to the host's own two, so their values never leave this layer;
// a null device has no features.
unsigned host_haptic_features(HostHaptic* h) {
    const unsigned q = h ? SDL_HapticQuery(hh(h)) : 0;
    return ((q & SDL_HAPTIC_CONSTANT) ? HOST_HAPTIC_CONSTANT : 0) | ((q & SDL_HAPTIC_SPRING) ? HOST_HAPTIC_SPRING : 0);
}
// Creating an effect only uploads it; nothing is felt until host_haptic_run starts the returned
// id.
int host_haptic_new_constant(HostHaptic* h, int16_t level, uint32_t ms) {
    SDL_HapticEffect e = constant_effect(level, ms);
    return h ? SDL_HapticNewEffect(hh(h), &e) : -1;
}
int host_haptic_new_spring(HostHaptic* h, int16_t coefficient, uint32_t ms) {
    SDL_HapticEffect e = spring_effect(coefficient, ms);
    return h ? SDL_HapticNewEffect(hh(h), &e) : -1;
}
// The id must come from host_haptic_new_constant, as SDL can't change an effect's type in an
// update. Success returns 0 here, not the id.
int host_haptic_update_constant(HostHaptic* h, int id, int16_t level, uint32_t ms) {
    SDL_HapticEffect e = constant_effect(level, ms);
    return h ? SDL_HapticUpdateEffect(hh(h), id, &e) : -1;
}
int host_haptic_update_spring(HostHaptic* h, int id, int16_t coefficient, uint32_t ms) {
    SDL_HapticEffect e = spring_effect(coefficient, ms);
    return h ? SDL_HapticUpdateEffect(hh(h), id, &e) : -1;
}
// Plays the effect once, for the length it was built with.
int host_haptic_run(HostHaptic* h, int id) { return h ? SDL_HapticRunEffect(hh(h), id, 1) : -1; }
int host_haptic_stop(HostHaptic* h, int id) { return h ? SDL_HapticStopEffect(hh(h), id) : -1; }
void host_haptic_stop_all(HostHaptic* h) {
    if (h) SDL_HapticStopAll(hh(h));
}
void host_haptic_close(HostHaptic* h) {
    if (h) SDL_HapticClose(hh(h));
}

// SDL owns the array and may report fewer than 512 keys; entries past its count, or all of them
// without an array, read as up. The state moves only when events are pumped.
void host_keyboard_state(bool out[512]) {
    int n = 0;
    const Uint8* k = SDL_GetKeyboardState(&n);
    for (int i = 0; i < 512; ++i) out[i] = k && i < n && k[i];
}
uint32_t host_key_mods() { return uint32_t(SDL_GetModState()); }
int host_key_from_name(const char* name) { return int(SDL_GetKeyFromName(name)); }
int host_scancode_for_name(const char* name) { return int(SDL_GetScancodeFromName(name)); }
int host_key_from_scancode(int scancode) {
    return scancode > 0 && scancode < SDL_NUM_SCANCODES ? int(SDL_GetKeyFromScancode(SDL_Scancode(scancode))) : 0;
}
const char* host_key_name(int key) { return SDL_GetKeyName(SDL_Keycode(key)); }
bool host_mouse_relative(bool on) { return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0; }
SDL_Window* host_keyboard_focus() { return SDL_GetKeyboardFocus(); }
// With no window the answer is true, while the fullscreen and focus tests below answer false: a
// missing window counts as one nobody can see.
bool host_window_hidden_or_minimized(SDL_Window* w) {
    return !w || (SDL_GetWindowFlags(w) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
}
// SDL's desktop fullscreen mode includes this bit, so both kinds of fullscreen match.
bool host_window_fullscreen(SDL_Window* w) { return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0; }
bool host_window_has_input_focus(SDL_Window* w) { return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0; }
uint32_t host_window_id(SDL_Window* w) { return w ? SDL_GetWindowID(w) : 0; }
uint64_t host_ticks_ms() { return SDL_GetTicks64(); }
// Advances in whole milliseconds: 1234 ms gives 1234000000.
uint64_t host_ticks_ns() { return SDL_GetTicks64() * 1000000ull; }
const char* host_input_error() { return SDL_GetError(); }

namespace {

// An event with no case here keeps the kind HOST_EV_OTHER and carries little but its time stamp.
HostInputEvent host_event_of(const SDL_Event& e) {
    HostInputEvent ev;
    // SDL2 stamps events in milliseconds.
    ev.time_ns = uint64_t(e.common.timestamp) * 1000000ull;
    switch (e.type) {
    case SDL_QUIT: ev.kind = HOST_EV_QUIT; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        ev.kind = e.type == SDL_KEYDOWN ? HOST_EV_KEY_DOWN : HOST_EV_KEY_UP;
        ev.window_id = e.key.windowID;
        ev.key = e.key.keysym.sym;
        ev.scancode = e.key.keysym.scancode;
        // The modifiers as they were when the key moved, which may differ from host_key_mods by
        // the time the event is drained.
        ev.mods = e.key.keysym.mod;
        ev.repeat = e.key.repeat != 0;
        break;
    case SDL_MOUSEMOTION:
        ev.kind = HOST_EV_MOUSE_MOTION;
        ev.window_id = e.motion.windowID;
        ev.touch = e.motion.which == SDL_TOUCH_MOUSEID;
        ev.xrel = e.motion.xrel;
        ev.yrel = e.motion.yrel;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        ev.kind = e.type == SDL_MOUSEBUTTONDOWN ? HOST_EV_MOUSE_DOWN : HOST_EV_MOUSE_UP;
        ev.window_id = e.button.windowID;
        ev.touch = e.button.which == SDL_TOUCH_MOUSEID;
        ev.button = e.button.button;
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        ev.kind = e.type == SDL_CONTROLLERBUTTONDOWN ? HOST_EV_PAD_BUTTON_DOWN : HOST_EV_PAD_BUTTON_UP;
        ev.instance = e.cbutton.which;
        ev.button = e.cbutton.button;
        break;
    case SDL_CONTROLLERDEVICEADDED:
        // Added events carry a device index, removed ones an instance id.
        ev.kind = HOST_EV_PAD_ADDED;
        // The index is resolved when the event is translated, not when it was queued; a device
        // gone by then gives -1.
        ev.instance = int(SDL_JoystickGetDeviceInstanceID(e.cdevice.which));
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        ev.kind = HOST_EV_PAD_REMOVED;
        ev.instance = e.cdevice.which;
        break;
    case SDL_WINDOWEVENT:
        // Set before the kind is chosen, so a window event of no listed kind still names its
        // window.
        ev.window_id = e.window.windowID;
        if (e.window.event == SDL_WINDOWEVENT_HIDDEN) ev.kind = HOST_EV_WINDOW_HIDDEN;
        else if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) ev.kind = HOST_EV_WINDOW_MINIMIZED;
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ev.kind = HOST_EV_WINDOW_FOCUS_LOST;
        else if (e.window.event == SDL_WINDOWEVENT_CLOSE) ev.kind = HOST_EV_WINDOW_CLOSE;
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            ev.kind = HOST_EV_WINDOW_EXPOSED;
        break;
    default: break;
    }
    return ev;
}

}  // namespace

// False means the queue is empty. An event of no interest still returns true with HOST_EV_OTHER,
// so a drain loop must go on past it.
bool host_poll_event(HostInputEvent* out) {
    SDL_Event e;
    if (!SDL_PollEvent(&e)) return false;
    *out = host_event_of(e);
    return true;
}

// The events are peeked, not taken: the drain still gets each of them later. All calls share one
// static buffer, so two must not overlap.
int host_waiting_presses(HostInputEvent* out, int max) {
    // Peeking doesn't gather new input by itself; without the pump a press just delivered would be
    // missed.
    SDL_PumpEvents();
    int n = 0;
    // Off the stack: a load may run on a guest thread's small one.
    static SDL_Event e[256];
    // A failed peek returns -1, and the loop then runs no turns.
    const int got = SDL_PeepEvents(e, 256, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < got && n < max; ++i) {
        const HostInputEvent ev = host_event_of(e[i]);
        // Waiting events of A down, A repeat, A up and a pad button down give two entries: A and
        // the button.
        if ((ev.kind == HOST_EV_KEY_DOWN && !ev.repeat) || ev.kind == HOST_EV_PAD_BUTTON_DOWN) out[n++] = ev;
    }
    return n;
}

