#include "config/settings_merge.h"

#include <map>
#include <optional>

#include "config/config_values.h"
#include "config/toml_lines.h"
#include "platform/text_lines.h"

namespace KestruneV4 {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The end of a value that starts at i and ends on its line; npos for one
// that may go on over further lines (multi-line strings, arrays, tables).
size_t value_end(const std::string& line, size_t i) {
    if (i >= line.size()) return std::string::npos;
    const char c = line[i];
    if (line.compare(i, 3, "\"\"\"") == 0 || line.compare(i, 3, "'''") == 0 || c == '[' || c == '{')
        return std::string::npos;
    if (c == '"') {
        for (size_t j = i + 1; j < line.size(); ++j) {
            if (line[j] == '\\') ++j;
            else if (line[j] == '"') return j + 1;
        }
        return std::string::npos;
    }
    if (c == '\'') {
        const size_t j = line.find('\'', i + 1);
        return j == std::string::npos ? j : j + 1;
    }
    size_t e = line.find('#', i);
    if (e == std::string::npos) e = line.size();
    while (e > i && blank(line[e - 1])) --e;
    return e;
}

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

std::optional<toml::value> parse(const std::string& text) {
    try {
        return cfg::parse_toml_text(text, "settings.toml");
    } catch (...) {
        return std::nullopt;
    }
}

const toml::value* find(const toml::value& doc, const std::string& table, const std::string& key) {
    if (!doc.is_table() || !doc.contains(table)) return nullptr;
    const toml::value& t = doc.as_table().at(table);
    if (!t.is_table() || !t.contains(key)) return nullptr;
    return &t.as_table().at(key);
}

// The same setting, however the player spelled it: a literal string equals
// the basic one of the same text, an integer the float of its value.
bool same(const toml::value& a, const toml::value& b) {
    if (a.is_string() && b.is_string()) return a.as_string().str == b.as_string().str;
    const bool an = a.is_integer() || a.is_floating(), bn = b.is_integer() || b.is_floating();
    if (an && bn)
        return (a.is_integer() ? double(a.as_integer()) : a.as_floating()) ==
               (b.is_integer() ? double(b.as_integer()) : b.as_floating());
    return a == b;
}

}  // namespace

bool merge_settings_text(const std::string& old_text, const toml::value& old_doc, const std::vector<SettingsLine>& now,
                         const std::vector<SettingsLine>& before, std::string& out) {
    if (!old_doc.is_table()) return false;
    toml::value expected = old_doc;
    struct Edit {
        std::string table, key;
        const SettingsLine* set = nullptr;  // null: remove
    };
    std::vector<Edit> edits;
    for (const SettingsLine& l : now) {
        const std::optional<toml::value> v = parse("x = " + l.value);
        if (!v) return false;
        const toml::value& value = v->as_table().at("x");
        const toml::value* old = find(old_doc, l.table, l.key);
        if (old && same(*old, value)) continue;
        toml::value& t = expected.as_table()[l.table];
        if (t.is_uninitialized()) t = toml::table{};
        if (!t.is_table()) return false;
        t.as_table()[l.key] = value;
        edits.push_back({l.table, l.key, &l});
    }
    for (const SettingsLine& l : before) {
        bool kept = false;
        for (const SettingsLine& n : now) kept = kept || (n.table == l.table && n.key == l.key);
        if (kept || !find(old_doc, l.table, l.key)) continue;
        expected.as_table()[l.table].as_table().erase(l.key);
        edits.push_back({l.table, l.key, nullptr});
    }
    if (edits.empty()) {
        out = old_text;
        return true;
    }

    std::vector<std::string> lines = psx::split_lines(old_text);
    std::vector<bool> dropped(lines.size(), false);
    // The table each line belongs to ("" before the first header; headers
    // this editor does not write, such as arrays of tables, get a name no
    // edit uses).
    std::vector<std::string> table_of(lines.size());
    std::map<std::string, size_t> anchor;  // where a table's added keys go: after this line
    std::string table;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (cfg::is_header(lines[i])) {
            const size_t at = cfg::first_non_blank(lines[i]);
            table = lines[i].compare(at, 2, "[[") == 0 ? std::string("\x01") : trimmed(cfg::header_name(lines[i]));
            if (!anchor.count(table)) anchor[table] = i;
        } else {
            const size_t at = cfg::first_non_blank(lines[i]);
            if (at < lines[i].size() && lines[i][at] != '#' && !trimmed(lines[i]).empty()) anchor[table] = i;
        }
        table_of[i] = table;
    }
    std::map<std::string, std::vector<std::string>> added;
    std::vector<std::string> new_tables;
    for (const Edit& e : edits) {
        size_t line = lines.size(), start = std::string::npos;
        for (size_t i = 0; i < lines.size() && line == lines.size(); ++i)
            if (table_of[i] == e.table && !cfg::is_header(lines[i]) &&
                (start = cfg::key_value_start(lines[i], e.key)) != std::string::npos)
                line = i;
        if (line == lines.size()) {
            if (!e.set) continue;  // defined in a way this editor does not touch: the check below decides
            if (!anchor.count(e.table) && !added.count(e.table)) new_tables.push_back(e.table);
            added[e.table].push_back(e.set->line);
            continue;
        }
        if (!e.set) {
            dropped[line] = true;
            continue;
        }
        std::string& l = lines[line];
        while (start < l.size() && (l[start] == ' ' || l[start] == '\t')) ++start;
        const size_t end = value_end(l, start);
        if (end == std::string::npos) return false;
        l = l.substr(0, start) + e.set->value + l.substr(end);
    }

    // Every line that stays keeps its bytes; the file ends with a line feed.
    // Lines the editor adds end as the file's first line does (CR LF in a
    // file written on Windows), so no file gets mixed line ends.
    const std::string eol = !lines.empty() && !lines[0].empty() && lines[0].back() == '\r' ? "\r\n" : "\n";
    // The tables whose added keys go after each line.
    std::multimap<size_t, std::string> after;
    for (const auto& [t, at] : anchor) after.emplace(at, t);
    out.clear();
    out.reserve(old_text.size() + 256);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!dropped[i]) {
            out += lines[i];
            out += '\n';
        }
        const auto [from, to] = after.equal_range(i);
        for (auto it = from; it != to; ++it)
            for (const std::string& l : added[it->second]) out += l + eol;
    }
    for (const std::string& t : new_tables) {
        out += (out.empty() ? "[" : eol + "[") + t + "]" + eol;
        for (const std::string& l : added[t]) out += l + eol;
    }
    const std::optional<toml::value> result = parse(out);
    return result && *result == expected;
}

}  // namespace KestruneV4
