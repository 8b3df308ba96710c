// The HD texture session: configure, reload, shut down, forward VRAM
// changes to the packs, the restage list, residency and diagnostics.
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "hd_textures/hd_session.h"
#include "hd_textures/hd_internal.h"
#include "platform/process_end.h"

namespace fs = std::filesystem;
using hdsess::M;
using hdsess::Session;
using hdtex::error_text;

namespace {

Session* S() { return M().session.get(); }

// lstat does not follow links, so a link with a missing target counts as present too.
bool exists_any(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// Forgets all that was derived from the VRAM contents. Clearing copy_open makes a pending end_copy
// do nothing, as the tracking it belongs to is gone. The restage list is kept, since
// gpu_hd_textures_restage() reads it right after this call.
void tracking_reset() {
    Session* s = S();
    if (!s) return;
    gl_renderer_clear_hd_texture_cache();
    s->compositions.clear();
    s->composition_bytes = 0;
    s->copy_open = 0;
    hd_texture_pack_reset_tracking(s->hash_pack);
    duck_texture_pack_reset_tracking(s->duck_pack);
}

// Copies a rectangle out of VRAM, wrapping like VRAM does.
bool copy_rect(int x, int y, int w, int h, std::vector<uint16_t>& buf) {
    try {
        // Running out of memory becomes false, so the exception does not reach the C callers.
        buf.resize(size_t(w) * h);
    } catch (...) {
        return false;
    }
    const uint16_t* v = M().native_vram;
    // Both axes wrap on their own: with x = 1020, column j = 6 reads from VRAM column 2.
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) buf[size_t(i) * w + j] = v[size_t((y + i) & 511) * 1024 + ((x + j) & 1023)];
    return true;
}

// The dumps the session still holds (the player's pack records: the
// images and the entries of their pack's files) are written at the end of
// the process, whichever way it ends: after a lost display the process ends
// without running the destructors that would write them otherwise
// (psx_end_process). The frame loop that fed them has ended by then.
void flush_at_end() {
    if (Session* s = S())
        if (s->duck_pack) duck_texture_pack_flush_dumps(s->duck_pack, nullptr, 0);
}

void remove_session() {
    // The renderer is switched off and its cache cleared while the session still exists. The new
    // generation then tells images of the old session apart.
    gl_renderer_set_hd_texture_mode(0);
    gl_renderer_clear_hd_texture_cache();
    M().session.reset();
    ++M().generation;
}

}  // namespace

