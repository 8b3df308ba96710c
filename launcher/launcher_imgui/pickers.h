// The one way a view asks for a path: a request describing the dialog, and
// a callback that receives the chosen path (or null on cancel). The
// desktop's dialog answers before ui_pick returns; when no desktop dialog
// can open, the launcher's own browser answers in a later frame.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

enum PickKind : int { open_file = 0, save_file = 1, folder = 2 };

struct PickRequest {
    int kind = open_file;
    std::string title;
    std::vector<std::string> filters;
    std::string filter_label;
    std::string start_path;
    std::function<void(const char* path)> on_pick;

    PickRequest() = default;
    PickRequest(PickRequest&& o) noexcept { *this = std::move(o); }
    PickRequest& operator=(PickRequest&& o) noexcept;
    PickRequest(const PickRequest&) = delete;
    PickRequest& operator=(const PickRequest&) = delete;
};

void ui_pick(LauncherModel* model, PickRequest request);
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* filter_label,
                  std::function<void(const char* path)> on_pick);
void ui_pick_folder(LauncherModel* model, const char* title, std::function<void(const char* path)> on_pick);
PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* filters, int count,
                             const char* filter_label);
void request_rom_picker(LauncherModel* model, const char* title, const char* const* filters, int count,
                        const char* filter_label);
void request_disc_slot_picker(LauncherModel* model, int slot, const char* title, const char* const* filters, int count,
                              const char* filter_label);

// The launcher's own browser, drawn every frame while a request waits on it.
void draw_builtin_browser();
bool builtin_browser_open();
// Ends a waiting request as cancelled (the window is closing).
void builtin_browser_cancel();
