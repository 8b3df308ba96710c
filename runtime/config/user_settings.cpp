/*
 * Turns a player's settings.toml into a UserSettings record and writes a record back without
 * disturbing the rest of the file. Loading takes out lines too long for the TOML parser, parses
 * what remains and lets one Reader per table copy the usable values with their has_ flags; what it
 * refuses or doesn't know becomes a note in the record. Saving turns the record into key lines,
 * runs the old file through the same reading code to learn which keys it had set, and hands both
 * lists to merge_settings_text. If that can't edit in place, the old text is copied aside and a
 * fresh layout is written.
 */
#include "config/user_settings.h"

#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <toml.hpp>

#include "config/config_values.h"
#include "config/pad_mode.h"
#include "config/runtime_config.h"
#include "config/settings_merge.h"
#include "platform/text_lines.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace KestruneV4 {
namespace {

// Far above any real settings file; a larger one is not read into memory.
constexpr uint64_t kMaxSettingsBytes = 16u << 20;

// An inclusive bound, 1000 + 2097152 - 1 = 2098151, shared by the four _pad keys of [hotkeys]. It
// has 64 bits because Reader::ranged compares in uint64_t.
constexpr uint64_t kPadCodeMax = 1000 + (1u << 21) - 1;

// Each key is read inside its own guard: a value of the wrong type or out of
// range leaves the field and its flag untouched, and is named in the notes
// (file, table and key) so that the player learns which line was not used.
struct Reader {
    // The reader owns nothing: the table, the names and the notes are borrowed and must outlive
    // it. settings_from_doc sees to that by using up each Reader before it returns.
    const toml::value& t;
    const char* table;
    const std::string& file;
    std::vector<std::string>& notes;
    // The keys of the table the reader looked for: the others are none of
    // this file's.
    std::set<std::string>* looked = nullptr;

