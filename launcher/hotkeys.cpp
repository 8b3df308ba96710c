// Host hotkeys: the labels the hotkey panel shows, loaded from the KeyMap
// section of config.ini, and the chords a capture writes back.
#include <SDL2/SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "launcher/binds_text.h"
#include "platform/start_file.h"
#include "launcher/launcher_binds.h"
#include "platform/atomic_file.h"

using namespace launcher_text;

namespace {

// The names as written in the file. The position is the hotkey's index, shared with the default
// labels below, the model's labels and the names shown by launcher_hotkey_name, so the tables must
// keep one order.
const char* const kHotkeyKey[18] = {"Fullscreen", "Reset",         "Pause",         "PauseDimmed",    "Turbo",
                                    "WindowBigger", "WindowSmaller", "VolumeUp",    "VolumeDown",     "DisplayPerf",
                                    "ToggleRenderer", "SolarBrighter", "SolarDimmer", "SolarLive",    "Rewind",
                                    "SaveStateMenu", "OpenLauncher", "TurboToggle"};
// An empty label is a hotkey with no chord of its own: index 5, WindowBigger, has none, while
// index 14, Rewind, has F8.
const char* const kHotkeyDefaultLabel[18] = {"Alt+Return", "Ctrl+R", "Shift+P", "P",  "Tab", "",   "",
                                             "Keypad +",   "Keypad -", "F",     "R",  "",    "",   "",
                                             "F8",         "F7",     "Ctrl+L",  "F9"};

// Splits at line feeds; one carriage return before a line feed is dropped.
std::vector<std::string> split_lines(const std::string& text) {
    // A final line feed ends the last line and adds no empty one: "a" and a line feed give one
    // line, and a second line feed adds an empty line.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        std::string line = text.substr(at, nl - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = nl + 1;
    }
    return lines;
}

// A result equal to the size means that only blanks were left, which the writer uses to tell blank
// lines.
size_t skip_blanks(const std::string& s, size_t i = 0) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

// Text after the bracket is ignored, and a header without its closing bracket takes the rest of
// the line as its name. Blanks inside the brackets are kept, so "[ KeyMap ]" is another section.
bool header_name(const std::string& line, std::string& name) {
    const size_t i = skip_blanks(line);
    if (i >= line.size() || line[i] != '[') return false;
    const size_t close = line.find(']', i + 1);
    name = line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
    return true;
}

// "key" at the start (after blanks), then optional blanks and "=".
bool line_sets_key(const std::string& line, size_t from, const char* key) {
    const size_t kl = std::strlen(key);
    if (line.size() < from + kl || strncasecmp(line.c_str() + from, key, kl) != 0) return false;
    const size_t eq = skip_blanks(line, from + kl);
    // The equals sign is what tells a key from a longer one that begins with it: "Turbo" is
    // followed by "T" in "TurboToggle = F9", so it does not match.
    return eq < line.size() && line[eq] == '=';
}

// config.ini holds the key map the launcher writes (and other programs'
// sections): a few KiB.
constexpr uint64_t kMaxConfigBytes = uint64_t(1) << 20;

}  // namespace

