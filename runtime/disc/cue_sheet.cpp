/*
 * Reads cue sheets into lists of files and tracks, and decides which path to mount for a disc path
 * it is given. A .cue path is parsed and, when its files are all present and BINARY, mounted as it
 * is; otherwise a fallback data file is sought or a message says why not. A data file's path goes
 * the other way: a usable cue in its folder that lists it is mounted in its place, so the disc's
 * other tracks are kept. Nothing is kept between calls, so each resolution looks at the file
 * system afresh.
 */
#include "disc/cue_sheet.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "platform/host_paths.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace KestruneV4 {

namespace {

constexpr uint64_t kMaxCueSheetBytes = 1u << 20;

// Changes bytes one for one, so a position found in the upper-cased line is also valid in the
// original; parse_cue_sheet relies on this. The cast matters because toupper is undefined for
// negative char values.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The whitespace-separated word starting at or after pos; pos moves past it.
std::string next_word(const std::string& s, size_t& pos) {
    while (pos < s.size() && is_space(s[pos])) ++pos;
    size_t start = pos;
    while (pos < s.size() && !is_space(s[pos])) ++pos;
    // With no word left, start equals the size and the result is empty, which is how callers
    // notice a missing argument.
    return s.substr(start, pos - start);
}

// True for whatever exists and is not a directory, with symlinks followed; an error counts as
// absent.
bool is_regular_entry(const fs::path& p) {
    std::error_code ec;
    auto st = fs::status(p, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

// A second has 75 sectors, so 00:02:00 gives 150. Results outside uint32_t are clamped.
uint32_t msf_to_sectors(int m, int s, int f) {
    long long v = (static_cast<long long>(m) * 60 + s) * 75 + f;
    if (v < 0) return 0;
    return v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// 1 to max_digits decimal digits, and nothing else.
bool all_digits(const std::string& w, size_t max_digits) {
    // The length cap also keeps std::stoi in valid_msf from overflowing.
    if (w.empty() || w.size() > max_digits) return false;
    for (char c : w)
        if (c < '0' || c > '9') return false;
    return true;
}

// mm:ss:ff with seconds under 60 and frames under 75.
bool valid_msf(const std::string& w) {
    // With fewer than two colons b is npos; a third colon ends up in the frames part and fails the
    // digit check.
    const size_t a = w.find(':'), b = a == std::string::npos ? a : w.find(':', a + 1);
    if (b == std::string::npos) return false;
    const std::string m = w.substr(0, a), s = w.substr(a + 1, b - a - 1), f = w.substr(b + 1);
    // The digit checks must come before std::stoi, which throws on text that is no number.
    return all_digits(m, 3) && all_digits(s, 2) && all_digits(f, 2) && std::stoi(s) < 60 && std::stoi(f) < 75;
}

// Why a TRACK, INDEX, PREGAP or POSTGAP line does not read (empty when it
// does, or when the line is another command): a sheet with such a line is
// refused rather than read with the line left out.
std::string malformed_command(const std::string& up) {
    // Expects the line already upper-cased, since the commands are compared in capitals. Words
    // after the checked arguments are not looked at.
    size_t pos = 0;
    const std::string cmd = next_word(up, pos);
    const std::string a = next_word(up, pos), b = next_word(up, pos);
    const std::string time = "a time mm:ss:ff, with seconds under 60 and frames under 75";
    if (cmd == "INDEX" && !(all_digits(a, 2) && valid_msf(b))) return "is no INDEX: it needs a number 00..99 and " + time;
    if (cmd == "TRACK" && !(all_digits(a, 2) && !b.empty()))
        return "is no TRACK: it needs a number 01..99 and a type such as MODE2/2352 or AUDIO";
    if ((cmd == "PREGAP" || cmd == "POSTGAP") && !valid_msf(a)) return "is no " + cmd + ": it needs " + time;
    return {};
}

// A line as the player may be shown it: without its indent, cut short, and
// with no control character of the file reaching the screen or terminal.
std::string shown_line(const std::string& line) {
    size_t start = 0;
    while (start < line.size() && is_space(line[start])) ++start;
    std::string out;
    // The cap of 80 is in bytes, and bytes from 0x80 up pass unchanged, so a multibyte character
    // may be cut at the end.
    for (size_t i = start; i < line.size() && out.size() < 80; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        out += c < 0x20 || c == 0x7F ? '?' : char(c);
    }
    while (!out.empty() && is_space(out.back())) out.pop_back();
    return out;
}

// The size comes from the text after the slash: MODE2/2352 gives 2352. A type with no slash or
// another size gives 0, for unknown.
uint32_t track_sector_size(bool audio, const std::string& type) {
    if (audio) return 2352;
    size_t slash = type.find('/');
    if (slash == std::string::npos) return 0;
    const std::string n = type.substr(slash + 1);
    if (n == "2048") return 2048;
    if (n == "2336") return 2336;
    if (n == "2352") return 2352;
    return 0;
}

}  // namespace

// One missing or non-BINARY file rules out the whole sheet. Tracks are not required, only files.
bool CueSheet::usable() const {
    if (!readable || !malformed.empty() || files.empty()) return false;
    for (const CueFileRef& f : files)
        if (!f.binary || !f.exists) return false;
    return true;
}

bool CueSheet::has_non_binary_file() const {
    for (const CueFileRef& f : files)
        if (!f.binary) return true;
    return false;
}

// The file of the first data track, or 0 when there is none. With an empty file list 0 is no valid
// index either, so callers compare it with files.size().
uint64_t CueSheet::data_file_index() const {
    for (const CueTrackRef& t : tracks)
        if (!t.audio && t.file_index < files.size()) return t.file_index;
    return 0;
}

fs::path resolve_cue_relative_file(const fs::path& cue_folder, const std::string& name) {
    // Backslashes become '/' so that a name with Windows folders also splits into folders on other
    // hosts.
    std::string n = name;
    for (char& c : n)
        if (c == '\\') c = '/';
    const fs::path as_path(n);
    const fs::path candidate = host_path_is_absolute(as_path) ? as_path : cue_folder / as_path;
    std::error_code ec;
    // The name as spelled wins over the search below. symlink_status does not follow the last
    // link, so a dangling link is returned here and found missing later by is_regular_entry.
    if (fs::exists(fs::symlink_status(candidate, ec)) && !ec) return candidate;
    const fs::path parent = candidate.parent_path();
    ec.clear();
    if (!parent.empty() && fs::is_directory(parent, ec)) {
        // Only the last part of the path is matched without regard to case; the folders before it
        // must exist as spelled. If several entries match, the first in directory order is taken,
        // and that order is unspecified.
        const std::string want = upper(candidate.filename().string());
        for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec))
            if (upper(it->path().filename().string()) == want) return it->path();
    }
    // An unresolved name still yields a path, so the caller can record the file as missing.
    return candidate;
}

bool path_has_extension_ci(const fs::path& path, const std::string& extension) {
    return upper(path.extension().string()) == upper(extension);
}

CueSheet parse_cue_sheet(const fs::path& cue_path) {
    CueSheet sheet;
    // A cue sheet is a short text; anything larger, or anything that is not
    // a regular file (a FIFO would block the reader), is not one.
    std::string text;
    if (!psx::read_regular_file(cue_path, text, kMaxCueSheetBytes)) return sheet;
    std::istringstream in(text);
    sheet.readable = true;
    const fs::path folder = cue_path.parent_path();

    // current is the TRACK still waiting for its INDEX 01, and last_indexed the track most
    // recently stored; -1 means none. They tell which track a PREGAP or a POSTGAP belongs to.
    int current = -1, last_indexed = -1;
    bool cur_audio = false;
    uint32_t cur_size = 0;
    uint32_t pending_index00 = 0;
    bool has_index00 = false;
    uint32_t pending_pregap = 0;
    // A FILE line closes the track before it, so no index or gap carries over to the new file.
    auto reset = [&] {
        current = -1;
        last_indexed = -1;
        has_index00 = false;
        pending_index00 = 0;
        pending_pregap = 0;
    };

    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // getline leaves the '\r' of a CRLF line ending in place.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string up = upper(line);
        if (const std::string why = malformed_command(up); !why.empty()) {
            sheet.malformed = "line " + std::to_string(number) + ", \"" + shown_line(line) + "\", " + why;
            // Files and tracks read before the bad line stay in the sheet, but usable() refuses it
            // through malformed.
            break;
        }
        // A command is the first word of its line: FILE inside a REM or
        // TITLE text is not a FILE command.
        size_t pos = 0;
        if (next_word(up, pos) == "FILE") {
            std::string name;
            bool ok = false;
            // The name is cut from the original line, not the upper-cased one, because its case
            // matters on some file systems.
            size_t q1 = line.find('"', pos);
            if (q1 != std::string::npos) {
                size_t q2 = line.find('"', q1 + 1);
                // An unclosed quote or an empty name adds no file.
                if (q2 != std::string::npos && q2 > q1 + 1) {
                    name = line.substr(q1 + 1, q2 - q1 - 1);
                    pos = q2 + 1;
                    ok = true;
                }
            } else {
                name = next_word(line, pos);
                ok = !name.empty();
            }
            if (ok) {
                CueFileRef ref;
                ref.name = name;
                ref.path = resolve_cue_relative_file(folder, name);
                // pos now stands after the name, so this reads the type word; a FILE line without
                // one counts as non-BINARY.
                ref.binary = upper(next_word(line, pos)) == "BINARY";
                ref.exists = is_regular_entry(ref.path);
                sheet.files.push_back(std::move(ref));
            }
            reset();
            continue;
        }
        int a = 0, m = 0, s = 0, f = 0;
        char type[32] = {};
        // The width of 31 leaves room in type for the terminating zero. The space before TRACK in
        // the format skips an indent.
        if (std::sscanf(up.c_str(), " TRACK %d %31s", &a, type) == 2) {
            current = a;
            cur_audio = std::string(type).find("AUDIO") != std::string::npos;
            cur_size = track_sector_size(cur_audio, type);
            has_index00 = false;
            pending_index00 = 0;
            pending_pregap = 0;
            last_indexed = -1;
        } else if (std::sscanf(up.c_str(), " PREGAP %d:%d:%d", &m, &s, &f) == 3) {
            // PREGAP counts only between a TRACK and its INDEX 01, since current is -1 after that.
            if (current > 0) pending_pregap = msf_to_sectors(m, s, f);
        } else if (std::sscanf(up.c_str(), " POSTGAP %d:%d:%d", &m, &s, &f) == 3) {
            // POSTGAP comes after the track's indexes, so it is written to the track already
            // stored, and ignored if no INDEX 01 was seen.
            if (last_indexed >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == last_indexed)
                sheet.tracks.back().postgap = msf_to_sectors(m, s, f);
        } else if (std::sscanf(up.c_str(), " INDEX %d %d:%d:%d", &a, &m, &s, &f) == 4) {
            // An index with no open track or no file has nothing to belong to and is passed over.
            if (current <= 0 || sheet.files.empty()) continue;
            if (a == 0) {
                pending_index00 = msf_to_sectors(m, s, f);
                has_index00 = true;
            } else if (a == 1) {
                // A track is stored only at its INDEX 01. TRACK 02 AUDIO with INDEX 00 at 00:00:00
                // and INDEX 01 at 00:02:00 gives index00 = 0, has_index00 set and index01 = 150.
                CueTrackRef t;
                t.number = current;
                t.audio = cur_audio;
                t.file_index = sheet.files.size() - 1;
                t.index01 = msf_to_sectors(m, s, f);
                t.index00 = pending_index00;
                t.has_index00 = has_index00;
                t.pregap = pending_pregap;
                t.sector_size = cur_size;
                sheet.tracks.push_back(t);
                last_indexed = current;
                // Closing the track makes later indexes, 02 and up or a repeated 01, do nothing.
                current = -1;
            }
        }
    }
    return sheet;
}

