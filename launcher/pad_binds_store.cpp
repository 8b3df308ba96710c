/*
 * Keeps each gamepad's input mapping, name and dead zone in an ini file and answers queries about
 * them. A call hands over a spec and a path; ensure_init finds the spec's store and reads the file
 * the first time or when the path changes. Queries read the store in memory, while changes edit
 * one pad's map there and have write_ini rewrite the file at once. A pad with no map of its own
 * falls back to the shared [mapping] section and then to the spec's defaults. Sections that belong
 * to the game are carried over.
 */
#include "launcher/pad_binds_store.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds_text.h"
#include "platform/start_file.h"
#include "platform/text_lines.h"
#include "launcher/launcher_model.h"
#include "platform/move_aside.h"

using namespace launcher_text;

namespace {

// Slot i here, in kPsxPadDefaults and in a map's sources is the same input, so the tables must
// keep one order. Keys read from the file are lowercased before the comparison, so these names
// must be lower case.
const char* const kPsxPadKeyName[24] = {"up",    "down",    "left",    "right",    "triangle", "circle",
                                        "cross", "square",  "l1",      "l2",       "r1",       "r2",
                                        "l3",    "r3",      "start",   "select",   "ls_up",    "ls_down",
                                        "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",  "rs_right"};
// Names in SDL's spelling; a stick axis carries a sign for its direction.
const char* const kPsxPadDefaults[24] = {"dpup",        "dpdown",       "dpleft",       "dpright",     "y",
                                         "b",           "a",            "x",            "leftshoulder", "lefttrigger",
                                         "rightshoulder", "righttrigger", "leftstick",  "rightstick",  "start",
                                         "back",        "lefty-",       "lefty+",       "leftx-",      "leftx+",
                                         "righty-",     "righty+",      "rightx-",      "rightx+"};
// If no entry in the file starts with one of these, it holds no stick inputs, and load rewrites it
// so that they are listed.
const char* const kPsxProbes[] = {"ls_", "rs_", nullptr};
const char kPsxSeed[] =
    "; Kestrune input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

constexpr int kMaxProfiles = 16;
constexpr int RUI_PAD_MAX_STORES = 4;

// One pad's record. in_use of 0 marks a free slot, an empty source means no input, and each source
// holds 47 characters plus the closing zero.
struct RuiPadMap {
    char guid[40];
    char name[64];
    int name_custom;
    int deadzone;
    char sources[24][48];
    int in_use;
};

// base is the shared [mapping] section. loaded and path together tell ensure_init whether the file
// must be read.
struct RuiPadBindsStore {
    const RuiPadBindsSpec* spec;
    char base[24][48];
    RuiPadMap maps[kMaxProfiles];
    int loaded;
    char path[1024];
};

RuiPadBindsStore s_stores[RUI_PAD_MAX_STORES];

int clamp_pct(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }
int count_of(const RuiPadBindsSpec* s) { return s->count > 24 ? 24 : s->count; }

// A store belongs to a spec by address, not by content, and is never given back, so a spec must
// live as long as the program. A fifth spec gets null, which the callers take as no store.
RuiPadBindsStore* store_for(const RuiPadBindsSpec* spec) {
    for (RuiPadBindsStore& s : s_stores)
        if (s.spec == spec) return &s;
    for (RuiPadBindsStore& s : s_stores)
        if (!s.spec) {
            std::memset(&s, 0, sizeof s);
            s.spec = spec;
            return &s;
        }
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise RUI_PAD_MAX_STORES\n",
                 static_cast<const void*>(spec));
    return nullptr;
}

RuiPadMap* find_map(RuiPadBindsStore* s, const char* guid) {
    if (!guid || !*guid) return nullptr;
    for (RuiPadMap& m : s->maps)
        if (m.in_use && std::strcmp(m.guid, guid) == 0) return &m;
    return nullptr;
}

