// Texture dumps: draws leave observations on the sources they sample;
// finalised observations are written by the worker as PNG files that are
// published without ever replacing an existing file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hd_textures/duck_texture_pack_internal.h"
#include "psx_checksum.h"
#include "platform/file_removal.h"
#include "platform/written_file.h"

namespace fs = std::filesystem;
using hdtex::error_text;

namespace {

// Numbers the temporary files, so two dumps in this process never share a ".partial-" name even
// when they aim at the same target.
std::atomic<uint64_t> dump_sequence{0};
// Lets one dump at a time encode and sync its PNG, across all packs in the process.
std::mutex png_writer_mutex;

// Adds one draw to the observations of a source, either by widening a matching record or by
// appending a new one. Returns true when that changed something; false means nothing new, an
// unusable palette position or a full record budget.
bool record_usage(DuckTexturePack& p, DuckSource& s, const DuckRect& r, const HdTextureDrawQuery& q, bool semi) {
    s.used = 1;
    DuckObservation n;
    // Stored relative to the source, so r must already lie in the same VRAM coordinates as s.rect.
    n.x = int32_t(r.x - s.rect.x), n.y = int32_t(r.y - s.rect.y), n.w = int32_t(r.w), n.h = int32_t(r.h);
    n.mode = q.depth, n.page_x = q.page_x, n.page_y = q.page_y, n.clut_x = q.clut_x, n.clut_y = q.clut_y;
    n.semi = semi ? 1 : 0;
    if (q.depth <= 1) {
        if ((q.clut_x % 16) || q.clut_x >= 1024 || q.clut_y > 511) return false;
        // Stops the palette at the end of its 1024-word VRAM row. An 8-bit draw with clut_x 800
        // gets 224 entries, not 256.
        n.entries = uint16_t(std::min<uint32_t>(q.depth == 0 ? 16 : 256, 1024 - q.clut_x));
        std::memcpy(n.palette, q.vram + size_t(q.clut_y) * 1024 + q.clut_x, size_t(n.entries) * 2);
        n.palette_hash = duck_hash_words(n.palette, n.entries);
    }
    for (DuckObservation& o : s.observations) {
        if (o.mode != n.mode) continue;
        // The hash rejects most mismatches cheaply and memcmp settles collisions. The palette
        // position must match too, so equal colours at another place form their own record.
        if (n.mode <= 1 && (o.palette_hash != n.palette_hash || std::memcmp(o.palette, n.palette, sizeof o.palette) ||
                            o.clut_x != n.clut_x || o.clut_y != n.clut_y))
            continue;
        int32_t x0 = n.x, y0 = n.y, x1 = n.x + n.w, y1 = n.y + n.h;
        // Grows the record to the box around both areas: (0,0) 16x16 joined with (8,8) 16x16
        // becomes (0,0) 24x24. A record with no area is simply replaced.
        if (o.w && o.h) {
            x0 = std::min(x0, o.x), y0 = std::min(y0, o.y);
            x1 = std::max(x1, o.x + o.w), y1 = std::max(y1, o.y + o.h);
        }
        bool changed = x0 != o.x || y0 != o.y || x1 - x0 != o.w || y1 - y0 != o.h;
        if (!changed && semi && !o.semi) changed = true;
        o.x = x0, o.y = y0, o.w = x1 - x0, o.h = y1 - y0;
        // Once a semi-transparent draw has been seen the flag stays set, and a repeated draw never
        // clears dirty.
        o.semi |= n.semi;
        s.dirty |= changed ? 1 : 0;
        return changed;
    }
    // Caps the records held by the pack. Other sources are finalised in queue order until there is
    // room, and the count is tested again because the queue may run out first.
    if (p.observation_count >= 8192) {
        for (const DuckSourceRef& src : p.source_queue) {
            if (src->owner != &p || src->observations.empty()) continue;
            if (!duck_finalize_source(p, *src, false)) return false;
            if (p.observation_count < 8192) break;
        }
        if (p.observation_count >= 8192) {
            p.last_error = "palette record budget exhausted";
            return false;
        }
    }
    s.observations.push_back(n);
    ++p.observation_count;
    s.dirty = 1;
    return true;
}

// PNG stores its integers with the high byte first.
void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Writes length, type, data and CRC. The CRC covers type and data but not the length. Write errors
// are not tested here; they stay on the stream until duck_png_write_channels asks ferror.
void png_chunk(FILE* f, const char type[4], const uint8_t* data, uint64_t length) {
    uint8_t head[8];
    put_be32(head, uint32_t(length));
    std::memcpy(head + 4, type, 4);
    std::fwrite(head, 1, 8, f);
    if (length) std::fwrite(data, 1, size_t(length), f);
    uint32_t c = crc32_update(0xFFFFFFFFu, head + 4, 4);
    if (length) c = crc32_update(c, data, size_t(length));
    c = ~c;
    uint8_t tail[4];
    put_be32(tail, c);
    std::fwrite(tail, 1, 4, f);
}

// Keeps the latest failure under the worker's lock, where dump_draw and flush_dumps pick it up.
void fail_job(DuckTexturePack& p, const std::string& text) {
    std::lock_guard<std::mutex> lk(p.worker.mu);
    p.worker.error = text;
}

}  // namespace