namespace {

fs::path absolute_or_self(const fs::path& p) {
    if (host_path_is_absolute(p)) return p;
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

bool same_file_path(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        // Compares the files themselves, so links and different spellings of one path match. If
        // either is absent or the check fails, the normalized paths are compared as text.
        bool eq = fs::equivalent(a, b, ec);
        if (!ec) return eq;
    }
    return a.lexically_normal() == b.lexically_normal();
}

// Only a usable sheet can own a file: one that lists the data but lacks another track never takes
// over the mount.
bool cue_owns(const fs::path& data, const fs::path& cue) {
    CueSheet sheet = parse_cue_sheet(cue);
    if (!sheet.usable()) return false;
    for (const CueFileRef& f : sheet.files)
        if (same_file_path(f.path, data)) return true;
    return false;
}

bool is_data_extension(const fs::path& p) {
    return path_has_extension_ci(p, ".bin") || path_has_extension_ci(p, ".img") || path_has_extension_ci(p, ".iso") ||
           path_has_extension_ci(p, ".car");
}

std::string file_name_of(const fs::path& p) { return p.filename().string(); }

// Tries, in order, the data track's file, the first BINARY file present, the cue's own name with
// each data extension, and last a scan of the folder. An empty path means nothing was found.
fs::path find_fallback(const fs::path& cue, const CueSheet& sheet) {
    const uint64_t di = sheet.data_file_index();
    if (di < sheet.files.size() && sheet.files[di].binary && sheet.files[di].exists) return sheet.files[di].path;
    for (const CueFileRef& f : sheet.files)
        if (f.binary && f.exists) return f.path;
    for (const char* ext : {".bin", ".img", ".iso", ".car"}) {
        fs::path p = cue;
        p.replace_extension(ext);
        if (is_regular_entry(p)) return p;
    }
    std::error_code ec;
    const fs::path folder = cue.parent_path().empty() ? fs::path(".") : cue.parent_path();
    if (fs::is_directory(folder, ec)) {
        const fs::path stem = cue.stem();
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& e = it->path();
            // The stem must match exactly but the extension in either case, so Game.cue finds a
            // Game.BIN that the lower-case tries above miss on a case-sensitive file system.
            if (e.stem() == stem && is_data_extension(e)) return e;
        }
    }
    return {};
}

}  // namespace

