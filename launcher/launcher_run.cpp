#include "launcher/launcher_run.h"
#include "psx_fatal.h"

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/boot_timing.h"
#include "launcher/file_pickers.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_notices.h"
#include "launcher/launcher_platform.h"
#include "platform/atomic_file.h"
#include "platform/move_aside.h"
#include "platform/start_file.h"
#include "platform/regular_file.h"
#include "platform/text_lines.h"
#include "ui/launcher_theme.h"

namespace {

// A dimension counts only when the rest of the line is the number, with
// trailing blanks, and lies in 200..16384.
int parse_dimension(const char* v) {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end == v) return 0;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
    if (*end || n < 200 || n > 16384) return 0;
    return int(n);
}

std::string window_ini_path(const char* config_path) {
    std::string folder;
    if (config_path && *config_path) {
        const std::string c = config_path;
        const size_t cut = c.find_last_of("/\\");
        if (cut != std::string::npos) folder = c.substr(0, cut);
    }
    if (folder.size() > 1004) return {};
    return folder.empty() ? std::string("launcher-window.ini") : folder + "/launcher-window.ini";
}

int netplay_handoff(const char* record) {
    const std::string path = std::string(record).substr(0, 1023);
    setenv("RECOMP_NETPLAY_LAUNCH", "", 1);
    const char* why = "this build of the game cannot start a match it did not negotiate itself; update the game";
    std::fprintf(stderr, "netplay handoff: %s\n", why);
    handoff_status(path.c_str(), 0, why);
    psx_crash_trace_set_exit_origin("netplay_start_failed");
    return kLauncherClosed;
}

}  // namespace

void handoff_status(const char* record_path, int ok, const char* reason) {
    if (!record_path || !*record_path) return;
    std::string path = std::string(record_path) + ".status";
    if (path.size() > 1099) path.resize(1099);
    std::string text;
    if (ok) {
        text = "{\"ok\":true}\n";
    } else {
        text = "{\"ok\":false,\"why\":\"";
        for (const char* r = reason ? reason : ""; *r; ++r) {
            const unsigned char c = static_cast<unsigned char>(*r);
            if (c == '\\' || c == '"') text += '\\';
            text += c < 0x21 ? ' ' : char(c);
        }
        text += "\"}\n";
    }
    psx::atomic_write_file(path, text, nullptr);
}

bool launcher_window_ini_read(const char* path, int* width, int* height) {
    *width = *height = 0;
    if (!path) return false;
    // Through the one way in (a FIFO would block the launcher).
    constexpr uint64_t kMaxBytes = 64 * 1024;  // the writer's file is three short lines
    std::string text;
    psx::FileIdentity read_from;
    const psx::StartFile::Status found = psx::read_player_record(
        path, kMaxBytes, "a window size", "the launcher opens at its usual size", text, &read_from);
    if (found != psx::StartFile::Read) return psx::record_name_free(found, path);
    bool named = false;
    for (const std::string& line : psx::split_lines(text)) {
        if (line.compare(0, 14, "logical_width=") == 0) named = (*width = parse_dimension(line.c_str() + 14)) || named;
        if (line.compare(0, 15, "logical_height=") == 0) named = (*height = parse_dimension(line.c_str() + 15)) || named;
    }
    // Nothing of a size in it: kept aside, and the size at close is written
    // afresh.
    if (!named) psx::move_aside_unusable(path, read_from, text.empty() ? "is empty" : "holds no window size the launcher can read");
    return true;
}

int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                               const RecompLauncherCGameInfo* gi, const char*, const char* start_media,
                               char* out_media, size_t out_size) {
    launcher_record_relaunch_exe(nullptr);
    // No window opens on these ways: the notices told for it go too.
    if (launcher_file_picker_selftest()) return launcher_notices_clear(), kLauncherNoWindow;
    if (const char* record = std::getenv("RECOMP_NETPLAY_LAUNCH"); record && *record)
        return launcher_notices_clear(), netplay_handoff(record);
    launcher_boot_timing_mark("rui:run_window:enter");
    static const RecompLauncherCGameInfo kEmpty{};
    if (!gi) gi = &kEmpty;

    const std::string ini = window_ini_path(gi->config_path);
    int w = 1100, h = 880;
    bool keep_size = !ini.empty();
    if (keep_size) {
        int iw = 0, ih = 0;
        keep_size = launcher_window_ini_read(ini.c_str(), &iw, &ih);
        if (iw && ih) w = iw, h = ih;
        // Written at the close, after the window is gone: a file that will
        // refuse the size is told while the player can still see it (the
        // close still tries, and a read-only file is kept as it is).
        if (keep_size) launcher_notice_if_unwritable("The launcher window's size", ini);
    }
    LauncherPlatform platform;
    if (!launcher_platform_open(&platform, title ? title : "Launcher", w, h)) {
        launcher_notices_clear();
        return kLauncherNoWindow;
    }
    launcher_platform_set_icon(&platform, gi->window_icon_path);

    // The model is large; it lives on the heap for this call.
    LauncherModel* model = new LauncherModel;
    launcher_model_init(model, settings, gi, start_media);
    launcher_binds_load(model, gi->config_path, gi->keybinds_path);
    launcher_boot_timing_mark("rui:model+binds_ready");

    const int answer = launcher_backend_run(&platform, model, launcher_theme_by_name(gi->platform ? gi->platform : ""));

    if (keep_size && platform.logical_width >= 200 && platform.logical_width <= 16384 &&
        platform.logical_height >= 200 && platform.logical_height <= 16384) {
        char text[160];
        std::snprintf(text, sizeof text, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                      platform.logical_width, platform.logical_height);
        psx::atomic_write_file(ini, text, nullptr);
    }
    launcher_platform_close(&platform);
    launcher_notices_clear();
    launcher_boot_timing_mark("rui:platform_closed");

    int result;
    if (model->regional_handoff) {
        result = kLauncherHandoff;
    } else {
        if (settings) launcher_model_commit(model, settings);
        // The chosen disc goes back whether the player plays or closes: a
        // closed launcher keeps it for the next start.
        if (out_media && out_size > 0) {
            const char* media = model->rom_path[0] ? model->rom_path : start_media ? start_media : "";
            lm_copy(out_media, out_size, media);
        }
        if (answer != 1 && answer != 3) {
            if (settings) std::memset(&settings->netplay_launch, 0, sizeof settings->netplay_launch);
            result = kLauncherClosed;
        } else {
            result = kLauncherPlay;
            if (answer == 3) {
                if (model->relaunch_path[0]) launcher_record_relaunch_exe(model->relaunch_path);
                result = kLauncherRelaunch;
            }
        }
    }
    delete model;
    return result;
}