// Returns the pad's map or makes one in the first free slot, and null once all sixteen are taken.
// A new map starts from the shared mapping as it stands at that moment, so changing one button
// leaves the pad's others as they were.
RuiPadMap* alloc_map(RuiPadBindsStore* s, const char* guid) {
    if (RuiPadMap* m = find_map(s, guid)) return m;
    for (RuiPadMap& m : s->maps) {
        if (m.in_use) continue;
        std::memset(&m, 0, sizeof m);
        m.in_use = 1;
        m.deadzone = s->spec->default_deadzone;
        lm_copy(m.guid, sizeof m.guid, guid);
        for (int b = 0; b < count_of(s->spec); ++b)
            lm_copy(m.sources[b], sizeof m.sources[b], s->base[b][0] ? s->base[b] : s->spec->defaults[b]);
        return &m;
    }
    return nullptr;
}

// True when the line names one of the pad's inputs (and so was taken).
bool parse_mapping_line(const RuiPadBindsSpec* spec, char (*sources)[48], const std::string& key_in,
                        const std::string& value_in) {
    std::string key = lower(key_in);
    if (key.size() > 31) key.resize(31);
    int b = -1;
    for (int i = 0; i < count_of(spec) && b < 0; ++i)
        if (key == spec->key_names[i]) b = i;
    if (b < 0) return false;
    std::string v = value_in.substr(0, 47);
    // Only the first of several sources separated by commas is kept: "A, dpup" becomes "a".
    v = lower(trim(v.substr(0, v.find(','))));
    // Empty is the stored form of no input; write_ini turns it back into none.
    if (v == "none" || v == "disabled") v.clear();
    lm_copy(sources[b], 48, v.c_str());
    return true;
}

// Settles two directions that share one source. Where two slots have the defaults A and B and both
// now hold B, the first goes back to A; a swap, B and A, is left as it is. The result tells load
// whether to rewrite the file.
bool heal_cardinals(const RuiPadBindsSpec* spec, char (*src)[48]) {
    const int first = spec->first_cardinal;
    int end = first + spec->cardinal_count;
    if (end > count_of(spec)) end = count_of(spec);
    bool changed = false;
    for (int d = first; d < end; ++d) {
        if (!src[d][0] || std::strcmp(src[d], spec->defaults[d]) == 0) continue;
        for (int o = first; o < end; ++o) {
            if (o == d) continue;
            if (std::strcmp(src[d], spec->defaults[o]) == 0 && std::strcmp(src[o], spec->defaults[o]) == 0) {
                lm_copy(src[d], 48, spec->defaults[d]);
                changed = true;
                break;
            }
        }
    }
    return changed;
}

bool is_managed_section(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] != '[') return false;
    std::string name = line.substr(i + 1);
    name = lower(name.substr(0, name.find(']')));
    return name == "mapping" || name == "gamepads" || name.compare(0, 8, "mapping.") == 0;
}

bool is_section(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i < line.size() && line[i] == '[';
}

// Rebuilds the file from two sources: lines outside the managed sections are read again from disk,
// so that what was written there since loading survives, and the managed sections come from the
// store. Empty lines are dropped, and so is anything in the managed sections that the store does
// not hold.
void write_ini(RuiPadBindsStore* s) {
    const RuiPadBindsSpec* spec = s->spec;
    int width = spec->key_width;
    if (width <= 0) {
        // 11 is the length of "name_custom", so the equals signs line up with that key too; the
        // PSX names are all shorter.
        width = 11;
        for (int b = 0; b < count_of(spec); ++b) width = std::max<int>(width, int(std::strlen(spec->key_names[b])));
    }
    std::vector<std::string> lines, kept;
    read_lines(s->path, lines);
    bool skipping = false;
    for (std::string line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (is_section(line)) skipping = is_managed_section(line);
        if (!skipping) kept.push_back(line);
    }
    std::string out;
    if (kept.empty()) {
        out = spec->seed ? spec->seed : "";
    } else {
        for (const std::string& k : kept) out += k + "\n";
    }
    bool named = false;
    for (const RuiPadMap& m : s->maps) named = named || (m.in_use && m.name[0]);
    if (named) {
        out += "[gamepads]\n";
        for (const RuiPadMap& m : s->maps)
            if (m.in_use && m.name[0]) out += format("%s = %s\n", m.guid, m.name);
        out += "\n";
    }
    out += "[mapping]\n";
    for (int b = 0; b < count_of(spec); ++b)
        out += format("%-*s = %s\n", width, spec->key_names[b], s->base[b][0] ? s->base[b] : "none");
    out += "\n";
    for (const RuiPadMap& m : s->maps) {
        if (!m.in_use) continue;
        out += format("[mapping.%s]\n", m.guid);
        out += format("%-*s = %d\n", width, "deadzone", clamp_pct(m.deadzone));
        out += format("%-*s = %d\n", width, "name_custom", m.name_custom ? 1 : 0);
        for (int b = 0; b < count_of(spec); ++b)
            out += format("%-*s = %s\n", width, spec->key_names[b], m.sources[b][0] ? m.sources[b] : "none");
        out += "\n";
    }
    publish(s->path, out);
}

