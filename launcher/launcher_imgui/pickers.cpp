/*
 * Turns a request for a path into one callback with the chosen path, or null on cancel. ui_pick
 * tries the desktop's dialog first and answers at once; a negative result hands the request to the
 * built-in browser, which keeps it in s_browser. From then on draw_builtin_browser, called each
 * frame, lists the folder, reads the typed name and has browser_accept judge it, and
 * browser_finish ends the request. The browser holds one request at a time, so starting another
 * cancels the one waiting. The folder of the last choice is remembered for requests that bring no
 * start path.
 */
#include "launcher/launcher_imgui/pickers.h"
#include "launcher/launcher_imgui/questions.h"
#include "launcher/launcher_imgui/widgets.h"

#include <imgui.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/file_pickers.h"
#include "launcher/launcher_model.h"
#include "launcher/mod_listing.h"
#include "platform/library_files.h"

namespace fs = std::filesystem;

// Shared by the desktop dialogs and the browser, and the callbacks receive a pointer into it. A
// callback that needs its path after starting another pick must copy it first.
char g_pick_buf[512];

namespace {

// Null and empty paths count as no file, so callers can pass an unset environment variable
// straight in. The error_code overload keeps file system errors from throwing.
bool is_regular_file(const char* path) {
    if (!path || !*path) return false;
    std::error_code ec;
    return fs::is_regular_file(fs::path(path), ec);
}

// The launcher's own browser: one request at a time.
struct Browser {
    // `open` means a request is waiting; `opened_popup` means ImGui has been told about it. They
    // differ between browser_start and the next drawn frame.
    bool open = false, opened_popup = false;
    PickRequest request;
    fs::path folder;
    std::vector<std::string> dirs, files;
    char name[512] = {};
    char error[640] = {};
    char list_error[640] = {};  // why the folder shown could not be listed
    // Cleared whenever `folder` changes, which makes the next drawn frame read the folder again.
    bool listed = false;
    bool focus_name = false;  // the name field takes the keys on the next frame
};
Browser s_browser;

// The folder of the last path chosen in this run (desktop dialog or browser):
// the next picker without a start of its own opens there.
fs::path s_last_folder;

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

// A chosen folder is remembered itself, a chosen file by its parent: /games/a.bin leaves /games.
// Null, the cancelled case, keeps the earlier folder.
void remember_choice(int kind, const char* path) {
    if (!path || !*path) return;
    const fs::path p(path);
    s_last_folder = kind == folder ? p : p.parent_path();
}

// Where a request without a start path opens: the last choice's folder,
// else the program's own.
fs::path default_start() {
    // Checked again at each use, since the remembered folder may have been deleted or unmounted
    // since.
    if (is_folder(s_last_folder)) return s_last_folder;
    const char* program = lm_program_folder();
    if (program && *program && is_folder(program)) return program;
    std::error_code ec;
    return fs::current_path(ec);
}

// A typed path: "~" is the home folder, a relative path is inside the folder shown.
fs::path typed_path(const fs::path& shown, std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    text.erase(0, at);
    const std::string home = psx::home_folder();
    // Only "~" alone or "~/" is expanded: with home /home/u, "~/isos" becomes /home/u/isos, while
    // "~x" stays a name inside the folder shown.
    if (!home.empty() && (text == "~" || text.rfind("~/", 0) == 0)) text = home + text.substr(1);
    const fs::path n(text);
    // Normalising resolves the dots by text alone: "../isos" typed in /games/psx gives
    // /games/isos.
    return (n.is_absolute() ? n : shown / n).lexically_normal();
}

// The format is translated first and then filled in, so a translation must keep the same
// placeholders in the same order. Text longer than the 640-byte buffer is cut off.
template <typename... A>
void say(char (&out)[640], const char* format, A... a) {
    std::snprintf(out, sizeof out, launcher_i18n_text(format), a...);
}

void browser_list() {
    Browser& b = s_browser;
    b.dirs.clear();
    b.files.clear();
    b.list_error[0] = 0;
    std::error_code ec;
    // An error while opening or advancing ends the loop; the entries read until then stay listed
    // and the reason is shown below them.
    for (fs::directory_iterator it(b.folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.empty() || n[0] == '.') continue;
        // A separate error code, so that one entry that cannot be examined is skipped without
        // ending the whole listing.
        std::error_code e2;
        if (it->is_directory(e2)) {
            // Links are followed by this test, so a link to a folder is listed as a folder.
            b.dirs.push_back(n);
        } else if (b.request.kind != folder && it->is_regular_file(e2)) {
            std::vector<const char*> pats;
            for (const std::string& f : b.request.filters) pats.push_back(f.c_str());
            // No filters means that every file is listed.
            if (pats.empty() || launcher_file_matches_patterns(n.c_str(), pats.data(), int(pats.size())))
                b.files.push_back(n);
        }
    }
    if (ec) say(b.list_error, "This folder cannot be listed: %s.", ec.message().c_str());
    std::sort(b.dirs.begin(), b.dirs.end());
    std::sort(b.files.begin(), b.files.end());
    // Set after a failure as well, otherwise the folder would be read again on every frame.
    b.listed = true;
}

void browser_start(PickRequest request) {
    // Must come before the state is overwritten: a request still waiting gets its null answer here
    // instead of being dropped without one.
    builtin_browser_cancel();
    Browser& b = s_browser;
    b.request = std::move(request);
    b.name[0] = 0;
    b.error[0] = 0;
    std::error_code ec;
    fs::path start = b.request.start_path.empty() ? fs::path() : fs::path(b.request.start_path);
    // A start that names a file opens its folder with the name filled in: /games/a.bin gives
    // folder /games and name a.bin. A start that is neither a file nor a folder falls back to
    // default_start with an empty name.
    if (!start.empty() && fs::is_regular_file(start, ec)) {
        std::snprintf(b.name, sizeof b.name, "%s", start.filename().string().c_str());
        start = start.parent_path();
    }
    if (!is_folder(start)) start = default_start();
    b.folder = fs::absolute(start, ec).lexically_normal();
    b.open = true;
    // The popup is opened later, by draw_builtin_browser, because OpenPopup and BeginPopupModal
    // have to be called at the same level of the ImGui ID stack.
    b.opened_popup = false;
    b.listed = false;
    b.focus_name = true;
}

void browser_finish(const char* path) {
    Browser& b = s_browser;
    // The request is moved out and the browser marked closed before the callback runs, so a
    // callback may start the next request. Nothing here touches the browser after the callback,
    // which would damage that new request.
    PickRequest done = std::move(b.request);
    b.open = false;
    b.dirs.clear();
    b.files.clear();
    remember_choice(done.kind, path);
    if (done.on_pick) done.on_pick(path);
}

// What the accept button (or Enter in the name field) does with the typed
// text: a folder is entered (or, for a folder request, chosen); a file is
// checked and chosen. Returns the chosen path, or empty with `error` set or
// the folder changed.
std::string browser_accept(Browser& b) {
    b.error[0] = 0;
    const bool typed = b.name[0] != 0;
    if (!typed) {
        // With nothing typed, a folder request takes the folder shown, while a file request has
        // nothing to take.
        if (b.request.kind == folder) return b.folder.string();
        say(b.error, "Choose a file first (or type a folder to open it).");
        return {};
    }
    const fs::path chosen = typed_path(b.folder, b.name);
    const std::string shown = chosen.string();
    std::error_code ec;
    // Every later test uses this one status, so a missing path is an ordinary result here and not
    // an exception.
    const fs::file_status st = fs::status(chosen, ec);
    if (fs::is_directory(st)) {
        if (b.request.kind == folder) return shown;
        // Entering a folder returns empty without an error; the caller then keeps the popup open
        // and puts the keys back in the cleared name field.
        b.folder = chosen;
        b.listed = false;
        b.name[0] = 0;
        return {};
    }
    std::vector<const char*> pats;
    for (const std::string& f : b.request.filters) pats.push_back(f.c_str());
    std::string wanted = b.request.filter_label;
    // Without a label the refusal lists the patterns themselves, as in "*.bin *.rom".
    if (wanted.empty())
        for (const std::string& f : b.request.filters) wanted += (wanted.empty() ? "" : " ") + f;
    if (b.request.kind == folder) {
        say(b.error, fs::exists(st) ? "%s is not a folder." : "The folder %s does not exist.", shown.c_str());
        return {};
    }
    // Only opening needs a file that exists and can be read. A save request skips these checks,
    // since its file may not exist yet, and goes on to the pattern check.
    if (b.request.kind == open_file) {
        if (!fs::exists(st)) {
            const fs::path parent = chosen.parent_path();
            // Tells a wrong folder from a wrong file name, so the player knows which part of the
            // path to correct.
            if (!is_folder(parent))
                say(b.error, "%s does not exist: there is no folder %s.", shown.c_str(), parent.string().c_str());
            else
                say(b.error, "%s does not exist in %s.", chosen.filename().string().c_str(), parent.string().c_str());
            return {};
        }
        if (!fs::is_regular_file(st)) {
            say(b.error, "%s is not a file.", shown.c_str());
            return {};
        }
        if (::access(chosen.c_str(), R_OK) != 0) {
            // errno is turned into text before `say` runs, so the translation lookup inside it
            // cannot disturb the value.
            say(b.error, "%s cannot be read: %s.", shown.c_str(), std::strerror(errno));
            return {};
        }
    }
    // The list hides files that do not match, but a name can also be typed, so the patterns are
    // tested again here.
    if (!pats.empty() && !launcher_file_matches_patterns(shown.c_str(), pats.data(), int(pats.size()))) {
        say(b.error, "%s is not a file this picker takes (%s).", chosen.filename().string().c_str(), wanted.c_str());
        return {};
    }
    return shown;
}

// The browser as a tool opens it: a file to choose, and nothing done with it.
PsxMenuSurface s_browser_keys = launcher_question(
    "launcher.file_browser", "box",
    [] {
        // These answers repeat the captions of the accept button in draw_builtin_browser and have
        // to change together with them.
        return s_browser.request.kind == folder      ? "Return: Choose this folder   Escape: Cancel"
               : s_browser.request.kind == save_file ? "Return: Save   Escape: Cancel"
                                                     : "Return: Open   Escape: Cancel";
    },
    [](void*, std::string*) {
        PickRequest r;
        r.kind = open_file;
        r.on_pick = [](const char*) {};
        browser_start(std::move(r));
        return 1;
    },
    [](void*) { return s_browser.open ? 1 : 0; });
// The initialiser registers the surface at program start. It has to stay below s_browser_keys,
// because namespace-scope objects in one source file are initialised in the order they are
// written.
[[maybe_unused]] const bool s_browser_listed = psx_menu_register(&s_browser_keys);

}  // namespace