// Builds a complete new session beside the running one and swaps them only near the end. The
// failures on the way return 0 with the old session still in place.
extern "C" int gpu_hd_textures_configure(const char* folder, int replacements, int dump, char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    if (!folder || !*folder) {
        if (!replacements && !dump) {
            remove_session();
            return 1;
        }
        error_text(err, err_size, "Select an external texture-pack directory.");
        return 0;
    }
    try {
        auto ns = std::make_unique<Session>();
        ns->folder = folder;
        ns->replacements = replacements ? 1 : 0;
        ns->dump = dump ? 1 : 0;
        fs::path path = fs::absolute(fs::path(folder)).lexically_normal();
        // A path with a trailing slash has no file name, so its parent is taken: packs/x/ gives
        // the last name x.
        if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
        const std::string last_name = path.filename().string();
        static const std::string suffix = "-texture-replacements";
        const bool must_hash = exists_any(path / "Hashes.ini") ||
                               exists_any(path.parent_path() / "Hashes.ini") ||
                               (last_name.size() >= suffix.size() &&
                                last_name.compare(last_name.size() - suffix.size(), suffix.size(), suffix) == 0);
        // With a clear sign of the hash-list layout, a failed load is reported as an error.
        // Without one the layout is only tried, and its error text ends in a local buffer.
        if (must_hash) {
            if (!hd_texture_pack_create(folder, &ns->hash_pack, err, err_size)) return 0;
        } else {
            char quiet[256];
            hd_texture_pack_create(folder, &ns->hash_pack, quiet, sizeof quiet);
        }
        if (!ns->hash_pack) {
            // When the chosen folder is itself named replacements, the two folders belong beside
            // it, under its parent.
            const fs::path root = last_name == "replacements" ? path.parent_path() : path;
            fs::create_directories(root / "replacements");
            fs::create_directories(root / "dumps");
        }
        // Made next to a hash pack as well, so the functions below can use duck_pack of an active
        // session without testing it.
        if (!duck_texture_pack_create(folder, &ns->duck_pack, err, err_size)) return 0;
        if (ns->replacements) {
            const auto t0 = std::chrono::steady_clock::now();
            HdTexturePreloadStats a{}, b{};
            const uint64_t budget = 536870912;
            const int ra = duck_texture_pack_preload(ns->duck_pack, budget, 4, &a);
            // Stays 1 without a hash pack, so the result text then depends on the first preload
            // alone.
            int rb = 1;
            // Both preloads share 512 MiB: if the first uses 300, the second may use 212.
            if (ns->hash_pack) rb = hd_texture_pack_preload(ns->hash_pack, a.bytes <= budget ? budget - a.bytes : 0, 4, &b);
            const uint32_t eligible = a.eligible + b.eligible;
            if (eligible > 0 || ra < 0 || rb < 0) {
                const long long ms = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now() - t0).count() / 1000000;
                const char* suffix_text = (ra < 0 || rb < 0) ? " (preload error)" : (ra == 1 && rb == 1) ? " (complete)" : " (partial)";
                std::printf("kestrune: texture pack: preloaded %d/%d images (%.1f MiB) in %lld ms%s; %d over the %u MiB "
                            "preload cap, %d failed (%d worker errors); the rest decode on demand\n",
                            int(a.preloaded + b.preloaded), int(eligible), double(a.bytes + b.bytes) / 1048576.0, ms,
                            suffix_text, int(a.over_cap + b.over_cap), 512u, int(a.failed + b.failed),
                            int(a.worker_errors + b.worker_errors));
            }
        }
        if (Session* old = S()) {
            gl_renderer_clear_hd_texture_cache();
            char msg[256] = "";
            // The old session's dumps must be written before it is dropped. If that fails, it
            // stays active and keeps the message for the diagnostics.
            if (duck_texture_pack_flush_dumps(old->duck_pack, msg, sizeof msg) < 0) {
                old->last_error = msg;
                error_text(err, err_size, msg);
                return 0;
            }
            // Textures already in VRAM are not uploaded again because of a reload, so what is
            // known about them has to move to the new packs. The folders are compared as the
            // caller wrote them, so another spelling of the same path starts without tracking.
            if ((old->replacements || old->dump == 1) && old->folder == ns->folder) {
                if (!duck_texture_pack_copy_tracking(ns->duck_pack, old->duck_pack)) {
                    error_text(err, err_size, "Could not preserve texture-upload tracking during reload.");
                    return 0;
                }
                if (old->hash_pack && ns->hash_pack) {
                    uint8_t* blob = nullptr;
                    size_t n = 0;
                    // The hash pack's tracking moves as a saved block. The block is freed before
                    // the result is tested, so both outcomes release it.
                    if (!hd_texture_pack_tracking_state_save(old->hash_pack, &blob, &n)) {
                        error_text(err, err_size, "Could not save Beetle texture-upload tracking during reload.");
                        return 0;
                    }
                    const int ok = hd_texture_pack_tracking_state_load(ns->hash_pack, blob, n);
                    std::free(blob);
                    if (!ok) {
                        error_text(err, err_size, "Could not restore Beetle texture-upload tracking during reload.");
                        return 0;
                    }
                    ns->restage = old->restage;
                }
            }
        }
        gl_renderer_set_hd_texture_mode(ns->replacements ? 1 : ns->dump);
        // The renderer's cache is emptied before the assignment below destroys the old session.
        gl_renderer_clear_hd_texture_cache();
        M().session = std::move(ns);
        ++M().generation;
        psx_at_end(flush_at_end);
        Session* s = S();
        DuckTexturePackInfo di;
        duck_texture_pack_get_info(s->duck_pack, &di);
        size_t repl = size_t(di.replacements), amb = size_t(di.ambiguous);
        if (s->hash_pack) {
            HdTexturePackInfo hi;
            hd_texture_pack_get_info(s->hash_pack, &hi);
            // With a hash pack its own counts are shown; the ignored count still comes from the
            // other pack.
            repl = size_t(hi.replacements), amb = size_t(hi.ambiguous);
        }
        std::printf("kestrune: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", s->folder.c_str(),
                    repl, amb, size_t(di.ignored));
        std::fflush(stdout);
        if (di.notice && *di.notice) std::fprintf(stderr, "kestrune: texture pack: %s\n", di.notice);
        return 1;
    } catch (const std::exception& e) {
        error_text(err, err_size, e.what());
        return 0;
    }
}

