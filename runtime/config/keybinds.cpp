// keybinds.ini: a primary and an alternate host control per pad input for
// each of five players, with controls suppressed until they are next seen
// released.
#include "psx_keybinds.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "config/keybinds_host.h"
#include "config/keybinds_internal.h"
#include "platform/atomic_file.h"
#include "platform/move_aside.h"
#include "platform/regular_file.h"
#include "platform/start_file.h"
#include "platform/text_lines.h"

namespace {

constexpr int kPlayers = PSX_KEYBINDS_PLAYERS;
constexpr int kButtons = PSX_KEYBINDS_BUTTONS;
// Must be at least 518, because control numbers up to 517 index s_suppressed.
constexpr int kControls = PSX_KEYBINDS_CONTROLS;

struct ButtonInfo {
    const char* name;
    const char* label;
    uint16_t mask;
    int default_control;
};

// The row order is relied on by index: rows 0..3 are the directions tested by
// psx_keybinds_dpad_active, rows 0..15 make up the pad word, and rows 16..23 are named by number
// in the axes table of psx_keybinds_sticks. The names must stay lower case, since load_ini lowers
// a key before looking it up.
const ButtonInfo s_buttons[kButtons] = {
    {"up", "Up", 0x0010, 82},           {"down", "Down", 0x0040, 81},
    {"left", "Left", 0x0080, 80},       {"right", "Right", 0x0020, 79},
    {"cross", "Cross (X)", 0x4000, 27}, {"circle", "Circle (O)", 0x2000, 22},
    {"square", "Square", 0x8000, 29},   {"triangle", "Triangle", 0x1000, 4},
    {"l1", "L1", 0x0400, 20},           {"r1", "R1", 0x0800, 26},
    {"l2", "L2", 0x0100, 8},            {"r2", "R2", 0x0200, 21},
    {"l3", "L3 (stick)", 0x0002, 23},   {"r3", "R3 (stick)", 0x0004, 28},
    {"start", "Start", 0x0008, 40},     {"select", "Select", 0x0001, 229},
    {"ls_up", "L-Stick Up", 0, 82},     {"ls_down", "L-Stick Down", 0, 81},
    {"ls_left", "L-Stick Left", 0, 80}, {"ls_right", "L-Stick Right", 0, 79},
    {"rs_up", "R-Stick Up", 0, 0},      {"rs_down", "R-Stick Down", 0, 0},
    {"rs_left", "R-Stick Left", 0, 0},  {"rs_right", "R-Stick Right", 0, 0},
};

}  // namespace

namespace psx::keybinds {
int s_default_binds[PSX_KEYBINDS_BUTTONS];
int s_binds[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_BUTTONS];
int s_alt_binds[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_BUTTONS];
}  // namespace psx::keybinds

using namespace psx::keybinds;

