#include "hd_textures/texture_image.h"
#include "platform/regular_file.h"

#include <stb/stb_image.h>
#include <webp/decode.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint64_t kEncodedLimit = 67108864;
constexpr uint64_t kPixelLimit = 16777216;
constexpr uint32_t kMaxSide = 8192;

bool fail(std::string& error, const char* text) {
    error = text;
    return false;
}

bool validate(const uint8_t* data, uint64_t size, uint64_t budget, TextureImageProbe& p, std::string& error) {
    if (!data || size == 0) return fail(error, "texture image is empty");
    if (size > kEncodedLimit) return fail(error, "texture image exceeds 64 MiB encoded limit");
    static const uint8_t png_sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    int w = 0, h = 0, comp = 0;
    if (size >= 8 && std::memcmp(data, png_sig, 8) == 0) {
        p.kind = 0;
        if (!stbi_info_from_memory(data, int(size), &w, &h, &comp)) return fail(error, "malformed PNG texture image header");
    } else if (size < 2) {
        return fail(error, "texture image must be PNG, JPEG, or WebP");
    } else if (data[0] == 0xFF && data[1] == 0xD8) {
        p.kind = 1;
        if (!stbi_info_from_memory(data, int(size), &w, &h, &comp)) return fail(error, "malformed JPEG texture image header");
    } else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
        p.kind = 2;
        WebPBitstreamFeatures f;
        if (WebPGetFeatures(data, size_t(size), &f) != VP8_STATUS_OK) return fail(error, "malformed WebP texture image header");
        if (f.has_animation) return fail(error, "animated WebP texture images are unsupported");
        w = f.width, h = f.height;
    } else {
        return fail(error, "texture image must be PNG, JPEG, or WebP");
    }
    if (w < 1 || h < 1 || w > int(kMaxSide) || h > int(kMaxSide)) return fail(error, "texture image dimensions exceed 8192 pixels per side");
    const uint64_t px = uint64_t(w) * uint64_t(h);
    if (px > kPixelLimit || px * 4 > budget) return fail(error, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
    p.width = uint32_t(w), p.height = uint32_t(h);
    return true;
}

}  // namespace

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The bytes of filtered scanlines a PNG of this header holds once its image
// data is inflated (every pass of an interlaced one); 0 for a header no PNG
// can have.
uint64_t png_raw_bytes(uint32_t w, uint32_t h, uint8_t depth, uint8_t color, uint8_t interlace) {
    static const uint8_t channels[7] = {1, 0, 3, 1, 2, 0, 4};
    if (color > 6 || !channels[color] || interlace > 1) return 0;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return 0;
    const uint64_t bits = uint64_t(channels[color]) * depth;
    auto rows = [&](uint64_t cols, uint64_t n) { return cols && n ? n * (1 + (cols * bits + 7) / 8) : 0; };
    if (!interlace) return rows(w, h);
    static const uint8_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const uint8_t dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t total = 0;
    for (int p = 0; p < 7; ++p)
        total += rows((uint64_t(w) + dx[p] - 1 - x0[p]) / dx[p], (uint64_t(h) + dy[p] - 1 - y0[p]) / dy[p]);
    return total;
}

}  // namespace

