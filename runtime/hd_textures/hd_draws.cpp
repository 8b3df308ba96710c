// Draw acquisition: which replacement image a textured draw gets, and the
// composition of several DuckStation-layout parts into one image.
#include <algorithm>
#include <cmath>
#include <new>

#include "hd_textures/hd_session.h"

using hdsess::Composition;
using hdsess::M;
using hdsess::Session;

// Keeps the source of a returned image alive until the caller releases it. An acquire fills one of
// the three members at most; with an image from the renderer's cache none is filled.
struct HdTextureLease {
    HdTexturePixels hash_px{};
    HdTexturePixels duck_px{};
    std::shared_ptr<Composition> composition;
    ~HdTextureLease() {
        hd_texture_pixels_release(&hash_px);
        duck_texture_pixels_release(&duck_px);
    }
};

namespace {

// 64 MiB, used both as the limit for one composition and for all cached ones together.
constexpr uint64_t kCompositionBytes = 67108864;

// Holds up to 64 part leases while an image is composed and releases them on every way out,
// exceptions included. Slots that were never filled have a null lease, whose release does nothing.
struct DecodedParts {
    HdTexturePixels px[64] = {};
    ~DecodedParts() {
        for (auto& p : px) duck_texture_pixels_release(&p);
    }
};

// Gathers everything the composed pixels depend on: the query, the VRAM words below it, the
// palette, the filter setting and each part's placement. Equal signatures can therefore share an
// image. It also fills palette for compose().
std::vector<uint64_t> composition_signature(const DuckTexturePack* pack, const HdTextureDrawQuery& q,
                                            const DuckTextureMatch* parts, size_t n, uint16_t palette[256]) {
    // A 16-bit VRAM word holds 4, 2 or 1 texels at depth 0, 1 or 2, so u is shifted by 2, 1 or 0.
    // At depth 0, u 16 to 47 covers words 4 to 11, which gives w = 8.
    const uint32_t s = 2 - q.depth;
    const uint32_t x = q.page_x + (q.u_start >> s), y = q.page_y + q.v_start;
    const uint32_t w = (q.u_end >> s) - (q.u_start >> s) + 1, h = q.v_end - q.v_start + 1;
    const uint32_t entries = q.depth == 0 ? 16 : q.depth == 1 ? 256 : 0;
    std::fill(palette, palette + 256, uint16_t(0));
    // The palette row and column wrap at the VRAM edges.
    for (uint32_t i = 0; i < entries; ++i) palette[i] = q.vram[size_t(q.clut_y & 511) * 1024 + ((q.clut_x + i) & 1023)];
    std::vector<uint64_t> sig;
    sig.push_back(uint64_t(q.depth) << 32 | uint64_t(q.page_x) | uint64_t(q.page_y) << 16);
    sig.push_back(uint64_t(q.u_start) | uint64_t(q.v_start) << 8 | uint64_t(q.u_end) << 16 | uint64_t(q.v_end) << 24);
    // A rectangle that runs past the VRAM edge is not hashed; compose() refuses the same
    // rectangles, so no image is stored under the 0.
    sig.push_back(x + w <= 1024 && y + h <= 512
                      ? duck_texture_hash_rect(q.vram, q.vram_len, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h))
                      : 0);
    sig.push_back(duck_texture_hash_words_le(palette, entries));
    sig.push_back(duck_texture_pack_linear_filter(pack) ? 1 : 0);
    for (size_t i = 0; i < n; ++i) {
        const DuckTextureMatch& m = parts[i];
        const uint64_t f[10] = {m.entry_id,        uint64_t(uint32_t(m.origin_u)), uint64_t(uint32_t(m.origin_v)),
                                m.region_width,    m.region_height,               uint64_t(uint32_t(m.clip_u)),
                                uint64_t(uint32_t(m.clip_v)), m.clip_width,       m.clip_height,
                                m.key.semi_transparent};
        sig.insert(sig.end(), f, f + 10);
    }
    return sig;
}

// mask has one bit for each part whose image was used. An image composed while some parts were
// still decoding is thus not taken for the complete one.
std::shared_ptr<Composition> find_composition(Session& s, const std::vector<uint64_t>& sig, uint64_t mask) {
    for (auto& c : s.compositions)
        if (c->mask == mask && c->signature == sig) {
            ++s.counters.composition_hits;
            c->last_used = ++s.use_clock;
            return c;
        }
    return nullptr;
}