DiscPathResolution resolve_disc_path(const fs::path& path) {
    DiscPathResolution r;
    r.requested_path = path.empty() ? path : absolute_or_self(path);
    r.mount_path = r.data_path = r.requested_path;
    // An empty path or a .chd is handed back with no cue lookup and no message.
    if (path.empty() || path_has_extension_ci(path, ".chd")) return r;

    if (path_has_extension_ci(path, ".cue")) {
        const fs::path cue = r.requested_path;
        CueSheet sheet = parse_cue_sheet(cue);
        if (sheet.usable()) {
            r.mount_is_cue = true;
            r.mount_path = cue;
            const uint64_t di = sheet.data_file_index();
            // A usable sheet has at least one file, so the index is in range here.
            r.data_path = di < sheet.files.size() ? sheet.files[di].path : cue;
            return r;
        }
        // A cue whose own track files are missing is refused with their names,
        // and one with a line that does not read with that line: mounting
        // another file instead would drop tracks unseen.
        const bool files_missing = sheet.readable && !sheet.files.empty() && !sheet.has_non_binary_file();
        const bool malformed = sheet.readable && !sheet.malformed.empty();
        // A fallback is left for sheets that could not be read, name no file or list a non-BINARY
        // one.
        const fs::path fb = files_missing || malformed ? fs::path() : find_fallback(cue, sheet);
        const std::string cue_name = file_name_of(cue);
        if (!fb.empty()) {
            r.mount_path = r.data_path = absolute_or_self(fb);
            r.fell_back = true;
            r.message = "The cue sheet \"" + cue_name +
                        "\" does not resolve to a usable BINARY payload; falling back to \"" +
                        file_name_of(r.mount_path) + "\". CD audio tracks described by the cue will not be available.";
            return r;
        }
        r.message = "The cue sheet \"" + cue_name;
        if (!sheet.readable) {
            r.message += "\" could not be read.";
        } else if (malformed) {
            // malformed is checked before the file lists, which may be incomplete because parsing
            // stopped at that line.
            r.message += "\" cannot be used: " + sheet.malformed + ".";
        } else if (sheet.has_non_binary_file()) {
            r.message += "\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot be mounted.";
        } else if (!sheet.files.empty()) {
            r.message += "\" references files that are not next to it: ";
            bool first = true;
            for (const CueFileRef& f : sheet.files) {
                if (f.exists) continue;
                if (!first) r.message += ", ";
                r.message += "\"" + f.name + "\"";
                first = false;
            }
            r.message += ".";
        } else {
            r.message += "\" names no FILE.";
        }
        return r;
    }

    if (!is_data_extension(path)) return r;
    const fs::path data = r.requested_path;
    fs::path owner;
    fs::path sibling = data;
    sibling.replace_extension(".cue");
    // The cue of the same name is tried first, which spares reading the folder's other sheets in
    // the common layout.
    if (is_regular_entry(sibling) && cue_owns(data, sibling)) owner = sibling;
    if (owner.empty()) {
        std::error_code ec;
        const fs::path folder = data.parent_path();
        if (fs::is_directory(folder, ec)) {
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                const fs::path& e = it->path();
                // The sibling was already tried above, so parsing it again could not change the
                // answer.
                if (!path_has_extension_ci(e, ".cue") || same_file_path(e, sibling)) continue;
                if (cue_owns(data, e)) {
                    owner = e;
                    break;
                }
            }
        }
    }
    if (owner.empty()) return r;
    // cue_owns gives only a yes or no, so the owner is parsed again for its tracks. The file may
    // have changed in between, hence the range check on the index below.
    CueSheet sheet = parse_cue_sheet(owner);
    r.mount_path = absolute_or_self(owner);
    const uint64_t di = sheet.data_file_index();
    r.data_path = di < sheet.files.size() ? sheet.files[di].path : r.requested_path;
    r.mount_is_cue = r.swapped_to_cue = true;
    // The swap is announced only when it gains tracks; a single-track cue is mounted without a
    // message.
    if (sheet.tracks.size() >= 2)
        r.message = "Mounting \"" + file_name_of(r.mount_path) + "\" instead of \"" + file_name_of(r.requested_path) +
                    "\" so the disc's " + std::to_string(sheet.tracks.size()) + " tracks (including CD audio) are available.";
    return r;
}

}  // namespace KestruneV4
