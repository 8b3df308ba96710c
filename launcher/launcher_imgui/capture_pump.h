// While the player binds a key, pad input or hotkey, every window event goes
// here instead of to the screen.
#pragma once
#include <SDL2/SDL.h>

struct LauncherModel;

bool launcher_capture_in_progress(const LauncherModel* model);
void launcher_capture_event(LauncherModel* model, const SDL_Event& event);
// After the per-frame gamepad poll: settles "wait for rest" and catches a
// D-pad direction already held when its capture began.
void launcher_capture_poll(LauncherModel* model);
// A pad capture waits until the player's pad is at rest (a button still
// held or a stick off centre when the capture began).
bool launcher_capture_waiting_for_rest();
void launcher_capture_set_wait_for_rest(bool wait);
// The SDL D-pad button each of the PlayStation directions 0..3 accepts.
extern const int kExpect[4];