// Starts from the spec's defaults, so a file has to name only what differs, then reads the
// sections, repairs clashing directions and rewrites the file if needed.
void load(RuiPadBindsStore* s, const char* path) {
    const RuiPadBindsSpec* spec = s->spec;
    lm_copy(s->path, sizeof s->path, path && *path ? path : "input.ini");
    for (int b = 0; b < count_of(spec); ++b) lm_copy(s->base[b], 48, spec->defaults[b]);
    std::memset(s->maps, 0, sizeof s->maps);
    // Through the one way in: nothing is known of what cannot be read, so it
    // is never written over; a file too large is set aside first.
    std::string text;
    psx::FileIdentity read_from;
    const psx::StartFile::Status found = psx::read_player_record(
        s->path, kMaxBindingBytes, "an input mapping", "the default gamepad mapping is used", text, &read_from);
    if (found != psx::StartFile::Read && !psx::record_name_free(found, s->path)) {
        // Counts as loaded with the defaults, so that ensure_init does not try the file again on
        // every query.
        s->loaded = 1;
        return;
    }
    const bool opened = found == psx::StartFile::Read;
    const std::vector<std::string> lines = psx::split_lines(text);
    bool probe_seen = false;
    int taken = 0;  // lines that meant something to the launcher or the game
    std::string section;
    for (const std::string& raw : lines) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        for (const char* const* p = spec->probes; p && *p; ++p)
            if (line.compare(0, std::strlen(*p), *p) == 0) probe_seen = true;
        if (line[0] == '[') {
            section = lower(line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1));
            if (section.size() > 95) section.resize(95);
            // The heading alone makes the map, even with no keys below it. The size check keeps
            // "[mapping.]", which names no pad, from taking a slot.
            if (section.size() > 8 && section.compare(0, 8, "mapping.") == 0) alloc_map(s, section.c_str() + 8);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (section == "mapping") {
            taken += parse_mapping_line(spec, s->base, key, value);
        } else if (section == "gamepads") {
            std::string guid = lower(key);
            if (guid.size() > 39) guid.resize(39);
            if (RuiPadMap* m = alloc_map(s, guid.c_str())) lm_copy(m->name, sizeof m->name, value.c_str());
            ++taken;
        } else if (section == "controller") {
            ++taken;  // the game's own keys
        } else if (section.compare(0, 8, "mapping.") == 0) {
            RuiPadMap* m = find_map(s, section.c_str() + 8);
            if (!m) continue;
            std::string k = lower(key);
            if (k.size() > 31) k.resize(31);
            // Counted first; the last branch takes it back when the key names no input.
            ++taken;
            if (k == "deadzone")
                m->deadzone = clamp_pct(std::atoi(value.c_str()));
            else if (k == "name_custom")
                m->name_custom = std::atoi(value.c_str()) != 0 ? 1 : m->name_custom;
            else if (k == "name") {
                // A name in [gamepads] wins in either order, since that branch overwrites what is
                // there.
                if (!m->name[0]) lm_copy(m->name, sizeof m->name, value.c_str());
            } else
                taken -= !parse_mapping_line(spec, m->sources, k, value);
        }
    }
    // A file with nothing in it to read is kept aside before the defaults
    // are written; the rewrite below would otherwise carry its bytes along.
    const bool moved =
        opened && !taken &&
        !psx::move_aside_unusable(s->path, read_from,
                                  lines.empty() ? "is empty" : "holds no gamepad mapping the program can read")
             .empty();
    bool healed = heal_cardinals(spec, s->base);
    // heal_cardinals stands before the || so that it runs for each map in use; the other way
    // round, one healed map would stop the rest from being checked.
    for (RuiPadMap& m : s->maps)
        if (m.in_use) healed = heal_cardinals(spec, m.sources) || healed;
    const bool wants_probe = spec->probes && spec->probes[0];
    // An intact file is left untouched. A write is due when there was no file, when it was moved
    // aside, when a direction was repaired or when it lacks the stick inputs.
    if (!opened || moved || healed || (wants_probe && !probe_seen)) write_ini(s);
    s->loaded = 1;
}

