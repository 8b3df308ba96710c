/*
 * Turns the [KeyMap] section of a settings file into a table of key bindings per host action, and
 * answers whether a key event or the current keyboard state hits one. Loading clears the table,
 * fills it from the file and then gives defaults to the actions the file did not settle. The
 * match, down and label functions read that one shared table, so a load has to come before the
 * first match. An action is known by its index, which ties together the names, the defaults and
 * the table.
 */
#include "host/input/host_keymap.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/input/sdl_input.h"
#include "platform/start_file.h"
#include "platform/text_lines.h"
#include "psx_keybinds.h"

namespace {

// The position is the action number and must agree with the HOST_KEY_ constants and the rows of
// k_defaults. The file's names are compared without regard to case.
const char* const k_names[HOST_KEY_ACTIONS] = {"Fullscreen", "Turbo",     "VolumeUp",      "VolumeDown",
                                              "DisplayPerf", "Rewind",    "SaveStateMenu", "Scanlines",
                                              "TurboToggle", "CaptureMark", "OpenLauncher"};

// Defaults as key name and modifiers; keycode and scancode are looked up.
struct DefaultBinding {
    const char* key;
    uint32_t mods;
};
const DefaultBinding k_defaults[HOST_KEY_ACTIONS][2] = {
    {{"Return", HOST_KMOD_ALT}, {"F", HOST_KMOD_CTRL}},
    {{"Tab", 0}, {nullptr, 0}},
    {{"Keypad +", 0}, {nullptr, 0}},
    {{"Keypad -", 0}, {nullptr, 0}},
    {{"F", 0}, {nullptr, 0}},
    {{"F8", 0}, {nullptr, 0}},
    {{"F7", 0}, {nullptr, 0}},
    {{"F6", 0}, {nullptr, 0}},
    {{"F9", 0}, {nullptr, 0}},
    {{"M", HOST_KMOD_CTRL}, {nullptr, 0}},
    {{"L", HOST_KMOD_CTRL}, {"F10", 0}},
};

// A count of 0 has two meanings, told apart by unbound: set, the player wants no key; clear,
// nothing was said and the defaults apply.
HostKeyAction s_actions[HOST_KEY_ACTIONS];

constexpr size_t kLineMax = 511;
// The launcher's own bound for config.ini (its key map and other sections).
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 20;
constexpr size_t kValueMax = 255;

// Any bit of a group becomes the whole group and other modifiers are dropped, so either Ctrl key
// matches a Ctrl binding and lock keys do not matter.
uint32_t groups(uint32_t mods) {
    return ((mods & HOST_KMOD_CTRL) ? HOST_KMOD_CTRL : 0) | ((mods & HOST_KMOD_ALT) ? HOST_KMOD_ALT : 0) |
           ((mods & HOST_KMOD_SHIFT) ? HOST_KMOD_SHIFT : 0);
}

// A fifth binding is dropped silently; parse_value checks the count itself so that it can report
// it.
void append(HostKeyAction& a, int key, int scancode, uint32_t mods) {
    if (a.count < 4) a.bindings[a.count++] = {key, scancode, mods};
}

void apply_defaults() {
    for (int i = 0; i < HOST_KEY_ACTIONS; ++i) {
        HostKeyAction& a = s_actions[i];
        // Bindings from the file replace the defaults instead of joining them, and an action
        // unbound on purpose stays so.
        if (a.count || a.unbound) continue;
        for (const DefaultBinding& d : k_defaults[i]) {
            if (!d.key) continue;
            append(a, host_key_from_name(d.key), host_scancode_for_name(d.key), d.mods);
        }
    }
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::strchr(" \t\r\n", s[a])) ++a;
    while (b > a && std::strchr(" \t\r\n", s[b - 1])) --b;
    return s.substr(a, b - a);
}