    const toml::value* find(const char* key) const {
        // Recorded before the test for presence, so looked holds the keys asked for whether found
        // or not. note_unread depends on this: a key read only under some condition would be
        // reported as unknown whenever the condition is false.
        if (looked) looked->insert(key);
        if (!t.is_table() || !t.contains(key)) return nullptr;
        return &t.as_table().at(key);
    }
    // Runs f on the key's value when present; f answers whether it used it.
    template <typename F>
    void take(const char* key, F&& f) const {
        const toml::value* v = find(key);
        if (!v) return;
        // Stays false both when f refuses the value and when toml11 throws for a wrong type, so
        // the two end in the same single note. To leave the record untouched, f must finish its
        // conversion before it assigns anything.
        bool used = false;
        try {
            used = f(*v);
        } catch (const std::exception&) {
        }
        if (!used) notes.push_back(fmt::format("{}: [{}] {} = {} is not a value this key takes; ignored", file, table,
                                               key, value_text(*v)));
    }
    // A value taken in another form than written: named, with what is used.
    void corrected(const char* key, const toml::value& v, const char* used) const {
        // Called from inside f, which then returns true: the value counts as used, so take adds no
        // second note.
        notes.push_back(fmt::format("{}: [{}] {} = {} is not a value this key takes; {} is used", file, table, key,
                                    value_text(v), used));
    }
    static std::string value_text(const toml::value& v) {
        std::string text;
        try {
            // Numbers in their shortest form (5.01, not its binary expansion).
            text = v.is_floating() ? fmt::format("{}", v.as_floating()) : toml::format(v);
        } catch (const std::exception&) {
            text = "?";
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        // A text of 61 characters becomes 57 plus three dots, so a long value can't swamp the
        // note.
        return text.size() > 60 ? text.substr(0, 57) + "..." : text;
    }
    void boolean(const char* key, bool& has, bool& out) const {
        take(key, [&](const toml::value& v) {
            // as_boolean throws for another type before the assignment happens, so out and has
            // change together or not at all.
            out = v.as_boolean();
            return has = true;
        });
    }
    // An integer accepted when it lies in [lo, hi] compared as unsigned.
    template <typename T>
    void ranged(const char* key, uint64_t lo, uint64_t hi, bool& has, T& out) const {
        take(key, [&](const toml::value& v) {
            // A negative number becomes a huge one here, -1 for instance 18446744073709551615, so
            // the test against hi refuses it as well. hi must fit in T, because the cast below
            // isn't checked.
            const uint64_t x = uint64_t(v.as_integer());
            if (x < lo || x > hi) return false;
            out = T(x);
            return has = true;
        });
    }
    void text(const char* key, bool& has, std::string& out) const {
        take(key, [&](const toml::value& v) {
            std::string s = v.as_string().str;
            // An empty string is refused with a note, so the flag is never set here for an empty
            // text.
            if (s.empty()) return false;
            out = std::move(s);
            return has = true;
        });
    }
    void path(const char* key, bool& has, fs::path& out) const {
        std::string s;
        bool got = false;
        // Going through text means an empty path is refused in the same way; has stays as it was
        // unless a string came back.
        text(key, got, s);
        if (got) {
            out = fs::path(s);
            has = true;
        }
    }
};

// A same-named key that is not a table is skipped, and named in the notes.
const toml::value* section_table(const toml::value& root, const char* name, const std::string& file,
                                 std::vector<std::string>& notes) {
    // A missing table is normal: the caller gets null, no note is made and none of the table's
    // keys are read.
    if (!root.contains(name)) return nullptr;
    const toml::value& v = root.as_table().at(name);
    if (v.is_table()) return &v;
    notes.push_back(fmt::format("{}: {} = {} is not a table; the [{}] settings are ignored", file, name,
                                Reader::value_text(v), name));
    return nullptr;
}

void read_video(const Reader& r, UserSettings& s) {
    r.take("renderer", [&](const toml::value& v) {
        const std::string n = v.as_string().str;
        // -1 marks a name that isn't in the list. The numbers must agree with settings_lines,
        // which turns 2 and 1 back into names and any other number into "software".
        int m = -1;
        if (n == "software") m = 0;
        else if (n == "opengl") m = 1;
        else if (n == "vulkan") m = 2;
        if (m < 0) return false;
        s.renderer = m;
        return s.has_renderer = true;
    });
    r.ranged("window_width", 640, 7680, s.has_window_width, s.window_width);
    r.take("fov_scale", [&](const toml::value& v) {
        // A whole number is an integer in TOML, and as_floating would throw for it. stream_double
        // writes 1.0 as 1, so this key has to accept both types to read back what a save wrote.
        s.fov_scale = v.is_integer() ? double(v.as_integer()) : v.as_floating();
        return s.has_fov_scale = true;
    });
    r.boolean("auto_skip_fmv", s.has_auto_skip_fmv, s.auto_skip_fmv);
    // settings_lines has no line for this key; the next save takes it out of the file through
    // kRetired.
    r.boolean("turbo_loads", s.has_turbo_loads, s.turbo_loads);
    r.boolean("fast_boot", s.has_fast_boot, s.fast_boot);
    r.boolean("bios_hle", s.has_bios_hle, s.bios_hle);
    r.take("fullscreen", [&](const toml::value& v) {
        // Takes true and false as well as 0 to 2. The integer goes through uint64_t, so -1 fails
        // the test below just as 3 does. Both become 0 with a note, and the flag is set even then.
        uint64_t x;
        if (v.is_integer()) x = uint64_t(v.as_integer());
        else x = v.as_boolean() ? 1 : 0;
        s.fullscreen = x <= 2 ? int(x) : 0;
        if (x > 2) r.corrected("fullscreen", v, "0 (windowed)");
        return s.has_fullscreen = true;
    });
    r.boolean("low_latency_input", s.has_low_latency_input, s.low_latency_input);
    r.boolean("render_thread", s.has_render_thread, s.render_thread);
    r.boolean("present_thread", s.has_present_thread, s.present_thread);
    r.boolean("frame_generation", s.has_frame_generation, s.frame_generation);
    r.take("vsync", [&](const toml::value& v) {
        const std::string n = v.as_string().str;
        // Several names share a number, and settings_lines writes only one for each: "off" and
        // "immediate" both give 0 and are saved as "immediate", "on" and "vsync" give 1 and are
        // saved as "on". A new number needs a name there too.
        static const std::pair<const char*, int> names[] = {{"on", 1},    {"off", 0},      {"vrr", 2},
                                                            {"vsync", 1}, {"adaptive", -1}, {"immediate", 0}};
        for (auto [name, m] : names)
            if (n == name) {
                s.vsync = m;
                s.has_vsync = true;
            }
        // Relies on the flag being false beforehand; if it were already set, an unknown name would
        // pass as used.
        return s.has_vsync;
    });
    r.boolean("frame_interpolation", s.has_frame_interpolation, s.frame_interpolation);
    r.take("frame_interpolation_fps", [&](const toml::value& v) {
        const int64_t x = v.as_integer();
        // 0 is accepted as a case of its own, and other rates start at 90: 60 is ignored with a
        // note, 144 is stored. The upper bound is tested on the 64-bit number, before int(x) could
        // cut it.
        if (x != 0 && (x < 90 || x > INT32_MAX)) return false;
        s.frame_interpolation_fps = int(x);
        return s.has_frame_interpolation_fps = true;
    });
    r.take("aspect_ratio", [&](const toml::value& v) {
        // Parsed into locals, so the record gets both terms or neither.
        int32_t w = 0, h = 0;
        if (!parse_aspect_ratio(v.as_string().str, &w, &h)) return false;
        s.aspect_w = w;
        s.aspect_h = h;
        return s.has_aspect_ratio = true;
    });
    r.boolean("adaptive_view", s.has_adaptive_view, s.adaptive_view);
}

void read_hotkeys(const Reader& r, UserSettings& s) {
    r.ranged("rewind_pad", 0, kPadCodeMax, s.has_rewind_pad, s.rewind_pad);
    r.ranged("save_state_menu_pad", 0, kPadCodeMax, s.has_save_state_menu_pad, s.save_state_menu_pad);
    r.take("fast_forward_speed", [&](const toml::value& v) {
        const double x = v.is_integer() ? double(v.as_integer()) : v.as_floating();
        // The range is tested before the rounding, so 5.04 is refused and not taken as 5.0.
        // isfinite is there for NaN, for which both comparisons are false. What passes is rounded
        // to tenths: 2.36 gives 23.6 + 0.5 = 24.1, the floor is 24 and 2.4 is stored.
        if (!std::isfinite(x) || x < 1.0 || x > 5.0) return false;
        s.fast_forward_speed = std::floor(x * 10.0 + 0.5) / 10.0;
        return s.has_fast_forward_speed = true;
    });
    r.take("fast_forward_mode", [&](const toml::value& v) {
        const std::string n = v.as_string().str;
        if (n != "toggle" && n != "hold") return false;
        s.fast_forward_toggle = n == "toggle";
        return s.has_fast_forward_toggle = true;
    });
    r.ranged("fast_forward_pad", 0, kPadCodeMax, s.has_fast_forward_pad, s.fast_forward_pad);
    r.ranged("fast_forward_toggle_pad", 0, kPadCodeMax, s.has_fast_forward_toggle_pad, s.fast_forward_toggle_pad);
}

void read_controller(const Reader& r, UserSettings& s) {
    for (int p = 0; p < 5; ++p) {
        const std::string n = std::to_string(p + 1);
        // The key text is a temporary that lives until the call returns. That is long enough, as
        // find and the notes copy it and don't keep the pointer.
        r.text(("p" + n + "_device").c_str(), s.has_pad_device[p], s.pad_device[p]);
        // Read into locals because this key has no field of its own: it is another way to set the
        // pad's mode, 1 for true and 2 for false.
        bool analog = false, has_analog = false;
        r.boolean(("p" + n + "_analog").c_str(), has_analog, analog);
        if (has_analog) {
            s.pad_mode[p] = analog ? 1 : 2;
            s.has_pad_mode[p] = true;
        }
        // Must be read after the _analog key, so that the mode wins when a pad has both. A save
        // can bring that about: it adds p1_mode and leaves a player's p1_analog line where it is.
        const std::string mode_key = "p" + n + "_mode";
        r.take(mode_key.c_str(), [&](const toml::value& v) {
            s.pad_mode[p] = pad_mode_from_settings_string(v.as_string().str, 0);
            // A result of 0 counts as an unknown name. The value isn't dropped but replaced by 1,
            // and the flag is set, so the next save writes the corrected mode.
            if (s.pad_mode[p] == 0) {
                s.pad_mode[p] = 1;
                r.corrected(mode_key.c_str(), v, "analog");
            }
            return s.has_pad_mode[p] = true;
        });
        r.ranged(("p" + n + "_deadzone").c_str(), 0, 32767, s.has_pad_deadzone[p], s.pad_deadzone[p]);
    }
    r.boolean("multitap", s.has_multitap, s.multitap);
    r.boolean("multitap_analog", s.has_multitap_analog, s.multitap_analog);
    r.boolean("jogcon_force_feedback", s.has_jogcon_force_feedback, s.jogcon_force_feedback);
    r.ranged("deadzone", 0, 32767, s.has_deadzone, s.deadzone);
    // Has to follow the loop, when it is known which pads have a deadzone of their own. With
    // deadzone = 4000 and p2_deadzone = 1000, pad 2 keeps 1000 and the other four get 4000, marked
    // as copies of the common value.
    if (s.has_deadzone)
        for (int p = 0; p < 5; ++p)
            if (!s.has_pad_deadzone[p]) {
                s.pad_deadzone[p] = s.deadzone;
                s.has_pad_deadzone[p] = true;
                s.pad_deadzone_common[p] = true;
            }
}

std::string toml_quote(const std::string& v) {
    std::string out = "\"";
    // unsigned char matters: where plain char is signed, bytes from 0x80 up would be negative,
    // fall below 0x20 and be escaped one by one.
    for (unsigned char c : v) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{:04X}", unsigned(c));
                else out += char(c);
        }
    }
    return out + "\"";
}