// Reads the file once for as long as the path stays the same. An empty path is turned into
// input.ini as load does, or the comparison would never match and each query would read again.
RuiPadBindsStore* ensure_init(const RuiPadBindsSpec* spec, const char* path) {
    RuiPadBindsStore* s = store_for(spec);
    if (!s) return nullptr;
    const char* p = path && *path ? path : "input.ini";
    if (s->loaded && std::strcmp(p, s->path) == 0) return s;
    load(s, p);
    return s;
}

}  // namespace

const RuiPadBindsSpec kPsxPadSpec = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9, kPsxSeed, kPsxProbes, 0};

void rui_pad_binds_init(const RuiPadBindsSpec* spec, const char* path) {
    RuiPadBindsStore* s = store_for(spec);
    if (!s) return;
    s->loaded = 0;
    load(s, path);
}

// Takes the first that is not empty: the pad's own source, the shared one, the spec's default,
// then "(unbound)". An unknown or null guid starts at the shared one.
void rui_pad_binds_label(const RuiPadBindsSpec* spec, const char* path, const char* guid, int button, char* dst,
                         int size) {
    if (!dst || size < 1) return;
    RuiPadBindsStore* s = ensure_init(spec, path);
    const char* text = "(unbound)";
    if (s && button >= 0 && button < count_of(spec)) {
        RuiPadMap* m = find_map(s, guid);
        if (m && m->sources[button][0])
            text = m->sources[button];
        else if (s->base[button][0])
            text = s->base[button];
        else if (spec->defaults[button] && spec->defaults[button][0])
            text = spec->defaults[button];
    }
    lm_copy(dst, size_t(size), text);
}

// Kind 1 stores a button, kind 2 an axis with a direction, and any other kind leaves the input
// empty. SDL's left Y axis with direction -1 gives "lefty-"; direction 0 counts as plus. Without a
// guid nothing is changed, so the shared mapping cannot be edited here.
void rui_pad_binds_set(const RuiPadBindsSpec* spec, const char* path, const char* guid, int button, int kind, int code,
                       int direction) {
    RuiPadBindsStore* s = ensure_init(spec, path);
    if (!s || !guid || !*guid || button < 0 || button >= count_of(spec)) return;
    RuiPadMap* m = alloc_map(s, guid);
    if (!m) return;
    m->sources[button][0] = 0;
    if (kind == 2) {
        const char* n = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(code));
        std::string v = n && *n ? n : "axis";
        v += direction < 0 ? "-" : "+";
        lm_copy(m->sources[button], 48, v.c_str());
    } else if (kind == 1) {
        const char* n = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(code));
        lm_copy(m->sources[button], 48, n ? n : "");
    }
    write_ini(s);
}

void rui_pad_binds_reset(const RuiPadBindsSpec* spec, const char* path, const char* guid) {
    RuiPadBindsStore* s = ensure_init(spec, path);
    if (!s || !guid || !*guid) return;
    RuiPadMap* m = alloc_map(s, guid);
    if (!m) return;
    // Back to the spec's defaults, not to the shared mapping; the name and dead zone stay.
    for (int b = 0; b < count_of(spec); ++b) lm_copy(m->sources[b], 48, spec->defaults[b]);
    write_ini(s);
}

