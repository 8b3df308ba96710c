// The present image ring (see psx_present_image_ring.h). One writer (the
// presentation path), readers on the emulation thread; no locks.
#include "psx_present_image_ring.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kRows = PRESENT_IMAGE_RING_ROWS;
constexpr int kMaxW = PRESENT_IMAGE_RING_MAX_W;
constexpr int kEntries = PRESENT_IMAGE_RING_ENTRIES;

// One slot of the ring. Its pixels pointer is set once by prepare() and keeps its slice for good;
// rows are packed at the slot's own width, not at kMaxW.
struct Entry {
    int32_t frame = 0, sequence = 0;
    uint16_t width = 0;
    uint8_t valid = 0;
    uint16_t* pixels = nullptr;
};

Entry s_entries[kEntries];
// The slot the next push overwrites; once the ring is full, that is the oldest one.
int s_cursor = 0;
// Starts at 1, so a highest sequence of 0 means that nothing was pushed yet.
int32_t s_next_sequence = 1;
bool s_frozen = false;
// 0 not decided yet, 1 on and prepared, -1 off for the rest of the process.
int s_state = 0;

// Sets the ring up on first use and remembers the outcome, so the environment is read once. The
// ring is on unless the variable's value starts with '0'; a failed allocation turns it off for
// good as well.
bool prepare() {
    if (s_state == 0) {
        const char* v = std::getenv("PSX_PRESENT_IMAGE_RING");
        if (v && v[0] == '0') {
            s_state = -1;
        } else {
            auto* area = static_cast<uint16_t*>(std::calloc(size_t(kEntries) * kMaxW * kRows, sizeof(uint16_t)));
            if (!area) {
                s_state = -1;
            } else {
                for (int i = 0; i < kEntries; ++i) s_entries[i].pixels = area + size_t(i) * kMaxW * kRows;
                s_state = 1;
            }
        }
    }
    return s_state == 1;
}

// Keeps the top 5, 6 and 5 bits. Each input must be at most 255, or its high bits would run into
// the neighbouring field. Example: 255, 128, 8 gives 31, 32, 1, packed as 0xFC01.
uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) { return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }

// Claims and stamps the next slot; the caller fills in the pixels. Needs a successful prepare()
// and a width from 1 to kMaxW, because neither is checked here.
Entry& take(int frame, int width) {
    Entry& e = s_entries[s_cursor];
    s_cursor = (s_cursor + 1) % kEntries;
    e.frame = frame;
    e.sequence = s_next_sequence++;
    e.width = uint16_t(width);
    e.valid = 1;
    return e;
}

// Expands a slot into a malloc'd buffer that passes to the caller. The dropped low bits come back
// as zeros, so white reads as 248, 252, 248. If the allocation fails, the outputs are left
// untouched.
int copy_rgb(const Entry& e, uint8_t** out, int* width, int* height) {
    const size_t n = size_t(e.width) * kRows;
    auto* rgb = static_cast<uint8_t*>(std::malloc(n * 3));
    if (!rgb) return 0;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t v = e.pixels[i];
        rgb[i * 3 + 0] = uint8_t((v >> 8) & 0xF8);
        rgb[i * 3 + 1] = uint8_t((v >> 3) & 0xFC);
        rgb[i * 3 + 2] = uint8_t((v << 3) & 0xF8);
    }
    *out = rgb;
    if (width) *width = e.width;
    if (height) *height = kRows;
    return 1;
}

}  // namespace

extern "C" int present_image_ring_thumb_w(int src_w, int src_h) {
    if (src_w <= 0 || src_h <= 0) return 0;
    // Adding half of src_h rounds to the nearest width instead of down; the 64-bit product keeps
    // large sizes from overflowing.
    const int64_t w = (int64_t(src_w) * kRows + src_h / 2) / src_h;
    return int(w < 1 ? 1 : w > kMaxW ? kMaxW : w);
}

extern "C" int present_image_ring_accepting(void) { return !s_frozen && prepare() ? 1 : 0; }

// Takes a picture already kRows high, with four bytes per pixel, red first and the fourth ignored.
// step is the distance between rows in bytes. A width out of range drops the picture rather than
// clamping it.
extern "C" void present_image_ring_push(int frame, const uint8_t* pixels, int width, int step, int flip) {
    if (!pixels || width < 1 || width > kMaxW || s_frozen || !prepare()) return;
    Entry& e = take(frame, width);
    for (int r = 0; r < kRows; ++r) {
        const uint8_t* src = pixels + std::ptrdiff_t(flip ? kRows - 1 - r : r) * step;
        uint16_t* dst = e.pixels + size_t(r) * width;
        for (int x = 0; x < width; ++x) dst[x] = rgb565(src[x * 4], src[x * 4 + 1], src[x * 4 + 2]);
    }
}

