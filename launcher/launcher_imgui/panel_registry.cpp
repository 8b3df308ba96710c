#include <cstring>

#include "launcher/launcher_imgui/controller.h"
#include "launcher/launcher_imgui/launcher_panels.h"
#include "launcher/launcher_imgui/panels.h"
#include "launcher/launcher_model.h"

namespace {

// One row per panel this build draws, in the order pages list them; the
// screen skips every listed name that has no row here.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"save", 0, 2, launcher_panel_avail_save, panel_save_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, launcher_panel_avail_input, panel_input_draw},
    {"system", 1, 1, launcher_panel_avail_system, panel_system_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},  // end of the table (not a panel)
};
constexpr int kPanelCount = int(sizeof kPanelRegistry / sizeof kPanelRegistry[0]) - 1;

}  // namespace

const LauncherPanel* launcher_panel_find_in(const LauncherPanel* rows, int count, const char* name) {
    if (!rows || !name) return nullptr;
    for (int i = 0; i < count; ++i)
        if (rows[i].name && std::strcmp(rows[i].name, name) == 0) return &rows[i];
    return nullptr;
}

extern "C" const LauncherPanel* launcher_panels_all(void) { return kPanelRegistry; }

extern "C" int launcher_panel_count(void) { return kPanelCount; }

extern "C" const LauncherPanel* launcher_panel_find(const char* name) {
    return launcher_panel_find_in(kPanelRegistry, kPanelCount, name);
}

extern "C" bool launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model) {
    if (!panel) return false;
    return !panel->available || panel->available(model);
}

bool launcher_panel_avail_save(const LauncherModel* m) {
    if (!m || !m->profile) return false;
    if (m->profile->save_kind == 2) return true;
    return m->profile->save_kind == 1 && m->memcard_inspect_hook != nullptr;
}

bool launcher_panel_avail_input(const LauncherModel* m) {
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m);
}

// Also where no BIOS can be chosen but one was named (--bios, the settings):
// the panel says it is not used and offers the way back to ZazeRAZI.
bool launcher_panel_avail_system(const LauncherModel* m) {
    return launcher_model_bios_applies(m) || (m && m->settings.bios_path[0]);
}
