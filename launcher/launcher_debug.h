// The automation script (ZOV_SCRIPT): commands run one per frame that drive
// the launcher with synthetic input, take PNG screenshots and write down the
// texts a frame showed.
#pragma once
#include <cstdio>

struct LauncherPlatform;
struct LauncherModel;

void launcher_debug_init();
int launcher_debug_step(LauncherPlatform* p, LauncherModel* m);
int launcher_capture_png(const char* path, int width, int height);

// "texts:PATH" asks for the texts of the next frame. Begin answers the
// stream to log the frame into (the file made empty; null when nothing is
// asked or the file cannot be written, which is said), which the log closes;
// end tells that it was written.
std::FILE* launcher_debug_texts_begin();
void launcher_debug_texts_end();