// Encodes 8-bit pixels, packed without row padding, as a PNG whose zlib stream is stored
// uncompressed. Four channels give RGBA, three RGB and any other count greyscale.
bool duck_png_write_channels(FILE* f, const uint8_t* px, uint32_t width, uint32_t height, uint32_t channels) {
    try {
        static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
        std::fwrite(sig, 1, 8, f);
        uint8_t ihdr[13];
        put_be32(ihdr, width), put_be32(ihdr + 4, height);
        ihdr[8] = 8, ihdr[9] = channels == 4 ? 6 : channels == 3 ? 2 : 0, ihdr[10] = ihdr[11] = ihdr[12] = 0;
        png_chunk(f, "IHDR", ihdr, 13);
        // Each row gets one leading filter byte, 0 for no filter. A 2x2 RGBA image has rows of 8
        // bytes and a raw_len of 18, and its IDAT holds 2 + 5 + 18 + 4 = 29 bytes.
        const size_t row = size_t(width) * channels, raw_len = (row + 1) * height;
        std::vector<uint8_t> raw(raw_len);
        for (uint32_t y = 0; y < height; ++y) {
            raw[y * (row + 1)] = 0;
            std::memcpy(&raw[y * (row + 1) + 1], px + y * row, row);
        }
        std::vector<uint8_t> z;
        z.reserve(raw_len + raw_len / 65535 * 5 + 16);
        z.push_back(0x78), z.push_back(0x01);
        size_t off = 0;
        do {
            const size_t n = std::min<size_t>(65535, raw_len - off);
            // A stored block holds at most 65535 bytes, preceded by a last-block flag, the length
            // in little-endian order and its complement. 70000 bytes become blocks of 65535 and
            // 4465, the second one flagged.
            z.push_back(off + n == raw_len ? 1 : 0);
            z.push_back(uint8_t(n)), z.push_back(uint8_t(n >> 8));
            z.push_back(uint8_t(~n)), z.push_back(uint8_t(~n >> 8));
            z.insert(z.end(), raw.begin() + off, raw.begin() + off + n);
            off += n;
        } while (off < raw_len);
        uint32_t a = 1, b = 0;
        for (size_t i = 0; i < raw_len;) {
            // Adler-32 over the unpacked bytes. 5552 is the longest run for which b still fits 32
            // bits before the modulo.
            const size_t end = std::min(raw_len, i + 5552);
            for (; i < end; ++i) a += raw[i], b += a;
            a %= 65521, b %= 65521;
        }
        uint8_t ad[4];
        put_be32(ad, b << 16 | a);
        z.insert(z.end(), ad, ad + 4);
        png_chunk(f, "IDAT", z.data(), z.size());
        png_chunk(f, "IEND", nullptr, 0);
        return !std::ferror(f);
    } catch (...) {
        return false;
    }
}