void rui_pad_binds_remember(const RuiPadBindsSpec* spec, const char* path, const char* guid, const char* name,
                            int deadzone) {
    RuiPadBindsStore* s = ensure_init(spec, path);
    if (!s || !guid || !*guid) return;
    RuiPadMap* m = alloc_map(s, guid);
    if (!m) return;
    // A custom name is not replaced by the one passed in, unless it is empty. "Gamepad" is too
    // general to store, and rui_pad_binds_known_at shows part of the guid for a pad left without a
    // name.
    if (name && *name && std::strcmp(name, "Gamepad") != 0 && (!m->name_custom || !m->name[0]))
        lm_copy(m->name, sizeof m->name, name);
    // A negative dead zone leaves the old one, while rui_pad_binds_save_profile takes the default
    // for it.
    if (deadzone >= 0) m->deadzone = deadzone > 100 ? 100 : deadzone;
    write_ini(s);
}

// Unlike rui_pad_binds_remember, this replaces even a custom name. An empty name keeps the old
// one.
void rui_pad_binds_save_profile(const RuiPadBindsSpec* spec, const char* path, const char* guid, const char* name,
                                int name_custom, int deadzone) {
    RuiPadBindsStore* s = ensure_init(spec, path);
    if (!s || !guid || !*guid) return;
    RuiPadMap* m = alloc_map(s, guid);
    if (!m) return;
    if (name && *name) lm_copy(m->name, sizeof m->name, name);
    m->name_custom = name_custom != 0 ? 1 : 0;
    m->deadzone = clamp_pct(deadzone < 0 ? spec->default_deadzone : deadzone);
    write_ini(s);
}

void rui_pad_binds_rename(const RuiPadBindsSpec* spec, const char* path, const char* guid, const char* name) {
    RuiPadBindsStore* s = ensure_init(spec, path);
    if (!s || !guid || !*guid || !name || !*name) return;
    RuiPadMap* m = alloc_map(s, guid);
    if (!m) return;
    lm_copy(m->name, sizeof m->name, name);
    // Marks the name so that rui_pad_binds_remember leaves it alone.
    m->name_custom = 1;
    write_ini(s);
}

void rui_pad_binds_delete(const RuiPadBindsSpec* spec, const char* path, const char* guid) {
    RuiPadBindsStore* s = ensure_init(spec, path);
    if (!s) return;
    RuiPadMap* m = find_map(s, guid);
    if (!m) return;
    // Zeroing clears in_use, which frees the slot and makes write_ini leave out the pad's section
    // and name.
    std::memset(m, 0, sizeof *m);
    write_ini(s);
}

int rui_pad_binds_known_count(const RuiPadBindsSpec* spec, const char* path) {
    RuiPadBindsStore* s = ensure_init(spec, path);
    int n = 0;
    for (int i = 0; s && i < kMaxProfiles; ++i) n += s->maps[i].in_use ? 1 : 0;
    return n;
}

// position counts only the slots in use: with slots 0 and 2 taken, position 1 is slot 2. Deleting
// a pad moves the later ones down by one.
int rui_pad_binds_known_at(const RuiPadBindsSpec* spec, const char* path, int position, char* guid, int guid_size,
                           char* name, int name_size) {
    RuiPadBindsStore* s = ensure_init(spec, path);
    if (!s || position < 0) return 0;
    int at = 0;
    for (const RuiPadMap& m : s->maps) {
        if (!m.in_use) continue;
        if (at++ != position) continue;
        if (guid && guid_size > 0) lm_copy(guid, size_t(guid_size), m.guid);
        if (name && name_size > 0) {
            if (m.name[0] && std::strcmp(m.name, "Gamepad") != 0) {
                lm_copy(name, size_t(name_size), m.name);
            } else {
                // Pads without a name are told apart by the last eight characters of the guid. The
                // test for more than 7 keeps gl - 8 from going below zero.
                const size_t gl = std::strlen(m.guid);
                const std::string shown =
                    gl > 7 ? std::string("Controller \xE2\x80\xA6") + (m.guid + gl - 8) : std::string("Controller");
                lm_copy(name, size_t(name_size), shown.c_str());
            }
        }
        return 1;
    }
    return 0;
}

