// input.ini: for each of the 24 PlayStation inputs a list of gamepad
// sources, a default mapping and per-device mappings keyed by GUID text.
#include "host/input/input_config.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/host_paths.h"
#include "platform/move_aside.h"
#include "platform/start_file.h"
#include "platform/regular_file.h"
#include "platform/text_lines.h"
#include "psx_keybinds.h"

namespace {

struct InputInfo {
    const char* name;
    uint16_t psx_bit;
    uint16_t dpad_bit;
    const char* default_source;
};

// Row order is the index into ControllerMapping and must agree with PSX_INPUT_LS_UP (16) and
// PSX_INPUT_RS_UP (20), where the stick directions start. The ls_ rows have no button bit but
// repeat the d-pad's, so ls_up carries 0x0010 just like up; the rs_ rows have neither.
const InputInfo k_inputs[PSX_INPUT_COUNT] = {
    {"up", 0x0010, 0, "dpup"},           {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},       {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},           {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},          {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"},   {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},    {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},      {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},       {"select", 0x0001, 0, "back"},
    {"ls_up", 0, 0x0010, "lefty-"},      {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},    {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},          {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},        {"rs_right", 0, 0, "rightx+"},
};

// Copies names and bits from the table but leaves the source lists empty, so a mapping binds
// nothing until load_input_config_file fills it.
ControllerMapping make_mapping() {
    ControllerMapping m;
    for (int i = 0; i < PSX_INPUT_COUNT; ++i) m[i] = {k_inputs[i].psx_bit, k_inputs[i].name, {}, k_inputs[i].dpad_bit};
    return m;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int input_index(const std::string& key) {
    for (int i = 0; i < PSX_INPUT_COUNT; ++i)
        if (key == k_inputs[i].name) return i;
    return -1;
}

// Lines longer than this are reported and skipped whole.
constexpr size_t kMaxLine = 1024;
// Far above what the launcher writes (sixteen pads' mappings).
constexpr uint64_t kMaxFile = 1u << 20;

}  // namespace

ControllerMapping controller_map = make_mapping();
// Keys are the lower-cased text after "mapping." in a section name. Each value is a whole mapping,
// not a list of differences, so a lookup needs no fallback per input.
std::unordered_map<std::string, ControllerMapping> controller_maps_by_guid;
int32_t controller_deadzone = 3277;

std::string trim_copy(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Turns a list such as "a, lefty-" into {PSX_SRC_BUTTON, 0} and {PSX_SRC_AXIS_NEG, 1}. Names are
// tried against the fixed table, the triggers, the four stick axes, then the host's button and
// axis names, so the table's meaning wins over the host's. Order and duplicates are kept.
std::vector<PsxInputSource> parse_source_list(const std::string& text, std::vector<std::string>* unknown) {
    static const struct {
        const char* name;
        uint32_t kind;
        int32_t index;
    } k_named[] = {
        {"a", PSX_SRC_BUTTON, 0}, {"b", PSX_SRC_BUTTON, 1}, {"x", PSX_SRC_BUTTON, 2}, {"y", PSX_SRC_BUTTON, 3},
        {"back", PSX_SRC_BUTTON, 4}, {"view", PSX_SRC_BUTTON, 4}, {"select", PSX_SRC_BUTTON, 4},
        {"guide", PSX_SRC_BUTTON, 5}, {"start", PSX_SRC_BUTTON, 6}, {"menu", PSX_SRC_BUTTON, 6},
        {"leftstick", PSX_SRC_BUTTON, 7}, {"rightstick", PSX_SRC_BUTTON, 8},
        {"leftshoulder", PSX_SRC_BUTTON, 9}, {"lb", PSX_SRC_BUTTON, 9}, {"l1", PSX_SRC_BUTTON, 9},
        {"rightshoulder", PSX_SRC_BUTTON, 10}, {"rb", PSX_SRC_BUTTON, 10}, {"r1", PSX_SRC_BUTTON, 10},
        {"dpup", PSX_SRC_BUTTON, 11}, {"dpadup", PSX_SRC_BUTTON, 11},
        {"dpdown", PSX_SRC_BUTTON, 12}, {"dpaddown", PSX_SRC_BUTTON, 12},
        {"dpleft", PSX_SRC_BUTTON, 13}, {"dpadleft", PSX_SRC_BUTTON, 13},
        {"dpright", PSX_SRC_BUTTON, 14}, {"dpadright", PSX_SRC_BUTTON, 14},
        {"lsright", PSX_SRC_AXIS_POS, 0}, {"lsleft", PSX_SRC_AXIS_NEG, 0},
        {"lsdown", PSX_SRC_AXIS_POS, 1}, {"lsup", PSX_SRC_AXIS_NEG, 1},
        {"rsright", PSX_SRC_AXIS_POS, 2}, {"rsleft", PSX_SRC_AXIS_NEG, 2},
        {"rsdown", PSX_SRC_AXIS_POS, 3}, {"rsup", PSX_SRC_AXIS_NEG, 3},
    };
    std::vector<PsxInputSource> out;
    size_t start = 0;
    // The <= also admits an empty text or the empty item after a final comma, which is then
    // skipped. For "a,b" start goes 0, 2, 4 and the loop ends because 4 exceeds the size 3.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string item = lower(trim_copy(text.substr(start, comma - start)));
        start = comma + 1;
        if (item.empty() || item == "none" || item == "disabled") continue;
        char dir = 0;
        // A sign is split off only after a letter, digit or underscore: "leftx-" becomes "leftx"
        // with dir '-', while a lone "+" stays whole.
        if (item.size() >= 2 && (item.back() == '+' || item.back() == '-')) {
            const unsigned char before = static_cast<unsigned char>(item[item.size() - 2]);
            if (std::isalnum(before) || before == '_') {
                dir = item.back();
                item.pop_back();
            }
        }
        const uint32_t half = dir == '-' ? PSX_SRC_AXIS_NEG : PSX_SRC_AXIS_POS;
        bool found = false;
        // A table entry brings its own kind, so a sign split off above has no effect here: "lsup"
        // is the negative half of axis 1 with or without one.
        for (const auto& n : k_named) {
            if (item == n.name) {
                out.push_back({n.kind, n.index});
                found = true;
                break;
            }
        }
        if (found) continue;
        if (item == "lefttrigger" || item == "lt" || item == "l2") {
            out.push_back({half, 4});
        } else if (item == "righttrigger" || item == "rt" || item == "r2") {
            out.push_back({half, 5});
        } else if (item == "leftx" || item == "lefty" || item == "rightx" || item == "righty") {
            // A stick axis rests in the middle and needs a direction, so a bare "leftx" is dropped
            // with a message, whereas a bare "lefttrigger" means the positive half.
            const int axis = item == "leftx" ? 0 : item == "lefty" ? 1 : item == "rightx" ? 2 : 3;
            if (dir) out.push_back({half, axis});
            else if (unknown) unknown->push_back("source '" + item + "' needs + or -");
        } else if (const int b = host_pad_button_from_name(item.c_str()); b >= 0) {
            out.push_back({PSX_SRC_BUTTON, b});
        } else if (const int a = host_pad_axis_from_name(item.c_str()); a >= 0) {
            out.push_back({half, a});
        } else if (unknown) {
            unknown->push_back("unknown source '" + item + "'");
        }
    }
    return out;
}

// Replaces the input's whole list. An unknown or null name changes nothing; null or empty sources
// unbind the input.
void apply_sources_to_map(ControllerMapping& map, const char* name, const char* sources) {
    const int i = name ? input_index(name) : -1;
    if (i >= 0) map[i].sources = parse_source_list(sources ? sources : "");
}

std::string input_ini_default_text() {
    std::string t =
        "; Kestrune input mapping. PSX buttons are active when any listed source is pressed.\n"
        "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
        "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
        "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
        "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
        "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
        "\n"
        "[controller]\n"
        "enabled = true\n"
        "device = 0\n"
        "deadzone = 3277\n"
        "\n"
        "[mapping]\n";
    // These are the same strings the loader applies as built-in defaults, so the written file and
    // the built-in mapping agree.
    for (const InputInfo& in : k_inputs) t += std::string(in.name) + " = " + in.default_source + "\n";
    return t;
}

void load_input_config_file(const std::string& path) {
    // Defaults go in before the file is read, so the early returns below leave a working mapping
    // and bindings from an earlier load do not linger.
    for (int i = 0; i < PSX_INPUT_COUNT; ++i) {
        controller_map[i].sources.clear();
        apply_sources_to_map(controller_map, k_inputs[i].name, k_inputs[i].default_source);
    }
    controller_maps_by_guid.clear();

    auto write_defaults = [&] {
        std::string err;
        if (!psx::atomic_write_file(path, input_ini_default_text(), &err))
            std::fprintf(stderr, "kestrune input: cannot write %s: %s\n", path.c_str(), err.c_str());
    };
    // Through the one way in: one that cannot be read is left as it is; one
    // too large is set aside, and the defaults are written in its place.
    std::string text;
    psx::FileIdentity read_from;
    const psx::StartFile::Status found = psx::read_player_record(
        path, kMaxFile, "an input mapping", "the default gamepad mapping is used", text, &read_from);
    if (psx::record_name_free(found, path)) return write_defaults();
    if (found != psx::StartFile::Read) return;

    auto warn = [&](int line, const std::string& text) {
        std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), line, text.c_str());
    };
    // Recorded while reading and applied after the loop, because mapping lines that follow
    // "enabled = false" would otherwise bind sources again.
    bool enabled = true;
    std::string section;
    // Points into controller_maps_by_guid while a device section is open, null otherwise. Later
    // inserts cannot invalidate it: unordered_map keeps its elements in place when it rehashes.
    ControllerMapping* device = nullptr;
    int line_no = 0, used = 0;
    for (const std::string& raw : psx::split_lines(text)) {
        ++line_no;
        if (raw.size() > kMaxLine) {
            warn(line_no, "line longer than " + std::to_string(kMaxLine) + " characters; ignored");
            continue;
        }
        const size_t cut = raw.find_first_of("#;");
        const std::string line = trim_copy(cut == std::string::npos ? raw : raw.substr(0, cut));
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = lower(trim_copy(line.substr(1, line.size() - 2)));
            device = nullptr;
            // "mapping." is 8 characters, so size > 8 demands some text after the dot.
            // [Mapping.03AB] gives the key "03ab".
            if (section.rfind("mapping.", 0) == 0 && section.size() > 8) {
                const std::string guid = section.substr(8);
                auto it = controller_maps_by_guid.find(guid);
                // The first section for a GUID copies controller_map as it stands here, so inputs
                // it leaves out keep the [mapping] bindings read so far; [mapping] lines further
                // down do not reach it. A repeated section continues the existing entry.
                if (it == controller_maps_by_guid.end()) it = controller_maps_by_guid.emplace(guid, controller_map).first;
                device = &it->second;
            } else if (section != "controller" && section != "mapping" && section != "gamepads" &&
                       section != "mapping.") {
                warn(line_no, "unknown section [" + section + "]; its lines are ignored");
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            warn(line_no, "expected name = value; line ignored");
            continue;
        }
        const std::string key = lower(trim_copy(line.substr(0, eq)));
        const std::string value = trim_copy(line.substr(eq + 1));
        // The last line for an input wins, and "cross = none" unbinds it. A known input counts as
        // accepted even if its sources are dropped; false means only that the key names no input.
        auto map_line = [&](ControllerMapping& m) {
            const int i = input_index(key);
            if (i < 0) return false;
            std::vector<std::string> unknown;
            m[i].sources = parse_source_list(value, &unknown);
            for (const std::string& u : unknown) warn(line_no, u + " for " + key + "; dropped");
            return true;
        };
        // Counted up front and put back wherever the line is rejected. A new rejecting branch must
        // do the same, or a file with nothing usable would not be set aside.
        const int before = used++;
        if (section == "mapping") {
            if (!map_line(controller_map)) {
                warn(line_no, "unknown input '" + key + "'; line ignored");
                used = before;
            }
        } else if (section == "controller") {
            if (key == "deadzone") {
                char* end = nullptr;
                // strtoll sets errno on overflow but never clears it, so an old ERANGE would
                // trigger the warning below.
                errno = 0;
                const long long v = std::strtoll(value.c_str(), &end, 10);
                if (value.empty() || *end) {
                    warn(line_no, "deadzone '" + value + "' is not a whole number; line ignored");
                    used = before;
                } else {
                    if (v < 0 || v > 32767 || errno == ERANGE)
                        warn(line_no, "deadzone " + value + " is outside 0..32767; clamped");
                    // -5 becomes 0 and 40000 becomes 32767. The clamp works on the long long,
                    // before the cast, so huge numbers cannot wrap.
                    controller_deadzone = v < 1 ? 0 : v > 32767 ? 32767 : int32_t(v);
                }
            } else if (key == "enabled") {
                const std::string v = lower(value);
                if (v == "1" || v == "on" || v == "yes" || v == "true") enabled = true;
                else if (v == "0" || v == "no" || v == "off" || v == "false") enabled = false;
                else {
                    warn(line_no, "enabled '" + value + "' is not true or false; line ignored");
                    used = before;
                }
            } else if (key != "device") {
                warn(line_no, "unknown key '" + key + "' in [controller]; line ignored");
                used = before;
            }
        } else if (device) {
            if (!map_line(*device) && key != "deadzone" && key != "name_custom" && key != "name") {
                warn(line_no, "unknown input '" + key + "'; line ignored");
                used = before;
            }
        } else if (section != "gamepads") {
            // Lines before the first section or under an unknown one land here. [gamepads] lines
            // stay counted, so a file holding just the pad list is kept.
            used = before;  // the launcher's list of pads is its own
        }
    }
    // A file with nothing to read is kept aside before the defaults are
    // written in its place, never lost to them.
    if (!used) {
        // A non-empty result is taken to mean the file was moved. Without that, writing the
        // defaults would overwrite the player's file.
        if (!psx::move_aside_unusable(path, read_from,
                                      text.empty() ? "is empty" : "holds no gamepad mapping the program can read")
                 .empty())
            write_defaults();
        return;
    }
    if (!enabled) {
        // With no sources, no input can be pressed, so no separate flag is needed. Device mappings
        // are emptied too, since controller_map_for prefers them.
        for (auto& e : controller_map) e.sources.clear();
        for (auto& [guid, m] : controller_maps_by_guid)
            for (auto& e : m) e.sources.clear();
    }
}