// Writes to a temporary name beside the target, syncs it and renames it, so the final name never
// shows a half-written PNG. Failures are left in worker.error because nothing is returned.
void duck_write_dump(DuckTexturePack& p, const DuckDump& job) {
    try {
        const fs::path& F = job.path;
        const std::string T = F.string() + ".partial-" + std::to_string(++dump_sequence);
        std::error_code ec;
        fs::create_directories(F.parent_path(), ec);
        if (ec) return fail_job(p, "cannot create texture dump directory: " + ec.message());
        struct stat st;
        // lstat also sees a dangling link as an existing file. This check merely saves work; the
        // rename below settles the race with another writer.
        if (::lstat(F.c_str(), &st) == 0) return;  // never replaced
        const int fd = psx::open_for_writing(T, psx::WriteMode::CreateNew).release();
        if (fd < 0) return fail_job(p, "cannot create temporary texture dump PNG");
        FILE* f = ::fdopen(fd, "wb");
        if (!f) {
            ::close(fd);
            psx::remove_file(T);
            return fail_job(p, "cannot create temporary texture dump PNG");
        }
        bool ok;
        {
            std::lock_guard<std::mutex> lk(png_writer_mutex);
            ok = duck_png_write_channels(f, job.image->rgba.data(), job.image->width, job.image->height, 4);
            // Flush comes before fsync, since fsync knows nothing of bytes still in the stdio
            // buffer. The call stands left of && so that it runs even after an earlier failure.
            ok = std::fflush(f) == 0 && ok;
            ok = ::fsync(fd) == 0 && ok;
        }
        ok = std::fclose(f) == 0 && ok;
        if (!ok) {
            psx::remove_file(T);
            return fail_job(p, "cannot write texture dump PNG");
        }
        // Published without replacing anything.
        if (std::string why; !psx::rename_file(T, F, psx::RenameMode::Never, &why)) {
            psx::remove_file(T);
            // Another writer got there first, which counts as done and not as an error.
            if (why == "target exists") return;
            return fail_job(p, "cannot publish texture dump PNG");
        }
    } catch (...) {
        fail_job(p, "texture dump allocation failed");
    }
}

// Returns 1 when the draw added or widened an observation, 0 when it brought nothing new and -1 on
// error with the text in err.
extern "C" int duck_texture_pack_dump_draw(DuckTexturePack* p, const HdTextureDrawQuery* q, int semi, char* err,
                                           uint64_t err_size) {
    if (!p || !q) return -1;
    DuckRect r;
    if (!duck_query_rect(q, r)) return 0;
    try {
        {
            std::lock_guard<std::mutex> lk(p->worker.mu);
            // A worker failure makes every later draw with a usable rectangle fail, until
            // duck_texture_pack_reset_dump clears it.
            if (!p->worker.error.empty()) {
                error_text(err, size_t(err_size), p->worker.error.c_str());
                return -1;
            }
        }
        // Done before the 16-bit exit below, so uploads are marked as used even when the draw
        // itself is not dumped.
        for (const DuckUpload& u : p->uploads)
            if (duck_intersects(u.rect, r)) u.source->used = 1;
        if (q->depth == 2 && !p->config.DumpC16Textures) return 0;
        int result = 0;
        if (p->config.DumpTexturePages) {
            DuckPageSource* found = nullptr;
            // A page is identified by depth and origin, and for palette modes also by palette
            // position. The same page drawn with two palettes therefore gets two sources.
            for (DuckPageSource& s : p->page_sources)
                if (s.mode == q->depth && s.source->rect.x == q->page_x && s.source->rect.y == q->page_y &&
                    (q->depth == 2 || (s.clut_x == q->clut_x && s.clut_y == q->clut_y))) {
                    found = &s;
                    break;
                }
            if (!found) {
                // Width of a 256-texel page in 16-bit VRAM words: four texels per word at 4 bits,
                // two at 8 bits and one at 16 bits.
                const uint32_t pw = q->depth == 0 ? 64 : q->depth == 1 ? 128 : 256;
                DuckSourceRef src = duck_capture_source(*p, {q->page_x, q->page_y, pw, 256}, q->vram, 1);
                if (src) {
                    p->page_sources.push_back({src, q->depth, q->clut_x, q->clut_y});
                    found = &p->page_sources.back();
                }
            }
            if (found) {
                // record_usage can finalise sources, so the call works on its own reference and
                // not on the entry in page_sources.
                DuckSourceRef keep = found->source;
                result = record_usage(*p, *keep, r, *q, semi != 0) ? 1 : 0;
            }
        } else {
            for (size_t i = 0; i < p->uploads.size(); ++i) {
                // The copy and the index serve the same end: no reference into uploads is held
                // while record_usage runs.
                DuckUpload u = p->uploads[i];
                if (!duck_intersects(u.rect, r)) continue;
                // Clips the draw to the upload. An upload over x 0 to 64 and a draw over 48 to 80
                // give x0 48 and a width of 16.
                const uint32_t x0 = std::max(u.rect.x, r.x), y0 = std::max(u.rect.y, r.y);
                const uint32_t x1 = std::min(u.rect.x + u.rect.w, r.x + r.w), y1 = std::min(u.rect.y + u.rect.h, r.y + r.h);
                result |= record_usage(*p, *u.source, {x0, y0, x1 - x0, y1 - y0}, *q, semi != 0) ? 1 : 0;
            }
        }
        if (!p->last_error.empty()) {
            error_text(err, size_t(err_size), p->last_error.c_str());
            return -1;
        }
        // The clock is read on every 256th draw, and checkpoints are at least a second apart.
        if ((++p->draw_counter & 0xFF) == 0 && std::chrono::steady_clock::now() >= p->next_checkpoint) {
            if (duck_texture_pack_checkpoint_dumps(p, err, err_size) < 0) return -1;
            p->next_checkpoint = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        }
        return result;
    } catch (const std::exception& e) {
        error_text(err, size_t(err_size), *e.what() ? e.what() : "texture dump allocation failed");
        return -1;
    }
}

