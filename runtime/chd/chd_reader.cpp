/*
 * Opens a CHD image and hands out its hunks decoded. chd_open checks the header, creates a codec
 * for each compressor slot in use, then loads the hunk map and the metadata list into one
 * chd_file; the codecs must come before the map, because a compressed map is checked against the
 * slots. chd_read and chd_read_cd share read_hunk, which looks up the map entry, fills the buffer
 * and checks the CRC unless frames still await their ECC, in which case chd_finish_cd_hunk
 * completes the work. Opening reports errors through the message argument, reading through
 * last_error. Reads of compressed hunks share the read-ahead buffer and codecs of the chd_file, so
 * calls on one file must not overlap.
 */
#include "chd/chd_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "chd/cd_ecc.h"
#include "chd/chd_codecs.h"
#include "chd/chd_internal.h"
#include "platform/regular_file.h"

using namespace psx::chd_store;

namespace {

// Far above any CD image (a 99-minute disc is about 1.1 GB), low enough that
// a hostile header cannot make the reader allocate or loop without bound.
constexpr uint32_t kMaxHunkBytes = 1u << 20;
constexpr uint32_t kMaxHunks = 1u << 20;
// Each entry gives the file offset of the next, so a list that points back into itself would
// otherwise never end.
constexpr uint32_t kMaxMetadataEntries = 65536;
// A 2352-byte sector followed by its 96 bytes of subcode.
constexpr uint32_t kCdFrameBytes = 2448;

// The bytes are widened before the shift, as a plain int would have its sign bit hit by p[0] <<
// 24.
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }

// Makes a codec tag printable for an error message, high byte first. Bytes outside printable ASCII
// become '?', whether char is signed or not.
std::string tag_text(uint32_t tag) {
    std::string s;
    for (int sh = 24; sh >= 0; sh -= 8) {
        char c = char((tag >> sh) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

// MSB-first bit stream; reads past the end give zero bits and set overflow.
class BitReader {
public:
    // Keeps only a pointer to the data, so the buffer must outlive the reader.
    BitReader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    // Takes at most 32 bits. A width of 0 yields 0 and does not move, which a map header with
    // zero-width fields relies on.
    uint32_t read(int bits) {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i) v = (v << 1) | bit();
        return v;
    }
    // Looks ahead without moving or setting overflow. The Huffman decoder peeks 8 bits even when
    // the last code is shorter, so looking past the end is normal here and only skip decides
    // whether real bits were missing.
    uint32_t peek(int bits) const {
        uint32_t v = 0;
        size_t pos = pos_;
        for (int i = 0; i < bits; ++i, ++pos) {
            uint32_t b = (pos >> 3) < n_ ? (d_[pos >> 3] >> (7 - (pos & 7))) & 1 : 0;
            v = (v << 1) | b;
        }
        return v;
    }
    void skip(int bits) {
        pos_ += size_t(bits);
        // Ending exactly at the last bit is allowed: with n_ = 1, position 8 gives 15 / 8 = 1 and
        // passes, position 9 gives 2 and overflows.
        if ((pos_ + 7) / 8 > n_) overflow_ = true;
    }
    // Once set it stays set, so callers can do a whole series of reads and check once afterwards.
    bool overflow() const { return overflow_; }

private:
    uint32_t bit() {
        if ((pos_ >> 3) >= n_) {
            overflow_ = true;
            ++pos_;
            return 0;
        }
        uint32_t b = (d_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
        ++pos_;
        return b;
    }
    const uint8_t* d_;
    size_t n_;
    size_t pos_ = 0;
    bool overflow_ = false;
};

// The map's type codes use a canonical Huffman code of 16 symbols, at most
// 8 bits, whose code lengths are sent run-length coded.
class TypeHuffman {
public:
    // Reads the 16 code lengths and builds the lookup table. Returns false on lengths that form no
    // valid code. A code that leaves part of the table unused is accepted; those slots make decode
    // return -1.
    bool import(BitReader& br) {
        int cur = 0;
        while (cur < 16) {
            uint32_t nb = br.read(4);
            // The value 1 is an escape. Followed by another 1 it means a real length of 1;
            // followed by any other value it starts a run of that value. The nibbles 1, 0, 5
            // therefore give 5 + 3 = 8 symbols of length 0.
            if (nb != 1) {
                bits_[cur++] = uint8_t(nb);
                continue;
            }
            nb = br.read(4);
            if (nb == 1) {
                bits_[cur++] = 1;
                continue;
            }
            uint32_t rep = br.read(4) + 3;
            // Without this check a run would write past bits_.
            if (cur + int(rep) > 16) return false;
            while (rep--) bits_[cur++] = uint8_t(nb);
        }
        if (br.overflow()) return false;
        // Canonical codes, longest first.
        uint32_t histo[33] = {};
        for (int i = 0; i < 16; ++i) {
            // The table is indexed by 8 bits, and a longer length would make the shift below
            // negative.
            if (bits_[i] > 8) return false;
            histo[bits_[i]]++;
        }
        // Turns the count of codes of each length into the first code of that length. The codes of
        // one length must pair up into whole prefixes of the next shorter one, hence the test for
        // an even sum. Lengths 1, 2, 2 give the 2-bit codes 00 and 01, and the 1-bit code starts
        // at (0 + 2) / 2 = 1.
        uint32_t start = 0;
        for (int len = 32; len > 0; --len) {
            uint32_t next = (start + histo[len]) >> 1;
            if (len != 1 && next * 2 != start + histo[len]) return false;
            histo[len] = start;
            start = next;
        }
        // 0xFFFF cannot clash with a real entry, whose largest value is 0x0F08.
        for (auto& e : lookup_) e = 0xFFFF;
        for (int i = 0; i < 16; ++i) {
            if (!bits_[i]) continue;
            // Symbols of equal length take consecutive codes in symbol order.
            uint32_t code = histo[bits_[i]]++;
            uint32_t shift = 8 - bits_[i];
            uint32_t first = code << shift;
            uint32_t count = 1u << shift;
            // Catches too many codes of length 1, which the loop above lets through: a third one
            // would get code 2 and start at slot 256.
            if (first + count > 256) return false;
            // Every 8-bit value that begins with the code maps to it, with the symbol in the high
            // byte and the length in the low byte. Symbol 4 with a 3-bit code fills 32 slots with
            // 0x0403.
            for (uint32_t k = 0; k < count; ++k) lookup_[first + k] = uint16_t((i << 8) | bits_[i]);
        }
        return true;
    }
    // -1 on a code the table does not hold.
    int decode(BitReader& br) const {
        uint16_t e = lookup_[br.peek(8)];
        if (e == 0xFFFF) return -1;
        // Moves on by the real code length only; the other peeked bits belong to what follows.
        br.skip(e & 0xFF);
        return e >> 8;
    }

private:
    uint8_t bits_[16] = {};
    uint16_t lookup_[256];
};

}  // namespace

namespace {

// Returns err so that callers can set the text and leave in one statement. message may be null.
chd_error fail(std::string* message, chd_error err, const std::string& text) {
    if (message) *message = text;
    return err;
}

// Loads the map of an uncompressed CHD: one big-endian 32-bit number per hunk, counted in hunks
// from the start of the file.
chd_error read_raw_map(chd_file& f, std::string* message) {
    const chd_header& h = f.header;
    // Tested before the allocations, so that a short file with a large hunk count is turned away
    // first.
    if (uint64_t(h.totalhunks) * 4 > f.file_size)
        return fail(message, CHDERR_INVALID_FILE, "The CHD's hunk map is larger than the file (the file is truncated).");
    f.map.resize(h.totalhunks);
    std::vector<uint8_t> raw(size_t(h.totalhunks) * 4);
    if (!f.read_at(h.mapoffset, raw.data(), raw.size()))
        return fail(message, CHDERR_INVALID_FILE, "The CHD's hunk map lies outside the file (the file is truncated).");
    for (uint32_t i = 0; i < h.totalhunks; ++i) {
        // With 19584-byte hunks, entry 3 means offset 58752. The product stays below 2^52, so it
        // cannot overflow.
        uint64_t off = uint64_t(be32(&raw[size_t(i) * 4])) * h.hunkbytes;
        MapEntry& e = f.map[i];
        if (off == 0) {
            e.type = kTypeZero;
            continue;
        }
        if (off + h.hunkbytes > f.file_size)
            return fail(message, CHDERR_INVALID_FILE,
                        "The CHD's hunk map points past the end of the file (hunk " + std::to_string(i) + ").");
        // has_crc stays false, since a raw map carries no checksums; check_crc then passes these
        // hunks.
        e.type = kTypeNone;
        e.offset = off;
        e.length = h.hunkbytes;
    }
    return CHDERR_NONE;
}

// Unpacks the compressed map in three passes: all hunk types, then the fields of each hunk, then a
// check of each entry against the file. The first two read one continuous bit stream, so neither
// their order nor the widths read may change. The codecs must already be in place.
chd_error read_compressed_map(chd_file& f, std::string* message) {
    const chd_header& h = f.header;
    uint8_t mh[16];
    if (!f.read_at(h.mapoffset, mh, sizeof mh))
        return fail(message, CHDERR_INVALID_FILE, "The CHD's hunk map lies outside the file (the file is truncated).");
    const uint32_t map_bytes = be32(mh);
    const uint64_t first_offset = (uint64_t(be32(mh + 4)) << 16) | (uint32_t(mh[8]) << 8) | mh[9];
    const uint16_t map_crc = uint16_t((mh[10] << 8) | mh[11]);
    const int length_bits = mh[12], self_bits = mh[13], parent_bits = mh[14];
    // BitReader::read returns 32 bits, so wider fields could not be held.
    if (length_bits > 32 || self_bits > 32 || parent_bits > 32 || map_bytes > f.file_size)
        return fail(message, CHDERR_INVALID_DATA, "The CHD's hunk map header is corrupt.");
    // Each type code takes at least one bit and a run covers at most 273
    // hunks with three codes, so a short map cannot describe many hunks.
    if (uint64_t(h.totalhunks) > uint64_t(map_bytes) * 8 * 91 + 273)
        return fail(message, CHDERR_INVALID_DATA, "The CHD's hunk map is too short for its hunk count.");
    f.map.resize(h.totalhunks);
    std::vector<uint8_t> packed(map_bytes);
    if (!f.read_at(h.mapoffset + 16, packed.data(), packed.size()))
        return fail(message, CHDERR_INVALID_FILE, "The CHD's hunk map is cut short (the file is truncated).");

    BitReader br(packed.data(), packed.size());
    TypeHuffman huff;
    if (!huff.import(br)) return fail(message, CHDERR_INVALID_DATA, "The CHD's hunk map is corrupt (bad code table).");

    const uint32_t n = h.totalhunks;
    std::vector<uint8_t> types(n);
    // A run that comes before any plain type repeats type 0.
    uint8_t last = 0;
    uint32_t rep = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (rep) {
            types[i] = last;
            --rep;
            continue;
        }
        int v = huff.decode(br);
        if (v < 0) return fail(message, CHDERR_INVALID_DATA, "The CHD's hunk map is corrupt (bad hunk type code).");
        if (v == kTypeRleSmall) {
            int a = huff.decode(br);
            if (a < 0) return fail(message, CHDERR_INVALID_DATA, "The CHD's hunk map is corrupt (bad run length).");
            // The current hunk takes the type as well, so a = 0 covers 3 hunks: this one and 2
            // more.
            types[i] = last;
            rep = 2 + uint32_t(a);
        } else if (v == kTypeRleLarge) {
            // a is the high half of the count and must be decoded first.
            int a = huff.decode(br), b = huff.decode(br);
            if (a < 0 || b < 0) return fail(message, CHDERR_INVALID_DATA, "The CHD's hunk map is corrupt (bad run length).");
            types[i] = last;
            // With a = 1 and b = 2, rep is 18 + 16 + 2 = 36, making 37 hunks with the current one.
            rep = 2 + 16 + (uint32_t(a) << 4) + uint32_t(b);
        } else {
            // Only plain types update last. The short forms such as kTypeSelf1 are kept as they
            // are, so a run of them steps forward at each hunk in the second pass.
            types[i] = last = uint8_t(v);
        }
    }

    // Second pass: lengths, offsets and CRCs, rebuilding the 12-byte entries
    // that the map CRC covers.
    uint64_t cur = first_offset;
    // The latest self and parent references, which the short forms repeat or advance instead of
    // storing a number.
    uint64_t last_self = 0, last_parent = 0;
    std::vector<uint8_t> rawmap(size_t(n) * 12);
    for (uint32_t i = 0; i < n; ++i) {
        MapEntry& e = f.map[i];
        uint8_t t = types[i];
        // Taken before cur moves on, so stored hunks get their own start: from 124, lengths 5000
        // and 4000 give offsets 124 and 5124.
        uint64_t offset = cur;
        uint32_t length = 0;
        uint16_t crc = 0;
        switch (t) {
            case 0: case 1: case 2: case 3:
                length = br.read(length_bits);
                cur += length;
                crc = uint16_t(br.read(16));
                break;
            case kTypeNone:
                length = h.hunkbytes;
                cur += length;
                crc = uint16_t(br.read(16));
                break;
            case kTypeSelf:
                // For a self reference the offset is a hunk number, not a file position, until the
                // last pass resolves it.
                last_self = offset = br.read(self_bits);
                break;
            case kTypeParent:
                last_parent = offset = br.read(parent_bits);
                break;
            case kTypeSelf1:
                ++last_self;
                [[fallthrough]];
            case kTypeSelf0:
                t = kTypeSelf;
                offset = last_self;
                break;
            case kTypeParentSelf:
                t = kTypeParent;
                // Parent references count in units: hunk 10 with 19584-byte hunks and 2448-byte
                // units gives 80.
                last_parent = offset = uint64_t(i) * h.hunkbytes / h.unitbytes;
                break;
            case kTypeParent1:
                last_parent += h.hunkbytes / h.unitbytes;
                [[fallthrough]];
            case kTypeParent0:
                t = kTypeParent;
                offset = last_parent;
                break;
            // Reached by codes 14 and 15. The two run codes never get into types.
            default:
                return fail(message, CHDERR_INVALID_DATA, "The CHD's hunk map is corrupt (unknown hunk type).");
        }
        // One byte of type, three of length, six of offset and two of CRC, big-endian. The short
        // forms must already be turned into kTypeSelf or kTypeParent here, because the map
        // checksum is taken over the resolved values.
        uint8_t* r = &rawmap[size_t(i) * 12];
        r[0] = t;
        r[1] = uint8_t(length >> 16), r[2] = uint8_t(length >> 8), r[3] = uint8_t(length);
        for (int k = 0; k < 6; ++k) r[4 + k] = uint8_t(offset >> (40 - 8 * k));
        r[10] = uint8_t(crc >> 8), r[11] = uint8_t(crc);
        e.type = t;
        e.offset = offset;
        e.length = length;
        e.crc = crc;
        e.has_crc = t < kTypeSelf;
    }
    // Reads past the end only give zeros and the loops are bounded by n, so one check after both
    // passes is enough.
    if (br.overflow()) return fail(message, CHDERR_INVALID_DATA, "The CHD's hunk map is cut short.");
    if (psx::chd::crc16(rawmap.data(), rawmap.size()) != map_crc)
        return fail(message, CHDERR_INVALID_DATA, "The CHD's hunk map is corrupt (checksum mismatch).");

    // Check every entry now so that reads never go astray, and resolve
    // references to earlier hunks to the hunk that holds the data.
    for (uint32_t i = 0; i < n; ++i) {
        MapEntry& e = f.map[i];
        const std::string where = " (hunk " + std::to_string(i) + ")";
        if (e.type <= 3) {
            if (!f.codecs[e.type])
                return fail(message, CHDERR_INVALID_DATA, "The CHD's hunk map names an unused compressor slot" + where + ".");
            // The length limit also bounds how large the read-ahead buffer can grow. Subtracting
            // from file_size, once the offset is known to lie within it, avoids a sum that could
            // wrap.
            if (e.length == 0 || e.length > 2 * uint64_t(h.hunkbytes) || e.offset > f.file_size ||
                e.length > f.file_size - e.offset)
                return fail(message, CHDERR_INVALID_FILE, "A compressed hunk lies outside the CHD file" + where + "; the file is truncated or corrupt.");
        } else if (e.type == kTypeNone) {
            if (e.offset > f.file_size || e.length > f.file_size - e.offset)
                return fail(message, CHDERR_INVALID_FILE, "A hunk lies outside the CHD file" + where + "; the file is truncated or corrupt.");
        } else if (e.type == kTypeSelf) {
            // Pointing strictly backwards rules out cycles and means the target has been checked
            // and resolved already.
            if (e.offset >= i)
                return fail(message, CHDERR_INVALID_DATA, "The CHD's hunk map has a reference that does not point to an earlier hunk" + where + ".");
            // Copies the whole entry, CRC included. If hunk 9 refers to 5 and 5 to 2, entry 5
            // already equals entry 2, so reading never follows a chain. After this pass only types
            // 0 to 4 remain.
            e = f.map[size_t(e.offset)];
        } else if (e.type == kTypeParent) {
            return fail(message, CHDERR_REQUIRES_PARENT,
                        "The CHD refers to data in a parent CHD, which this program does not support" + where + ".");
        }
    }
    return CHDERR_NONE;
}

// Walks the linked list of metadata entries and keeps where each payload lies; the payload itself
// is read on request. An offset of 0 ends the list, or means there is none.
chd_error read_metadata(chd_file& f, std::string* message) {
    uint64_t off = f.header.metaoffset;
    while (off != 0) {
        if (f.meta.size() >= kMaxMetadataEntries)
            return fail(message, CHDERR_INVALID_DATA, "The CHD's metadata list is corrupt (it loops or is too long).");
        uint8_t mh[16];
        if (!f.read_at(off, mh, sizeof mh))
            return fail(message, CHDERR_INVALID_FILE, "The CHD's metadata lies outside the file (the file is truncated).");
        MetaEntry m;
        m.tag = be32(mh);
        m.flags = mh[4];
        m.length = (uint32_t(mh[5]) << 16) | (uint32_t(mh[6]) << 8) | mh[7];
        m.data_offset = off + 16;
        // The 16 bytes before data_offset were just read, so it is not past file_size and the
        // subtraction cannot wrap.
        if (m.length > f.file_size - m.data_offset)
            return fail(message, CHDERR_INVALID_FILE, "A CHD metadata entry runs past the end of the file.");
        f.meta.push_back(m);
        off = be64(mh + 8);
    }
    return CHDERR_NONE;
}

}  // namespace

chd_error chd_open(const char* path, int mode, chd_file* parent, chd_file** out, std::string* message) {
    if (!out) return CHDERR_INVALID_PARAMETER;
    *out = nullptr;
    if (!path || mode != CHD_OPEN_READ) return fail(message, CHDERR_INVALID_PARAMETER, "The CHD can only be opened for reading.");
    if (parent) return fail(message, CHDERR_INVALID_PARAMETER, "Parent CHDs are not supported.");

    // Until release at the end, each early return frees the object, and its destructor closes the
    // descriptor.
    auto f = std::make_unique<chd_file>();
    std::string why;
    f->fd = psx::open_regular_file(path, &why, &f->file_size).release();
    if (f->fd < 0) {
        if (why == "not a regular file")
            return fail(message, CHDERR_INVALID_FILE, "The CHD path is not a regular file.");
        return fail(message, CHDERR_FILE_NOT_FOUND, "Cannot open the CHD file: " + why + ".");
    }

    // Only the signature, length and version are read at first, so a file of another version gets
    // the version message rather than one about its header length.
    uint8_t raw[124] = {};
    if (!f->read_at(0, raw, 16) || std::memcmp(raw, "MComprHD", 8) != 0)
        return fail(message, CHDERR_INVALID_FILE, "The file is not a CHD (its \"MComprHD\" signature is missing).");
    chd_header& h = f->header;
    h.length = be32(raw + 8);
    h.version = be32(raw + 12);
    if (h.version != 5)
        return fail(message, CHDERR_UNSUPPORTED_VERSION,
                    "The CHD is version " + std::to_string(h.version) + "; only version 5 is supported (update it with chdman copy).");
    if (h.length != 124 || !f->read_at(0, raw, 124))
        return fail(message, CHDERR_INVALID_FILE, "The CHD header is truncated or has the wrong length.");
    for (int i = 0; i < 4; ++i) h.compression[i] = be32(raw + 16 + 4 * i);
    h.logicalbytes = be64(raw + 32);
    h.mapoffset = be64(raw + 40);
    h.metaoffset = be64(raw + 48);
    h.hunkbytes = be32(raw + 56);
    h.unitbytes = be32(raw + 60);
    std::memcpy(h.rawsha1, raw + 64, 20);
    std::memcpy(h.sha1, raw + 84, 20);
    std::memcpy(h.parentsha1, raw + 104, 20);

    static const uint8_t zero_sha[20] = {};
    if (std::memcmp(h.parentsha1, zero_sha, 20) != 0)
        return fail(message, CHDERR_REQUIRES_PARENT,
                    "The CHD needs a parent CHD, which is not supported; make a stand-alone CHD with chdman copy.");
    // Nonzero sizes protect the divisions below and in the map reader, which also counts on a hunk
    // holding a whole number of units.
    if (h.hunkbytes == 0 || h.hunkbytes > kMaxHunkBytes || h.unitbytes == 0 || h.hunkbytes % h.unitbytes != 0)
        return fail(message, CHDERR_INVALID_DATA, "The CHD header has an invalid hunk size.");
    // Rounds up, so a partial last hunk counts: 50000 bytes in 19584-byte hunks make 3.
    const uint64_t hunks = (h.logicalbytes + h.hunkbytes - 1) / h.hunkbytes;
    if (hunks == 0 || hunks > kMaxHunks)
        return fail(message, CHDERR_INVALID_DATA, "The CHD header has an invalid logical size.");
    h.totalhunks = uint32_t(hunks);

    // The first slot alone decides which map format is read.
    const bool compressed = h.compression[0] != CHD_CODEC_NONE;
    for (int i = 0; i < 4; ++i) {
        if (h.compression[i] == CHD_CODEC_NONE) continue;
        f->codecs[i] = psx::chd::make_codec(h.compression[i], h.hunkbytes);
        // An unknown codec is refused here even if no hunk uses its slot.
        if (!f->codecs[i])
            return fail(message, CHDERR_UNSUPPORTED_FORMAT,
                        "The CHD uses the \"" + tag_text(h.compression[i]) +
                            "\" codec, which this program does not read (CD images use cdlz, cdzl or cdfl).");
    }

    chd_error err;
    try {
        err = compressed ? read_compressed_map(*f, message) : read_raw_map(*f, message);
    } catch (const std::bad_alloc&) {
        return fail(message, CHDERR_OUT_OF_MEMORY, "Out of memory while reading the CHD's hunk map.");
    }
    if (err != CHDERR_NONE) return err;
    err = read_metadata(*f, message);
    if (err != CHDERR_NONE) return err;

    // Reserves for the longest compressed hunk or the read-ahead size, whichever is larger, so
    // that chd_file::stored never has to reallocate during reads.
    uint32_t max_len = 0;
    for (const MapEntry& e : f->map)
        if (e.type <= 3 && e.length > max_len) max_len = e.length;
    f->compressed.reserve(std::max<size_t>(max_len, kReadAhead));
    *out = f.release();
    return CHDERR_NONE;
}

// Frees what chd_open handed over and closes the file. Null is allowed.
void chd_close(chd_file* chd) { delete chd; }

// The pointer is valid until chd_close.
const chd_header* chd_get_header(const chd_file* chd) { return chd ? &chd->header : nullptr; }

chd_error chd_get_metadata(chd_file* chd, uint32_t searchtag, uint32_t searchindex, void* output, uint32_t outputlen,
                           uint32_t* resultlen, uint32_t* resulttag, uint8_t* resultflags) {
    if (!chd) return CHDERR_INVALID_PARAMETER;
    for (const MetaEntry& m : chd->meta) {
        if (searchtag != 0 && m.tag != searchtag) continue;
        // Counts down over the matches: with searchindex 1 the first match sees 1 and is passed
        // over, the second sees 0 and is taken. The wrap at 0 does no harm because every path from
        // there returns.
        if (searchindex--) continue;
        // A 256-byte entry and a 100-byte buffer copy 100 bytes but report 256, so the caller can
        // spot the cut. With a null output or outputlen 0 only the length, tag and flags are
        // returned.
        uint32_t n = outputlen < m.length ? outputlen : m.length;
        if (n && output && !chd->read_at(m.data_offset, output, n)) return CHDERR_READ_ERROR;
        if (resultlen) *resultlen = m.length;
        if (resulttag) *resulttag = m.tag;
        if (resultflags) *resultflags = m.flags;
        return CHDERR_NONE;
    }
    return CHDERR_METADATA_NOT_FOUND;
}

namespace {

// Compares the decoded hunk with its map CRC. A resolved self reference carries the CRC of the
// hunk it points to; entries without a CRC pass.
chd_error check_crc(chd_file* chd, uint32_t hunknum, const uint8_t* data) {
    const MapEntry& e = chd->map[hunknum];
    if (e.has_crc && psx::chd::crc16(data, chd->header.hunkbytes) != e.crc) {
        chd->last_error = "Hunk " + std::to_string(hunknum) + " of the CHD is corrupt (checksum mismatch).";
        return CHDERR_DECOMPRESSION_ERROR;
    }
    return CHDERR_NONE;
}

bool any_pending(const uint8_t* bits, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        if (bits[i]) return true;
    return false;
}

// Decodes a hunk; with ecc_pending the CD codecs leave stripped ECC to the
// caller and the checksum is only checked when nothing is pending.
chd_error read_hunk(chd_file* chd, uint32_t hunknum, void* buffer, uint8_t* ecc_pending) {
    if (!chd || !buffer) return CHDERR_INVALID_PARAMETER;
    const chd_header& h = chd->header;
    if (hunknum >= h.totalhunks) {
        chd->last_error = "Hunk " + std::to_string(hunknum) + " is past the end of the CHD.";
        return CHDERR_HUNK_OUT_OF_RANGE;
    }
    // One bit per frame, rounded up: 8 frames take 1 byte, 9 take 2.
    const uint32_t pending_bytes = (h.hunkbytes / kCdFrameBytes + 7) / 8;
    // Cleared before the hunk type is looked at, so hunks that never reach a codec report nothing
    // pending.
    if (ecc_pending) std::memset(ecc_pending, 0, pending_bytes);
    const MapEntry& e = chd->map[hunknum];
    uint8_t* dest = static_cast<uint8_t*>(buffer);
    if (e.type == kTypeZero) {
        std::memset(dest, 0, h.hunkbytes);
        return CHDERR_NONE;
    }
    // Goes straight into the caller's buffer and leaves the read-ahead bytes alone.
    if (e.type == kTypeNone) {
        if (!chd->read_at(e.offset, dest, h.hunkbytes)) {
            chd->last_error = "Hunk " + std::to_string(hunknum) + " could not be read from the CHD file.";
            return CHDERR_READ_ERROR;
        }
    } else {
        // src points into the read-ahead buffer and lasts only until the next stored call, so it
        // is decoded at once.
        const uint8_t* src = chd->stored(e.offset, e.length);
        if (!src) {
            chd->last_error = "Hunk " + std::to_string(hunknum) + " could not be read from the CHD file.";
            return CHDERR_READ_ERROR;
        }
        std::string why;
        // Hunk sizes that are not whole CD frames leave no room for a bitmap.
        uint8_t* pending = h.hunkbytes % kCdFrameBytes == 0 ? ecc_pending : nullptr;
        // Only types 0 to 3 get here, and the map reader has made sure that their slot holds a
        // codec. With a null pending the codec rebuilds the ECC itself.
        if (!chd->codecs[e.type]->decompress(src, e.length, dest, h.hunkbytes, why, pending)) {
            chd->last_error = "Hunk " + std::to_string(hunknum) + " of the CHD is corrupt: " + why;
            return CHDERR_DECOMPRESSION_ERROR;
        }
        // The checksum would fail while ECC bytes are missing, so it is left to
        // chd_finish_cd_hunk.
        if (pending && any_pending(pending, pending_bytes)) return CHDERR_NONE;
    }
    return check_crc(chd, hunknum, dest);
}

}  // namespace

chd_error chd_read(chd_file* chd, uint32_t hunknum, void* buffer) { return read_hunk(chd, hunknum, buffer, nullptr); }

chd_error chd_read_cd(chd_file* chd, uint32_t hunknum, void* buffer, uint8_t* ecc_pending) {
    // A null bitmap would make read_hunk do a full rebuild, as chd_read does.
    if (!ecc_pending) return CHDERR_INVALID_PARAMETER;
    return read_hunk(chd, hunknum, buffer, ecc_pending);
}

// Expects the buffer and bitmap as chd_read_cd left them for the same hunk; changed data fails the
// checksum if any frame was pending.
chd_error chd_finish_cd_hunk(chd_file* chd, uint32_t hunknum, void* buffer, uint8_t* ecc_pending) {
    if (!chd || !buffer || !ecc_pending) return CHDERR_INVALID_PARAMETER;
    const chd_header& h = chd->header;
    if (hunknum >= h.totalhunks || h.hunkbytes % kCdFrameBytes != 0) return CHDERR_INVALID_PARAMETER;
    uint8_t* dest = static_cast<uint8_t*>(buffer);
    const uint32_t frames = h.hunkbytes / kCdFrameBytes;
    bool any = false;
    for (uint32_t f = 0; f < frames; ++f) {
        // Frame 10 is bit 2 of byte 1.
        if (ecc_pending[f / 8] & (1u << (f % 8))) {
            psx::cd::ecc_generate(dest + size_t(f) * kCdFrameBytes);
            any = true;
        }
    }
    // Cleared even if the checksum then fails, so a second call rebuilds nothing and returns
    // CHDERR_NONE.
    std::memset(ecc_pending, 0, (frames + 7) / 8);
    // With no pending frame, read_hunk has already checked whatever CRC there is.
    return any ? check_crc(chd, hunknum, dest) : CHDERR_NONE;
}

// The text is not reset by a successful read, so it means something only right after a failure
// that set it. Calls refused for a bad parameter leave it unchanged.
const char* chd_last_error(const chd_file* chd) { return chd ? chd->last_error.c_str() : ""; }

