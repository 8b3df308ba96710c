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
// The SDL D-pad button each of the PlayStation directions 0..3 accepts.
extern const int kExpect[4];
