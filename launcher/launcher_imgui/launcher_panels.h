// The launcher's named panels: which page each belongs to, its layout
// column, whether it applies to the game, and how it draws. The console
// profile lists which names a page shows; the screen draws only the panels
// found here.
#pragma once

#include "psx_exported.h"

struct LauncherModel;
struct LauncherTheme;

struct LauncherPanel {
    const char* name;
    int page;    // 0 dashboard, 1 settings, 2 controller page
    int column;  // 0, 1 or 2
    bool (*available)(const LauncherModel*);  // null: always
    void (*draw)(LauncherModel*, const LauncherTheme*);
};

extern "C" {
// The first row of the registry (launcher_panel_count rows follow).
PSX_EXPORTED const LauncherPanel* launcher_panels_all(void);
int launcher_panel_count(void);
const LauncherPanel* launcher_panel_find(const char* name);
bool launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model);
}

// Lookup in any table of rows (exact, case-sensitive, table order).
const LauncherPanel* launcher_panel_find_in(const LauncherPanel* rows, int count, const char* name);

// Availability rules of the panels that do not always apply.
bool launcher_panel_avail_save(const LauncherModel* model);
bool launcher_panel_avail_input(const LauncherModel* model);
bool launcher_panel_avail_system(const LauncherModel* model);
