/*
 * Writes a list of discs into the [game] table of a TOML file by splicing one line into its text.
 * The file is read and parsed first, so the line scan starts from valid TOML. The scan notes where
 * the table, an existing discs key and the last key lie, and the new text is put together in
 * memory from these. That text is parsed again and compared with the list asked for, and only a
 * match goes on to be written.
 */
#include "disc_set.h"

#include <toml.hpp>

#include "config/config_values.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace psx_codegen {

namespace {

// Gives s.size() when only blanks are left, so a caller must check the result before indexing with
// it.
size_t first_non_blank(const std::string& s, size_t from = 0) {
    while (from < s.size() && (s[from] == ' ' || s[from] == '\t')) ++from;
    return from;
}

// Makes a TOML basic string: C:\a.cue comes out as "C:\\a.cue". Line breaks are not escaped, so a
// name holding one fails the parse of the finished text.
std::string quoted(const std::string& v) {
    std::string o = "\"";
    for (char c : v) {
        if (c == '"' || c == '\\') o += '\\';
        o += c;
    }
    return o + '"';
}

// Where the value of a `discs = [...]` starting at `at` ends: the index
// just past its closing bracket, strings and comments skipped. npos when it
// does not close.
size_t array_end(const std::string& t, size_t at) {
    int depth = 0;
    for (size_t i = at; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '#') {
            // Leaves i on the line break, which the loop then steps over. Without a line break the
            // comment runs to the end of the text, so no bracket can follow.
            i = t.find('\n', i);
            if (i == std::string::npos) return i;
        } else if (c == '"' || c == '\'') {
            // Only double-quoted strings have escapes; in single quotes a backslash is an ordinary
            // character, so 'a\' ends at its second quote.
            const bool basic = c == '"';
            for (++i; i < t.size() && t[i] != c; ++i)
                if (basic && t[i] == '\\') ++i;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']' && --depth == 0) {
            return i + 1;
        }
    }
    return std::string::npos;
}

}  // namespace

bool record_disc_set(const std::string& path, const std::vector<std::string>& discs, std::string& err) {
    std::string old;
    std::string why;
    if (!psx::read_regular_file(path, old, KestruneV4::cfg::kMaxTomlFileBytes, &why))
        return err = "cannot read " + path + " (" + why + ")", false;
    try {
        KestruneV4::cfg::parse_toml_text(old, path);
    } catch (const std::exception& e) {
        return err = e.what(), false;
    }
    std::string line = "discs = [";
    // An empty list gives discs = [], which replaces the old value like any other.
    for (size_t i = 0; i < discs.size(); ++i) line += (i ? ", " : "") + quoted(discs[i]);
    line += "]";

    // The [game] table's lines; the key replaced where it stands, else added
    // after the table's last key.
    size_t table = std::string::npos, key = std::string::npos, key_end = 0, last_key_end = 0;
    for (size_t at = 0; at < old.size();) {
        const size_t nl = old.find('\n', at);
        size_t next = nl == std::string::npos ? old.size() : nl + 1;
        const size_t i = first_non_blank(old, at);
        const char c = i < old.size() ? old[i] : '\n';
        if (c == '[') {
            if (table != std::string::npos) break;  // the next table
            const size_t close = old.find(']', i);
            // [ game ] matches once trimmed, while [[game]] yields the name "[game" and does not.
            const std::string name = close == std::string::npos ? "" : old.substr(i + 1, close - i - 1);
            const size_t b0 = name.find_first_not_of(" \t"), b1 = name.find_last_not_of(" \t");
            if (b0 != std::string::npos && name.substr(b0, b1 - b0 + 1) == "game") {
                table = at;
                // In a table without keys, the new line goes right below the header.
                last_key_end = next;
            }
        } else if (table != std::string::npos && c != '#' && c != '\n' && c != '\r') {
            size_t k = i;
            if (old.compare(k, 5, "discs") == 0) k += 5;
            else if (old.compare(k, 7, "\"discs\"") == 0) k += 7;
            const size_t eq = first_non_blank(old, k);
            // k has moved only if the name matched, and the = must come next, so discs_extra is
            // not taken for the key.
            if (k != i && eq < old.size() && old[eq] == '=') {
                // The value may span lines: up to its closing bracket.
                const size_t v = first_non_blank(old, eq + 1);
                const size_t e = v < old.size() && old[v] == '[' ? array_end(old, v) : nl;
                if (e == std::string::npos && v < old.size() && old[v] == '[')
                    return err = path + ": the discs value does not end", false;
                // The rest of the value's last line goes with it, so a comment after the bracket
                // is not kept.
                const size_t line_end = e == std::string::npos ? std::string::npos : old.find('\n', e);
                next = line_end == std::string::npos ? old.size() : line_end + 1;
                key = at;
                key_end = next;
            }
            // Blank and comment lines do not move this point, so a new key lands above those that
            // trail the table.
            last_key_end = next;
        }
        at = next;
    }
    if (table == std::string::npos) return err = path + " has no [game] table", false;
    std::string out;
    // When the key is added after a last line that has no line break, one is put in first, or the
    // two would run together.
    if (key != std::string::npos)
        out = old.substr(0, key) + line + "\n" + old.substr(key_end);
    else
        out = old.substr(0, last_key_end) + (last_key_end && old[last_key_end - 1] != '\n' ? "\n" : "") + line + "\n" +
              old.substr(last_key_end);
    // The edit must leave the file valid with exactly this list.
    try {
        const toml::value now = KestruneV4::cfg::parse_toml_text(out, path);
        // A missing key or a value of another type throws and ends in the handler below.
        if (toml::find<std::vector<std::string>>(now, "game", "discs") != discs)
            return err = path + ": the disc set could not be written as asked", false;
    } catch (const std::exception& e) {
        return err = path + ": the disc set could not be written (" + std::string(e.what()) + ")", false;
    }
    if (psx::atomic_write_file(path, out, &err)) return true;
    err = path + " cannot be written (" + err + ")";
    return false;
}

}  // namespace psx_codegen