extern "C" int gpu_hd_textures_reload(char* err, size_t err_size) {
    Session* s = S();
    if (!s) {
        error_text(err, err_size, "No texture-pack session is active.");
        return 0;
    }
    // Copied because configure destroys the session that owns the string while it still uses the
    // folder argument.
    const std::string folder = s->folder;
    return gpu_hd_textures_configure(folder.c_str(), s->replacements, s->dump, err, err_size);
}

extern "C" void gpu_hd_textures_shutdown(void) { remove_session(); }

extern "C" void gpu_hd_textures_set_dump_enabled(int on) {
    Session* s = S();
    const uint8_t want = on ? 1 : 0;
    if (!s || s->dump == want) return;
    // The render thread is brought to a halt point first, since the code below changes the
    // session.
    gl_renderer_render_thread_sync("hd_set_dump");
    // Without replacements the session was idle until now, so earlier tracking may not match VRAM
    // and is dropped.
    if (want && !s->replacements) tracking_reset();
    if (!want) {
        char msg[256] = "";
        if (duck_texture_pack_flush_dumps(s->duck_pack, msg, sizeof msg) < 0) {
            s->last_error = msg;
            // dump itself stays on, so that a further call to turn it off tries the write again.
            // Meanwhile gpu_hd_textures_observe_draw() offers nothing more.
            s->dump_failed = 1;
            return;
        }
    }
    gl_renderer_set_hd_texture_mode(want || s->replacements);
    s->dump = want;
    s->dump_failed = 0;
}

extern "C" void gpu_hd_textures_reset_tracking(void) { tracking_reset(); }
extern "C" int gpu_hd_textures_dump_enabled(void) { return S() ? S()->dump : 0; }
extern "C" int gpu_hd_textures_active(void) { return S() ? (S()->replacements ? 1 : S()->dump) : 0; }

extern "C" void gpu_hd_textures_get_diag(GpuHdTextureDiag* out) {
    if (!out) return;
    *out = GpuHdTextureDiag{};
    Session* s = S();
    if (!s) {
        out->root = out->diagnostic = "";
        return;
    }
    gl_renderer_render_thread_sync("hd_diag");
    *out = s->counters;
    // The copy of the counters overwrites the whole struct, so the other fields have to be filled
    // after it.
    out->root = s->folder.c_str();
    out->replacements = s->replacements;
    out->active = s->replacements ? 1 : s->dump;
    // Reported as off after a failed write, although s->dump is still set.
    out->dump = s->dump == 1 && !s->dump_failed;
    out->format = s->hash_pack ? 1 : 2;
    DuckTexturePackInfo di;
    duck_texture_pack_get_info(s->duck_pack, &di);
    out->dumped_textures = di.dumped;
    out->pending_dump_sources = di.pending_dump_sources;
    out->decoded_images = di.decoded_images;
    out->decode_evictions = di.decode_evictions;
    out->decoded_bytes = di.decoded_bytes;
    out->replacement_count = di.replacements;
    if (s->hash_pack) {
        HdTexturePackInfo hi;
        hd_texture_pack_get_info(s->hash_pack, &hi);
        out->replacement_count = hi.replacements;
    }
    std::string text = di.notice ? di.notice : "";
    if (!s->last_error.empty()) text += (text.empty() ? "" : "; ") + s->last_error;
    // out->diagnostic points into this list, so the text belongs to the session and must not be
    // used after it. A text is added only when it differs from the last, so steady polling does
    // not make the list grow.
    if (s->diag_texts.empty() || s->diag_texts.back() != text) s->diag_texts.push_back(text);
    out->diagnostic = s->diag_texts.back().c_str();
}

extern "C" int gpu_hd_textures_debug_uploads_at(int x, int y, char* buf, size_t size) {
    if (buf && size) buf[0] = 0;
    Session* s = S();
    if (!s) return 0;
    return hd_texture_pack_debug_uploads_at(s->hash_pack, uint32_t(x), uint32_t(y), buf, size);
}

extern "C" void gpu_hd_textures_bind_vram(uint16_t* vram) { M().native_vram = vram; }

// Unlike gpu_hd_textures_bind_vram(), this also drops the tracking, which describes the contents
// of the former memory.
extern "C" void gpu_hd_textures_set_vram(uint16_t* vram) {
    M().native_vram = vram;
    if (S()) tracking_reset();
}