// Leaves the source as a fresh default request. A moved-from string or std::function is only
// valid, not necessarily empty, so each is cleared explicitly and no callback stays behind to be
// called a second time.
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
    // These pointers, and the title, label and start below, point into `r` or `fallback`. The
    // request must therefore not be moved until the dialog call has returned.
    std::vector<const char*> patterns;
    for (const std::string& f : r.filters) patterns.push_back(f.c_str());
    const char* const* pats = patterns.empty() ? nullptr : patterns.data();
    const int count = int(patterns.size());
    const char* title = r.title.empty() ? nullptr : r.title.c_str();
    const char* label = r.filter_label.empty() ? nullptr : r.filter_label.c_str();
    // No start of the caller's own: the last choice's folder, or the
    // program's (the desktop file dialog preselects a folder given with its
    // trailing slash).
    std::string fallback;
    if (r.start_path.empty()) fallback = (r.kind == folder ? default_start() : default_start() / "").string();
    const char* start = !r.start_path.empty() ? r.start_path.c_str() : fallback.empty() ? nullptr : fallback.c_str();
    int result;
    if (r.kind == folder)
        result = launcher_try_pick_folder_in(title, start, g_pick_buf, sizeof g_pick_buf);
    else if (r.kind == save_file)
        result = launcher_try_pick_save_file(title, pats, count, label, start, g_pick_buf, sizeof g_pick_buf);
    else
        result = launcher_try_pick_file_in(title, pats, count, label, start, g_pick_buf, sizeof g_pick_buf);
    // Negative means that no dialog could be shown, so the browser takes over the request and its
    // callback. Otherwise 1 is a choice and anything else is passed on as a cancel.
    if (result < 0) {
        browser_start(std::move(r));
        return;
    }
    if (result == 1) remember_choice(r.kind, g_pick_buf);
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