namespace {

// Indexed by player and control, not by button, so a control bound to two inputs of one player is
// suppressed for both.
bool s_suppressed[kPlayers][kControls];
std::string s_ini_path = "keybinds.ini";
// The program writes five players' keys, a few KiB; a hand may add long
// comments. A file larger than this is none of its own.
constexpr uint64_t kMaxIniBytes = uint64_t(1) << 20;

// The tables hold the defaults from program start.
struct Defaults {
    // The alternates are not touched: static storage leaves them 0, which means unbound.
    Defaults() {
        for (int i = 0; i < kButtons; ++i) s_default_binds[i] = s_buttons[i].default_control;
        for (int p = 0; p < kPlayers; ++p)
            for (int i = 0; i < kButtons; ++i) s_binds[p][i] = s_default_binds[i];
    }
} s_defaults_init;

// Players are numbered from 1 at the interface and from 0 in the tables, so callers test here
// before they subtract 1.
bool player_ok(unsigned p) { return p >= 1 && p <= unsigned(kPlayers); }

// A text of blanks only gives an empty string, as b runs up to e. The casts matter because isspace
// is undefined for negative char values.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Tries the host's own key names, then the aliases, then mouse1 to mouse5. An unknown name gives
// 0, the same as "none", so a misspelt key leaves the input unbound instead of failing the load.
int name_to_scancode(const std::string& text) {
    if (text.empty()) return 0;
    if (const int sc = psx::host_scancode_from_name(text.c_str())) return sc;
    const std::string n = lower(text.substr(0, 31));
    static const struct {
        const char* name;
        int control;
    } aliases[] = {{"enter", 40},        {"return", 40},        {"tab", 43},          {"space", 44},
                   {"lshift", 225},      {"rshift", 229},       {"lctrl", 224},       {"rctrl", 228},
                   {"lalt", 226},        {"ralt", 230},         {"backslash", 49},    {"esc", 41},
                   {"escape", 41},       {"backspace", 42},     {"none", 0},          {"lmb", 513},
                   {"mouse left", 513},  {"mmb", 514},          {"mouse middle", 514}, {"rmb", 515},
                   {"mouse right", 515}, {"mouse x1", 516},     {"mouse x2", 517}};
    for (const auto& a : aliases)
        if (n == a.name) return a.control;
    // "Mouse3" gives 512 + 3 = 515, the same control as the alias rmb.
    if (n.size() == 6 && n.compare(0, 5, "mouse") == 0 && n[5] >= '1' && n[5] <= '5') return 512 + (n[5] - '0');
    return 0;
}

// The reverse of name_to_scancode for what write_ini stores: 514 becomes "Mouse2". A scancode the
// host has no name for is written as "None" and so reads back as unbound.
std::string control_name(int c) {
    if (c == 0) return "None";
    if (c >= 513 && c <= 517) return "Mouse" + std::to_string(c - 512);
    const std::string n = psx::host_scancode_name(c);
    return n.empty() ? "None" : n;
}

// Builds the whole text from the tables in memory and hands it over in one call. When that call
// reports failure only the log line is skipped; the bindings in memory stay in force.
void write_ini() {
    std::string out =
        "# Kestrune Keyboard Keybinds (keyboard -> DualShock).\n"
        "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
        "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
        "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
        "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
        "# Each input accepts an optional SECOND binding after a comma - both\n"
        "# assert the input:  cross = X, Mouse1\n"
        "#\n"
        "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
        "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
        "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
        "#\n"
        "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
        "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
        "\n";
    char line[512];
    for (int p = 0; p < kPlayers; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        out += line;
        for (int i = 0; i < kButtons; ++i) {
            const std::string primary = control_name(s_binds[p][i]);
            // The alternate is written only when set. With no primary and control 513 as alternate
            // the line ends in "None, Mouse1", which load_ini splits back into 0 and 513.
            if (s_alt_binds[p][i] != 0)
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", s_buttons[i].name, primary.c_str(),
                              control_name(s_alt_binds[p][i]).c_str());
            else
                std::snprintf(line, sizeof line, "%-9s = %s\n", s_buttons[i].name, primary.c_str());
            out += line;
        }
        out += "\n";
    }
    if (!psx::atomic_write_file(s_ini_path, out, nullptr)) return;
    std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
}

int find_button(const std::string& key) {
    for (int i = 0; i < kButtons; ++i)
        if (key == s_buttons[i].name) return i;
    return -1;
}

