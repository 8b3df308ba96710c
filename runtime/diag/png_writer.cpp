/*
 * Builds the whole image stream in memory, then writes it as a signature and three chunks, each
 * framed by png_chunk with its length and CRC-32. The pixels go in uncompressed, so the code only
 * has to lay out zlib's framing and its checksum. The two functions that take a path differ in how
 * they open the file; both hand the stream to png_write_rgb and count a failed close as a failed
 * write, since buffered bytes may reach the disk only then.
 */
#include "diag/png_writer.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

#include "psx_checksum.h"
#include "psx_report_file.h"
#include "platform/written_file.h"

namespace {

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

}  // namespace

bool png_chunk(std::FILE* f, const char type[4], const uint8_t* data, uint32_t length) {
    uint8_t head[8];
    put_be32(head, length);
    for (int i = 0; i < 4; ++i) head[4 + i] = uint8_t(type[i]);
    // The CRC covers the type and the data but not the length; it starts from all ones and is
    // inverted once at the end.
    uint32_t crc = crc32_update(0xFFFFFFFFu, head + 4, 4);
    if (length) crc = crc32_update(crc, data, length);
    uint8_t tail[4];
    put_be32(tail, ~crc);
    return std::fwrite(head, 1, 8, f) == 8 && (length == 0 || std::fwrite(data, 1, length, f) == length) &&
           std::fwrite(tail, 1, 4, f) == 4;
}

int png_write_rgb(std::FILE* f, const uint8_t* rgb, unsigned width, unsigned height) {
    if (!f || !rgb || width == 0 || height == 0) return 0;
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t ihdr[13];
    put_be32(ihdr, width);
    put_be32(ihdr + 4, height);
    ihdr[8] = 8, ihdr[9] = 2, ihdr[10] = 0, ihdr[11] = 0, ihdr[12] = 0;
    if (std::fwrite(kSig, 1, 8, f) != 8 || !png_chunk(f, "IHDR", ihdr, 13)) return 0;
    // One filter byte leads each row, so a 2-pixel row takes 7 bytes.
    const size_t row = size_t(width) * 3 + 1;
    const size_t raw_size = row * size_t(height);
    // zlib stream: header, stored blocks of at most 65535 bytes, Adler-32.
    std::vector<uint8_t> raw, z;
    try {
        raw.resize(raw_size);
        z.reserve(raw_size + (raw_size / 65535 + 1) * 5 + 6);
    } catch (...) {
        return 0;
    }
    for (unsigned y = 0; y < height; ++y) {
        raw[size_t(y) * row] = 0;
        const uint8_t* src = rgb + size_t(y) * size_t(width) * 3;
        std::copy(src, src + size_t(width) * 3, raw.begin() + long(size_t(y) * row + 1));
    }
    // Adler-32 with the sums reduced every 5,552 bytes.
    uint32_t a = 1, b = 0;
    // 5,552 bytes of 255 added to sums already at 65,520 bring b to 4,294,690,200, just inside 32
    // bits; a longer run could wrap and spoil the checksum.
    for (size_t i = 0; i < raw_size;) {
        const size_t end = std::min(raw_size, i + 5552);
        for (; i < end; ++i) {
            a += raw[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    z.push_back(0x78), z.push_back(0x01);
    size_t pos = 0;
    // A stored block's length is a 16-bit field, sent low byte first and followed by its
    // complement. 70,000 raw bytes become blocks of 65,535 and 4,465, the second with the final
    // bit set.
    do {
        const size_t n = raw_size - pos < 65535 ? raw_size - pos : 65535;
        const bool last = pos + n == raw_size;
        z.push_back(last ? 1 : 0);
        z.push_back(uint8_t(n)), z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n)), z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(pos), raw.begin() + long(pos + n));
        pos += n;
    } while (pos < raw_size);
    uint8_t adler[4];
    put_be32(adler, b << 16 | a);
    z.insert(z.end(), adler, adler + 4);
    png_chunk(f, "IDAT", z.data(), uint32_t(z.size()));
    png_chunk(f, "IEND", nullptr, 0);
    // Failed writes of the last two chunks are caught here, as the stream's error flag stays set.
    return std::ferror(f) ? 0 : 1;
}

bool png_write_rgb_file(const char* path, const uint8_t* rgb, int width, int height) {
    if (!path || width <= 0 || height <= 0) return false;
    std::FILE* f = psx::open_stream_for_writing(path, psx::WriteMode::Replace);
    if (!f) return false;
    bool ok = png_write_rgb(f, rgb, unsigned(width), unsigned(height)) == 1;
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

bool png_write_rgb_below(const char* relative_path, const uint8_t* rgb, int width, int height) {
    if (!relative_path || width <= 0 || height <= 0) return false;
    const int fd = psx_report_create_below(relative_path);
    if (fd < 0) return false;
    // Once fdopen succeeds, fclose closes fd too; if it fails, the descriptor still has to be
    // closed by hand.
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return false;
    }
    bool ok = png_write_rgb(f, rgb, unsigned(width), unsigned(height)) == 1;
    if (std::fclose(f) != 0) ok = false;
    return ok;
}