// Finalises the sources whose dirty value is 1 and does not wait for the worker. A failure does
// not stop the loop; the rest are still tried before -1 is returned.
extern "C" int duck_texture_pack_checkpoint_dumps(DuckTexturePack* p, char* err, uint64_t err_size) {
    if (!p) return -1;
    try {
        bool ok = true;
        // Iterating over a copy keeps the loop valid if finalising alters source_queue.
        const std::deque<DuckSourceRef> queue = p->source_queue;
        for (const DuckSourceRef& s : queue)
            if (s->dirty == 1 && !duck_finalize_source(*p, *s, true)) ok = false;
        if (ok) return 1;
        error_text(err, size_t(err_size), p->last_error.c_str());
        return -1;
    } catch (const std::exception& e) {
        error_text(err, size_t(err_size), *e.what() ? e.what() : "texture dump checkpoint allocation failed");
        return -1;
    }
}

// Finalises every queued source, dirty or not, then blocks until the worker has drained its queue.
// A worker error is reported ahead of a finalising error.
extern "C" int duck_texture_pack_flush_dumps(DuckTexturePack* p, char* err, uint64_t err_size) {
    if (!p) return -1;
    bool ok = true;
    try {
        const std::deque<DuckSourceRef> queue = p->source_queue;
        for (const DuckSourceRef& s : queue)
            if (!duck_finalize_source(*p, *s, false)) ok = false;
    } catch (const std::exception& e) {
        error_text(err, size_t(err_size), *e.what() ? e.what() : "texture dump finalization allocation failed");
        return -1;
    }
    std::unique_lock<std::mutex> lk(p->worker.mu);
    // Without a running thread nobody would signal the condition, so the wait is skipped. While
    // waiting, the lock is released for the worker; writing covers a job already taken off the
    // queue.
    if (p->worker.thread.joinable())
        p->worker.cv.wait(lk, [&] { return p->worker.dump_queue.empty() && !p->worker.writing; });
    if (!p->worker.error.empty()) {
        error_text(err, size_t(err_size), p->worker.error.c_str());
        return -1;
    }
    if (!ok) {
        error_text(err, size_t(err_size), p->last_error.c_str());
        return -1;
    }
    return 1;
}

// Drains pending dumps, then starts with a fresh history and no errors, so that draws are accepted
// again. The outcome of the flush is ignored.
extern "C" void duck_texture_pack_reset_dump(DuckTexturePack* p) {
    if (!p) return;
    duck_texture_pack_flush_dumps(p, nullptr, 0);
    p->history = std::make_shared<DuckDumpHistory>();
    p->last_error.clear();
    // Taken after the flush, which locks the same non-recursive mutex and would deadlock if it
    // were already held.
    std::lock_guard<std::mutex> lk(p->worker.mu);
    p->worker.error.clear();
}