std::string stream_double(double v) {
    std::ostringstream o;
    o << v;
    return o.str();
}

// Collects the key lines in the file's fixed layout: tables in order, each
// key padded as its table wants.
class Writer {
public:
    std::vector<SettingsLine> lines;
    // Applies to the lines that follow and emits nothing itself, so a table that gets no line
    // leaves no header from here.
    void table(const char* name, int pad) {
        table_ = name;
        pad_ = pad;
    }
    // The padding counts the key alone: in [memcard], with 7, "dir" gets four blanks before " = ".
    // A longer key is not cut, such as "p1_deadzone" with 11 characters against the 9 of
    // [controller]. The bare value is stored beside the whole line because the merge replaces just
    // the value of an existing key and uses the full line for an added one.
    void line(const std::string& key, const std::string& value, bool padded = true) {
        std::string text = key;
        if (padded && int(key.size()) < pad_) text.append(size_t(pad_) - key.size(), ' ');
        lines.push_back({table_, key, value, text + " = " + value});
    }

private:
    std::string table_;
    int pad_ = 0;
};

const char* b(bool v) { return v ? "true" : "false"; }

// Each key and table of the file that none of the readers looked for is
// named in the notes, so a player's line that does nothing is never passed
// over without a word (a post shader, say, is the game configuration's).
void note_unread(const toml::value& root, const std::string& file, const std::map<std::string, std::set<std::string>>& looked,
                 std::vector<std::string>& notes) {
    if (!root.is_table()) return;
    // In the order of their names (the reader keeps no order of the file's).
    std::map<std::string, const toml::value*> tables;
    for (const auto& [name, value] : root.as_table()) tables[name] = &value;
    for (const auto& [name, value] : tables) {
        // No entry means that settings_from_doc never asked for a table of this name, so the whole
        // of it is covered by one note instead of one for each key.
        const auto read = looked.find(name);
        if (read == looked.end()) {
            notes.push_back(value->is_table()
                                ? fmt::format("{}: [{}] is not a table of this file; its settings are ignored", file, name)
                                : fmt::format("{}: {} is not a setting of this file; ignored", file, name));
            continue;
        }
        if (!value->is_table()) continue;  // said by section_table
        std::set<std::string> keys;
        for (const auto& [key, v] : value->as_table()) keys.insert(key);
        for (const std::string& key : keys)
            if (!read->second.count(key))
                notes.push_back(fmt::format("{}: [{}] {} is not a setting of this file; ignored", file, name, key));
    }
}

