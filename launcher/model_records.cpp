// The console profile, the renderer choice and the small queries that work
// on the model alone.
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "platform/regular_file.h"

const char* const kPsxPadButtons[24] = {
    "Up",         "Down",         "Left",         "Right",         "Triangle",   "Circle",
    "Cross",      "Square",       "L1",           "L2",            "R1",         "R2",
    "L3",         "R3",           "Start",        "Select",        "L-Stick Up", "L-Stick Down",
    "L-Stick Left", "L-Stick Right", "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};

// Player 1's key labels before the bindings load: the names of the default
// keys (Up, Down, Left, Right, A, S, X, Z, Q, E, W, R), so that the labels
// and the keyboard defaults agree.
const char* const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "A", "S", "X", "Z", "Q", "E", "W", "R"};

// Hotkeys offered: full screen, fast-forward, volume up and down, the FPS
// readout, rewind, the savestate menu and the fast-forward toggle.
namespace {
const char* const kPsxDashboardPanels[] = {"game", "controller", "save", nullptr};
const char* const kPsxSettingsPanels[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPsxControllerPanels[] = {"controller_config", nullptr};
const char* const kPsxDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
}  // namespace

const LauncherSystemProfile kSystemProfilePsx = {
    "psx", "PLAYSTATION", "psx", "Disc", kPsxPadButtons, 24, 8, 2, 2,
    (1u << 0) | (1u << 4) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 14) | (1u << 15) | (1u << 17),
    "pad.tga", "pad_analog.tga", "pad_digital.tga", "brand_psx.tga", nullptr,
    kPsxDashboardPanels, kPsxSettingsPanels, kPsxControllerPanels, 1,
    kPsxDiscPatterns, 6, "Disc image (.cue .bin .img .iso .car .chd)"};

void lm_copy(char* dst, size_t cap, const char* src) {
    if (!dst || cap == 0) return;
    if (!src) src = "";
    size_t n = std::strlen(src);
    if (n >= cap) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

bool lm_file_readable(const char* path) {
    // Only a regular file, opened without blocking (a FIFO at a disc's path
    // would hold the launcher).
    return path && *path && psx::open_regular_file(path);
}

void launcher_model_apply_renderer_settings(LauncherModel* m) {
    if (!m || !m->offer_renderer) return;
    RecompLauncherCSettings& s = m->settings;
    if (m->renderer_ids) {
        int index = 0;
        if (s.renderer_id[0])
            for (int i = 0; i < m->renderer_count; ++i)
                if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], s.renderer_id) == 0) {
                    index = i;
                    break;
                }
        s.renderer_index = index;
        lm_copy(s.renderer_id, sizeof s.renderer_id, index < m->renderer_count ? m->renderer_ids[index] : "");
    } else if (m->renderer_labels && m->renderer_count > 0) {
        if (s.renderer_index < 0 || s.renderer_index >= m->renderer_count) {
            int pick = 0;
            for (int i = 0; i < m->renderer_count; ++i)
                if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
                    pick = i;
                    break;
                }
            s.renderer_index = pick;
        }
    } else {
        s.renderer_index = s.renderer_index == 1 ? 1 : 0;
    }
}