// Sorts a replacement pixel into 0 transparent, 128 semi-transparent or 255 opaque. For a marked
// part, (0,0,0,255) gives 0, (10,0,0,255) gives 255 and (10,0,0,100) gives 128. Otherwise alpha
// alone decides, with the border at 128.
int alpha_class(const uint8_t* p, bool marked) {
    if (marked) {
        if (!p[0] && !p[1] && !p[2] && !p[3]) return 0;
        if (p[3] >= 243) return (!p[0] && !p[1] && !p[2]) ? 0 : 255;
        return 128;
    }
    return p[3] >= 128 ? 255 : 0;
}

// Draws the original texels from VRAM at the enlarged size, then lays the decoded parts over them
// in order. Null means the area leaves VRAM or the result would be too large.
std::shared_ptr<Composition> compose(Session& s, const HdTextureDrawQuery& q, const DuckTextureMatch* parts,
                                     const DecodedParts& dec, size_t n, std::vector<uint64_t> sig,
                                     const uint16_t palette[256]) {
    const uint32_t sh = 2 - q.depth;
    const int tw = q.u_end - q.u_start + 1, th = q.v_end - q.v_start + 1;
    // This bound keeps every VRAM index in the base loop inside the 1024 by 512 words.
    if (q.page_x + (q.u_end >> sh) > 1023 || q.page_y + q.v_end > 511) return nullptr;
    uint64_t mask = 0;
    double sx = 1.0, sy = 1.0;
    for (size_t i = 0; i < n; ++i)
        if (dec.px[i].pixels) {
            mask |= uint64_t(1) << i;
            // The part with the largest scale sets the size, and the scale is never below 1. A 256
            // pixel image for a 64 texel region gives 4, so a 32 texel draw becomes 128 pixels
            // wide.
            sx = std::max(sx, double(dec.px[i].width) / parts[i].region_width);
            sy = std::max(sy, double(dec.px[i].height) / parts[i].region_height);
        }
    // The caller searched for the full set only. Now that the real mask is known, an earlier
    // partial image may fit.
    if (auto hit = find_composition(s, sig, mask)) return hit;
    const double Wd = std::ceil(sx * tw), Hd = std::ceil(sy * th);
    // The limits are tested as doubles, before the conversion to 32 bits could overflow.
    if (Wd > 8192 || Hd > 8192 || Wd * Hd * 4 > double(kCompositionBytes)) return nullptr;
    const uint32_t W = uint32_t(Wd), H = uint32_t(Hd);
    const uint64_t bytes = uint64_t(W) * H * 4;
    // The new image alone fits the limit, so this ends at the latest with an empty list. Evicted
    // images that are still leased live on through their lease.
    while (!s.compositions.empty() && (s.compositions.size() > 255 || s.composition_bytes + bytes > kCompositionBytes)) {
        auto victim = s.compositions.begin();
        for (auto it = s.compositions.begin(); it != s.compositions.end(); ++it)
            if ((*it)->last_used < (*victim)->last_used) victim = it;
        s.composition_bytes -= (*victim)->pixels.size();
        s.compositions.erase(victim);
    }
    auto c = std::make_shared<Composition>();
    c->signature = std::move(sig);
    c->width = W, c->height = H, c->mask = mask;
    c->pixels.assign(bytes, 0);
    ++s.counters.composition_builds;
    s.counters.composition_pixels += uint64_t(W) * H;
    const uint16_t* vram = q.vram;
    for (uint32_t py = 0; py < H; ++py)
        for (uint32_t px = 0; px < W; ++px) {
            // Maps the centre of the output pixel to a texel in whole numbers. With W = 128 and tw
            // = 32, px 5 gives 11 * 32 / 256 = 1.
            const uint32_t u = q.u_start + uint32_t((uint64_t(2 * px + 1) * tw) / (2 * uint64_t(W)));
            const uint32_t v = q.v_start + uint32_t((uint64_t(2 * py + 1) * th) / (2 * uint64_t(H)));
            uint16_t word = vram[size_t(q.page_y + v) * 1024 + q.page_x + (u >> sh)];
            // The lowest bits hold the leftmost texel: at u & 3 = 2 the index is in bits 8 to 11.
            if (q.depth == 0) word = palette[(word >> ((u & 3) * 4)) & 15];
            else if (q.depth == 1) word = palette[(word >> ((u & 1) * 8)) & 255];
            uint8_t* o = &c->pixels[(size_t(py) * W + px) * 4];
            // Widens 5 bits to 8 with rounding: 31 becomes 255 and 16 becomes 132.
            for (int ch = 0; ch < 3; ++ch) o[ch] = uint8_t((((word >> (5 * ch)) & 31) * 255 + 15) / 31);
            // The same three alpha values that alpha_class() gives for the parts.
            o[3] = word == 0 ? 0 : (word & 0x8000) ? 128 : 255;
        }
    const bool linear = duck_texture_pack_linear_filter(s.duck_pack) != 0;
    for (size_t i = 0; i < n; ++i) {
        const HdTexturePixels& img = dec.px[i];
        // A part that is not decoded yet leaves the original texels visible.
        if (!img.pixels) continue;
        const DuckTextureMatch& m = parts[i];
        const bool marked = m.key.semi_transparent != 0;
        auto clampi = [](double v, int hi) { return int(std::min<double>(std::max<double>(v, 0), hi)); };
        // The box is rounded outwards and clamped to the image; the test inside the loop then
        // decides by pixel centre. With tw = 32 and W = 128, a clip from texel 8 with width 8
        // covers pixels 32 to 63.
        const int x0 = clampi(std::floor(double(m.clip_u - q.u_start) * W / tw), int(W));
        const int x1 = clampi(std::ceil(double(m.clip_u - q.u_start + m.clip_width) * W / tw), int(W));
        const int y0 = clampi(std::floor(double(m.clip_v - q.v_start) * H / th), int(H));
        const int y1 = clampi(std::ceil(double(m.clip_v - q.v_start + m.clip_height) * H / th), int(H));
        for (int py = y0; py < y1; ++py)
            for (int px = x0; px < x1; ++px) {
                const double tu = q.u_start + (px + 0.5) * tw / W, tv = q.v_start + (py + 0.5) * th / H;
                if (!(m.clip_u <= tu && tu < m.clip_u + m.clip_width && m.clip_v <= tv && tv < m.clip_v + m.clip_height))
                    continue;
                // Position inside the part's image: with a 256 pixel image for 64 texels and
                // origin 0, tu 8.125 gives 32.5, so the nearest column is 32.
                const double ix = img.width * (tu - m.origin_u) / m.region_width;
                const double iy = img.height * (tv - m.origin_v) / m.region_height;
                const int rx = std::min(std::max(int(std::floor(ix)), 0), int(img.width) - 1);
                const int ry = std::min(std::max(int(std::floor(iy)), 0), int(img.height) - 1);
                const uint8_t* R = img.pixels + size_t(ry) * img.stride + size_t(rx) * 4;
                uint8_t* o = &c->pixels[(size_t(py) * W + px) * 4];
                // The nearest pixel alone decides the alpha, also with the linear filter. A
                // transparent one clears what lies below, including earlier parts.
                const int cls = alpha_class(R, marked);
                if (cls == 0) {
                    o[0] = o[1] = o[2] = o[3] = 0;
                    continue;
                }
                uint8_t col[3] = {R[0], R[1], R[2]};
                if (linear) {
                    // Pixel centres lie at half positions, hence the 0.5. The four weights add up
                    // to 1.
                    const double bx = ix - 0.5, by = iy - 0.5;
                    const int xa = int(std::floor(bx)), ya = int(std::floor(by));
                    const double fx = bx - xa, fy = by - ya;
                    const int nx[4] = {xa, xa + 1, xa, xa + 1}, ny[4] = {ya, ya, ya + 1, ya + 1};
                    const double wt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
                    double acc[3] = {0, 0, 0}, total = 0;
                    for (int k = 0; k < 4; ++k) {
                        const int cx = std::min(std::max(nx[k], 0), int(img.width) - 1);
                        const int cy = std::min(std::max(ny[k], 0), int(img.height) - 1);
                        const uint8_t* N = img.pixels + size_t(cy) * img.stride + size_t(cx) * 4;
                        // Neighbours of another class are left out and the sum is divided by the
                        // weight that remains, so the colour of transparent pixels does not bleed
                        // into the edges.
                        if (alpha_class(N, marked) != cls) continue;
                        for (int ch = 0; ch < 3; ++ch) acc[ch] += wt[k] * N[ch];
                        total += wt[k];
                    }
                    if (total > 0)
                        for (int ch = 0; ch < 3; ++ch) col[ch] = uint8_t(std::min(255.0, std::max(0.0, acc[ch] / total + 0.5)));
                }
                o[0] = col[0], o[1] = col[1], o[2] = col[2], o[3] = uint8_t(cls);
            }
    }
    // The top bit keeps these keys apart from entry numbers, which the single-part path uses as
    // keys. The serial lives outside the session, so a new session does not start it again.
    c->key = (++M().composition_serial) | (uint64_t(1) << 63);
    c->last_used = ++s.use_clock;
    s.compositions.push_back(c);
    s.composition_bytes += bytes;
    return c;
}

