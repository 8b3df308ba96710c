// The mods view. Its pages are not part of this build yet: the screen offers
// no Mods button while this answers false.
#include "launcher/launcher_imgui/frontend.h"

bool mods_page_available(const LauncherModel*) { return false; }

void draw_mods_page(LauncherModel*, const LauncherTheme&) {}
