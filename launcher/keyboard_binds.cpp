/*
 * Keeps two tables of input codes, a primary and an alternate, for five players and 24 pad inputs,
 * in step with an ini file. The get, set, save and reset calls go through ensure_loaded, which
 * parses the file only if nothing has been loaded yet, so the path of that first load decides what
 * is in memory. Set, save and reset then hand over to psx_kb_write_ini, which writes out both
 * tables whole. Codes turn into text and back through the two psx_kb name functions, with 0
 * standing for unbound.
 */
#include "launcher/keyboard_binds.h"

#include <SDL2/SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/binds_text.h"
#include "platform/start_file.h"
#include "platform/text_lines.h"
#include "platform/move_aside.h"

using namespace launcher_text;

// A name's position is the button index used throughout: in kDefaults, in both tables and in the
// get and set calls. Cross is 6, for example, so reordering the names would move bindings to other
// inputs.
const char* const kPsxKbKeyName[24] = {"up",    "down",    "left",    "right",    "triangle", "circle",
                                       "cross", "square",  "l1",      "l2",       "r1",       "r2",
                                       "l3",    "r3",      "start",   "select",   "ls_up",    "ls_down",
                                       "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",  "rs_right"};

namespace {

// Same order as kPsxKbKeyName. Entries 16 to 19 repeat the first four, so the left stick shares
// the keys of the directions, and the last four are 0, which leaves the right stick unbound.
const uint32_t kDefaults[24] = {82, 81, 80, 79, 4, 22, 27, 29, 20, 8, 26, 21, 23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0};

uint32_t s_psx_binds[5][24];
uint32_t s_psx_binds_alt[5][24];
bool s_psx_binds_init = false;

void set_defaults(int player) {
    std::memcpy(s_psx_binds[player], kDefaults, sizeof kDefaults);
    std::memset(s_psx_binds_alt[player], 0, sizeof s_psx_binds_alt[player]);
}

int key_index(const std::string& key) {
    for (int i = 0; i < 24; ++i)
        if (key == kPsxKbKeyName[i]) return i;
    return -1;
}

// Tells whether a line for this key shows that the file is worth keeping. Only the key is looked
// at, so "cross = None" counts as well.
bool counted_key(const std::string& k) {
    static const char* const counted[] = {"triangle", "circle", "cross", "square", "l1",    "r1",      "ls_up",
                                          "ls_down",  "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
    for (const char* c : counted)
        if (k == c) return true;
    return false;
}

void ensure_loaded(const char* path) {
    if (!s_psx_binds_init) rui_psx_binds_init(path);
}

}  // namespace

const char* psx_kb_scancode_to_name(uint32_t code) {
    static const char* const mice[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
    if (code == 0) return "None";
    // Mouse buttons sit just above SDL's range of scancodes: 513 gives Mouse1 and 517 gives
    // Mouse5.
    if (code >= 513 && code <= 517) return mice[code - 513];
    if (code >= SDL_NUM_SCANCODES) return "None";
    const char* n = SDL_GetScancodeName(SDL_Scancode(code));
    return n && *n ? n : "None";
}

uint32_t psx_kb_name_to_scancode(const char* name) {
    if (!name || !*name) return 0;
    // SDL's own names go first; the aliases and the mouse names are tried only when SDL knows no
    // such key. Unknown text ends as 0, the same as "None".
    const SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc != SDL_SCANCODE_UNKNOWN) return uint32_t(sc);
    std::string l = lower(name);
    if (l.size() > 31) l.resize(31);
    struct Alias {
        const char* name;
        uint32_t code;
    };
    static const Alias aliases[] = {{"enter", 40},  {"return", 40},     {"tab", 43},   {"space", 44},  {"lshift", 225},
                                    {"rshift", 229}, {"lctrl", 224},    {"rctrl", 228}, {"lalt", 226},  {"ralt", 230},
                                    {"backslash", 49}, {"esc", 41},     {"escape", 41}, {"backspace", 42}, {"none", 0},
                                    {"lmb", 513},   {"mmb", 514},       {"rmb", 515}};
    for (const Alias& a : aliases)
        if (l == a.name) return a.code;
    // "mouse3" gives 512 + 3 = 515, the same code as the alias rmb.
    if (l.size() == 6 && l.compare(0, 5, "mouse") == 0 && l[5] >= '1' && l[5] <= '5') return 512u + uint32_t(l[5] - '0');
    return 0;
}

void rui_psx_binds_init(const char* path) {
    for (int p = 0; p < 5; ++p) set_defaults(p);
    // Set before the file is read, so a load that ends early still counts as done and
    // ensure_loaded does not repeat it.
    s_psx_binds_init = true;
    const char* file = path && *path ? path : "keybinds.ini";
    // Through the one way in: a file that cannot be read is left as it is,
    // never replaced by the defaults; one that binds nothing is moved aside
    // before they are written.
    std::string text;
    psx::FileIdentity read_from;
    const psx::StartFile::Status found = psx::read_player_record(
        file, kMaxBindingBytes, "a key binding file", "the default keys are used", text, &read_from);
    if (psx::record_name_free(found, file)) {
        psx_kb_write_ini(path);  // none, or the one too large was set aside
        return;
    }
    if (found != psx::StartFile::Read) return;
    const std::vector<std::string> lines = psx::split_lines(text);
    int player = -1, counted = 0;
    for (const std::string& raw : lines) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // A header that is not a valid player leaves nobody selected, and its lines are
            // skipped until the next valid one.
            player = -1;
            if (line.compare(0, 7, "[player") == 0) {
                // "[player3]" reads 3 and selects row 2. The digit test turns away forms that atoi
                // would accept, such as "[player 3]".
                const int n = std::atoi(line.c_str() + 7);
                if (n >= 1 && n <= 5 && std::isdigit(static_cast<unsigned char>(line[7]))) player = n - 1;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (player < 0 || eq == std::string::npos) continue;
        const std::string key = lower(trim(line.substr(0, eq)));
        const int b = key_index(key);
        if (b < 0) continue;
        const std::string value = trim(line.substr(eq + 1));
        const size_t comma = value.find(',');
        s_psx_binds[player][b] = psx_kb_name_to_scancode(trim(value.substr(0, comma)).c_str());
        s_psx_binds_alt[player][b] =
            comma == std::string::npos ? 0 : psx_kb_name_to_scancode(trim(value.substr(comma + 1)).c_str());
        if (counted_key(key)) ++counted;
    }
    if (counted == 0) {
        // Lines for keys that do not count may have changed the tables already, so the defaults
        // are put back before anything is written.
        for (int p = 0; p < 5; ++p) set_defaults(p);
        if (!psx::move_aside_unusable(file, read_from, "binds none of the pad's main buttons").empty())
            psx_kb_write_ini(path);
    } else {
        for (int p = 0; p < 5; ++p) {
            // A player left without a single primary gets the default primaries; alternates read
            // from the file stay.
            bool any = false;
            for (int b = 0; b < 24; ++b) any = any || s_psx_binds[p][b];
            if (!any) std::memcpy(s_psx_binds[p], kDefaults, sizeof kDefaults);
        }
    }
}

uint32_t rui_psx_binds_get_slot(const char* path, int player, int button, int slot) {
    if (player < 0 || player > 4 || button < 0 || button > 23) return 0;
    ensure_loaded(path);
    return slot == 1 ? s_psx_binds_alt[player][button] : s_psx_binds[player][button];
}

int rui_psx_binds_set_slot(const char* path, int player, int button, int slot, uint32_t code) {
    if (player < 0 || player > 4 || button < 0 || button > 23) return 1;
    ensure_loaded(path);
    uint32_t& mine = slot == 1 ? s_psx_binds_alt[player][button] : s_psx_binds[player][button];
    uint32_t& other = slot == 1 ? s_psx_binds[player][button] : s_psx_binds_alt[player][button];
    // A code sits in only one slot of a button: with primary 40 and alternate 225, setting slot 1
    // to 40 leaves primary 0 and alternate 40. Other buttons and players keep theirs.
    if (code != 0 && other == code) other = 0;
    mine = code;
    return psx_kb_write_ini(path);
}

int rui_psx_binds_save(const char* path) {
    ensure_loaded(path);
    return psx_kb_write_ini(path);
}

void rui_psx_binds_reset(const char* path, int player) {
    if (player < 0 || player > 4) return;
    ensure_loaded(path);
    set_defaults(player);
    psx_kb_write_ini(path);
}

// Does not load first, so the tables must be filled already; rui_psx_binds_save is the entry that
// sees to that.
int psx_kb_write_ini(const char* path) {
    std::string out =
        "# Kestrune Keyboard Keybinds (keyboard -> DualShock).\n"
        "# Written by dezazo-du's launcher (psx_keybinds-compatible format);\n"
        "# also read/regenerated by the game's own runtime. Edit values and\n"
        "# restart, or rebind live in the launcher's Controls page.\n"
        "# Use SDL key names, or \"None\" to leave an input unbound.\n\n";
    for (int p = 0; p < 5; ++p) {
        out += format("[player%d]\n", p + 1);
        for (int b = 0; b < 24; ++b) {
            // Two calls: the name lookup keeps a static buffer.
            const std::string primary = psx_kb_scancode_to_name(s_psx_binds[p][b]);
            // An alternate of 0 is left out together with its comma, and the parser reads a
            // missing comma as 0.
            if (s_psx_binds_alt[p][b])
                out += format("%-9s = %s, %s\n", kPsxKbKeyName[b], primary.c_str(),
                              psx_kb_scancode_to_name(s_psx_binds_alt[p][b]));
            else
                out += format("%-9s = %s\n", kPsxKbKeyName[b], primary.c_str());
        }
        out += "\n";
    }
    return publish(path && *path ? path : "keybinds.ini", out) ? 1 : 0;
}
