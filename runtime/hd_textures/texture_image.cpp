#include "hd_textures/texture_image.h"

#include <stb/stb_image.h>
#include <webp/decode.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint64_t kEncodedLimit = 67108864;
constexpr uint64_t kPixelLimit = 16777216;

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
    if (w < 1 || h < 1 || w > 8192 || h > 8192) return fail(error, "texture image dimensions exceed 8192 pixels per side");
    const uint64_t px = uint64_t(w) * uint64_t(h);
    if (px > kPixelLimit || px * 4 > budget) return fail(error, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
    p.width = uint32_t(w), p.height = uint32_t(h);
    return true;
}

}  // namespace

// stb_image grows its buffer to whatever length a PNG chunk declares before
// it reads the chunk, so a few hostile bytes could make it allocate up to
// 2 GiB: every chunk must lie inside the data before decoding starts.
bool texture_png_chunks_fit(const uint8_t* data, uint64_t size) {
    static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(data, sig, 8) != 0) return true;  // not a PNG
    uint64_t off = 8;
    while (off + 12 <= size) {
        const uint64_t len = uint64_t(data[off]) << 24 | uint64_t(data[off + 1]) << 16 | uint64_t(data[off + 2]) << 8 |
                             data[off + 3];
        if (len > size - off - 12) return false;
        if (std::memcmp(data + off + 4, "IEND", 4) == 0) return true;
        off += 12 + len;
    }
    return off == size;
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
            if (p.kind == 0 && !texture_png_chunks_fit(data, size)) return fail(error, "malformed PNG/JPEG texture image payload");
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
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long n = std::ftell(f);
        if (n > 0 && uint64_t(n) <= kEncodedLimit && std::fseek(f, 0, SEEK_SET) == 0) {
            try {
                out.resize(size_t(n));
                ok = std::fread(out.data(), 1, out.size(), f) == out.size();
            } catch (...) {
                ok = false;
            }
        }
    }
    std::fclose(f);
    if (!ok) out.clear();
    return ok;
}