extern "C" void gpu_hd_textures_suppress_dumps(int on) { M().dumps_suppressed = on != 0; }

extern "C" void gpu_hd_textures_invalidate(int x, int y, int w, int h) {
    Session* s = S();
    if (w <= 0 || h <= 0 || !s) return;
    // Larger than VRAM itself, so everything is invalid.
    if (w > 1024 || h > 512) {
        tracking_reset();
        return;
    }
    // The masks wrap the corner into VRAM, negative values too: x = -16 becomes 1008.
    hd_texture_pack_invalidate(s->hash_pack, uint32_t(x & 0x3FF), uint32_t(y & 0x1FF), uint32_t(w), uint32_t(h));
    duck_texture_pack_invalidate(s->duck_pack, uint16_t(x & 0x3FF), uint16_t(y & 0x1FF), uint16_t(w), uint16_t(h));
}

extern "C" void gpu_hd_textures_begin_upload(int x, int y, int w, int h) { gpu_hd_textures_invalidate(x, y, w, h); }

extern "C" void gpu_hd_textures_track_upload(int x, int y, int w, int h) {
    Session* s = S();
    if (h < 1 || h > 512 || w < 1 || w > 1024 || !s || !M().native_vram) return;
    // An upload that fills all of VRAM is not tracked as a texture; it only ends what was tracked
    // before.
    if (w == 1024 && h == 512) {
        tracking_reset();
        return;
    }
    std::vector<uint16_t> buf;
    // The upload has changed VRAM but cannot be recorded, so all tracking goes rather than keep
    // stale entries.
    if (!copy_rect(x, y, w, h, buf)) {
        tracking_reset();
        return;
    }
    uint32_t crc = 0;
    const int X = x & 1023, Y = y & 511;
    hd_texture_pack_track_upload(s->hash_pack, X, Y, uint32_t(w), uint32_t(h), buf.data(), buf.size(), &crc);
    duck_texture_pack_track_upload(s->duck_pack, uint16_t(X), uint16_t(Y), uint16_t(w), uint16_t(h), M().native_vram,
                                   524288);
    // Only uploads whose checksum the pack knows are remembered for gpu_hd_textures_restage(). The
    // same rectangle is stored once.
    if (s->hash_pack && hd_texture_pack_has_texture(s->hash_pack, crc)) {
        const Session::Rect r{uint16_t(X), uint16_t(Y), uint16_t(w), uint16_t(h)};
        bool present = false;
        for (const auto& e : s->restage) present = present || (e.x == r.x && e.y == r.y && e.w == r.w && e.h == r.h);
        if (!present) s->restage.push_back(r);
        // Drops the oldest rectangles until at most 256 remain and their areas add up to no more
        // than the 1024 * 512 words of VRAM. The newest always stays.
        for (;;) {
            uint64_t area = 0;
            for (const auto& e : s->restage) area += uint64_t(e.w) * e.h;
            if (s->restage.size() < 2 || (s->restage.size() <= 256 && area <= 524288)) break;
            s->restage.erase(s->restage.begin());
        }
    }
}

// Runs before the copy changes VRAM, and gpu_hd_textures_end_copy() after it, so the pack is given
// the memory in both states.
extern "C" void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h) {
    Session* s = S();
    if (!s || !M().native_vram) return;
    s->copy_open = 0;
    if (w < 1 || w > 1024 || h < 1 || h > 512) {
        tracking_reset();
        return;
    }
    hd_texture_pack_invalidate(s->hash_pack, uint32_t(dx & 0x3FF), uint32_t(dy & 0x1FF), uint32_t(w), uint32_t(h));
    const int r = duck_texture_pack_begin_copy(s->duck_pack, uint16_t(sx & 0x3FF), uint16_t(sy & 0x1FF),
                                               uint16_t(dx & 0x3FF), uint16_t(dy & 0x1FF), uint16_t(w), uint16_t(h),
                                               M().native_vram, 524288);
    s->copy_open = r > 0;
    // The pack did not open a copy, so the destination is only invalidated and end_copy has
    // nothing to do.
    if (r <= 0)
        duck_texture_pack_invalidate(s->duck_pack, uint16_t(dx & 0x3FF), uint16_t(dy & 0x1FF), uint16_t(w), uint16_t(h));
}