// Leaves on_pick empty; the two callers below add their own before they pass the request on.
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
    // The disc in use comes first, then the one named by the environment. If neither is an
    // existing file, start_path stays empty and ui_pick chooses the folder.
    if (is_regular_file(current))
        r.start_path = current;
    else if (is_regular_file(hint))
        r.start_path = hint;
    return r;
}

void request_rom_picker(LauncherModel* model, const char* title, const char* const* filters, int count,
                        const char* filter_label) {
    PickRequest r = rom_pick_request(model, title, filters, count, filter_label);
    // The model is held by plain pointer until the answer comes, perhaps frames later, and a
    // cancel changes nothing in it.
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
    // Does nothing when no request waits, so it can be called at any time, as browser_start does.
    if (s_browser.open) browser_finish(nullptr);
}

void draw_builtin_browser() {
    Browser& b = s_browser;
    if (!b.open) return;
    const char* kPopup = "##builtin_browser";
    // Once per request: opening the popup again on each frame would bring it back after it had
    // been closed.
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
    // Room below the list for the name field, the buttons, the keys and a
    // reason of up to three lines.
    const float footer = ImGui::GetFrameHeightWithSpacing() * 2 + ImGui::GetStyle().ItemSpacing.y * 2 +
                         ImGui::GetTextLineHeightWithSpacing() +
                         (b.error[0] ? ImGui::GetTextLineHeightWithSpacing() * 3 : 0);
    // A clicked folder is only noted while the rows are drawn and applied afterwards, so all rows
    // of this frame belong to the same folder.
    fs::path enter;
    bool open_now = false;
    // A negative height means all the room left except the footer, so the list shrinks by three
    // lines while an error is shown.
    if (begin_panel_child("##entries", ImVec2(0, -footer), true)) {
        // At the root there is no parent to go to, so the row is left out.
        if (b.folder.has_parent_path() && b.folder != b.folder.root_path() && ImGui::Selectable("../"))
            enter = b.folder.parent_path();
        for (const std::string& d : b.dirs)
            if (ImGui::Selectable((d + "/").c_str())) enter = b.folder / fs::path(d);
        for (const std::string& f : b.files) {
            const bool selected = f == b.name;
            if (ImGui::Selectable(f.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
                std::snprintf(b.name, sizeof b.name, "%s", f.c_str());
                b.error[0] = 0;
                // A single click only fills in the name; a double click also accepts it, further
                // down in this same frame.
                open_now = ImGui::IsMouseDoubleClicked(0);
            }
        }
        if (b.list_error[0]) ImGui::TextDisabled("%s", b.list_error);
    }
    // Outside the `if`, since ImGui wants EndChild after BeginChild even when the child is not
    // visible.
    ImGui::EndChild();
    if (!enter.empty()) {
        b.folder = enter.lexically_normal();
        b.listed = false;
        b.error[0] = 0;
    }
    ImGui::SetNextItemWidth(-1);
    if (b.focus_name) {
        // Applies to the next widget submitted, so nothing may be drawn between this call and the
        // name field.
        ImGui::SetKeyboardFocusHere();
        b.focus_name = false;
    }
    const char* hint = b.request.kind == folder ? "Type a folder" : "Type a file name or a folder";
    // The field's own Enter is Return's answer below (the window loop keeps
    // a Return made with a modifier from the field).
    ImGui::InputTextWithHint("##name", launcher_i18n_text(hint), b.name, sizeof b.name, ImGuiInputTextFlags_AutoSelectAll);
    if (b.error[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.96f, 0.7f, 0.24f, 1));
        ImGui::TextWrapped("%s", b.error);
        ImGui::PopStyleColor();
    }
    const char* ok = b.request.kind == folder ? "Choose this folder" : b.request.kind == save_file ? "Save" : "Open";
    // The button stands first in the `||` because it must be drawn in every frame; with open_now
    // first, a double click would skip it.
    bool accept = ImGui::Button(launcher_i18n_text(ok), ImVec2(160, 0)) || open_now;
    ImGui::SameLine();
    bool cancel = ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 0));
    // Called inside the popup, because the keys count only if the current window belongs to the
    // topmost modal. The answer is always ready: an empty name is explained by browser_accept, not
    // greyed out.
    const PsxMenuAnswer key = launcher_question_keys(s_browser_keys, true);
    accept = accept || key == PSX_MENU_CONFIRM;
    cancel = cancel || key == PSX_MENU_CANCEL;
    if (accept) {
        const std::string chosen = browser_accept(b);
        if (!chosen.empty()) {
            std::snprintf(g_pick_buf, sizeof g_pick_buf, "%s", chosen.c_str());
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
            // The popup is closed and ended first, so the callback runs outside its scope. The
            // return is needed because `b` may already hold a new request.
            browser_finish(g_pick_buf);
            return;
        }
        // The player goes on typing: into the folder entered, or over the
        // text that was refused (all of it selected).
        b.focus_name = true;
    }
    // Reached after a refused accept too, so a cancel in the same frame still closes the browser.
    if (cancel) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        browser_finish(nullptr);
        return;
    }
    ImGui::EndPopup();
}