void load_input_config(const char* argv0) {
    const std::filesystem::path dir = exe_dir_from_argv(argv0);
    load_input_config_file((dir / "input.ini").string());
    // The folder, with its separator: our program names have no extension,
    // which the keybinds reader would take for a folder name.
    psx_keybinds_init((dir.string() + "/").c_str());
}

// An empty GUID, or one without a section, gets the common mapping. The lookup is exact and stored
// keys are lower case, so p.guid must be too. A reference to a device mapping is valid only until
// the next load clears the table.
const ControllerMapping& controller_map_for(const PlayerInput& p) {
    if (p.guid[0]) {
        auto it = controller_maps_by_guid.find(p.guid);
        if (it != controller_maps_by_guid.end()) return it->second;
    }
    return controller_map;
}

// A word may sit anywhere in the lower-cased name: "USB Racing Wheel" matches through "wheel".
// Words added to the list must be lower case.
int psx_controller_name_is_wheel(const char* name) {
    if (!name || !*name) return 0;
    static const char* const k_words[] = {"wheel", "g29", "g920", "g923", "g27", "g25", "driving force", "t150",
                                          "t300", "t500", "t248", "tx racing", "thrustmaster", "fanatec", "moza"};
    const std::string n = lower(name);
    for (const char* w : k_words)
        if (n.find(w) != std::string::npos) return 1;
    return 0;
}

// Both axis tests are strict: with a deadzone of 3277, a reading of 3277 is still released and
// 3278 is pressed; on the negative half -3278 is the first pressed value. An unknown kind or a
// null pad reads as released.
bool input_source_pressed(HostGamepad* gp, const PsxInputSource& s, int deadzone) {
    if (!gp) return false;
    if (s.kind == PSX_SRC_BUTTON) return host_pad_button(gp, s.index);
    const int v = host_pad_axis(gp, s.index);
    if (s.kind == PSX_SRC_AXIS_POS) return v > deadzone;
    if (s.kind == PSX_SRC_AXIS_NEG) return v < -deadzone;
    return false;
}
