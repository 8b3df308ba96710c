// The host's input facilities: game controllers, haptics, keyboard and mouse
// state, and the event queue, as a thin layer over SDL so that a later move
// to another SDL version touches only this file and its source. Controllers
// are named by joystick instance id everywhere above this layer.
#pragma once
#include <cstdint>
#include <string>

struct SDL_Window;
struct HostGamepad;  // an opened game controller
struct HostHaptic;   // an opened force-feedback device

enum {
    HOST_PAD_BUTTONS = 21,  // gamepad buttons 0..20 (0-14 as on every pad)
    HOST_PAD_AXES = 6,      // left x/y, right x/y, left and right trigger
    HOST_PAD_BUTTON_BACK = 4,
    HOST_PAD_BUTTON_START = 6,
    HOST_PAD_BUTTON_LEFTSTICK = 7,
};

// Key modifier bits (the values of SDL's KMOD_*).
constexpr uint32_t HOST_KMOD_SHIFT = 0x0003, HOST_KMOD_CTRL = 0x00C0, HOST_KMOD_ALT = 0x0300;

enum HostScancode { HOST_SC_L = 15, HOST_SC_C = 6, HOST_SC_RETURN = 40, HOST_SC_ESCAPE = 41, HOST_SC_SPACE = 44, HOST_SC_KP_ENTER = 88, HOST_SC_LALT = 226 };
enum HostKeycode { HOST_KEY_C = 'c', HOST_KEY_ESCAPE = 27 };

// ---- controllers ----------------------------------------------------------
// Brings up SDL's game controller subsystem (and events) when it is not up.
bool host_pad_subsystem_init();
int host_pad_device_count();
bool host_pad_device_is_gamepad(int index);
int host_pad_device_instance(int index);  // -1 when unknown
std::string host_pad_device_guid(int index);
HostGamepad* host_pad_open(int index);
// An opened controller by instance id; null when it is not open.
HostGamepad* host_pad_from_instance(int instance);
void host_pad_close(HostGamepad* gp);
int host_pad_instance(HostGamepad* gp);
bool host_pad_connected(HostGamepad* gp);
std::string host_pad_guid(HostGamepad* gp);
const char* host_pad_name(HostGamepad* gp);  // may be null
bool host_pad_button(HostGamepad* gp, int button);
int host_pad_axis(HostGamepad* gp, int axis);  // -32768..32767; 0 when absent
bool host_pad_has_axis(HostGamepad* gp, int axis);
// 0 on success; the motors run for ms milliseconds (0 stops them).
int host_pad_rumble(HostGamepad* gp, uint16_t low, uint16_t high, uint32_t ms);
// SDL's own controller element names; -1 when unknown.
int host_pad_button_from_name(const char* name);
int host_pad_axis_from_name(const char* name);

// ---- haptics --------------------------------------------------------------
constexpr unsigned HOST_HAPTIC_CONSTANT = 1, HOST_HAPTIC_SPRING = 2;
HostHaptic* host_haptic_open(HostGamepad* gp);  // null on failure
unsigned host_haptic_features(HostHaptic* h);
// Effects: a constant force (level) or a spring (coefficient, both sides, on
// the first axis) along +x, length ms. New returns the id or -1.
int host_haptic_new_constant(HostHaptic* h, int16_t level, uint32_t ms);
int host_haptic_new_spring(HostHaptic* h, int16_t coefficient, uint32_t ms);
int host_haptic_update_constant(HostHaptic* h, int id, int16_t level, uint32_t ms);
int host_haptic_update_spring(HostHaptic* h, int id, int16_t coefficient, uint32_t ms);
int host_haptic_run(HostHaptic* h, int id);
int host_haptic_stop(HostHaptic* h, int id);
void host_haptic_stop_all(HostHaptic* h);
void host_haptic_close(HostHaptic* h);

// ---- keyboard, mouse, window, clock ----------------------------------------
// The 512-entry key state by scancode.
void host_keyboard_state(bool out[512]);
uint32_t host_key_mods();
int host_key_from_name(const char* name);       // 0 when unknown
int host_scancode_for_name(const char* name);   // 0 when unknown
int host_key_from_scancode(int scancode);       // in the keyboard's layout; 0 when it has none
const char* host_key_name(int key);             // "" when it has none
// Global relative mouse mode; true when SDL accepted the change.
bool host_mouse_relative(bool on);
SDL_Window* host_keyboard_focus();
bool host_window_hidden_or_minimized(SDL_Window* w);
bool host_window_fullscreen(SDL_Window* w);
bool host_window_has_input_focus(SDL_Window* w);
uint32_t host_window_id(SDL_Window* w);
uint64_t host_ticks_ms();
uint64_t host_ticks_ns();
const char* host_input_error();

// ---- events ---------------------------------------------------------------
enum HostEventKind {
    HOST_EV_OTHER = 0,
    HOST_EV_QUIT,
    HOST_EV_KEY_DOWN,
    HOST_EV_KEY_UP,
    HOST_EV_MOUSE_MOTION,
    HOST_EV_MOUSE_DOWN,
    HOST_EV_MOUSE_UP,
    HOST_EV_PAD_ADDED,    // instance = the new controller's instance id
    HOST_EV_PAD_REMOVED,  // instance = the removed controller's instance id
    HOST_EV_WINDOW_HIDDEN,
    HOST_EV_WINDOW_MINIMIZED,
    HOST_EV_WINDOW_FOCUS_LOST,
    HOST_EV_WINDOW_CLOSE,
    HOST_EV_PAD_BUTTON_DOWN,  // instance = the controller, button = its button
    HOST_EV_WINDOW_EXPOSED,   // shown again or resized: its picture is to be drawn again
    HOST_EV_PAD_BUTTON_UP,    // instance = the controller, button = its button
};

struct HostInputEvent {
    int kind = HOST_EV_OTHER;
    uint64_t time_ns = 0;
    uint32_t window_id = 0;
    int key = 0, scancode = 0;
    uint32_t mods = 0;
    bool repeat = false;
    int button = 0;      // mouse button 1..5, or a controller's button
    bool touch = false;  // a touch or pen posing as the mouse
    double xrel = 0, yrel = 0;
    int instance = -1;
};

bool host_poll_event(HostInputEvent* out);
// Takes in what the window system and the controllers have delivered so
// far, then copies the presses among the events still waiting to be
// drained (keys and controller buttons going down, not repeats), oldest
// first, at most max of them (of the first 256 events waiting); returns how
// many.
int host_waiting_presses(HostInputEvent* out, int max);