// Returns false until the image is decoded; the request is made on every matching draw, so a later
// one succeeds.
bool hash_list_image(Session& s, const HdTextureDrawQuery& q, HdTextureLease& lease, GpuHdTextureImage& out) {
    HdTexturePackMatch m;
    if (hd_texture_pack_match(s.hash_pack, &q, &m) != 1) return false;
    ++s.counters.matched_draws;
    hd_texture_pack_request_decode(s.hash_pack, m.texture_hash, m.palette_hash);
    if (hd_texture_pack_acquire_decoded(s.hash_pack, m.texture_hash, m.palette_hash, &lease.hash_px) != 1) return false;
    // Texels in one VRAM word: 4, 2 or 1.
    const int t = 4 >> q.depth;
    out.pixels = lease.hash_px.pixels;
    out.width = int32_t(lease.hash_px.width), out.height = int32_t(lease.hash_px.height);
    out.stride = int32_t(lease.hash_px.stride);
    out.w = t * m.upload_width, out.h = m.upload_height;
    // Left edge of the whole upload in page texels, which can be negative: at depth 0 with u_start
    // 10 and source_x 3 it is 8 - 12 = -4.
    out.x = (q.u_start - (q.u_start % t)) - t * m.source_x;
    out.y = q.v_start - m.source_y;
    out.key = uint64_t(m.texture_hash) << 32 | m.palette_hash;
    out.kind = m.palette_hash == 0xFFFFFFFFu ? 5 : 1;
    return true;
}