// Fills the tables from the file over whatever they already hold, so inputs the file does not
// mention keep their present binding. A free file name leads to a freshly written file instead.
void load_ini() {
    // Through the one way in: a file that cannot be read is left as it is,
    // never replaced by the defaults.
    std::string text;
    psx::FileIdentity read_from;
    const psx::StartFile::Status found = psx::read_player_record(
        s_ini_path, kMaxIniBytes, "a key binding file", "the default keys are used", text, &read_from);
    if (psx::record_name_free(found, s_ini_path)) {
        write_ini();  // none, or the one too large was set aside
        return;
    }
    // With any other status the tables stay as they were and nothing is written.
    if (found != psx::StartFile::Read) return;
    int player = -1, used = 0;
    // Whole lines whatever their length: a long comment read in pieces
    // would make its tail look like a binding.
    for (const std::string& line : psx::split_lines(text)) {
        const std::string l = trim(line);
        if (l.empty() || l[0] == '#' || l[0] == ';') continue;
        // "[player2]" loses its brackets, atoi reads 2 and the lines below go to row 1. The word
        // must be in lower case here, and a missing or unreadable number gives 0, which selects no
        // player.
        if (l[0] == '[') {
            std::string name = l.substr(1);
            const size_t close = name.find(']');
            if (close != std::string::npos) name.resize(close);
            // Cleared first, so that lines under an unknown section are skipped instead of
            // changing the player before it.
            player = -1;
            if (name.compare(0, 6, "player") == 0) {
                const int n = std::atoi(name.c_str() + 6);
                if (n >= 1 && n <= kPlayers) player = n - 1;
            }
            continue;
        }
        const size_t eq = l.find('=');
        if (eq == std::string::npos || player < 0) continue;
        const int idx = find_button(lower(trim(l.substr(0, eq))));
        if (idx < 0) continue;
        const std::string value = trim(l.substr(eq + 1));
        // Counts lines that name a known input inside a player section, whatever their value, so a
        // file full of "None" still counts as used.
        ++used;
        const size_t comma = value.find(',');
        if (comma == std::string::npos) {
            s_binds[player][idx] = name_to_scancode(value);
            // A line without a comma also clears the alternate, otherwise one from an earlier load
            // would survive.
            s_alt_binds[player][idx] = 0;
        } else {
            s_binds[player][idx] = name_to_scancode(trim(value.substr(0, comma)));
            s_alt_binds[player][idx] = name_to_scancode(trim(value.substr(comma + 1)));
        }
    }
    // A file that binds nothing at all is kept aside, never lost to the
    // defaults the next save writes.
    if (!used && !psx::move_aside_unusable(s_ini_path, read_from, "binds no key").empty()) write_ini();
    // A player left without a single primary control gets the default primaries back. Alternates
    // are neither counted nor changed here.
    for (int p = 0; p < kPlayers; ++p) {
        bool any = false;
        for (int i = 0; i < kButtons; ++i) any |= s_binds[p][i] != 0;
        if (!any)
            for (int i = 0; i < kButtons; ++i) s_binds[p][i] = s_default_binds[i];
    }
    std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
}

// keys must hold 512 entries. Mouse controls map to bits from 0 up, so 515 tests bit 2; 0 and 512
// belong to neither range and read as up.
bool control_down(const unsigned char* keys, uint32_t mouse, int c) {
    if (c >= 1 && c <= 511) return keys[c] != 0;
    if (c >= 513 && c <= 517) return (mouse & (1u << (c - 513))) != 0;
    return false;
}

// The held test: a suppressed control never counts and clears itself once
// it is seen released.
bool held(const unsigned char* keys, uint32_t mouse, int p, int i) {
    const int controls[2] = {s_binds[p][i], s_alt_binds[p][i]};
    // Both controls are visited even when the first is down, so that a suppressed second one can
    // still be seen released and cleared.
    bool any = false;
    for (int c : controls) {
        if (c < 1 || c > 517) continue;
        const bool down = control_down(keys, mouse, c);
        if (s_suppressed[p][c]) {
            if (!down) s_suppressed[p][c] = false;
            continue;
        }
        any |= down;
    }
    return any;
}

uint32_t mouse_state() { return psx::host_mouse_buttons(); }

}  // namespace