void rui_pad_binds_name(const RuiPadBindsSpec* spec, const char* path, const char* guid, char* dst, int size) {
    if (!dst || size < 1) return;
    RuiPadBindsStore* s = ensure_init(spec, path);
    RuiPadMap* m = s ? find_map(s, guid) : nullptr;
    lm_copy(dst, size_t(size), m ? m->name : "");
}

int rui_pad_binds_name_is_custom(const RuiPadBindsSpec* spec, const char* path, const char* guid) {
    RuiPadBindsStore* s = ensure_init(spec, path);
    RuiPadMap* m = s ? find_map(s, guid) : nullptr;
    return m && m->name_custom ? 1 : 0;
}

int rui_pad_binds_deadzone(const RuiPadBindsSpec* spec, const char* path, const char* guid) {
    RuiPadBindsStore* s = ensure_init(spec, path);
    RuiPadMap* m = s ? find_map(s, guid) : nullptr;
    // A pad with no map answers with the spec's default, and asking does not make one.
    return m ? clamp_pct(m->deadzone) : spec->default_deadzone;
}

// Puts file in the folder of reference, cutting after the later of the two kinds of separator:
// "cfg/game.ini" and "input.ini" give "cfg/input.ini". With no separator or a null reference, file
// stands alone; an empty file gives an empty path.
void rui_pad_binds_sibling_path(const char* reference, const char* file, char* dst, int size) {
    if (!dst || size < 1) return;
    dst[0] = 0;
    if (!file || !*file) return;
    std::string out;
    const char* a = reference ? std::strrchr(reference, '/') : nullptr;
    const char* b = reference ? std::strrchr(reference, '\\') : nullptr;
    const char* cut = a > b ? a : b;
    if (cut) out.assign(reference, size_t(cut - reference + 1));
    out += file;
    lm_copy(dst, size_t(size), out.c_str());
}

// The rui_psx_ calls pass the address of kPsxPadSpec, so they all share one store; the rules are
// those of the function each one calls.
void rui_psx_pad_binds_init(const char* path) { rui_pad_binds_init(&kPsxPadSpec, path); }
void rui_psx_pad_binds_label(const char* path, const char* guid, int button, char* dst, int size) {
    rui_pad_binds_label(&kPsxPadSpec, path, guid, button, dst, size);
}
void rui_psx_pad_binds_set(const char* path, const char* guid, int button, int kind, int code, int direction) {
    rui_pad_binds_set(&kPsxPadSpec, path, guid, button, kind, code, direction);
}
void rui_psx_pad_binds_reset(const char* path, const char* guid) { rui_pad_binds_reset(&kPsxPadSpec, path, guid); }
void rui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone) {
    rui_pad_binds_remember(&kPsxPadSpec, path, guid, name, deadzone);
}
void rui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int name_custom,
                                    int deadzone) {
    rui_pad_binds_save_profile(&kPsxPadSpec, path, guid, name, name_custom, deadzone);
}
void rui_psx_pad_binds_rename(const char* path, const char* guid, const char* name) {
    rui_pad_binds_rename(&kPsxPadSpec, path, guid, name);
}
void rui_psx_pad_binds_delete(const char* path, const char* guid) { rui_pad_binds_delete(&kPsxPadSpec, path, guid); }
int rui_psx_pad_binds_known_count(const char* path) { return rui_pad_binds_known_count(&kPsxPadSpec, path); }
int rui_psx_pad_binds_known_at(const char* path, int position, char* guid, int guid_size, char* name, int name_size) {
    return rui_pad_binds_known_at(&kPsxPadSpec, path, position, guid, guid_size, name, name_size);
}
void rui_psx_pad_binds_name(const char* path, const char* guid, char* dst, int size) {
    rui_pad_binds_name(&kPsxPadSpec, path, guid, dst, size);
}
int rui_psx_pad_binds_name_is_custom(const char* path, const char* guid) {
    return rui_pad_binds_name_is_custom(&kPsxPadSpec, path, guid);
}
int rui_psx_pad_binds_deadzone(const char* path, const char* guid) {
    return rui_pad_binds_deadzone(&kPsxPadSpec, path, guid);
}