extern "C" void gpu_hd_textures_end_copy(void) {
    Session* s = S();
    // Also returns when a tracking reset came between begin and end.
    if (!s || !s->copy_open) return;
    s->copy_open = 0;
    // A negative result leaves the tracking in doubt, so it is dropped.
    if (duck_texture_pack_end_copy(s->duck_pack, M().native_vram, 524288) < 0) tracking_reset();
}

// Rebuilds the hash pack's tracking from what VRAM holds now, for use after its contents changed
// without tracked uploads.
extern "C" void gpu_hd_textures_restage(void) {
    Session* s = S();
    if (!s) return;
    tracking_reset();
    if (!s->hash_pack || !M().native_vram) return;
    std::vector<uint16_t> buf;
    for (const auto& e : s->restage) {
        if (!copy_rect(e.x, e.y, e.w, e.h, buf)) continue;
        // The rectangle may hold something else by now, so it counts only if the pack knows its
        // present checksum.
        const uint32_t crc = hd_texture_crc32_words_le(buf.data(), buf.size());
        if (hd_texture_pack_has_texture(s->hash_pack, crc))
            hd_texture_pack_track_upload(s->hash_pack, e.x, e.y, e.w, e.h, buf.data(), buf.size(), nullptr);
    }
}

extern "C" void gpu_hd_textures_observe_draw(int texpage, int clut_x, int clut_y, const int32_t uv[4],
                                             uint32_t texture_window, int semi) {
    Session* s = S();
    // Stops at a failed dump too, until dumping is turned off successfully.
    if (!s || s->dump != 1 || s->dump_failed || !M().native_vram || !uv) return;
    const int ext[4] = {int(uv[0]), int(uv[1]), int(uv[2]), int(uv[3])};
    HdTextureDrawQuery q;
    if (!hdsess::build_query(texpage, clut_x, clut_y, ext, texture_window, q)) return;
    ++s->counters.draw_queries;
    hdsess::offer_dump(*s, q, semi);
}

extern "C" int gpu_hd_textures_residency_save(void** out, uint64_t* out_size) {
    if (!out) {
        if (out_size) *out_size = 0;
        return 0;
    }
    *out = nullptr;
    if (!out_size) return 0;
    *out_size = 0;
    Session* s = S();
    if (!s || !s->hash_pack || !M().native_vram) return 0;
    uint8_t* blob = nullptr;
    size_t n = 0;
    if (!hd_texture_pack_tracking_state_save(s->hash_pack, &blob, &n)) return 0;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(16 + n));
    if (!buf) {
        std::free(blob);
        return 0;
    }
    // Two fixed words, the checksum of the whole VRAM and the pack's identity; the tracking block
    // follows at byte 16.
    const uint32_t head[4] = {0x52444850u, 2, hd_texture_crc32_words_le(M().native_vram, 524288),
                              hd_texture_pack_identity(s->hash_pack)};
    // Written byte by byte, lowest first, so the layout does not depend on the machine.
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) buf[i * 4 + b] = uint8_t(head[i] >> (8 * b));
    std::memcpy(buf + 16, blob, n);
    std::free(blob);
    *out = buf;
    *out_size = 16 + n;
    return 1;
}

extern "C" int gpu_hd_textures_residency_load(const void* data, uint64_t size) {
    if (!data || size < 16) return 0;
    Session* s = S();
    if (!s || !s->hash_pack || !M().native_vram) return 0;
    const uint8_t* d = static_cast<const uint8_t*>(data);
    auto get = [&](int i) {
        return uint32_t(d[i]) | uint32_t(d[i + 1]) << 8 | uint32_t(d[i + 2]) << 16 | uint32_t(d[i + 3]) << 24;
    };
    // Saved data is accepted only for the same pack identity.
    if (get(0) != 0x52444850u || get(4) != 2 || get(12) != hd_texture_pack_identity(s->hash_pack)) return 0;
    // VRAM must already hold the saved contents when this is called, or the checksum differs and
    // the load is refused.
    if (get(8) != hd_texture_crc32_words_le(M().native_vram, 524288)) return 0;
    // The block is checked before the load, so one that fails the check leaves the current
    // tracking untouched.
    if (!hd_texture_pack_tracking_state_check(d + 16, size_t(size - 16))) return 0;
    return hd_texture_pack_tracking_state_load(s->hash_pack, d + 16, size_t(size - 16));
}
