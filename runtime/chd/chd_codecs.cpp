// The CD codecs split a hunk of 2448-byte frames into the 2352-byte sectors
// and the 96-byte subcode of each frame and compress the two streams apart.
// cdlz and cdzl start with a bitmap of frames whose sync and ECC were
// stripped (rebuilt here) and the length of the sector stream; cdfl codes the
// sectors as 16-bit stereo FLAC frames without a stream header, followed
// directly by the deflated subcode.
#include "chd/chd_codecs.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "chd/cd_ecc.h"
#include "chd/chd_reader.h"

namespace psx::chd {

namespace {

constexpr uint32_t kFrameBytes = 2448;
constexpr uint32_t kSectorBytes = 2352;
constexpr uint32_t kSubcodeBytes = 96;

// Slicing by 8: t[k][i] is the register after byte i and k zero bytes.
struct Crc16Table {
    uint16_t t[8][256];
    Crc16Table() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i << 8);
            for (int k = 0; k < 8; ++k) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[0][i] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i) t[k][i] = uint16_t((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    }
};

// Raw deflate streams (no zlib header), as the CHD zlib coder writes them.
class Inflater {
public:
    Inflater() { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ok_) inflateEnd(&z_);
    }
    bool run(const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t dstlen) {
        return run_strided(src, len, dst, dstlen, dstlen, 1);
    }
    // Inflates count pieces of piece bytes each to dst, dst + stride, ...:
    // straight into the frames of a hunk, without a second copy.
    bool run_strided(const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t piece, uint32_t stride, uint32_t count) {
        if (!ok_ || inflateReset(&z_) != Z_OK) return false;
        z_.next_in = const_cast<Bytef*>(src);
        z_.avail_in = len;
        for (uint32_t i = 0; i < count; ++i) {
            z_.next_out = dst + size_t(i) * stride;
            z_.avail_out = piece;
            int r = inflate(&z_, i + 1 == count ? Z_FINISH : Z_NO_FLUSH);
            if (!(r == Z_STREAM_END || r == Z_OK || r == Z_BUF_ERROR) || z_.avail_out != 0) return false;
        }
        return true;
    }

private:
    z_stream z_{};
    bool ok_ = false;
};

// Raw LZMA (no header, no end mark) with the coder's fixed lc=3 lp=0 pb=2.
class LzmaRaw {
public:
    explicit LzmaRaw(uint32_t hunkbytes) {
        uint32_t dict = 4096;
        while (dict < hunkbytes) dict <<= 1;
        lzma_lzma_preset(&opt_, 9);
        opt_.dict_size = dict;
        opt_.lc = 3;
        opt_.lp = 0;
        opt_.pb = 2;
    }
    ~LzmaRaw() { lzma_end(&s_); }
    // Decodes count pieces of piece bytes each to dst, dst + stride, ...
    bool run_strided(const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t piece, uint32_t stride, uint32_t count) {
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt_}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_raw_decoder(&s_, filters) != LZMA_OK) return false;
        s_.next_in = src;
        s_.avail_in = len;
        for (uint32_t i = 0; i < count; ++i) {
            s_.next_out = dst + size_t(i) * stride;
            s_.avail_out = piece;
            while (s_.avail_out) {
                lzma_ret r = lzma_code(&s_, LZMA_RUN);
                if (r != LZMA_OK) break;
                if (s_.avail_in == 0) {
                    // One more call lets the decoder flush what it holds.
                    r = lzma_code(&s_, LZMA_RUN);
                    if (r != LZMA_OK || s_.avail_in == 0) break;
                }
            }
            if (s_.avail_out) return false;
        }
        return true;
    }

private:
    lzma_stream s_ = LZMA_STREAM_INIT;
    lzma_options_lzma opt_{};
};

