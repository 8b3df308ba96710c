// Cue sheets, and the choice of which file to mount when a player picks a
// cue sheet, one of its BIN files, or a lone image.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KestruneV4 {

struct CueFileRef {
    std::string name;             // as written in the cue, without quotes
    std::filesystem::path path;   // resolved against the cue's folder
    bool binary = false;          // type word is BINARY
    bool exists = false;          // path is an existing non-directory
};

struct CueTrackRef {
    int32_t number = 0;
    bool audio = false;
    uint64_t file_index = 0;
    uint32_t index01 = 0;         // sectors from the start of its file
    uint32_t index00 = 0;
    bool has_index00 = false;
    uint32_t pregap = 0;          // PREGAP sectors (not stored in the file)
    uint32_t postgap = 0;
    uint32_t sector_size = 0;     // 2352 audio; 2048/2336/2352 data; 0 unknown
};

struct CueSheet {
    bool readable = false;
    // The first TRACK, INDEX, PREGAP or POSTGAP line that does not read
    // ("line 3, \"INDEX zz 00:00:00\", is no INDEX: ..."); the sheet is then
    // not usable and nothing after that line is read.
    std::string malformed;
    std::vector<CueFileRef> files;
    std::vector<CueTrackRef> tracks;

    bool usable() const;
    bool has_non_binary_file() const;
    uint64_t data_file_index() const;
};

struct DiscPathResolution {
    std::filesystem::path requested_path;
    std::filesystem::path mount_path;
    std::filesystem::path data_path;
    bool mount_is_cue = false;
    bool swapped_to_cue = false;
    bool fell_back = false;
    std::string message;
};

CueSheet parse_cue_sheet(const std::filesystem::path& cue_path);
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& cue_folder, const std::string& name);
bool path_has_extension_ci(const std::filesystem::path& path, const std::string& extension);
DiscPathResolution resolve_disc_path(const std::filesystem::path& path);

}  // namespace KestruneV4