// file: the name notes give for a value the reader cannot use.
UserSettings settings_from_doc(const toml::value& root, const std::string& file) {
    UserSettings s;
    // A std::map keeps its elements in place while others are added, so the pointer a Reader
    // carries into it stays valid as more tables are looked up.
    std::map<std::string, std::set<std::string>> looked;
    auto reader = [&](const toml::value& t, const char* name) {
        return Reader{t, name, file, s.ignored, &looked[name]};
    };
    auto table_of = [&](const toml::value& doc, const char* name) {
        // Makes the entry even if the name turns out not to be a table. Otherwise note_unread
        // would report it again after section_table has done so.
        looked[name];
        return section_table(doc, name, file, s.ignored);
    };
    if (auto* t = table_of(root, "video")) read_video(reader(*t, "video"), s);
    if (auto* t = table_of(root, "hotkeys")) read_hotkeys(reader(*t, "hotkeys"), s);
    if (auto* t = table_of(root, "audio")) reader(*t, "audio").ranged("volume", 0, 100, s.has_volume, s.volume);
    if (auto* t = table_of(root, "launcher")) {
        const Reader r = reader(*t, "launcher");
        r.boolean("skip_launcher", s.has_skip_launcher, s.skip_launcher);
        r.boolean("freeze_heartbeat", s.has_freeze_heartbeat, s.freeze_heartbeat);
    }
    if (auto* t = table_of(root, "netplay")) {
        const Reader r = reader(*t, "netplay");
        r.text("player_name", s.has_player_name, s.player_name);
        r.text("lobby_url", s.has_lobby_url, s.lobby_url);
    }
    if (auto* t = table_of(root, "bios")) reader(*t, "bios").path("path", s.has_bios_path, s.bios_path);
    if (auto* t = table_of(root, "disc")) {
        const Reader r = reader(*t, "disc");
        r.path("path", s.has_disc_path, s.disc_path);
        r.take("selected", [&](const toml::value& v) {
            const int64_t x = v.as_integer();
            // Numbers below 2, zero and negatives included, become 1, and those above INT32_MAX
            // become INT32_MAX, both without a note. Only a value that isn't an integer is
            // refused.
            s.disc_selected = x < 2 ? 1 : int(std::min<int64_t>(x, INT32_MAX));
            return s.has_disc_selected = true;
        });
    }
    if (auto* t = table_of(root, "memcard")) {
        const Reader r = reader(*t, "memcard");
        r.path("dir", s.has_memcard_dir, s.memcard_dir);
        r.path("card1", s.has_memcard_card1, s.memcard_card1);
        r.path("card2", s.has_memcard_card2, s.memcard_card2);
        r.boolean("enable1", s.has_memcard_enable1, s.memcard_enable1);
        r.boolean("enable2", s.has_memcard_enable2, s.memcard_enable2);
    }
    if (auto* t = table_of(root, "localization")) reader(*t, "localization").text("language", s.has_language, s.language);
    if (auto* t = table_of(root, "tembrel_timing")) {
        const Reader r = reader(*t, "tembrel_timing");
        r.take("mode", [&](const toml::value& v) {
            // Compared and stored in lower case, so "Easy" is accepted and kept as "easy".
            const std::string m = cfg::ascii_lower(v.as_string().str);
            for (const char* ok : {"off", "easy", "stock", "medium", "custom", "permissive"})
                if (m == ok) {
                    s.tembrel_mode = m;
                    s.has_tembrel_mode = true;
                }
            return s.has_tembrel_mode;
        });
        r.ranged("extra_early", 0, 60, s.has_tembrel_extra_early, s.tembrel_extra_early);
        r.ranged("extra_late", 0, 60, s.has_tembrel_extra_late, s.tembrel_extra_late);
    }
    if (auto* t = table_of(root, "controller")) read_controller(reader(*t, "controller"), s);
    // Has to come last: a table whose reader had not run yet would be reported as unknown.
    note_unread(root, file, looked, s.ignored);
    return s;
}


}  // namespace

// Shortens p only when it lies under folder. With folder /g, /g/cards/a.mcd becomes cards/a.mcd,
// while /x/a.mcd would need a leading ".." and comes back unchanged. Empty and relative paths, and
// those that can't be resolved, also come back as given.
fs::path relative_to_folder(const fs::path& p, const fs::path& folder) {
    if (p.empty() || folder.empty()) return p;
    if (!p.is_absolute()) return p;
    std::error_code ec;
    // Both sides are resolved before they are compared, or a folder reached through a link would
    // share no prefix with its real path. weakly_canonical also accepts paths whose last parts
    // don't exist yet.
    const fs::path cf = fs::weakly_canonical(folder, ec);
    if (ec) return p;
    // The file's own name stays as it is: a card or disc that is a link
    // (to /dev/zero, say, or a folder elsewhere) is still the file beside.
    const fs::path cp = fs::weakly_canonical(p.parent_path(), ec) / p.filename();
    if (ec) return p;
    const fs::path rel = cp.lexically_relative(cf);
    // lexically_relative gives an empty path when the two have no common root, such as different
    // drives on Windows.
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return p;
    return rel;
}