void launcher_hotkeys_load(LauncherModel* m, const char* config_path) {
    // The defaults go in first, so a hotkey the file does not mention keeps its label.
    for (int i = 0; i < 18; ++i) lm_copy(m->hotkey_labels[i], sizeof m->hotkey_labels[0], kHotkeyDefaultLabel[i]);
    // Through the one way in: a key map the launcher cannot read keeps the
    // default labels (said once); nothing is written over it.
    std::string text;
    if (psx::read_player_record(config_path && *config_path ? config_path : "config.ini", kMaxConfigBytes, "a key map",
                                "the default hotkeys are shown", text) != psx::StartFile::Read)
        return;
    bool in_section = false;
    for (std::string line : split_lines(text)) {
        line = line.substr(skip_blanks(line));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string name;
        if (header_name(line, name)) {
            // Any other header ends the section, and a later KeyMap header opens it again.
            in_section = strcasecmp(name.c_str(), "KeyMap") == 0;
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_section || eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        std::string value = line.substr(skip_blanks(line, eq + 1));
        // The comment is cut before the blanks are trimmed: "F5 # quick" becomes "F5 " and then
        // "F5".
        value = value.substr(0, value.find('#'));
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        for (int i = 0; i < 18; ++i) {
            // The loop over the lines goes on after a match, so a key set twice shows its last
            // value. Names the table does not hold are ignored.
            if (strcasecmp(key.c_str(), kHotkeyKey[i]) != 0) continue;
            const bool unbound =
                value.empty() || strcasecmp(value.c_str(), "None") == 0 || strcasecmp(value.c_str(), "(unbound)") == 0;
            lm_copy(m->hotkey_labels[i], sizeof m->hotkey_labels[0], unbound ? "(unbound)" : value.c_str());
        }
    }
}

// Sets one key and leaves the other lines in their order. The entry takes the place of the key's
// line in the first section of that name, else of a commented-out line for it, else it is added at
// the section's end; a missing section is added at the end of the file. Line ends come out as
// plain line feeds.
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !*path || !section || !key) return;
    std::vector<std::string> lines;
    // Only over a file that was read whole (or none): what cannot be read is
    // never replaced.
    const psx::StartFile f = psx::read_start_file(path, kMaxConfigBytes);
    // A missing file counts as an empty one, so the first key written creates it.
    if (f.status != psx::StartFile::Read && f.status != psx::StartFile::Missing) return;
    const std::string& text = f.text;
    if (f) {
        lines = split_lines(text);
        if (!lines.empty() && lines.back().empty() && !text.empty() && text.back() != '\n') lines.pop_back();
    }
    std::string entry = std::string(key) + " = " + (value ? value : "");
    if (entry.size() > 767) entry.resize(767);
    // body is the line after the section's header, or -1 while it is not found; end is the next
    // header of any name. With [A], x = 1, [KeyMap], Reset = F1, [B], body is 3 and end is 4.
    int body = -1;
    size_t end = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (!header_name(lines[i], name)) continue;
        if (body >= 0) {
            end = i;
            break;
        }
        if (strcasecmp(name.c_str(), section) == 0) body = int(i + 1);
    }
    if (body >= 0) {
        bool done = false;
        // Live lines are searched through the whole section first, so a commented-out copy
        // standing above the live one stays as it is.
        for (size_t i = size_t(body); i < end && !done; ++i) {
            const size_t f = skip_blanks(lines[i]);
            if (f < lines[i].size() && lines[i][f] != '#' && line_sets_key(lines[i], f, key)) {
                lines[i] = entry;
                done = true;
            }
        }
        // With no live line, a commented-out one such as "# Reset = Ctrl+R" is replaced, which
        // keeps the key at its place in the file.
        for (size_t i = size_t(body); i < end && !done; ++i) {
            const size_t f = skip_blanks(lines[i]);
            if (f < lines[i].size() && lines[i][f] == '#' && line_sets_key(lines[i], skip_blanks(lines[i], f + 1), key)) {
                lines[i] = entry;
                done = true;
            }
        }
        if (!done) {
            // Goes after the last line that is not blank, so the empty lines before the next
            // header stay there. In an empty section that is right below the header.
            size_t at = size_t(body);
            for (size_t i = size_t(body); i < end; ++i)
                if (skip_blanks(lines[i]) < lines[i].size()) at = i + 1;
            lines.insert(lines.begin() + long(at), entry);
        }
    } else {
        // One empty line sets the new section apart, unless the file is empty or already ends with
        // one.
        if (!lines.empty() && !lines.back().empty()) lines.push_back("");
        std::string header = std::string("[") + section;
        if (header.size() > 96) header.resize(96);
        lines.push_back(header + "]");
        lines.push_back(entry);
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    psx::atomic_write_file(path, out, nullptr);
}

// Stores a captured chord in both the file and the panel. Key 0 unbinds the hotkey, and the
// modifiers then play no part.
void launcher_binds_set_hotkey(LauncherModel* m, int index, int key, int modifiers) {
    if (!m || index < 0 || index > 17) return;
    std::string chord;
    if (key != 0) {
        // The order is fixed whatever the order of pressing, and each mask covers the left and the
        // right key: R with both Ctrl and Shift gives "Ctrl+Shift+R".
        if (modifiers & KMOD_CTRL) chord += "Ctrl+";
        if (modifiers & KMOD_ALT) chord += "Alt+";
        if (modifiers & KMOD_SHIFT) chord += "Shift+";
        const char* name = SDL_GetKeyName(SDL_Keycode(key));
        // A key without a name drops the modifiers too, so the hotkey becomes unbound instead of
        // being saved as a bare "Ctrl+".
        if (name && *name)
            chord += name;
        else
            chord.clear();
        if (chord.size() > 63) chord.resize(63);
    }
    // No chord is "None" in the file and "(unbound)" on the panel; loading turns the first into
    // the second.
    launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeyKey[index], chord.empty() ? "None" : chord.c_str());
    lm_copy(m->hotkey_labels[index], sizeof m->hotkey_labels[0], chord.empty() ? "(unbound)" : chord.c_str());
}