bool iequals(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The caller keeps at within the string; beyond its end the unsigned subtraction would wrap to a
// huge length.
bool istarts(const std::string& s, size_t at, const char* p) {
    const size_t n = std::strlen(p);
    if (s.size() - at < n) return false;
    return iequals(s.substr(at, n), p);
}

void parse_value(HostKeyAction& a, const std::string& value, const char* path, int line) {
    size_t start = 0;
    // Runs once past the last comma, so an empty value or a trailing comma gives an empty item,
    // which is skipped.
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        const std::string item = trim(value.substr(start, comma - start));
        start = comma + 1;
        if (item.empty() || iequals(item, "(unbound)") || iequals(item, "none")) continue;
        uint32_t mods = 0;
        size_t at = 0;
        // Modifiers may come in any order. "ctrl+shift+F5" takes 5 and then 6 characters, leaving
        // "F5" from position 11. "Keypad +" starts with no modifier and stays whole.
        for (;;) {
            if (istarts(item, at, "shift+")) mods |= HOST_KMOD_SHIFT, at += 6;
            else if (istarts(item, at, "ctrl+")) mods |= HOST_KMOD_CTRL, at += 5;
            else if (istarts(item, at, "alt+")) mods |= HOST_KMOD_ALT, at += 4;
            else break;
        }
        while (at < item.size() && std::isspace(static_cast<unsigned char>(item[at]))) ++at;
        const std::string name = item.substr(at);
        if (name.empty()) continue;
        const int key = host_key_from_name(name.c_str());
        // One unknown name costs only itself; the other keys on the line are still bound.
        if (!key) {
            std::fprintf(stderr, "host_keymap: %s:%d: unknown key '%s'\n", path, line, name.c_str());
            continue;
        }
        if (a.count >= 4) {
            std::fprintf(stderr, "%s:%d: more than four bindings; '%s' dropped\n", path, line, item.c_str());
            continue;
        }
        append(a, key, host_scancode_for_name(name.c_str()), mods);
    }
}

}  // namespace

void host_keymap_load(const char* path) {
    // Start from nothing, so that a second load keeps no binding of the first.
    std::memset(s_actions, 0, sizeof s_actions);
    // Through the one way in (a FIFO would block the start, a huge file
    // cost its whole length): one that cannot be read keeps the defaults.
    std::string text;
    if (!path || !*path ||
        psx::read_player_record(path, kMaxFileBytes, "a key map", "the default hotkeys are used", text) !=
            psx::StartFile::Read) {
        apply_defaults();
        return;
    }
    bool in_keymap = false;
    int line_no = 0;
    for (const std::string& line : psx::split_lines(text)) {
        // Counted before any line is skipped, so messages give the line as an editor shows it.
        ++line_no;
        if (line.size() > kLineMax) {
            std::fprintf(stderr, "%s:%d: line longer than %zu characters; ignored\n", path, line_no, kLineMax);
            continue;
        }
        size_t a = 0;
        while (a < line.size() && (line[a] == ' ' || line[a] == '\t')) ++a;
        const std::string l = line.substr(a);
        if (trim(l).empty() || l[0] == '#' || l[0] == ';') continue;
        if (l[0] == '[') {
            const size_t close = l.find(']');
            // Each section header decides anew, so keys under other sections are passed over
            // without a message. Text after the bracket is ignored.
            in_keymap = iequals(l.substr(1, close == std::string::npos ? std::string::npos : close - 1), "KeyMap");
            continue;
        }
        if (!in_keymap) continue;
        // The first equals sign splits the line, so the value may itself be the = key.
        const size_t eq = l.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "%s:%d: expected Action = keys; line ignored\n", path, line_no);
            continue;
        }
        const std::string name = trim(l.substr(0, eq));
        const std::string value = trim(l.substr(eq + 1));
        int action = -1;
        for (int i = 0; i < HOST_KEY_ACTIONS; ++i)
            if (iequals(name, k_names[i])) action = i;
        if (action < 0) {
            std::fprintf(stderr, "%s:%d: unknown action '%s'; line ignored\n", path, line_no, name.c_str());
            continue;
        }
        if (value.size() > kValueMax) {
            std::fprintf(stderr, "%s:%d: value longer than %zu characters; line ignored\n", path, line_no, kValueMax);
            continue;
        }
        HostKeyAction& act = s_actions[action];
        // A later line for the same action replaces the earlier one.
        act.count = 0;
        act.unbound = 0;
        parse_value(act, value, path, line_no);
        // A line that gave no usable key switches the action off: "Rewind = none" must not get F8
        // back from the defaults.
        if (act.count == 0) act.unbound = 1;
    }
    apply_defaults();
}

