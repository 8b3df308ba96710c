// The one way in for every file the programs read on their way to the first
// frame (the game configuration, the regional catalog, the player's records,
// the packages' manifests, the pictures and fonts beside the program, the
// path files): nothing that stands at a file's name can block the start (a
// FIFO or a device is never opened for reading), end it, or cost more than
// the largest file the program itself writes there (a larger one is not read
// at all). What a reader cannot use is said once where the player looks.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/move_aside.h"

namespace psx {

// What stood at a file's name when a reader looked.
struct StartFile {
    enum Status {
        Missing,   // nothing there (or a link to nothing)
        Read,      // a regular file, read whole into text
        Refused,   // something that is no regular file, or a file that cannot be read
        TooLarge,  // a regular file larger than the reader takes; not read
    };
    Status status = Missing;
    std::string text;
    // What was read, refused or found too large: a file set aside must still
    // be this one.
    FileIdentity identity;
    // Refused: the system's reason ("Permission denied") or "not a regular
    // file"; TooLarge: "is larger than N bytes".
    std::string why;
    explicit operator bool() const { return status == Read; }
};

StartFile read_start_file(const std::filesystem::path& path, uint64_t max_bytes);

// A record of the player's (settings, choices, key bindings, a path file)
// read at start. Something that cannot be read is said (report_unreadable,
// with what is used instead) and left as it is; a file larger than the
// largest the program writes there is set aside (move_aside_unusable: "is
// larger than <what> can be (N bytes)"). Read, with the text, when there is
// something to parse: a file that holds nothing the caller can use is then
// the caller's to set aside, from *identity. Missing when nothing is there
// (the caller may write its defaults); Refused or TooLarge once said (the
// caller uses its defaults and writes nothing over what stands there).
StartFile::Status read_player_record(const std::filesystem::path& path, uint64_t max_bytes, const std::string& what,
                                     const std::string& instead, std::string& text, FileIdentity* identity = nullptr);

// After read_player_record: true when nothing stands at path now (there was
// none, or the one too large was set aside), so that the caller may write
// its defaults there; false over anything that could not be read.
bool record_name_free(StartFile::Status found, const std::filesystem::path& path);

// A file the program ships and can go without (a picture, a font, a
// package's manifest). Something that cannot be read, or a file larger than
// any of its kind (what: "is larger than <what> can be"), is named where the
// player looks and left as it is; the program goes on without it (then).
// True, with the text, when there is something to use: a file whose text is
// of no use is the caller's to report (report_unusable_shipped_file).
bool read_shipped_file(const std::filesystem::path& path, uint64_t max_bytes, const std::string& what,
                       const std::string& then, std::string& text);

// A file the program ships and cannot use (the game configuration, the
// regional catalog): it is named where the player looks (the log, and in a
// window or the launcher a box under title) with its folder, why (after its
// name, as "cannot be used: <why>"), what the program does now (then) and how
// to get it back (way_back). It is left as it is: nothing is deleted.
void report_unusable_shipped_file(const std::filesystem::path& path, const char* title, const std::string& why,
                                  const std::string& then, const std::string& way_back);

// Why a file cannot be used, as report_unusable_shipped_file says it: what
// stands at its name when that is no regular file ("it is a folder"), else
// the reader's reason.
std::string unusable_file_reason(const std::filesystem::path& path, const std::string& why);

// Whether path is the place the program ships a file at (shipped: its
// folder and name), told by the name and the folder alone: whatever stands
// there (a FIFO, a link to a device, nothing at all) stands at the shipped
// file's place, and is never opened or followed to be judged.
bool is_shipped_place(const std::filesystem::path& path, const std::filesystem::path& shipped);

// The way back for the files the build lays out beside the program: for one
// that is there and damaged (the set-up replaces it once it is out of the
// way), and for one that is missing.
extern const char* const kShippedFilesWayBack;
extern const char* const kShippedFileMissingWayBack;

}  // namespace psx
