// Builds small raw (2,352-byte sector) disc images with a cue sheet for the
// drive's tests: a Mode 2 data track with patterned sectors (the disc tests'
// raw sector builder), optional XA audio sectors inside it, and optional
// CD-audio tracks whose left channel is a ramp of known peak.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/runtime/disc/disc_fixtures.h"

namespace cdtest {

inline uint8_t bcd(int v) { return uint8_t(v + (v / 10) * 6); }

// The user byte i of data sector lba.
inline uint8_t pattern(int32_t lba, int i) { return uint8_t(lba * 7 + i * 13 + (i >> 8)); }

struct XaSector {
    int32_t lba;
    uint8_t file, channel, coding;
    bool end_of_file;
    uint8_t param;   // sound-unit parameter used for every unit
    uint8_t nibble;  // data nibble used for every sample
};

inline void make_header(uint8_t* s, int32_t lba, uint8_t mode) {
    s[0] = 0;
    std::memset(s + 1, 0xFF, 10);
    s[11] = 0;
    const int32_t a = lba + 150;
    s[12] = bcd(a / 4500);
    s[13] = bcd((a / 75) % 60);
    s[14] = bcd(a % 75);
    s[15] = mode;
}

inline void make_xa_sector(uint8_t* s, const XaSector& x) {
    std::memset(s, 0, 2352);
    make_header(s, x.lba, 2);
    const uint8_t sub[4] = {x.file, x.channel, uint8_t(0x64 | (x.end_of_file ? 0x80 : 0)), x.coding};
    std::memcpy(s + 16, sub, 4);
    std::memcpy(s + 20, sub, 4);
    for (int g = 0; g < 18; ++g) {
        uint8_t* group = s + 24 + g * 128;
        for (int u = 0; u < 8; ++u) group[4 + u] = x.param;
        for (int j = 0; j < 28 * 4; ++j) group[16 + j] = uint8_t(x.nibble | (x.nibble << 4));
    }
}

struct Disc {
    std::filesystem::path cue;
    int32_t data_sectors = 0;
    std::vector<int32_t> audio_starts;  // LBA of each audio track's INDEX 01
    int32_t total = 0;
};

// One BIN with a data track of data_sectors sectors followed by audio tracks
// of audio_sectors each (a left-channel ramp so the peak is known).
inline Disc build_disc(const std::filesystem::path& dir, int32_t data_sectors, std::vector<int32_t> audio_sectors = {},
                       const std::vector<XaSector>& xa = {}) {
    Disc d;
    d.data_sectors = data_sectors;
    disc_test::Bytes cooked(size_t(data_sectors) * 2048);
    for (int32_t lba = 0; lba < data_sectors; ++lba)
        for (int i = 0; i < 2048; ++i) cooked[size_t(lba) * 2048 + size_t(i)] = pattern(lba, i);
    std::vector<uint8_t> bin = disc_test::to_raw_mode2(cooked);
    for (const XaSector& x : xa) make_xa_sector(&bin[size_t(x.lba) * 2352], x);
    uint8_t s[2352];
    std::string cue = "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    int32_t lba = data_sectors;
    for (size_t t = 0; t < audio_sectors.size(); ++t) {
        d.audio_starts.push_back(lba);
        char line[128];
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n", int(t + 2), lba / 4500,
                      (lba / 75) % 60, lba % 75);
        cue += line;
        for (int32_t n = 0; n < audio_sectors[t]; ++n, ++lba) {
            for (int f = 0; f < 588; ++f) {
                const int16_t left = int16_t(f * 25 * int(t + 1)), right = int16_t(-f);
                s[4 * f] = uint8_t(left);
                s[4 * f + 1] = uint8_t(uint16_t(left) >> 8);
                s[4 * f + 2] = uint8_t(right);
                s[4 * f + 3] = uint8_t(uint16_t(right) >> 8);
            }
            bin.insert(bin.end(), s, s + 2352);
        }
    }
    d.total = lba;
    std::ofstream(dir / "disc.bin", std::ios::binary).write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));
    d.cue = dir / "disc.cue";
    std::ofstream(d.cue) << cue;
    return d;
}

}  // namespace cdtest
