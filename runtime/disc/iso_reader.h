// One disc image on the host as a flat array of CD sectors addressed by LBA:
// a cue sheet with its BINARY files, a single raw (2352-byte) or cooked
// (2048-byte) image, or a CHD. Also finds files in the ISO 9660 file system
// and builds subchannel Q position blocks. Used by one thread at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/regular_file.h"

struct chd_file;

namespace PS1 {

struct CDTrack {
    int32_t number = 0;
    bool audio = false;
    uint32_t start_lba = 0;   // INDEX 01
    uint32_t pregap_lba = 0;  // where the pregap begins
};

struct BinSegment {
    std::string path;
    psx::FileHandle file;  // open while the reader is open
    uint32_t start_lba = 0;
    uint32_t sector_count = 0;
    bool raw = false;
};

struct BinSpan {
    uint32_t start_lba = 0;
    uint32_t count = 0;
    int32_t segment = -1;  // -1: no stored data, reads as zeros
    uint32_t file_sector = 0;
};

enum class CHDTrackMode : uint8_t { MODE1, MODE1_RAW, MODE2, MODE2_FORM1, MODE2_FORM2, MODE2_FORM_MIX, MODE2_RAW, AUDIO };

struct CHDSpan {
    uint32_t start_lba = 0;
    uint32_t count = 0;
    uint64_t frame_offset = 0;
    CHDTrackMode mode = CHDTrackMode::MODE1;
    bool has_data = false;
};

// One decoded hunk kept for later reads. Frames whose ECC the CHD stripped
// get it back only when a raw sector of the hunk is asked for.
struct CHDHunkSlot {
    int32_t hunk = -1;
    uint64_t last_use = 0;
    std::vector<uint8_t> data;
    std::vector<uint8_t> ecc_pending;  // one bit per frame
};

struct CHDState {
    chd_file* file = nullptr;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    int32_t cached_hunk = -1;  // slot of the hunk read last, -1 none
    uint32_t total_frames = 0;
    uint64_t use_clock = 0;
    std::vector<CHDHunkSlot> cache;  // least recently used goes first
    std::vector<CHDSpan> spans;
    ~CHDState();
};

struct ISOFileEntry {
    std::string name;
    uint32_t lba = 0;
    uint32_t size = 0;
    bool is_directory = false;
};

// Check word of a subchannel Q block: the complement of the CRC-16 (0x1021,
// initial 0, MSB first) over bytes 0..9.
uint16_t subq_check_word(const uint8_t* q);

class ISOReader {
public:
    ISOReader();
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    bool Open(const std::string& path);
    void Close();

    bool ReadSector(uint32_t lba, uint8_t* out);     // 2048 bytes of user data
    bool ReadRawSector(uint32_t lba, uint8_t* out);  // 2352 bytes
    // The image keeps only the user data of this sector (a cooked file or
    // CHD track): ReadRawSector cannot give it.
    bool IsCooked(uint32_t lba) const;
    uint32_t GetSectorCount() const;

    size_t TrackCount() const { return tracks.size(); }
    uint32_t TrackStartLBA(int n) const;
    uint32_t TrackPregapLBA(int n) const;
    bool TrackIsAudio(int n) const;

    // Why the last Open failed, or why a CHD sector could not be decoded
    // since, for the player; empty after a successful Open.
    const std::string& LastError() const { return last_error; }

    static bool FirstFileIsRaw(const std::string& path, bool* raw);

    // ISO 9660
    bool ParseVolumeDescriptor();
    static uint32_t Read733(const uint8_t* p);
    static bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& out);
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string& directory);
    bool FindFile(const std::string& path, ISOFileEntry& out);
    uint32_t ReadFile(const std::string& path, uint8_t* out, uint32_t max_bytes);
    uint32_t GetFileSize(const std::string& path);

    // Subchannel Q: 12 bytes (control/ADR, track, index, relative MSF, 0,
    // absolute MSF... see the .cpp) with its check word.
    bool ReadSubChannelQ(uint32_t lba, uint8_t* out, int32_t* valid);

private:
    bool OpenCHD(const std::string& path);
    const uint8_t* CHDFrame(uint32_t lba, CHDTrackMode* mode, bool raw);
    const BinSpan* FindSpan(uint32_t lba) const;
    const CHDSpan* FindCHDSpan(uint32_t lba) const;
    bool Fail(const std::string& why);

    bool is_open = false;
    uint32_t root_lba = 0;
    uint32_t root_size = 0;
    std::vector<CDTrack> tracks;
    std::vector<BinSegment> segments;
    std::vector<BinSpan> spans;
    uint32_t total_sectors = 0;
    std::unique_ptr<CHDState> chd;
    std::string last_error;
};

}  // namespace PS1
