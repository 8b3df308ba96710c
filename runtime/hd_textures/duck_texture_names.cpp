// DuckStation-layout replacement names and the XXH3 hashes they carry.
#include <xxhash.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hd_textures/duck_texture_pack.h"
#include "hd_textures/duck_texture_pack_internal.h"
#include "hd_textures/hd_internal.h"

namespace {

// Converts between replacement file names and DuckTextureKey, and computes the hashes those names
// carry. Parsing splits the name at dashes, reads each field with the strict helpers here and ends
// in duck_key_valid; formatting starts with that same check, so both directions accept the same
// keys. The hash functions feed 16-bit words to XXH3 as little-endian bytes, so a VRAM rectangle
// and a packed copy of its rows give the same value. Failures come back as 0 or false, not as
// exceptions.
bool read_dec(const std::string& s, uint32_t limit, uint32_t& out) {
    // Ten digits cannot overflow 64 bits, so the limit is tested on the true value. Leading zeros
    // pass: 007 reads as 7, which lets differently spelled names give one key.
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > limit) return false;
    out = uint32_t(v);
    return true;
}

bool read_hex16(const std::string& s, uint64_t& out) { return s.size() == 16 && hdtex::parse_hex(s, 16, out); }

// Splits at the first x, so 64x256 gives 64 and 256. A second x lands in the height and fails as a
// non-digit. Zero is refused on either side, and w and h are written on success alone.
bool read_size(const std::string& s, uint16_t& w, uint16_t& h) {
    const size_t x = s.find('x');
    uint32_t a, b;
    if (x == std::string::npos || !read_dec(s.substr(0, x), 0xFFFF, a) || !read_dec(s.substr(x + 1), 0xFFFF, b) || !a ||
        !b)
        return false;
    w = uint16_t(a), h = uint16_t(b);
    return true;
}

}  // namespace

// Source sizes are in VRAM words, regions in texels. A 4-bit source 64 words wide therefore allows
// regions up to texel 256.
bool duck_key_valid(const DuckTextureKey& k) {
    if (k.name_kind > 1 || k.texture_format > 2 || k.semi_transparent > 1) return false;
    if (k.source_width < 1 || k.source_width > 1024 || k.source_height < 1 || k.source_height > 512) return false;
    if (!k.region_width || !k.region_height) return false;
    // Regions must begin and end on whole words, four texels each here and two at 8 bits; the
    // matcher divides by these numbers and relies on no remainder.
    if (k.texture_format == 0 && ((k.region_x % 4) || (k.region_width % 4))) return false;
    if (k.texture_format == 1 && ((k.region_x % 2) || (k.region_width % 2))) return false;
    const uint32_t t = duck_texels_per_word(k.texture_format);
    if (uint32_t(k.region_x) + k.region_width > uint32_t(k.source_width) * t) return false;
    if (uint32_t(k.region_y) + k.region_height > k.source_height) return false;
    if (k.name_kind == 1) {
        // A page source is exactly one texture page: 256 rows, and 256 texels expressed in words
        // for its format.
        const uint32_t pw = k.texture_format == 0 ? 64 : k.texture_format == 1 ? 128 : 256;
        if (k.source_height != 256 || k.source_width != pw || uint32_t(k.region_x) + k.region_width > 256) return false;
    }
    // A C16 name has no palette fields, so nonzero values would be lost on formatting and are
    // refused.
    if (k.texture_format <= 1) {
        if (k.palette_max < k.palette_min) return false;
        if (k.texture_format == 0 && k.palette_max >= 16) return false;
    } else if (k.palette_hash || k.palette_min || k.palette_max) {
        return false;
    }
    return true;
}

// Judges the text after the last dot, ignoring case. The cast matters because tolower is undefined
// for negative char values.
bool duck_has_image_extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string e = name.substr(dot);
    for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e == ".png" || e == ".jpg" || e == ".jpeg" || e == ".webp";
}

