// The automation script (ZOV_SCRIPT): commands run one per frame that drive
// the launcher with synthetic input and take PNG screenshots.
#pragma once

struct LauncherPlatform;
struct LauncherModel;

void launcher_debug_init();
int launcher_debug_step(LauncherPlatform* p, LauncherModel* m);
int launcher_capture_png(const char* path, int width, int height);
