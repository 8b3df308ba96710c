/*
 * Reads whole files under a size limit and turns each failure into a status and a reason.
 * read_start_file does the opening and reading; read_player_record and read_shipped_file act on
 * its status and fill the caller's text only after a full read. They part over a file that is too
 * large: the player's goes to move_aside_unusable, a shipped one is only reported.
 */
#include "platform/start_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace psx {

const char* const kShippedFilesWayBack =
    "To get it back, move it out of the way and run ./tools/setup.sh in the game's source folder: the set-up puts "
    "the files the program ships back beside it.";

const char* const kShippedFileMissingWayBack =
    "To get it back, run ./tools/setup.sh in the game's source folder: the set-up puts the files the program ships "
    "back beside it.";

StartFile read_start_file(const fs::path& path, uint64_t max_bytes) {
    StartFile f;
    // Opened without blocking and only as a regular file, and judged by its
    // size before a byte is read: a larger file is never read, not even in
    // part.
    OpenedFile opened = open_file(path, max_bytes);
    if (opened.status == OpenedFile::Missing) return f;
    // Taken before the status is looked at, so a Refused or TooLarge result carries it too;
    // read_player_record passes it on to move_aside_unusable.
    f.identity = file_identity(path);
    f.why = opened.why;
    switch (opened.status) {
        case OpenedFile::Missing:
        case OpenedFile::Refused: f.status = StartFile::Refused; return f;
        case OpenedFile::TooLarge:
            f.status = StartFile::TooLarge;
            // unusable_file_reason looks for this leading "is " to put "it" before it.
            f.why = "is " + f.why;
            return f;
        case OpenedFile::Opened: break;
    }
    if (!read_opened_file(opened, f.text, &f.why)) {
        f.status = StartFile::Refused;
        return f;
    }
    f.why.clear();
    f.status = StartFile::Read;
    return f;
}

StartFile::Status read_player_record(const fs::path& path, uint64_t max_bytes, const std::string& what,
                                     const std::string& instead, std::string& text, FileIdentity* identity) {
    StartFile f = read_start_file(path, max_bytes);
    // Handed out whatever the status; a null pointer means the caller does not want it.
    if (identity) *identity = f.identity;
    switch (f.status) {
        // Not reported, and text keeps what the caller had in it.
        case StartFile::Missing: break;
        case StartFile::Refused: report_unreadable(path, f.why, instead); break;
        case StartFile::TooLarge:
            move_aside_unusable(path, f.identity,
                                "is larger than " + what + " can be (" + std::to_string(max_bytes) + " bytes)");
            break;
        case StartFile::Read: text = std::move(f.text); break;
    }
    return f.status;
}

bool record_name_free(StartFile::Status found, const fs::path& path) {
    // TooLarge does not prove that the move worked, so the name is looked up again. symlink_status
    // does not follow links, so a link to nothing still counts as standing there.
    std::error_code ec;
    return found == StartFile::Missing ||
           (found == StartFile::TooLarge && !fs::exists(fs::symlink_status(path, ec)));
}

bool read_shipped_file(const fs::path& path, uint64_t max_bytes, const std::string& what, const std::string& then,
                       std::string& text) {
    StartFile f = read_start_file(path, max_bytes);
    switch (f.status) {
        case StartFile::Missing: return false;
        case StartFile::Refused:
            report_unusable_shipped_file(path, "File Not Read", f.why, then, kShippedFilesWayBack);
            return false;
        case StartFile::TooLarge:
            report_unusable_shipped_file(path, "File Not Read",
                                         "it is larger than " + what + " can be (" + std::to_string(max_bytes) + " bytes)",
                                         then, kShippedFilesWayBack);
            return false;
        case StartFile::Read: break;
    }
    text = std::move(f.text);
    return true;
}

bool is_shipped_place(const fs::path& path, const fs::path& shipped) {
    if (path.filename() != shipped.filename()) return false;
    // Folders are compared as folders (a link to the program's folder, or
    // another spelling of it, is that folder).
    auto folder = [](const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); };
    std::error_code ec;
    // Sees through links, but gives an error when a folder does not exist; the spelled-out paths
    // then decide.
    if (fs::equivalent(folder(path), folder(shipped), ec) && !ec) return true;
    // Works on the text of the paths: "/a/b/../x.png" and "/a/x.png" both become "/a/x.png".
    return fs::absolute(path, ec).lexically_normal() == fs::absolute(shipped, ec).lexically_normal();
}

// What not_a_file says comes first. Otherwise "is larger than 10 bytes" becomes "it is larger than
// 10 bytes", and "Permission denied" stays as it is.
std::string unusable_file_reason(const fs::path& path, const std::string& why) {
    const std::string kind = not_a_file(path);
    // The one way in says "is larger than ..." of a file too large.
    return !kind.empty() ? "it is " + kind : why.rfind("is ", 0) == 0 ? "it " + why : why;
}

void report_unusable_shipped_file(const fs::path& path, const char* title, const std::string& why,
                                  const std::string& then, const std::string& way_back) {
    // Checked before both outputs, so the log line and the box are given together or not at all.
    if (!first_report_of(path)) return;
    const std::string reason = unusable_file_reason(path, why);
    std::fprintf(stderr, "kestrune: %s cannot be used (%s); %s, and it is left as it is. %s\n", path.c_str(),
                 reason.c_str(), then.c_str(), way_back.c_str());
    std::string sentence = then;
    // The log has this text in mid-sentence, the box starts a sentence with it. toupper needs a
    // value in unsigned char's range, hence the cast.
    if (!sentence.empty()) sentence[0] = char(std::toupper(static_cast<unsigned char>(sentence[0])));
    tell_player(title, path.filename().string() + " cannot be used: " + reason + ".\n\nIt is in the folder:\n" +
                           path.parent_path().string() + "\n\n" + sentence + ".\n\n" + way_back +
                           " Nothing was deleted.");
}

}  // namespace psx