extern "C" {

// Accepts a folder or a file path and puts keybinds.ini in that folder. Without a closing slash
// the last component decides: "saves" has no dot and gives "saves/", "cfg/game.toml" gives "cfg/",
// and "game.toml" gives the working directory, as does a null or empty path. A folder with a dot
// in its name therefore needs the closing slash. The result is 1 even when no file could be read.
int psx_keybinds_init(const char* path) {
    std::string folder;
    if (path && *path) {
        const std::string a = path;
        const char last = a.back();
        const size_t sep = a.find_last_of("/\\");
        const std::string component = sep == std::string::npos ? a : a.substr(sep + 1);
        if (last == '/' || last == '\\') folder = a;
        else if (component.find('.') == std::string::npos) folder = a + "/";
        else folder = sep == std::string::npos ? std::string() : a.substr(0, sep + 1);
    }
    s_ini_path = folder + "keybinds.ini";
    load_ini();
    return 1;
}

// Hands out the live table, not a copy: rows count from 0, and a later load shows through the same
// pointer.
const int (*psx_keybinds_get(void))[PSX_KEYBINDS_BUTTONS] { return s_binds; }

int psx_keybinds_get_button(unsigned player, unsigned index) {
    if (!player_ok(player) || index >= unsigned(kButtons)) return 0;
    return s_binds[player - 1][index];
}

// A player out of range reads the first player's row here, whereas the primary getter returns 0.
int psx_keybinds_get_button_alt(unsigned player, unsigned index) {
    if (index >= unsigned(kButtons)) return 0;
    return s_alt_binds[player_ok(player) ? player - 1 : 0][index];
}

// The mark goes away when held sees the control up. held looks only at bound controls, so an
// unbound one stays marked until psx_keybinds_release_control is called.
void psx_keybinds_suppress_control(unsigned player, unsigned control) {
    if (player_ok(player) && control >= 1 && control <= 517) s_suppressed[player - 1][control] = true;
}

void psx_keybinds_release_control(unsigned player, unsigned control) {
    if (player_ok(player) && control >= 1 && control <= 517) s_suppressed[player - 1][control] = false;
}

bool psx_keybinds_control_suppressed(unsigned player, unsigned control) {
    return player_ok(player) && control >= 1 && control <= 517 && s_suppressed[player - 1][control];
}

// Active low: 0xFFFF means nothing pressed, and bad arguments give the same. Cross alone yields
// 0xBFFF, cross with up 0xBFEF. This is more than a read, since held may clear suppression marks
// on the way.
uint16_t psx_keybinds_pad_word(const bool* keys, unsigned player) {
    if (!keys || !player_ok(player)) return 0xFFFF;
    const auto* k = reinterpret_cast<const unsigned char*>(keys);
    const uint32_t mouse = mouse_state();
    uint16_t word = 0xFFFF;
    for (int i = 0; i < 16; ++i)
        if (held(k, mouse, int(player - 1), i)) word = uint16_t(word & ~s_buttons[i].mask);
    return word;
}

// Fills left x, left y, right x, right y. An axis with no input held is left as it was, so the
// caller must put its resting value in out beforehand.
void psx_keybinds_sticks(const bool* keys, unsigned player, uint8_t out[4]) {
    if (!keys || !player_ok(player) || !out) return;
    const auto* k = reinterpret_cast<const unsigned char*>(keys);
    const uint32_t mouse = mouse_state();
    const int p = int(player - 1);
    // Per axis: the first input gives 0, the second 255 and wins when both are held.
    static const int axes[4][2] = {{18, 19}, {16, 17}, {22, 23}, {20, 21}};
    for (int a = 0; a < 4; ++a) {
        if (held(k, mouse, p, axes[a][0])) out[a] = 0;
        if (held(k, mouse, p, axes[a][1])) out[a] = 255;
    }
}

bool psx_keybinds_dpad_active(const bool* keys, unsigned player) {
    if (!keys || !player_ok(player)) return false;
    const auto* k = reinterpret_cast<const unsigned char*>(keys);
    const uint32_t mouse = mouse_state();
    bool any = false;
    // The |= does not short-circuit, so all four directions are polled and their suppression marks
    // kept up to date.
    for (int i = 0; i < 4; ++i) any |= held(k, mouse, int(player - 1), i);
    return any;
}

// Gives a copy of the key state in which the first player's suppressed keys read as up. Both
// arrays need 512 entries and must not overlap; null keys count as all up. The marks are only read
// here, not cleared.
void psx_keybinds_host_keys(const bool* keys, bool* out) {
    if (!out) return;
    if (keys) std::memcpy(out, keys, 512);
    else std::memset(out, 0, 512);
    for (int c = 1; c < 512; ++c)
        if (s_suppressed[0][c]) out[c] = false;
}

}  // extern "C"
