// The launcher window's frame loop: events, captures, the views, the
// automation script and presentation, until Play or close. Answers 1 for
// Play, 3 for Play followed by a relaunch, anything else for a closed window.
#pragma once

#include "psx_exported.h"

struct LauncherPlatform;
struct LauncherModel;
struct LauncherTheme;

// The front end's name, exported by its plain name for tools that load a
// program.
extern "C" PSX_EXPORTED const char* launcher_backend_name();
int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme& theme);
