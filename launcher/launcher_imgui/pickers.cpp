#include "launcher/launcher_imgui/pickers.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/file_pickers.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"

namespace fs = std::filesystem;

char g_pick_buf[512];

namespace {

bool is_regular_file(const char* path) {
    if (!path || !*path) return false;
    std::error_code ec;
    return fs::is_regular_file(fs::path(path), ec);
}

// The launcher's own browser: one request at a time.
struct Browser {
    bool open = false, opened_popup = false;
    PickRequest request;
    fs::path folder;
    std::vector<std::string> dirs, files;
    char name[512] = {};
    char error[160] = {};
    bool listed = false;
};
Browser s_browser;

void browser_list() {
    Browser& b = s_browser;
    b.dirs.clear();
    b.files.clear();
    std::error_code ec;
    for (fs::directory_iterator it(b.folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.empty() || n[0] == '.') continue;
        std::error_code e2;
        if (it->is_directory(e2)) {
            b.dirs.push_back(n);
        } else if (b.request.kind != folder && it->is_regular_file(e2)) {
            std::vector<const char*> pats;
            for (const std::string& f : b.request.filters) pats.push_back(f.c_str());
            if (pats.empty() || launcher_file_matches_patterns(n.c_str(), pats.data(), int(pats.size())))
                b.files.push_back(n);
        }
    }
    std::sort(b.dirs.begin(), b.dirs.end());
    std::sort(b.files.begin(), b.files.end());
    b.listed = true;
}

void browser_start(PickRequest request) {
    builtin_browser_cancel();
    Browser& b = s_browser;
    b.request = std::move(request);
    b.name[0] = 0;
    b.error[0] = 0;
    std::error_code ec;
    fs::path start = b.request.start_path.empty() ? fs::path() : fs::path(b.request.start_path);
    if (!start.empty() && fs::is_regular_file(start, ec)) {
        std::snprintf(b.name, sizeof b.name, "%s", start.filename().string().c_str());
        start = start.parent_path();
    }
    if (start.empty() || !fs::is_directory(start, ec)) {
        const char* home = std::getenv("HOME");
        start = home && *home ? fs::path(home) : fs::current_path(ec);
    }
    b.folder = fs::absolute(start, ec).lexically_normal();
    b.open = true;
    b.opened_popup = false;
    b.listed = false;
}

void browser_finish(const char* path) {
    Browser& b = s_browser;
    PickRequest done = std::move(b.request);
    b.open = false;
    b.dirs.clear();
    b.files.clear();
    if (done.on_pick) done.on_pick(path);
}

}  // namespace

PickRequest& PickRequest::operator=(PickRequest&& o) noexcept {
    kind = o.kind;
    title = std::move(o.title);
    filters = std::move(o.filters);
    filter_label = std::move(o.filter_label);
    start_path = std::move(o.start_path);
    on_pick = std::move(o.on_pick);
    o.kind = open_file;
    o.title.clear();
    o.filters.clear();
    o.filter_label.clear();
    o.start_path.clear();
    o.on_pick = nullptr;
    return *this;
}

void ui_pick(LauncherModel*, PickRequest r) {
    std::vector<const char*> patterns;
    for (const std::string& f : r.filters) patterns.push_back(f.c_str());
    const char* const* pats = patterns.empty() ? nullptr : patterns.data();
    const int count = int(patterns.size());
    const char* title = r.title.empty() ? nullptr : r.title.c_str();
    const char* label = r.filter_label.empty() ? nullptr : r.filter_label.c_str();
    const char* start = r.start_path.empty() ? nullptr : r.start_path.c_str();
    int result;
    if (r.kind == folder)
        result = launcher_try_pick_folder_in(title, start, g_pick_buf, sizeof g_pick_buf);
    else if (r.kind == save_file)
        result = launcher_try_pick_save_file(title, pats, count, label, g_pick_buf, sizeof g_pick_buf);
    else
        result = launcher_try_pick_file_in(title, pats, count, label, start, g_pick_buf, sizeof g_pick_buf);
    if (result < 0) {
        browser_start(std::move(r));
        return;
    }
    if (r.on_pick) r.on_pick(result == 1 ? g_pick_buf : nullptr);
}

void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* filter_label,
                  std::function<void(const char*)> on_pick) {
    PickRequest r;
    r.kind = open_file;
    if (title) r.title = title;
    r.filters = std::move(patterns);
    if (filter_label) r.filter_label = filter_label;
    r.on_pick = std::move(on_pick);
    ui_pick(model, std::move(r));
}

void ui_pick_folder(LauncherModel* model, const char* title, std::function<void(const char*)> on_pick) {
    PickRequest r;
    r.kind = folder;
    if (title) r.title = title;
    r.on_pick = std::move(on_pick);
    ui_pick(model, std::move(r));
}

PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* filters, int count,
                             const char* filter_label) {
    PickRequest r;
    r.kind = open_file;
    r.title = title && *title ? title : "Select game file";
    if (filters)
        for (int i = 0; i < count; ++i)
            if (filters[i]) r.filters.push_back(filters[i]);
    if (filter_label) r.filter_label = filter_label;
    const char* current = model ? launcher_model_rom_path(model) : nullptr;
    const char* hint = std::getenv("RECOMP_DISC_HINT");
    if (is_regular_file(current))
        r.start_path = current;
    else if (is_regular_file(hint))
        r.start_path = hint;
    return r;
}

void request_rom_picker(LauncherModel* model, const char* title, const char* const* filters, int count,
                        const char* filter_label) {
    PickRequest r = rom_pick_request(model, title, filters, count, filter_label);
    r.on_pick = [model](const char* path) {
        if (path) launcher_model_set_rom(model, path);
    };
    ui_pick(model, std::move(r));
}

void request_disc_slot_picker(LauncherModel* model, int slot, const char* title, const char* const* filters, int count,
                              const char* filter_label) {
    PickRequest r = rom_pick_request(model, title, filters, count, filter_label);
    r.on_pick = [model, slot](const char* path) {
        if (path) launcher_model_set_disc_path(model, slot, path);
    };
    ui_pick(model, std::move(r));
}

bool builtin_browser_open() { return s_browser.open; }

void builtin_browser_cancel() {
    if (s_browser.open) browser_finish(nullptr);
}

void draw_builtin_browser() {
    Browser& b = s_browser;
    if (!b.open) return;
    const char* kPopup = "##builtin_browser";
    if (!b.opened_popup) {
        ImGui::OpenPopup(kPopup);
        b.opened_popup = true;
    }
    if (!b.listed) browser_list();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(display.x * 0.7f, display.y * 0.75f), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar)) return;
    const char* fallback_title = b.request.kind == folder ? "Select folder" : b.request.kind == save_file ? "Save file" : "Select file";
    ImGui::TextUnformatted(launcher_i18n_text(b.request.title.empty() ? fallback_title : b.request.title.c_str()));
    ImGui::TextDisabled("%s", b.folder.string().c_str());
    if (!b.request.filter_label.empty()) ImGui::TextDisabled("%s", b.request.filter_label.c_str());
    ImGui::Separator();
    const float footer = ImGui::GetFrameHeightWithSpacing() * 2 + ImGui::GetStyle().ItemSpacing.y * 2;
    fs::path enter;
    if (ImGui::BeginChild("##entries", ImVec2(0, -footer), true)) {
        if (b.folder.has_parent_path() && b.folder != b.folder.root_path() && ImGui::Selectable("../"))
            enter = b.folder.parent_path();
        for (const std::string& d : b.dirs)
            if (ImGui::Selectable((d + "/").c_str())) enter = b.folder / fs::path(d);
        for (const std::string& f : b.files) {
            const bool selected = f == b.name;
            if (ImGui::Selectable(f.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
                std::snprintf(b.name, sizeof b.name, "%s", f.c_str());
                b.error[0] = 0;
            }
        }
    }
    ImGui::EndChild();
    if (!enter.empty()) {
        b.folder = enter.lexically_normal();
        b.listed = false;
    }
    bool accept = false;
    if (b.request.kind != folder) {
        ImGui::SetNextItemWidth(-1);
        accept = ImGui::InputText("##name", b.name, sizeof b.name, ImGuiInputTextFlags_EnterReturnsTrue);
    }
    if (b.error[0]) ImGui::TextColored(ImVec4(0.96f, 0.7f, 0.24f, 1), "%s", b.error);
    const char* ok = b.request.kind == folder ? "Choose this folder" : b.request.kind == save_file ? "Save" : "Open";
    accept = ImGui::Button(launcher_i18n_text(ok), ImVec2(160, 0)) || accept;
    ImGui::SameLine();
    const bool cancel = ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 0));
    if (accept) {
        std::string chosen;
        if (b.request.kind == folder) {
            chosen = b.folder.string();
        } else if (b.name[0]) {
            const fs::path n = fs::path(b.name);
            chosen = (n.is_absolute() ? n : b.folder / n).lexically_normal().string();
        }
        std::error_code ec;
        std::vector<const char*> pats;
        for (const std::string& f : b.request.filters) pats.push_back(f.c_str());
        if (chosen.empty()) {
            std::snprintf(b.error, sizeof b.error, "%s", launcher_i18n_text("Choose a file first."));
        } else if (b.request.kind == open_file && !fs::is_regular_file(fs::path(chosen), ec)) {
            std::snprintf(b.error, sizeof b.error, "%s", launcher_i18n_text("That file does not exist."));
        } else if (b.request.kind == open_file && !pats.empty() &&
                   !launcher_file_matches_patterns(chosen.c_str(), pats.data(), int(pats.size()))) {
            std::snprintf(b.error, sizeof b.error, "%s", launcher_i18n_text("That file type is not allowed for this picker."));
        } else {
            std::snprintf(g_pick_buf, sizeof g_pick_buf, "%s", chosen.c_str());
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
            browser_finish(g_pick_buf);
            return;
        }
    }
    if (cancel) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        browser_finish(nullptr);
        return;
    }
    ImGui::EndPopup();
}