namespace {

// A line the TOML reader refuses for its length, taken out of the text.
struct LongLine {
    // text is the line as it stood, with its carriage return if it had one. table and key let
    // with_long_lines see whether a save writes the same setting anew; key is empty for a comment
    // or a line without "=".
    std::string text, table, key;
};

// A line longer than the TOML reader takes would make the whole file a
// syntax error; outside multi-line strings such a line is one value, so it
// is taken out (the line count kept: an empty line, or the writer's
// placeholder followed by the line's number in `taken`) and named in the
// notes instead.
std::string without_overlong_lines(const std::string& text, const std::string& file, std::vector<std::string>& notes,
                                   std::vector<LongLine>* taken = nullptr, const std::string& placeholder = "") {
    // In a multi-line string a long line may be one part of a value, and a "[" or "=" on it would
    // mean nothing. The text is then returned untouched and the parser decides.
    if (text.find("\"\"\"") != std::string::npos || text.find("'''") != std::string::npos) return text;
    std::string out, table;
    out.reserve(text.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string_view line(text.data() + start, nl - start);
        const size_t first = line.find_first_not_of(" \t");
        // Follows the current table so that a note can say where the line stood. A header line
        // that is itself too long doesn't change it.
        if (first != std::string_view::npos && line[first] == '[' && line.size() <= cfg::kMaxTomlLine) {
            const size_t close = line.find(']', first);
            table = std::string(line.substr(first + 1, close == std::string_view::npos ? 0 : close - first - 1));
        }
        if (line.size() > cfg::kMaxTomlLine) {
            const size_t eq = line.find('=');
            std::string key(line.substr(0, eq == std::string_view::npos ? 0 : eq));
            while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
            const size_t k0 = key.find_first_not_of(" \t");
            // The order of the tests matters: first is npos for a line of blanks, but k0 is npos
            // then too, so line[first] isn't reached.
            key = k0 == std::string::npos || line[first] == '#' ? std::string() : key.substr(k0);
            const std::string where = table.empty() ? "" : "[" + table + "] ";
            // The longer part is what the reader could not take; a long key
            // is named by its first characters only.
            const bool long_key = key.size() > line.size() - eq;
            std::string shown = key;
            if (shown.size() > 60) {
                // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping back over them
                // from 40 keeps the cut from splitting one.
                size_t cut = 40;
                while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
                shown = shown.substr(0, cut) + "\xE2\x80\xA6";
            }
            notes.push_back(key.empty() ? fmt::format("{}: a line longer than {} characters is ignored", file, cfg::kMaxTomlLine)
                            : long_key  ? fmt::format("{}: {}a key of {} characters ({}) is too long; ignored", file, where,
                                                      key.size(), shown)
                                        : fmt::format("{}: {}{} has a value longer than {} characters; ignored", file,
                                                      where, shown, cfg::kMaxTomlLine));
            if (taken) {
                // The number is the line's index in taken, read before the push, so the first long
                // line gets 0.
                out += placeholder + std::to_string(taken->size());
                taken->push_back({std::string(line), table, key});
            }
            line = {};
        }
        out.append(line);
        // The line feed goes back only where the text had one. The count of lines stays the same,
        // so line numbers in the parser's messages still fit the player's file.
        if (nl < text.size()) out += '\n';
        start = nl + 1;
    }
    return out;
}

}  // namespace

// An empty path or no file there gives a default record without a failure flag, while a file that
// can't be used sets parse_failed, so the caller can tell the two apart. read_failed and
// read_error are added when the bytes could not be read; source is filled in when they were read
// but did not parse.
UserSettings load_user_settings(const fs::path& path) {
    UserSettings s;
    if (path.empty()) return s;
    std::error_code ec;
    const auto st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return s;

    // Taken before the read: should the file be replaced meanwhile, the
    // identities differ and the new file is never moved aside.
    const psx::FileIdentity source = psx::file_identity(path);
    std::string text, why;
    if (!psx::read_regular_file(path, text, kMaxSettingsBytes, &why)) {
        UserSettings broken;
        broken.parse_failed = true;
        broken.read_failed = true;
        broken.read_error = why.empty() ? "read error" : why;
        return broken;
    }
    try {
        std::vector<std::string> long_lines;
        const std::string file = path.filename().string();
        UserSettings s = settings_from_doc(cfg::parse_toml_text(without_overlong_lines(text, file, long_lines), path.string()), file);
        // Notes on overlong lines go ahead of those on single values, though they were collected
        // in a separate list before the record existed.
        s.ignored.insert(s.ignored.begin(), long_lines.begin(), long_lines.end());
        return s;
    } catch (...) {
        UserSettings broken;
        broken.parse_failed = true;
        broken.source = source;
        return broken;
    }
}