// Returns 1 and fills key for a valid name; otherwise returns 0 and leaves key as it was. A bare
// stem without an extension is accepted as well.
extern "C" int duck_texture_parse_name(const char* name_c, DuckTextureKey* key) {
    if (!name_c || !key) return 0;
    try {
        std::string name = name_c;
        if (name.size() > 192 || name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return 0;
        // The stem ends at the first dot although the extension is taken from the last, so
        // stem.v2.png parses as stem.
        const size_t dot = name.find('.');
        if (dot != std::string::npos) {
            if (!duck_has_image_extension(name)) return 0;
            name.resize(dot);
        }
        std::vector<std::string> f;
        size_t start = 0;
        // Empty fields are kept, so a doubled dash shifts the count or fails in a field reader. A
        // C16 name has 7 fields; a paletted one has 10, adding the palette hash and the two range
        // ends.
        for (;;) {
            const size_t d = name.find('-', start);
            f.push_back(name.substr(start, d == std::string::npos ? std::string::npos : d - start));
            if (d == std::string::npos) break;
            start = d + 1;
        }
        if (f.size() != 7 && f.size() != 10) return 0;
        DuckTextureKey k{};
        if (f[0] == "texpage") k.name_kind = 1;
        else if (f[0] == "texupload") k.name_kind = 0;
        else return 0;
        std::string fmt = f[1];
        // STP8 becomes the flag plus P8. A lone ST is not stripped and fails the format test
        // below.
        if (fmt.size() > 2 && fmt.compare(0, 2, "ST") == 0) k.semi_transparent = 1, fmt = fmt.substr(2);
        if (fmt == "P4") k.texture_format = 0;
        else if (fmt == "P8") k.texture_format = 1;
        else if (fmt == "C16") k.texture_format = 2;
        else return 0;
        if (!read_hex16(f[2], k.texture_hash)) return 0;
        const bool pal = k.texture_format <= 1;
        if (pal != (f.size() == 10)) return 0;
        size_t i = 3;
        if (pal && !read_hex16(f[i++], k.palette_hash)) return 0;
        uint32_t rx, ry;
        if (!read_size(f[i++], k.source_width, k.source_height)) return 0;
        if (!read_dec(f[i++], 0xFFFF, rx) || !read_dec(f[i++], 0xFFFF, ry)) return 0;
        k.region_x = uint16_t(rx), k.region_y = uint16_t(ry);
        if (!read_size(f[i++], k.region_width, k.region_height)) return 0;
        if (pal) {
            uint32_t lo, hi;
            // i is 8 at this point, so the last two of the ten fields are the range, written like
            // P0-255.
            if (f[i].empty() || f[i][0] != 'P' || !read_dec(f[i].substr(1), 255, lo) || !read_dec(f[i + 1], 255, hi))
                return 0;
            k.palette_min = uint8_t(lo), k.palette_max = uint8_t(hi);
        }
        if (!duck_key_valid(k)) return 0;
        *key = k;
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" int duck_texture_format_name(const DuckTextureKey* k, char* buf, size_t size) {
    if (!k || !buf || !size || !duck_key_valid(*k)) return 0;
    const char* kind = k->name_kind ? "texpage" : "texupload";
    const char* st = k->semi_transparent ? "ST" : "";
    const char* fmt = k->texture_format == 0 ? "P4" : k->texture_format == 1 ? "P8" : "C16";
    int n;
    if (k->texture_format <= 1)
        n = std::snprintf(buf, size, "%s-%s%s-%016llX-%016llX-%ux%u-%u-%u-%ux%u-P%u-%u", kind, st, fmt,
                          (unsigned long long)k->texture_hash, (unsigned long long)k->palette_hash, k->source_width,
                          k->source_height, k->region_x, k->region_y, k->region_width, k->region_height,
                          k->palette_min, k->palette_max);
    else
        n = std::snprintf(buf, size, "%s-%s%s-%016llX-%ux%u-%u-%u-%ux%u", kind, st, fmt,
                          (unsigned long long)k->texture_hash, k->source_width, k->source_height, k->region_x,
                          k->region_y, k->region_width, k->region_height);
    // snprintf returns the length it needed, so n at or above size means the text was cut, which
    // counts as failure.
    return n >= 0 && size_t(n) < size ? 1 : 0;
}

// Splitting words into bytes by hand gives the same hash on hosts of either byte order. The digest
// does not depend on the chunk size. 0 is returned if no XXH3 state can be allocated.
uint64_t duck_hash_words(const uint16_t* words, uint64_t count) {
    // Words go through the streaming interface in little-endian chunks.
    XXH3_state_t* st = XXH3_createState();
    if (!st) return 0;
    XXH3_64bits_reset(st);
    uint8_t chunk[2048];
    uint64_t i = 0;
    while (i < count) {
        size_t n = 0;
        for (; n + 2 <= sizeof chunk && i < count; ++i, n += 2) {
            chunk[n] = uint8_t(words[i]);
            chunk[n + 1] = uint8_t(words[i] >> 8);
        }
        XXH3_64bits_update(st, chunk, n);
    }
    const uint64_t h = XXH3_64bits_digest(st);
    XXH3_freeState(st);
    return h;
}

// Accepts at most one full VRAM of 1024 by 512 words. A null pointer is fine with a count of zero;
// refused input gives 0.
extern "C" uint64_t duck_texture_hash_words_le(const uint16_t* words, uint64_t count) {
    if (count > 524288 || (!words && count)) return 0;
    return duck_hash_words(words, count);
}

extern "C" uint64_t duck_texture_hash_rect(const uint16_t* vram, uint64_t vram_words, uint16_t x, uint16_t y,
                                           uint16_t w, uint16_t h) {
    if (!vram || vram_words < 524288 || !w || !h || uint32_t(x) + w > 1024 || uint32_t(y) + h > 512) return 0;
    XXH3_state_t* st = XXH3_createState();
    if (!st) return 0;
    XXH3_64bits_reset(st);
    uint8_t chunk[2048];
    size_t n = 0;
    for (uint32_t r = 0; r < h; ++r) {
        const uint16_t* row = vram + size_t(y + r) * 1024 + x;
        for (uint32_t c = 0; c < w; ++c) {
            chunk[n++] = uint8_t(row[c]);
            chunk[n++] = uint8_t(row[c] >> 8);
            // The chunk size is even, so the buffer fills exactly at the end of a word and no word
            // is split between updates.
            if (n == sizeof chunk) XXH3_64bits_update(st, chunk, n), n = 0;
        }
    }
    if (n) XXH3_64bits_update(st, chunk, n);
    const uint64_t hv = XXH3_64bits_digest(st);
    XXH3_freeState(st);
    return hv;
}