bool duck_image(Session& s, const HdTextureDrawQuery& q, int semi, bool gl, HdTextureLease& lease,
                GpuHdTextureImage& out) {
    DuckTextureMatch parts[64] = {};
    size_t n = 0;
    if (duck_texture_pack_match_parts(s.duck_pack, &q, semi, parts, 64, &n) != 1 || n < 1) return false;
    ++s.counters.matched_draws;
    // One part that covers the whole draw needs no composition; its image is used as it is. u_end
    // and v_end are inclusive, hence the strict comparison.
    if (n == 1 && parts[0].clip_u <= q.u_start && parts[0].clip_v <= q.v_start &&
        parts[0].clip_u + parts[0].clip_width > q.u_end && parts[0].clip_v + parts[0].clip_height > q.v_end) {
        const DuckTextureMatch& m = parts[0];
        int w = 0, h = 0;
        // The renderer already has the texture, so no decode is requested and pixels stays null.
        if (gl && gl_renderer_hd_texture_cached(m.entry_id, M().generation, &w, &h)) {
            out.width = w, out.height = h, out.stride = w * 4;
        } else {
            duck_texture_pack_request_decode(s.duck_pack, m.entry_id);
            if (duck_texture_pack_acquire_decoded(s.duck_pack, m.entry_id, &lease.duck_px) != 1) return false;
            out.pixels = lease.duck_px.pixels;
            out.width = int32_t(lease.duck_px.width), out.height = int32_t(lease.duck_px.height);
            out.stride = int32_t(lease.duck_px.stride);
        }
        out.x = m.origin_u, out.y = m.origin_v, out.w = m.region_width, out.h = m.region_height;
        out.key = m.entry_id;
        out.kind = m.key.semi_transparent ? 3 : 2;
        return true;
    }
    uint16_t palette[256];
    std::vector<uint64_t> sig = composition_signature(s.duck_pack, q, parts, n, palette);
    // A shift by 64 is undefined, so the full set gets its own case. Three parts give 7.
    const uint64_t wanted = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
    std::shared_ptr<Composition> c = find_composition(s, sig, wanted);
    if (!c) {
        DecodedParts dec;
        bool any = false;
        for (size_t i = 0; i < n; ++i) {
            duck_texture_pack_request_decode(s.duck_pack, parts[i].entry_id);
            // The acquire stands before || so that it runs for every part, even after one was
            // ready.
            any = duck_texture_pack_acquire_decoded(s.duck_pack, parts[i].entry_id, &dec.px[i]) == 1 || any;
        }
        // With some parts ready a partial image is composed. Once more are decoded, the mask
        // differs and a new one is built.
        if (!any) return false;
        c = compose(s, q, parts, dec, n, std::move(sig), palette);
        if (!c) return false;
    }
    out.pixels = c->pixels.data();
    out.width = int32_t(c->width), out.height = int32_t(c->height), out.stride = int32_t(c->width * 4);
    out.x = q.u_start, out.y = q.v_start, out.w = q.u_end - q.u_start + 1, out.h = q.v_end - q.v_start + 1;
    out.key = c->key;
    out.kind = 4;
    lease.composition = c;
    return true;
}