// Shrinks a full-size picture by averaging the box of source pixels behind each thumbnail pixel.
// Here row_pixels counts pixels, not bytes, and the top byte of each pixel is ignored.
extern "C" void present_image_ring_push_argb(int frame, const uint32_t* pixels, int src_w, int src_h, int row_pixels) {
    if (!pixels || src_w <= 0 || src_h <= 0 || s_frozen || !prepare()) return;
    const int tw = present_image_ring_thumb_w(src_w, src_h);
    Entry& e = take(frame, tw);
    // Column bounds once per push; rows are summed whole so the inner loop
    // walks memory in order.
    static int x0[kMaxW + 1], x1[kMaxW + 1];
    // Neighbouring boxes meet without gaps: 5 source columns over 2 give 0-2 and 2-5, ends
    // excluded. With fewer source columns than thumbnail columns, each box is widened to one
    // pixel, so columns repeat.
    for (int c = 0; c < tw; ++c) {
        x0[c] = int(int64_t(src_w) * c / tw);
        int end = int(int64_t(src_w) * (c + 1) / tw);
        if (end < x0[c] + 1) end = x0[c] + 1;
        x1[c] = end > src_w ? src_w : end;
    }
    // Static like the column bounds, so two calls must not overlap; the single writer ensures
    // that.
    static uint32_t sum_r[kMaxW], sum_g[kMaxW], sum_b[kMaxW];
    for (int r = 0; r < kRows; ++r) {
        uint16_t* dst = e.pixels + size_t(r) * tw;
        const int y0 = int(int64_t(src_h) * r / kRows);
        int y1 = int(int64_t(src_h) * (r + 1) / kRows);
        if (y1 < y0 + 1) y1 = y0 + 1;
        if (y1 > src_h) y1 = src_h;
        if (y0 >= y1) {
            std::memset(dst, 0, size_t(tw) * sizeof(uint16_t));
            continue;
        }
        std::memset(sum_r, 0, sizeof(uint32_t) * size_t(tw));
        std::memset(sum_g, 0, sizeof(uint32_t) * size_t(tw));
        std::memset(sum_b, 0, sizeof(uint32_t) * size_t(tw));
        for (int y = y0; y < y1; ++y) {
            const uint32_t* row = pixels + std::ptrdiff_t(y) * row_pixels;
            for (int c = 0; c < tw; ++c) {
                uint32_t sr = 0, sg = 0, sb = 0;
                for (int x = x0[c]; x < x1[c]; ++x) {
                    const uint32_t p = row[x];
                    sr += (p >> 16) & 0xFF, sg += (p >> 8) & 0xFF, sb += p & 0xFF;
                }
                sum_r[c] += sr, sum_g[c] += sg, sum_b[c] += sb;
            }
        }
        const uint32_t rows = uint32_t(y1 - y0);
        for (int c = 0; c < tw; ++c) {
            // Every box holds at least one pixel, so n is not zero, and the averages stay within
            // the 255 that rgb565 needs.
            const uint32_t n = rows * uint32_t(x1[c] - x0[c]);
            dst[c] = rgb565(sum_r[c] / n, sum_g[c] / n, sum_b[c] / n);
        }
    }
}

extern "C" void present_image_ring_set_frozen(int on) { s_frozen = on != 0; }
extern "C" int present_image_ring_frozen(void) { return s_frozen ? 1 : 0; }

// Scans all slots, since frame numbers need not rise in slot order. An empty ring reports zeros.
extern "C" int present_image_ring_span(int* lowest, int* highest, int* count) {
    int n = 0, lo = 0, hi = 0;
    for (const Entry& e : s_entries) {
        if (!e.valid) continue;
        if (!n || e.frame < lo) lo = e.frame;
        if (!n || e.frame > hi) hi = e.frame;
        ++n;
    }
    if (lowest) *lowest = lo;
    if (highest) *highest = hi;
    if (count) *count = n;
    return n;
}

extern "C" int present_image_ring_sequence_span(int* lowest, int* highest) {
    int lo = 0, hi = 0;
    bool any = false;
    for (const Entry& e : s_entries) {
        if (!e.valid) continue;
        if (!any || e.sequence < lo) lo = e.sequence;
        if (!any || e.sequence > hi) hi = e.sequence;
        any = true;
    }
    if (lowest) *lowest = lo;
    if (highest) *highest = hi;
    return hi;
}

// Checks s_state rather than calling prepare(), so a read does not set the ring up. If a frame was
// pushed twice, the first match in slot order is returned, which need not be the newer.
extern "C" int present_image_ring_get_rgb(int frame, uint8_t** out, int* width, int* height) {
    if (!out || s_state != 1) return 0;
    for (const Entry& e : s_entries)
        if (e.valid && e.frame == frame) return copy_rgb(e, out, width, height);
    return 0;
}

// Sequence numbers differ between pushes, so this can tell apart two pictures of the same frame.
extern "C" int present_image_ring_get_sequence_rgb(int sequence, uint8_t** out, int* width, int* height, int* frame) {
    if (!out || s_state != 1) return 0;
    for (const Entry& e : s_entries) {
        if (!e.valid || e.sequence != sequence) continue;
        if (frame) *frame = e.frame;
        return copy_rgb(e, out, width, height);
    }
    return 0;
}