// stb_image grows its buffers to whatever a PNG declares: the length of a
// chunk before it reads the chunk, and the inflated image data until its
// stream ends, so a 1 MB file could make it allocate a gigabyte. Before
// decoding, every chunk must lie inside the data, the header must describe
// an image a texture can be, and the image data must inflate to no more
// than that image's scanlines (counted, never stored).
bool texture_png_fits(const uint8_t* data, uint64_t size) {
    static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(data, sig, 8) != 0) return true;  // not a PNG
    uint64_t raw = 0, inflated = 0;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    bool ok = true, ended = false;
    uint8_t out[16384];
    for (uint64_t off = 8; ok;) {
        if (off + 12 > size) {
            ok = off == size;
            break;
        }
        const uint64_t len = be32(data + off);
        const uint8_t* type = data + off + 4;
        if (len > size - off - 12) ok = false;
        else if (off == 8) {
            // IHDR comes first: width, height, bit depth, colour type, compression, filter, interlace.
            const uint8_t* h = data + off + 8;
            const uint32_t w = len == 13 && !std::memcmp(type, "IHDR", 4) ? be32(h) : 0, ht = w ? be32(h + 4) : 0;
            ok = w >= 1 && ht >= 1 && w <= kMaxSide && ht <= kMaxSide && uint64_t(w) * ht <= kPixelLimit;
            if (ok) raw = png_raw_bytes(w, ht, h[8], h[9], h[12]);
            ok = ok && raw;
        } else if (!std::memcmp(type, "IDAT", 4) && !ended) {
            z.next_in = const_cast<uint8_t*>(data + off + 8);
            z.avail_in = uInt(len);
            while (ok && z.avail_in && !ended) {
                z.next_out = out;
                z.avail_out = sizeof out;
                const int r = inflate(&z, Z_NO_FLUSH);
                inflated += sizeof out - z.avail_out;
                ended = r == Z_STREAM_END;
                ok = (r == Z_OK || ended) && inflated <= raw;
            }
        } else if (!std::memcmp(type, "IEND", 4)) {
            break;
        }
        off += 12 + len;
    }
    inflateEnd(&z);
    return ok;
}

bool texture_image_probe(const uint8_t* data, uint64_t size, uint64_t budget, TextureImageProbe& probe,
                         std::string& error) {
    error.clear();
    probe = TextureImageProbe{};
    TextureImageProbe p;
    if (!validate(data, size, budget, p, error)) return false;
    probe = p;
    return true;
}

bool texture_image_decode(const uint8_t* data, uint64_t size, uint64_t budget, DecodedTextureImage& image,
                          std::string& error) {
    error.clear();
    image.width = image.height = 0;
    std::vector<uint8_t>().swap(image.pixels);
    TextureImageProbe p;
    if (!validate(data, size, budget, p, error)) return false;
    const size_t bytes = size_t(p.width) * p.height * 4;
    try {
        std::vector<uint8_t> px;
        if (p.kind == 2) {
            px.assign(bytes, 0);
            if (!WebPDecodeRGBAInto(data, size_t(size), px.data(), bytes, int(p.width * 4)))
                return fail(error, "malformed WebP texture image payload");
        } else {
            if (p.kind == 0 && !texture_png_fits(data, size)) return fail(error, "malformed PNG/JPEG texture image payload");
            int w = 0, h = 0, comp = 0;
            stbi_uc* out = stbi_load_from_memory(data, int(size), &w, &h, &comp, 4);
            if (!out) return fail(error, "malformed PNG/JPEG texture image payload");
            if (uint32_t(w) != p.width || uint32_t(h) != p.height) {
                stbi_image_free(out);
                return fail(error, "texture dimensions changed during decode");
            }
            try {
                px.assign(out, out + bytes);
            } catch (...) {
                stbi_image_free(out);
                throw;
            }
            stbi_image_free(out);
        }
        image.pixels.swap(px);
        image.width = p.width, image.height = p.height;
        return true;
    } catch (const std::bad_alloc&) {
        return fail(error, "texture image allocation failed");
    }
}

bool texture_file_read(const std::string& path, std::vector<uint8_t>& out) {
    out.clear();
    // Through the door: a picture larger than any the decoder takes is not
    // read, and a FIFO or a device in a pack is never opened.
    const psx::OpenedFile f = psx::open_file(path, kEncodedLimit);
    if (!f || f.size == 0) return false;
    bool ok = false;
    try {
        out.resize(size_t(f.size));
        ok = psx::read_at(f.fd.get(), out.data(), out.size(), 0) == int64_t(out.size());
    } catch (...) {
        ok = false;
    }
    if (!ok) out.clear();
    return ok;
}