// FLAC frames behind a synthesised STREAMINFO header: 44.1 kHz, 2 channels,
// 16 bits, the coder's block size. Samples come out big-endian.
class FlacRaw {
public:
    FlacRaw() { dec_ = FLAC__stream_decoder_new(); }
    ~FlacRaw() {
        if (dec_) FLAC__stream_decoder_delete(dec_);
    }
    // Decodes bytes/4 stereo samples; *consumed receives the length of the
    // FLAC data used.
    bool run(const uint8_t* src, uint32_t len, uint32_t block_size, uint8_t* dst, uint32_t bytes, uint32_t* consumed) {
        if (!dec_) return false;
        static const uint8_t tmpl[42] = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0x0A, 0xC4, 0x42, 0xF0};
        std::memcpy(header_, tmpl, sizeof header_);
        header_[8] = header_[10] = uint8_t(block_size >> 8);
        header_[9] = header_[11] = uint8_t(block_size);
        src_ = src;
        len_ = len;
        pos_ = 0;
        out_ = dst;
        needed_ = bytes / 4;
        done_ = 0;
        error_ = false;
        if (FLAC__stream_decoder_init_stream(dec_, &read_cb, nullptr, &tell_cb, nullptr, nullptr, &write_cb, nullptr,
                                             &error_cb, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        bool ok = true;
        while (done_ < needed_) {
            if (!FLAC__stream_decoder_process_single(dec_) || error_) {
                ok = false;
                break;
            }
            FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(dec_);
            if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED ||
                st == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR) {
                ok = done_ >= needed_;
                break;
            }
        }
        FLAC__uint64 position = 0;
        if (ok && (!FLAC__stream_decoder_get_decode_position(dec_, &position) || position < sizeof header_ ||
                   position - sizeof header_ > len))
            ok = false;
        FLAC__stream_decoder_finish(dec_);
        if (ok) *consumed = uint32_t(position - sizeof header_);
        return ok;
    }

private:
    static FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* ud) {
        auto* self = static_cast<FlacRaw*>(ud);
        const size_t total = sizeof self->header_ + self->len_;
        size_t n = 0;
        while (n < *bytes && self->pos_ < total) {
            if (self->pos_ < sizeof self->header_) {
                size_t k = std::min(*bytes - n, sizeof self->header_ - self->pos_);
                std::memcpy(buffer + n, self->header_ + self->pos_, k);
                n += k;
                self->pos_ += k;
            } else {
                size_t off = self->pos_ - sizeof self->header_;
                size_t k = std::min(*bytes - n, self->len_ - off);
                std::memcpy(buffer + n, self->src_ + off, k);
                n += k;
                self->pos_ += k;
            }
        }
        *bytes = n;
        return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    static FLAC__StreamDecoderTellStatus tell_cb(const FLAC__StreamDecoder*, FLAC__uint64* abs, void* ud) {
        *abs = static_cast<FlacRaw*>(ud)->pos_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                   const FLAC__int32* const buffer[], void* ud) {
        auto* self = static_cast<FlacRaw*>(ud);
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
            self->error_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const uint32_t n = frame->header.blocksize;
        for (uint32_t i = 0; i < n && self->done_ < self->needed_; ++i, ++self->done_) {
            uint8_t* o = self->out_ + size_t(self->done_) * 4;
            const int32_t l = buffer[0][i], r = buffer[1][i];
            o[0] = uint8_t(l >> 8), o[1] = uint8_t(l);
            o[2] = uint8_t(r >> 8), o[3] = uint8_t(r);
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* ud) {
        static_cast<FlacRaw*>(ud)->error_ = true;
    }

    FLAC__StreamDecoder* dec_ = nullptr;
    uint8_t header_[42];
    const uint8_t* src_ = nullptr;
    size_t len_ = 0;
    size_t pos_ = 0;
    uint8_t* out_ = nullptr;
    uint32_t needed_ = 0;
    uint32_t done_ = 0;
    bool error_ = false;
};

// Spreads the sector stream held at the start of dest into 2448-byte frames
// and fills in each frame's subcode, working backwards so that it can be
// done in place.
void interleave(uint8_t* dest, const uint8_t* subcode, uint32_t frames) {
    for (uint32_t f = frames; f-- > 0;) {
        std::memmove(dest + size_t(f) * kFrameBytes, dest + size_t(f) * kSectorBytes, kSectorBytes);
        std::memcpy(dest + size_t(f) * kFrameBytes + kSectorBytes, subcode + size_t(f) * kSubcodeBytes, kSubcodeBytes);
    }
}

class CdCodec : public HunkCodec {
public:
    CdCodec(uint32_t tag, uint32_t hunkbytes) : tag_(tag), lzma_(hunkbytes) {
        subcode_.resize(hunkbytes / kFrameBytes * kSubcodeBytes);
        if (tag != CHD_CODEC_CD_FLAC) sectors_.resize(hunkbytes / kFrameBytes * kSectorBytes);
    }

    bool decompress(const uint8_t* src, uint32_t srclen, uint8_t* dest, uint32_t destlen, std::string& err,
                    uint8_t* ecc_pending) override {
        if (destlen % kFrameBytes != 0 || destlen == 0) {
            err = "the hunk size is not a whole number of CD frames.";
            return false;
        }
        const uint32_t frames = destlen / kFrameBytes;
        const uint32_t sector_bytes = frames * kSectorBytes;
        if (tag_ == CHD_CODEC_CD_FLAC) {
            uint32_t block = sector_bytes / 4;
            while (block > kSectorBytes) block /= 2;
            uint32_t used = 0;
            if (!flac_.run(src, srclen, block, dest, sector_bytes, &used)) {
                err = "its FLAC data does not decode.";
                return false;
            }
            if (!inflater_.run(src + used, srclen - used, subcode_.data(), frames * kSubcodeBytes)) {
                err = "its subcode data does not decode.";
                return false;
            }
            interleave(dest, subcode_.data(), frames);
            if (ecc_pending) std::memset(ecc_pending, 0, (frames + 7) / 8);
            return true;
        }
        const uint32_t ecc_bytes = (frames + 7) / 8;
        const uint32_t len_bytes = destlen < 65536 ? 2 : 3;
        const uint32_t header_bytes = ecc_bytes + len_bytes;
        if (srclen < header_bytes) {
            err = "it is shorter than its own header.";
            return false;
        }
        uint32_t base_len = (uint32_t(src[ecc_bytes]) << 8) | src[ecc_bytes + 1];
        if (len_bytes > 2) base_len = (base_len << 8) | src[ecc_bytes + 2];
        if (base_len > srclen - header_bytes) {
            err = "its sector data length runs past the hunk.";
            return false;
        }
        // Each stream decodes in one call into a scratch buffer that stays in
        // the data cache (one call with Z_FINISH keeps no window and never
        // leaves the decoder's fast loop early), then the frames are filled.
        const uint8_t* base = src + header_bytes;
        bool ok = tag_ == CHD_CODEC_CD_LZMA ? lzma_.run_strided(base, base_len, sectors_.data(), sector_bytes,
                                                                sector_bytes, 1)
                                            : inflater_.run(base, base_len, sectors_.data(), sector_bytes);
        if (!ok) {
            err = "its sector data does not decode.";
            return false;
        }
        if (!inflater_.run(base + base_len, srclen - header_bytes - base_len, subcode_.data(),
                           frames * kSubcodeBytes)) {
            err = "its subcode data does not decode.";
            return false;
        }
        for (uint32_t f = 0; f < frames; ++f) {
            std::memcpy(dest + size_t(f) * kFrameBytes, sectors_.data() + size_t(f) * kSectorBytes, kSectorBytes);
            std::memcpy(dest + size_t(f) * kFrameBytes + kSectorBytes, subcode_.data() + size_t(f) * kSubcodeBytes,
                        kSubcodeBytes);
        }
        if (ecc_pending) std::memcpy(ecc_pending, src, ecc_bytes);
        for (uint32_t f = 0; f < frames; ++f) {
            if (src[f / 8] & (1u << (f % 8))) {
                uint8_t* sector = dest + size_t(f) * kFrameBytes;
                std::memcpy(sector, psx::cd::kSyncPattern, 12);
                if (!ecc_pending) psx::cd::ecc_generate(sector);
            }
        }
        return true;
    }

private:
    uint32_t tag_;
    Inflater inflater_;
    LzmaRaw lzma_;
    FlacRaw flac_;
    std::vector<uint8_t> subcode_;
    std::vector<uint8_t> sectors_;
};

}  // namespace

std::unique_ptr<HunkCodec> make_codec(uint32_t tag, uint32_t hunkbytes) {
    if (tag == CHD_CODEC_CD_LZMA || tag == CHD_CODEC_CD_ZLIB || tag == CHD_CODEC_CD_FLAC)
        return std::make_unique<CdCodec>(tag, hunkbytes);
    return nullptr;
}

uint16_t crc16(const uint8_t* data, size_t len) {
    static const Crc16Table tab;
    const auto& t = tab.t;
    uint32_t crc = 0xFFFF;
    while (len >= 8) {
        const uint8_t* p = data;
        crc = t[7][(crc >> 8) ^ p[0]] ^ t[6][(crc & 0xFF) ^ p[1]] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^
              t[1][p[6]] ^ t[0][p[7]];
        data += 8;
        len -= 8;
    }
    while (len--) crc = ((crc << 8) ^ t[0][((crc >> 8) ^ *data++) & 0xFF]) & 0xFFFF;
    return uint16_t(crc);
}

}  // namespace psx::chd