int host_keymap_match_event(int action, int key, int scancode, uint32_t mods) {
    if (action < 0 || action >= HOST_KEY_ACTIONS) return 0;
    const HostKeyAction& a = s_actions[action];
    for (int i = 0; i < a.count; ++i) {
        const HostKeyBinding& b = a.bindings[i];
        // The modifier groups must be equal, not merely included. By default plain F is
        // DisplayPerf and Ctrl+F is Fullscreen; a looser test would fire both.
        if (groups(b.mods) != groups(mods)) continue;
        // Either the key's meaning or its position will do, which keeps a binding working when the
        // layout changes one of them. An event without a scancode is compared by key alone.
        if (b.key == key || (scancode > 0 && b.scancode == scancode)) return 1;
    }
    return 0;
}

// Fixed, not read from the file. Further modifiers are allowed, so Ctrl+Shift+C counts too.
int host_keymap_disc_chord(int key, uint32_t mods) { return key == HOST_KEY_C && (mods & HOST_KMOD_CTRL) ? 1 : 0; }

int host_keymap_hotkey(int key, int scancode, uint32_t mods) {
    for (int action = 0; action < HOST_KEY_ACTIONS; ++action)
        if (host_keymap_match_event(action, key, scancode, mods)) return 1;
    return host_keymap_disc_chord(key, mods);
}

int host_keymap_down(int action, const uint8_t* keys, int modifiers) {
    if (action < 0 || action >= HOST_KEY_ACTIONS) return 0;
    uint8_t now[512];
    uint32_t mods = uint32_t(modifiers);
    // Without a key array both the keys and the modifiers are read live, and the modifiers
    // argument is ignored.
    if (!keys) {
        bool state[512], host[512];
        host_keyboard_state(state);
        psx_keybinds_host_keys(state, host);
        for (int i = 0; i < 512; ++i) now[i] = host[i];
        keys = now;
        mods = host_key_mods();
    }
    const HostKeyAction& a = s_actions[action];
    for (int i = 0; i < a.count; ++i) {
        const int s = a.bindings[i].scancode;
        // Compared by scancode only, as the array is indexed by it. The range test keeps a binding
        // without a scancode, or one past the array, from being looked up.
        if (s >= 1 && s <= 511 && keys[s] && groups(a.bindings[i].mods) == groups(mods)) return 1;
    }
    return 0;
}

const char* host_keymap_label(int action, char* buf, size_t size) {
    if (!buf || !size) return "";
    buf[0] = 0;
    if (action < 0 || action >= HOST_KEY_ACTIONS) return buf;
    const HostKeyAction& a = s_actions[action];
    std::string out;
    if (a.count == 0) {
        // Before any load the two menus still show their default keys; an action unbound on
        // purpose shows nothing.
        if (!a.unbound) out = action == HOST_KEY_SAVESTATE_MENU ? "F7" : action == HOST_KEY_REWIND ? "F8" : "";
    } else {
        // Only the first binding is shown, though any of them works.
        const HostKeyBinding& b = a.bindings[0];
        if (b.mods & HOST_KMOD_CTRL) out += "Ctrl+";
        if (b.mods & HOST_KMOD_ALT) out += "Alt+";
        if (b.mods & HOST_KMOD_SHIFT) out += "Shift+";
        const char* n = host_key_name(b.key);
        std::string name = n ? n : "";
        if (name.empty()) {
            name = "?";
        } else if (name.size() == 1) {
            // Single punctuation marks are spelled out, with the shifted mark of the same key
            // sharing its word.
            switch (name[0]) {
            case '\'': case '"': name = "APOS"; break;
            case '+': name = "PLUS"; break;
            case ',': case '<': name = "COMMA"; break;
            case '-': case '_': name = "MINUS"; break;
            case '.': case '>': name = "DOT"; break;
            case '/': case '?': name = "SLASH"; break;
            case ':': case ';': name = "SEMI"; break;
            case '=': name = "EQUAL"; break;
            case '[': case '{': name = "LBRK"; break;
            case '\\': case '|': name = "BSLH"; break;
            case ']': case '}': name = "RBRK"; break;
            case '`': case '~': name = "GRAVE"; break;
            default: break;
            }
        }
        for (char& ch : name) {
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
            // What remains must lie between space and Z. Each byte outside becomes a question
            // mark, so a two-byte UTF-8 letter shows as two.
            if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x5A) ch = '?';
        }
        out += name;
    }
    std::snprintf(buf, size, "%s", out.c_str());
    return buf;
}