int acquire_draw(int texpage, int clut_x, int clut_y, const int uv[4], unsigned tw, int semi, GpuHdTextureImage* out,
                 bool gl) {
    if (!out) return 0;
    *out = GpuHdTextureImage{};
    Session* s = M().session.get();
    if (!s) return 0;
    ++s->counters.draw_queries;
    HdTextureDrawQuery q;
    if (!hdsess::build_query(texpage, clut_x, clut_y, uv, tw, q)) return 0;
    // Offered before the replacements test, so a session that only dumps still sees its draws.
    hdsess::offer_dump(*s, q, semi);
    if (!s->replacements) return 0;
    HdTextureLease* lease = new (std::nothrow) HdTextureLease();
    if (!lease) return 0;
    bool ok = false;
    try {
        // With a hash pack loaded, the other pack is not asked for replacements.
        ok = s->hash_pack ? hash_list_image(*s, q, *lease, *out) : duck_image(*s, q, semi, gl, *lease, *out);
    } catch (...) {
        ok = false;
    }
    // The helper may have filled some fields before it failed, so out is cleared again.
    if (!ok) {
        delete lease;
        *out = GpuHdTextureImage{};
        return 0;
    }
    out->generation = M().generation;
    // The caller now owns the lease; gpu_hd_textures_release_image() deletes it.
    out->lease = lease;
    ++s->counters.ready_draws;
    return 1;
}

}  // namespace

extern "C" int gpu_hd_textures_acquire_gl_draw(int texpage, int clut_x, int clut_y, const int uv[4], unsigned tw,
                                               int semi, GpuHdTextureImage* out) {
    return acquire_draw(texpage, clut_x, clut_y, uv, tw, semi, out, true);
}

extern "C" int gpu_hd_textures_acquire_draw(int texpage, int clut_x, int clut_y, const int uv[4], unsigned tw, int semi,
                                            GpuHdTextureImage* out) {
    return acquire_draw(texpage, clut_x, clut_y, uv, tw, semi, out, false);
}

extern "C" void gpu_hd_textures_release_image(GpuHdTextureImage* image) {
    if (!image) return;
    // After a failed acquire the lease is null and the delete does nothing.
    delete image->lease;
    *image = GpuHdTextureImage{};
}

extern "C" void gpu_hd_textures_note_applied(void) {
    if (Session* s = M().session.get()) ++s->counters.applied_draws;
}

extern "C" void gpu_hd_textures_note_gl_cache(int evicted) {
    if (Session* s = M().session.get()) ++(evicted ? s->counters.gl_evictions : s->counters.gl_uploads);
}