namespace {

// The key lines the record asks for, in the fixed layout.
std::vector<SettingsLine> settings_lines(const UserSettings& s, const fs::path& folder) {
    auto path_text = [&](const fs::path& p) {
        // A settings path that is a bare file name has an empty folder. The current directory
        // stands in for it, since relative_to_folder would otherwise return p unchanged.
        std::string t = relative_to_folder(p, folder.empty() ? fs::current_path() : folder).string();
        for (char& c : t)
            if (c == '\\') c = '/';
        return toml_quote(t);
    };

    // Only keys whose flag is set get a line, so a default never slips into the player's file. A
    // save also uses this function to describe the old file, which makes the two lists comparable.
    // Lines of one table must stay together: settings_layout opens a header whenever the table
    // changes, and TOML forbids defining a table twice.
    Writer w;
    w.table("video", 17);
    if (s.has_renderer) w.line("renderer", s.renderer == 2 ? "\"vulkan\"" : s.renderer == 1 ? "\"opengl\"" : "\"software\"");
    if (s.has_window_width) w.line("window_width", std::to_string(s.window_width));
    if (s.has_fov_scale) w.line("fov_scale", stream_double(s.fov_scale));
    if (s.has_auto_skip_fmv) w.line("auto_skip_fmv", b(s.auto_skip_fmv));
    if (s.has_fast_boot) w.line("fast_boot", b(s.fast_boot));
    if (s.has_bios_hle) w.line("bios_hle", b(s.bios_hle));
    if (s.has_fullscreen) w.line("fullscreen", std::to_string(s.fullscreen));
    if (s.has_low_latency_input) w.line("low_latency_input", b(s.low_latency_input));
    if (s.has_render_thread) w.line("render_thread", b(s.render_thread), false);
    if (s.has_present_thread) w.line("present_thread", b(s.present_thread), false);
    if (s.has_frame_generation) w.line("frame_generation", b(s.frame_generation), false);
    if (s.has_vsync)
        w.line("vsync", s.vsync == 0 ? "\"immediate\"" : s.vsync < 0 ? "\"adaptive\"" : s.vsync == 2 ? "\"vrr\"" : "\"on\"");
    if (s.has_frame_interpolation) w.line("frame_interpolation", b(s.frame_interpolation), false);
    if (s.has_frame_interpolation_fps)
        w.line("frame_interpolation_fps", std::to_string(s.frame_interpolation_fps), false);
    if (s.has_aspect_ratio) w.line("aspect_ratio", fmt::format("\"{}:{}\"", s.aspect_w, s.aspect_h));
    if (s.has_adaptive_view) w.line("adaptive_view", b(s.adaptive_view));

    if (s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_speed || s.has_fast_forward_toggle ||
        s.has_fast_forward_pad || s.has_fast_forward_toggle_pad) {
        w.table("hotkeys", 0);
        if (s.has_rewind_pad) w.line("rewind_pad", std::to_string(s.rewind_pad));
        if (s.has_save_state_menu_pad) w.line("save_state_menu_pad", std::to_string(s.save_state_menu_pad));
        if (s.has_fast_forward_speed) {
            // The speed in the record need not have come through read_hotkeys, so it is brought
            // into the range that function accepts; otherwise the next load would refuse the line.
            // A non-finite speed becomes 4.0, and 7.25 becomes 5.0.
            double v = s.fast_forward_speed;
            if (!std::isfinite(v)) v = 4.0;
            else v = std::floor(std::clamp(v, 1.0, 5.0) * 10.0 + 0.5) / 10.0;
            w.line("fast_forward_speed", stream_double(v));
        }
        if (s.has_fast_forward_toggle) w.line("fast_forward_mode", s.fast_forward_toggle ? "\"toggle\"" : "\"hold\"");
        if (s.has_fast_forward_pad) w.line("fast_forward_pad", std::to_string(s.fast_forward_pad));
        if (s.has_fast_forward_toggle_pad) w.line("fast_forward_toggle_pad", std::to_string(s.fast_forward_toggle_pad));
    }
    if (s.has_volume) {
        w.table("audio", 0);
        w.line("volume", std::to_string(s.volume));
    }
    if (s.has_skip_launcher || s.has_freeze_heartbeat) {
        w.table("launcher", 0);
        if (s.has_skip_launcher) w.line("skip_launcher", b(s.skip_launcher));
        if (s.has_freeze_heartbeat) w.line("freeze_heartbeat", b(s.freeze_heartbeat));
    }
    // An empty string would be refused with a note on the next load, so it gets no line. With no
    // line for it, the merge removes the key a file had, which is how clearing the name takes
    // effect.
    const bool name = s.has_player_name && !s.player_name.empty(), url = s.has_lobby_url && !s.lobby_url.empty();
    if (name || url) {
        w.table("netplay", 0);
        if (name) w.line("player_name", toml_quote(s.player_name));
        if (url) w.line("lobby_url", toml_quote(s.lobby_url));
    }
    if (s.has_bios_path) {
        w.table("bios", 0);
        w.line("path", path_text(s.bios_path));
    }
    if (s.has_disc_path || s.has_disc_selected) {
        w.table("disc", 0);
        if (s.has_disc_path) w.line("path", path_text(s.disc_path));
        if (s.has_disc_selected) w.line("selected", std::to_string(s.disc_selected));
    }
    if (s.has_memcard_dir || s.has_memcard_card1 || s.has_memcard_card2 || s.has_memcard_enable1 ||
        s.has_memcard_enable2) {
        w.table("memcard", 7);
        if (s.has_memcard_dir) w.line("dir", path_text(s.memcard_dir));
        if (s.has_memcard_card1) w.line("card1", path_text(s.memcard_card1));
        if (s.has_memcard_card2) w.line("card2", path_text(s.memcard_card2));
        if (s.has_memcard_enable1) w.line("enable1", b(s.memcard_enable1));
        if (s.has_memcard_enable2) w.line("enable2", b(s.memcard_enable2));
    }
    bool any_pad = s.has_deadzone || s.has_multitap || s.has_multitap_analog || s.has_jogcon_force_feedback;
    for (int p = 0; p < 5; ++p) any_pad |= s.has_pad_device[p] || s.has_pad_mode[p] || s.has_pad_deadzone[p];
    if (any_pad) {
        w.table("controller", 9);
        for (int p = 0; p < 5; ++p) {
            const std::string n = "p" + std::to_string(p + 1);
            if (s.has_pad_device[p]) w.line(n + "_device", toml_quote(s.pad_device[p]));
            if (s.has_pad_mode[p]) w.line(n + "_mode", fmt::format("\"{}\"", pad_mode_to_string(s.pad_mode[p])));
            // A copy of the common deadzone is left out. Written as p2_deadzone, it would count as
            // the pad's own on the next load and no longer follow a change of deadzone.
            if (s.has_pad_deadzone[p] && !s.pad_deadzone_common[p])
                w.line(n + "_deadzone", std::to_string(s.pad_deadzone[p]));
        }
        if (s.has_multitap) w.line("multitap", b(s.multitap));
        if (s.has_multitap_analog) w.line("multitap_analog", b(s.multitap_analog));
        if (s.has_jogcon_force_feedback) w.line("jogcon_force_feedback", b(s.jogcon_force_feedback));
        if (s.has_deadzone || s.has_pad_deadzone[0])
            w.line("deadzone", std::to_string(s.has_pad_deadzone[0] ? s.pad_deadzone[0] : s.deadzone));
    }
    if (s.has_language) {
        w.table("localization", 0);
        w.line("language", toml_quote(s.language));
    }
    if (s.has_tembrel_mode || s.has_tembrel_extra_early || s.has_tembrel_extra_late) {
        w.table("tembrel_timing", 0);
        if (s.has_tembrel_mode) w.line("mode", toml_quote(s.tembrel_mode));
        if (s.has_tembrel_extra_early) w.line("extra_early", std::to_string(s.tembrel_extra_early));
        if (s.has_tembrel_extra_late) w.line("extra_late", std::to_string(s.tembrel_extra_late));
    }
    return w.lines;
}

// A new file: the two header lines, [video] always, then each table that
// has a key.
std::string settings_layout(const std::vector<SettingsLine>& lines) {
    std::string out = "# kestrune user settings - written by the launcher. Safe to hand-edit.\n"
                      "# Overrides the bundled game.toml; the command line overrides this file.\n\n[video]\n";
    // Starts as "video" because that header is already in the text. The first video line would
    // otherwise open it a second time, which the parser rejects.
    std::string table = "video";
    for (const SettingsLine& l : lines) {
        if (l.table != table) out += "\n[" + l.table + "]\n";
        table = l.table;
        out += l.line + "\n";
    }
    return out;
}

// Returns false so that the caller can report and leave in one statement. why continues a sentence
// that starts with the path, so it has to begin like "could not be read". error may be null.
bool refuse(const fs::path& path, const std::string& why, std::string* error) {
    std::fprintf(stderr, "kestrune: settings not saved: %s %s; the file is left as it is\n", path.string().c_str(),
                 why.c_str());
    if (error) *error = why;
    return false;
}

// A player's file the editor could not change in place is kept beside the
// new one, under the first free name of "<file>.old", "<file>.old.1", ...
void keep_copy(const fs::path& path, const std::string& text) {
    psx::AtomicWriteOptions once;
    once.no_replace = true;
    // There is no separate look for a free name: with no_replace set, the write itself tells. The
    // names run from ".old" for n = 0 and ".old.1" for n = 1 up to ".old.999".
    for (int n = 0; n < 1000; ++n) {
        const fs::path copy = path.string() + ".old" + (n ? "." + std::to_string(n) : "");
        std::string why;
        if (psx::atomic_write_file(copy, text, &why, once)) {
            std::fprintf(stderr, "kestrune: %s was rewritten in full; your version is kept as %s\n",
                         path.string().c_str(), copy.string().c_str());
            return;
        }
        // Depends on the exact text atomic_write_file reports for a name in use. If that wording
        // changed, the loop would end at the first name already taken.
        if (why != "target exists") return;
    }
}

// Keys the program no longer uses: dropped by the next save.
const SettingsLine kRetired[] = {{"video", "turbo_loads", "", ""}};

// A comment no line of text holds, standing in for the lines too long to
// parse while the file is edited.
std::string placeholder_for(const std::string& text) {
    // The loop ends because a text of limited size can't contain every numbered comment.
    for (uint32_t n = 0;; ++n) {
        // The leading "#" makes the parser skip the line. The closing one keeps the index that is
        // appended later apart from the eight hex digits.
        const std::string p = fmt::format("# kestrune settings writer: long line {:08x} #", n);
        if (text.find(p) == std::string::npos) return p;
    }
}

// The edited text with the long lines back in their places. One whose key
// the record now writes anew is replaced by that value, and said so.
std::string with_long_lines(const std::string& edited, const std::string& placeholder,
                            const std::vector<LongLine>& long_lines, const std::vector<SettingsLine>& lines,
                            const fs::path& path) {
    if (long_lines.empty()) return edited;
    std::string out;
    out.reserve(edited.size() + long_lines.size() * cfg::kMaxTomlLine);
    for (const std::string& line : psx::split_lines(edited)) {
        std::string bare = line;
        if (!bare.empty() && bare.back() == '\r') bare.pop_back();
        // One past the last index stands for an ordinary line, which is copied as it is. A line
        // that begins with the placeholder yields the index written behind it.
        size_t n = long_lines.size();
        if (bare.size() > placeholder.size() && bare.compare(0, placeholder.size(), placeholder) == 0)
            n = size_t(std::strtoul(bare.c_str() + placeholder.size(), nullptr, 10));
        if (n >= long_lines.size()) {
            out += line + "\n";
            continue;
        }
        const LongLine& l = long_lines[n];
        // The parser never saw the long line, so the merge took its key as missing and added it.
        // Putting the long line back as well would define the key twice, and the next load would
        // fail on the whole file.
        bool rewritten = false;
        for (const SettingsLine& w : lines) rewritten |= !l.key.empty() && w.table == l.table && w.key == l.key;
        if (rewritten) {
            std::fprintf(stderr, "kestrune: %s: [%s] %s had a value longer than %zu characters; the new value replaces it\n",
                         path.string().c_str(), l.table.c_str(), l.key.c_str(), cfg::kMaxTomlLine);
            continue;
        }
        out += l.text + (line.size() > bare.size() ? "\r\n" : "\n");
    }
    return out;
}

}  // namespace

