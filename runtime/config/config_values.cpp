#include "config/config_values.h"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>

#include "config/config_helpers.h"
#include "platform/atomic_file.h"

namespace KestruneV4::cfg {

std::string get_string(const toml::value& t, const std::string& key) { return at(t, key).as_string().str; }
bool get_bool(const toml::value& t, const std::string& key) { return at(t, key).as_boolean(); }
int64_t get_int(const toml::value& t, const std::string& key) { return at(t, key).as_integer(); }

uint32_t get_hex(const toml::value& t, const std::string& key, const std::string& label) {
    return parse_hex(get_string(t, key), label);
}

std::vector<std::string> get_string_list(const toml::value& t, const std::string& key) {
    std::vector<std::string> out;
    for (const auto& v : at(t, key).as_array()) out.push_back(v.as_string().str);
    return out;
}

void append_hex_list(const toml::value& t, const std::string& key, const std::string& label,
                     std::vector<uint32_t>& out) {
    for (const auto& v : at(t, key).as_array()) out.push_back(parse_hex(v.as_string().str, label));
}

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

namespace {

// One pass over the text that skips strings and comments: the shape limits,
// and the commas that separate array elements outside any inline table
// (where a line break may follow without changing the document).
struct TomlScan {
    std::string problem;
    std::vector<size_t> array_commas;
    size_t longest_line = 0;
};

TomlScan scan_toml(const std::string& t) {
    TomlScan out;
    // Open brackets: 'h' table header, '[' array, '{' inline table.
    std::string open;
    int inline_tables = 0, dots = 0;
    size_t line_start = 0;
    bool line_blank = true;  // only blanks so far on this line
    const size_t n = t.size();
    auto digit = [&](size_t i) { return i < n && t[i] >= '0' && t[i] <= '9'; };
    for (size_t i = 0; i < n; ++i) {
        const char c = t[i];
        if (c == '\n') {
            out.longest_line = std::max(out.longest_line, i - line_start);
            line_start = i + 1;
            line_blank = true;
            dots = 0;
            continue;
        }
        const bool was_blank = line_blank;
        if (c != ' ' && c != '\t' && c != '\r') line_blank = false;
        if (c == '#') {
            while (i + 1 < n && t[i + 1] != '\n') ++i;
        } else if (c == '"' || c == '\'') {
            const bool triple = i + 2 < n && t[i + 1] == c && t[i + 2] == c;
            const size_t len = triple ? 3 : 1;
            i += len;
            while (i < n) {
                if (c == '"' && t[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (!triple && t[i] == '\n') break;  // unterminated: toml11 reports it
                if (t.compare(i, len, std::string(len, c)) == 0) {
                    i += len - 1;
                    // A multi-line string may end in up to two more quotes.
                    for (int extra = 0; triple && extra < 2 && i + 1 < n && t[i + 1] == c; ++extra) ++i;
                    break;
                }
                ++i;
            }
            if (i < n && t[i] == '\n') --i;  // the line break is counted above
        } else if (c == '[' || c == '{') {
            if (int(open.size()) >= kMaxTomlNesting) {
                out.problem = fmt::format("nesting deeper than {} levels", kMaxTomlNesting);
                return out;
            }
            const bool header = c == '[' && (open.empty() ? was_blank : open.back() == 'h' && t[i - 1] == '[');
            open.push_back(header ? 'h' : c);
            if (c == '{') ++inline_tables;
        } else if (c == ']' || c == '}') {
            if (!open.empty()) {
                if (open.back() == '{') --inline_tables;
                open.pop_back();
            }
        } else if (c == ',') {
            if (!open.empty() && open.back() == '[' && inline_tables == 0) out.array_commas.push_back(i);
        } else if (c == '.' && !(i > 0 && digit(i - 1) && digit(i + 1))) {
            if (++dots > kMaxTomlDotsPerLine) {
                out.problem = fmt::format("more than {} dotted key parts on one line", kMaxTomlDotsPerLine);
                return out;
            }
        }
    }
    out.longest_line = std::max(out.longest_line, n - line_start);
    return out;
}

// toml11 copies the whole current line into an error text it builds and
// throws away for each value it reads (a failed escape-sequence or number
// attempt), so reading costs the line's length per value: an array of
// 20,000 elements on one line took seconds. Lines longer than this are
// broken after their array commas before parsing; the document is the
// same, only line numbers in error texts of such files move.
constexpr size_t kReflowLine = 1024;

std::string break_long_array_lines(const std::string& t, const TomlScan& scan) {
    std::string out;
    out.reserve(t.size() + scan.array_commas.size());
    size_t from = 0;
    // A comma is broken after only when its line is long.
    size_t line_start = 0, line_end = t.find('\n');
    for (size_t comma : scan.array_commas) {
        while (line_end != std::string::npos && line_end < comma) {
            line_start = line_end + 1;
            line_end = t.find('\n', line_start);
        }
        const size_t len = (line_end == std::string::npos ? t.size() : line_end) - line_start;
        if (len <= kReflowLine) continue;
        out.append(t, from, comma + 1 - from);
        out += '\n';
        from = comma + 1;
    }
    out.append(t, from, std::string::npos);
    return out;
}

size_t longest_line(const std::string& t) {
    size_t longest = 0, start = 0;
    for (size_t at = t.find('\n'); at != std::string::npos; start = at + 1, at = t.find('\n', start))
        longest = std::max(longest, at - start);
    return std::max(longest, t.size() - start);
}

}  // namespace

namespace {

// The text with every line that is only a comment emptied (its line feed
// kept, so positions in messages still hold). The parser's cost per
// character is high; a player's long notes so cost nothing. Where a
// multi-line string could hold a line that starts with '#', nothing is
// changed.
std::string without_comment_lines(const std::string& text, bool& changed) {
    changed = false;
    if (text.find("\"\"\"") != std::string::npos || text.find("'''") != std::string::npos) return {};
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        size_t first = start;
        while (first < nl && (text[first] == ' ' || text[first] == '\t')) ++first;
        if (first < nl && text[first] == '#') {
            if (!changed) out.assign(text, 0, start);
            changed = true;
        } else if (changed) {
            out.append(text, start, nl - start);
        }
        if (changed && nl < text.size()) out += '\n';
        start = nl + 1;
    }
    return out;
}

}  // namespace

toml::value parse_toml_text(const std::string& text_in, const std::string& label) {
    bool stripped = false;
    const std::string bare = without_comment_lines(text_in, stripped);
    const std::string& text = stripped ? bare : text_in;
    const TomlScan scan = scan_toml(text);
    if (!scan.problem.empty()) throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", label, scan.problem));
    const bool reflow = scan.longest_line > kReflowLine;
    const std::string flowed = reflow ? break_long_array_lines(text, scan) : std::string();
    const std::string& source = reflow ? flowed : text;
    // What cannot be broken (a long inline table, a long string) still costs
    // its length per value: bounded here.
    if (reflow && longest_line(source) > kMaxTomlLine)
        throw std::runtime_error(
            fmt::format("TOML syntax error in {}: a line longer than {} characters", label, kMaxTomlLine));
    std::istringstream in(source);
    try {
        return toml::parse(in, label);
    } catch (const toml::syntax_error& e) {
        throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", label, e.what()));
    }
}

std::string toml_error_line(const std::string& error) {
    const size_t end = error.find('\n');
    if (end == std::string::npos) return error;
    std::string line = error.substr(0, end);
    for (size_t at = end; at != std::string::npos && at < error.size();) {
        const size_t next = error.find('\n', at + 1);
        const std::string text = error.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        const size_t bar = text.find(" | ");
        const size_t digits = text.find_first_not_of(' ');
        if (bar != std::string::npos && digits < bar && text.find_first_not_of("0123456789", digits) == bar) {
            line += " (line " + text.substr(digits, bar - digits) + ": " + text.substr(bar + 3) + ")";
            break;
        }
        at = next;
    }
    return line;
}

std::string toml_error_for(const std::string& error, const std::filesystem::path& file) {
    // The reader's sentence names the file (twice for a syntax error): here
    // it follows the file's name.
    std::string detail = toml_error_line(error);
    const std::string prefix = file.string() + ": ", named = " in " + file.string() + ":";
    while (detail.compare(0, prefix.size(), prefix) == 0) detail.erase(0, prefix.size());
    if (const size_t at = detail.find(named); at != std::string::npos) detail.replace(at, named.size(), ":");
    for (size_t at; (at = detail.find("[error] ")) != std::string::npos;) detail.erase(at, 8);
    // A file that could not be read at all: the reason alone.
    const std::string unread = "cannot read the file (";
    if (detail.rfind(unread, 0) == 0 && detail.back() == ')') return detail.substr(unread.size(), detail.size() - unread.size() - 1);
    // The line quoted is left out when it holds nothing to see or bytes that
    // are no text (a box or a terminal would show them garbled).
    if (const size_t at = detail.rfind(" (line "); at != std::string::npos && detail.back() == ')') {
        const size_t colon = detail.find(": ", at);
        bool shown = false, text = true;
        for (size_t i = colon == std::string::npos ? detail.size() : colon + 2; i + 1 < detail.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(detail[i]);
            text = text && c >= 0x20 && c < 0x7F;
            shown = shown || c != ' ';
        }
        if (!shown || !text) detail.erase(at);
    }
    return detail;
}

toml::value parse_toml_file(const std::filesystem::path& path, const std::string& label, uint64_t max_bytes) {
    psx::StartFile f = psx::read_start_file(path, max_bytes);
    if (!f) {
        const std::string why = f.status == psx::StartFile::Missing ? "it is missing" : f.why;
        throw TomlFileUnreadable(fmt::format("{}: cannot read the file ({})", label, why), std::move(f));
    }
    return parse_toml_text(f.text, label);
}

void read_hex_address_list(const toml::value& t, const std::string& key, std::vector<uint32_t>& out) {
    if (!has(t, key)) return;
    append_hex_list(t, key, "widescreen.cull." + key, out);
}

void read_nonnegative_triple(const toml::value& t, const std::string& file, const std::string& key,
                             std::array<uint32_t, 3>& out) {
    const auto& arr = at(t, key).as_array();
    if (arr.size() != 3)
        throw std::runtime_error(
            fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", file, key));
    for (size_t i = 0; i < 3; ++i) {
        const int32_t v = int32_t(arr[i].as_integer());
        if (v < 0)
            throw std::runtime_error(
                fmt::format("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", file, key));
        out[i] = uint32_t(v);
    }
}

void read_hex_triple(const toml::value& t, const std::string& file, const std::string& key,
                     std::array<uint32_t, 3>& out) {
    const auto& arr = at(t, key).as_array();
    if (arr.size() != 3)
        throw std::runtime_error(
            fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", file, key));
    for (size_t i = 0; i < 3; ++i) out[i] = parse_hex(arr[i].as_string().str, "widescreen.cull.aspect_cone." + key);
}

uint32_t read_register_index(const toml::value& t, const std::string& file, const std::string& key, int64_t def) {
    const int32_t v = has(t, key) ? int32_t(get_int(t, key)) : int32_t(def);
    if (uint32_t(v) > 31)
        throw std::runtime_error(
            fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", file, key));
    return uint32_t(v);
}

uint32_t read_optional_hex(const toml::value& t, const std::string& key) {
    if (!has(t, key)) return 0;
    return get_hex(t, key, "widescreen.bg2d." + key);
}

uint32_t read_positive_u32(const toml::value& t, const std::string& key, uint32_t def) {
    if (!has(t, key)) return def;
    const int64_t v = get_int(t, key);
    if (v < 1 || v > 4294967295LL)
        throw std::runtime_error(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
    return uint32_t(v);
}

std::runtime_error sxy_site_error(const std::string& file, const std::string& message) {
    return std::runtime_error(fmt::format("{}: [[widescreen.cull.sxy]] {}", file, message));
}

}  // namespace KestruneV4::cfg
