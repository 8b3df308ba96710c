// The hash-list pack's record, shared by its units.
#pragma once
#include <array>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hd_textures/hd_internal.h"
#include "hd_textures/hd_texture_pack.h"

// Holds the state shared by the pack's units: the entries read from disk, the uploads being
// tracked and the decode cache. Rectangles are half-open, covering x up to but not including x +
// w, and a zero width or height means empty. Each upload is owned by one list, while the grid and
// the serial map merely refer to it, so removing an upload must clear those references too.
struct HdRect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

// A surviving piece of an upload: r is its place in VRAM, and sx, sy is where the top left corner
// of r lies within the uploaded picture.
struct HdFragment {
    HdRect r;
    uint32_t sx = 0, sy = 0;
};

struct HdUpload {
    uint64_t serial = 0;
    uint32_t hash = 0;
    uint16_t width = 0, height = 0;
    HdRect bounds;
    std::vector<HdFragment> fragments;
    // Grid cells that list this upload, remembered so that it can be removed without searching all
    // 512.
    std::vector<uint16_t> cells;
};

struct HdEntryRecord {
    uint32_t texture_hash = 0, palette_hash = 0;
    std::string path;
    std::string value;
    // Once set, lookup refuses the key, although path still names the first file found.
    uint8_t ambiguous = 0;
};

struct HdDecodeItem {
    uint32_t state = 0;  // 0 queued, 1 decoding, 2 ready, 3 failed
    std::string path;
    std::shared_ptr<const hdtex::Image> image;
    uint64_t bytes = 0, tick = 0;
    uint8_t pinned = 0;
};

struct HdDecodeCache {
    std::mutex mu;
    std::condition_variable cv;
    std::unordered_map<uint64_t, HdDecodeItem> items;
    std::deque<uint64_t> queue;
    std::thread worker;
    uint64_t budget = 0x4000000, current = 0, tick = 0;
    bool started = false, stop = false;
};

struct HdTexturePack {
    std::string root, repl_folder;
    // Keyed by texture hash << 32 | palette hash.
    std::unordered_map<uint64_t, HdEntryRecord> entries;
    std::unordered_set<uint32_t> texture_hashes;
    uint32_t identity = 0;
    uint64_t png_count = 0, ambiguous_count = 0, ini_keys = 0;
    // upload tracking; uploads are held by pointer so that the serial map
    // stays valid while the list grows.
    uint64_t next_serial = 1;
    std::vector<std::unique_ptr<HdUpload>> uploads;
    // VRAM cut into 32 columns by 16 rows of 32 by 32 cells, indexed column + row * 32; each holds
    // the serials of uploads whose bounds touch it.
    std::array<std::vector<uint64_t>, 512> cells;
    std::unordered_map<uint64_t, HdUpload*> by_serial;
    // Covers the bounds of all live uploads but may be larger, since invalidation does not shrink
    // it.
    HdRect extent;
    HdDecodeCache cache;
};

bool hd_parse_key_text(const std::string& text, uint32_t& tex, uint32_t& pal);
bool hd_parse_png_filename(const std::string& name, uint32_t& tex, uint32_t& pal);

// Tracking helpers (hd_texture_tracking.cpp).
std::vector<HdFragment> hd_physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void hd_subtract_fragment(const HdFragment& f, const HdRect& r, std::vector<HdFragment>& out);
HdRect hd_rect_union(const HdRect& a, const HdRect& b);
bool hd_rect_overlap(const HdRect& a, const HdRect& b);
void hd_upload_index_add(HdTexturePack& p, HdUpload& u);
void hd_upload_index_rebuild(HdTexturePack& p);
std::vector<uint64_t> hd_upload_index_collect(const HdTexturePack& p, const std::vector<HdRect>& rects);

void hd_decode_cache_stop(HdDecodeCache& c);