// The player's file is edited, never replaced: only values that changed are
// written, where they stand, and keys the program does not know stay. A
// line too long for the reader stays as it is (the reader skipped it too);
// a file that cannot be read or parsed is never overwritten.
bool save_user_settings(const fs::path& path, const UserSettings& s, std::string* error) {
    const fs::path folder = path.parent_path();
    const std::vector<SettingsLine> lines = settings_lines(s, folder);
    psx::AtomicWriteOptions keep;
    keep.follow_link = true;
    keep.keep_mode = true;
    std::error_code ec;
    const auto st = fs::status(path, ec);
    // A missing file is the one error that leads on to writing a new one. After any other the file
    // may well be there, so the save is refused.
    if (ec && ec != std::errc::no_such_file_or_directory) return refuse(path, "could not be read (" + ec.message() + ")", error);
    if (ec || !fs::exists(st)) {
        // The result isn't looked at here: if the folder is still missing, the write below fails
        // and reports that.
        if (!folder.empty()) fs::create_directories(folder, ec);
        return psx::atomic_write_file(path, settings_layout(lines), error, keep);
    }
    std::string text, why;
    if (!psx::read_regular_file(path, text, kMaxSettingsBytes, &why))
        return refuse(path, "could not be read (" + (why.empty() ? std::string("read error") : why) + ")", error);
    const std::string file = path.filename().string();
    // Chosen from the whole text, long lines included, so it can't be confused with anything the
    // player wrote.
    const std::string placeholder = placeholder_for(text);
    std::vector<std::string> notes;
    std::vector<LongLine> long_lines;
    const std::string readable = without_overlong_lines(text, file, notes, &long_lines, placeholder);
    toml::value doc;
    try {
        // Parsed under the bare file name, because the prefix cut from the message below is built
        // from that same name.
        doc = cfg::parse_toml_text(readable, file);
    } catch (const std::exception& e) {
        // The reader found the same: the host has said so and moves the file aside.
        std::string reason = e.what();
        if (const size_t nl = reason.find('\n'); nl != std::string::npos) reason.resize(nl);
        const std::string prefix = "TOML syntax error in " + file + ": ";
        if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
        return refuse(path, "has a TOML syntax error (" + reason + ")", error);
    }
    // The old file passes through the same reading and writing code as the record, so before holds
    // just the keys this program understood. A key it doesn't know, or one whose value it refused,
    // is not in the list and so can't be removed by the merge.
    std::vector<SettingsLine> before = settings_lines(settings_from_doc(doc, file), folder);
    // Retired keys are added by hand, as settings_lines gives no line for them. The merge needs
    // only the table and key of a line in before, so the empty value and line do no harm.
    for (const SettingsLine& r : kRetired)
        if (doc.contains(r.table) && doc.at(r.table).is_table() && doc.at(r.table).contains(r.key)) before.push_back(r);
    std::string merged;
    if (merge_settings_text(readable, doc, lines, before, merged)) {
        // The long lines return only after the merge has checked its result, since that check
        // parses the text and would fail on them.
        merged = with_long_lines(merged, placeholder, long_lines, lines, path);
    } else {
        // The copy takes text, not readable, so it has the long lines and not their placeholders.
        // It is made before the write below, which replaces the player's version.
        keep_copy(path, text);
        merged = settings_layout(lines);
    }
    // If nothing changed, the file isn't touched at all and the save counts as done; error is left
    // as it was.
    return merged == text || psx::atomic_write_file(path, merged, error, keep);
}

}  // namespace KestruneV4
