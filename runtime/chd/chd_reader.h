// Read-only reader for CHD version 5 ("MComprHD") images: header, raw or
// compressed hunk map, metadata list, and hunks stored uncompressed, as
// references to earlier hunks, or with the CD codecs cdlz, cdzl and cdfl.
// Images that need a parent CHD are refused. Every size and offset in the
// file is checked: a damaged or hostile file gives an error, never a crash.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum chd_error : int {
    CHDERR_NONE = 0,
    CHDERR_OUT_OF_MEMORY = 2,
    CHDERR_INVALID_FILE = 3,
    CHDERR_INVALID_PARAMETER = 4,
    CHDERR_INVALID_DATA = 5,
    CHDERR_FILE_NOT_FOUND = 6,
    CHDERR_REQUIRES_PARENT = 7,
    CHDERR_READ_ERROR = 9,
    CHDERR_CODEC_ERROR = 11,
    CHDERR_HUNK_OUT_OF_RANGE = 13,
    CHDERR_DECOMPRESSION_ERROR = 14,
    CHDERR_UNSUPPORTED_VERSION = 18,
    CHDERR_METADATA_NOT_FOUND = 19,
    CHDERR_UNSUPPORTED_FORMAT = 24,
};

constexpr uint32_t chd_make_tag(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}
constexpr uint32_t CHD_CODEC_NONE = 0;
constexpr uint32_t CHD_CODEC_CD_LZMA = chd_make_tag('c', 'd', 'l', 'z');
constexpr uint32_t CHD_CODEC_CD_ZLIB = chd_make_tag('c', 'd', 'z', 'l');
constexpr uint32_t CHD_CODEC_CD_FLAC = chd_make_tag('c', 'd', 'f', 'l');
constexpr uint32_t CDROM_TRACK_METADATA2_TAG = chd_make_tag('C', 'H', 'T', '2');
constexpr uint32_t CDROM_TRACK_METADATA_TAG = chd_make_tag('C', 'H', 'T', 'R');

constexpr int CHD_OPEN_READ = 1;

struct chd_header {
    uint32_t length = 0;
    uint32_t version = 0;
    uint32_t compression[4] = {};
    uint64_t logicalbytes = 0;
    uint64_t mapoffset = 0;
    uint64_t metaoffset = 0;
    uint32_t hunkbytes = 0;
    uint32_t unitbytes = 0;
    uint32_t totalhunks = 0;
    uint8_t rawsha1[20] = {};
    uint8_t sha1[20] = {};
    uint8_t parentsha1[20] = {};
};

struct chd_file;

// Opens path read-only. parent must be null (parent CHDs are refused). On
// failure *chd is null and, when message is given, it receives a sentence
// saying what is wrong with the file.
chd_error chd_open(const char* path, int mode, chd_file* parent, chd_file** chd, std::string* message = nullptr);
void chd_close(chd_file* chd);
const chd_header* chd_get_header(const chd_file* chd);
// The searchindex-th metadata entry with the tag (0 = any tag). Copies at most
// outputlen bytes; *resultlen gets the entry's full length.
chd_error chd_get_metadata(chd_file* chd, uint32_t searchtag, uint32_t searchindex, void* output, uint32_t outputlen,
                           uint32_t* resultlen, uint32_t* resulttag, uint8_t* resultflags);
// Decodes one hunk (hunkbytes bytes) into buffer and checks its CRC.
chd_error chd_read(chd_file* chd, uint32_t hunknum, void* buffer);
// chd_read without the costly part of rebuilding stripped CD sectors: the
// sync of each frame whose ECC the codec stripped is restored, its ECC is
// not, and its bit is set in ecc_pending ((frames per hunk + 7) / 8 bytes,
// all cleared when nothing is pending). The hunk checksum covers the ECC, so
// for a hunk with pending frames it is checked by chd_finish_cd_hunk.
chd_error chd_read_cd(chd_file* chd, uint32_t hunknum, void* buffer, uint8_t* ecc_pending);
// Rebuilds the ECC of the pending frames of a hunk from chd_read_cd, clears
// the bitmap and checks the hunk's checksum.
chd_error chd_finish_cd_hunk(chd_file* chd, uint32_t hunknum, void* buffer, uint8_t* ecc_pending);
// A sentence describing the last error of chd_read on this file.
const char* chd_last_error(const chd_file* chd);
