// The DuckStation-layout pack record, shared by its units.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hd_textures/duck_texture_pack.h"
#include "hd_textures/hd_internal.h"

// Texels packed into one 16-bit VRAM halfword. A page 256 texels wide thus covers 64 halfwords at
// 4 bits, 128 at 8 bits and 256 at 16 bits.
inline uint32_t duck_texels_per_word(uint32_t fmt) { return fmt == 0 ? 4 : fmt == 1 ? 2 : 1; }
// Base-2 logarithm of duck_texels_per_word, for turning texel columns into halfword columns by
// shifting: at format 0, texel 20 lies in halfword 20 >> 2 = 5.
inline uint32_t duck_shift(uint32_t fmt) { return fmt == 0 ? 2 : fmt == 1 ? 1 : 0; }
bool duck_key_valid(const DuckTextureKey& k);
bool duck_has_image_extension(const std::string& name);
uint64_t duck_hash_words(const uint16_t* words, uint64_t count);

// Measured in VRAM halfwords and lines. The right and bottom edges are exclusive, and a zero width
// or height means an empty rectangle.
struct DuckRect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};
inline bool duck_intersects(const DuckRect& a, const DuckRect& b) {
    // Empty rectangles intersect nothing, which lets callers pass unused wrap pieces. Shared edges
    // do not count: spans 0..64 and 64..128 fail on 64 < 64.
    return a.w && a.h && b.w && b.h && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The palette is kept by value, so later writes to its VRAM row do not alter it. The clut position
// and entries give that row's extent, which matters only for modes 0 and 1.
struct DuckObservation {
    int32_t x = 0, y = 0, w = 0, h = 0;
    uint16_t palette[256] = {};
    uint64_t palette_hash = 0;
    uint16_t entries = 0;
    uint16_t clut_x = 0, clut_y = 0, page_x = 0, page_y = 0;
    uint8_t mode = 0, semi = 0;
};

struct DuckTexturePack;

// A snapshot of VRAM pixels taken at capture time. Several uploads can share one source after a
// write has cut them, so rect stays the captured area while each upload carries its own remaining
// part.
struct DuckSource {
    DuckRect rect;
    uint64_t hash = 0;
    std::vector<uint16_t> pixels;
    std::vector<DuckObservation> observations;
    // Plain back pointer, not ownership. A source cloned into another pack must have it changed to
    // the new pack.
    DuckTexturePack* owner = nullptr;
    // A nonzero used stops the next upload from being merged into this source.
    uint8_t kind = 0, used = 0, dirty = 0;
};
using DuckSourceRef = std::shared_ptr<DuckSource>;

struct DuckUpload {
    DuckSourceRef source;
    // The part of source->rect that later writes have not overwritten.
    DuckRect rect;
    // How many cuts led to this piece; compared with MaxVRAMWriteSplits before cutting again.
    uint32_t splits = 0;
};

struct DuckPageSource {
    DuckSourceRef source;
    uint8_t mode = 0;
    uint16_t clut_x = 0, clut_y = 0;
};

struct DuckCopyUpdate {
    // The full area to snapshot again after the copy, and the possibly smaller area that the
    // upload covered.
    DuckRect capture, upload;
    uint32_t splits = 0;
};

struct DuckEntry {
    DuckTextureKey key{};
    std::string path;
    uint8_t ambiguous = 0;
};

struct DuckPageGroup {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    std::unordered_map<uint64_t, std::vector<uint64_t>> by_hash;
};

struct DuckRectHash {
    int32_t x, y, w, h;
    uint64_t hash;
    const uint16_t* vram;
};

// The result depends on the query's texture page and, for depths 0 and 1, on its palette row, so a
// write to either must remove the entry.
struct DuckMatchCache {
    HdTextureDrawQuery query;
    int32_t semi;
    int32_t result;
    std::vector<DuckTextureMatch> parts;
};

struct DuckDumpHistory {
    std::unordered_set<std::string> names;
    std::deque<std::string> order;
};

struct DuckDump {
    std::filesystem::path path;
    std::shared_ptr<const hdtex::Image> image;
};

struct DuckDecode {
    int32_t state = 0;  // 0 queued, 1 decoding, 2 ready, 3 failed
    std::string path;
    std::shared_ptr<const hdtex::Image> image;
    uint64_t last_use = 0;
    uint8_t pinned = 0;
};

struct DuckWorker {
    std::mutex mu;
    std::condition_variable cv;
    std::unordered_map<uint64_t, DuckDecode> decodes;
    std::deque<uint64_t> decode_queue;
    std::deque<DuckDump> dump_queue;
    std::thread thread;
    uint64_t budget = 67108864, resident = 0, pending_dump_bytes = 0, clock = 0, decoded = 0, evictions = 0,
             pinned = 0;
    uint8_t stop = 0, writing = 0;
    std::string error;
};

// Uploads and page sources refer to captured sources, and source_queue keeps those alive until
// they are finalized. Code that drops references must therefore settle source_queue and held_bytes
// as well, normally through duck_retire_unused.
struct DuckTexturePack {
    std::string root, notes, info_text;
    std::filesystem::path replacements_dir, dumps_dir;
    std::vector<DuckEntry> entries;
    std::unordered_map<uint64_t, std::vector<uint64_t>> upload_index[3];
    std::map<uint64_t, DuckPageGroup> page_index[3];
    std::unordered_map<std::string, uint64_t> names;
    std::deque<DuckUpload> uploads;  // oldest first, taken from the front when evicted
    // Upload rectangles by 32 x 32 VRAM cell, so that a write into
    // untracked VRAM is recognised without walking every upload.
    std::vector<DuckRect> upload_cells[512];
    // False means the cells are stale. Adding and removing then do nothing, and the next
    // uploads_touch rebuilds the index from uploads. Code that edits uploads directly must clear
    // this flag.
    bool cells_valid = true;
    std::vector<DuckPageSource> page_sources;
    // Capture order, oldest at the front, which is where eviction starts.
    std::deque<DuckSourceRef> source_queue;
    std::vector<DuckCopyUpdate> copy_updates;
    DuckRect pending_copy;
    uint8_t copy_open = 0;
    std::vector<DuckRectHash> rect_hashes;
    std::deque<DuckMatchCache> match_cache;
    std::shared_ptr<DuckDumpHistory> history = std::make_shared<DuckDumpHistory>();
    DuckTextureConfig config{0, 0, 0, 16, 16, 128, 128, 0, 0, 0, 1, 0, 1, 0, 0};
    // held_bytes must equal the pixel bytes of the sources in source_queue. A full VRAM snapshot
    // takes 1024 * 512 * 2 bytes = 1 MiB, so the default budget holds 64 of them.
    uint64_t held_bytes = 0, observation_count = 0, dump_count = 0, authoring_budget = 67108864, rect_hash_limit = 256,
             revision = 1;
    std::string last_error;
    uint64_t notes_count = 0, ambiguous_count = 0;
    bool budget_noted = false;
    uint32_t draw_counter = 0;
    std::chrono::steady_clock::time_point next_checkpoint;
    DuckWorker worker;
};

void duck_note(DuckTexturePack& p, const std::string& text);
void duck_add_entry(DuckTexturePack& p, const DuckTextureKey& key, const std::filesystem::path& path);
std::string duck_stem(const DuckTextureKey& key);
void duck_read_config(DuckTexturePack& p);

DuckSourceRef duck_capture_source(DuckTexturePack& p, DuckRect r, const uint16_t* vram, uint8_t kind);
void duck_retire_unused(DuckTexturePack& p);
// A false result means the source could not be finalized; callers then keep it queued with its
// bytes still counted.
bool duck_finalize_source(DuckTexturePack& p, DuckSource& s, bool keep);
bool duck_query_rect(const HdTextureDrawQuery* q, DuckRect& r);
void duck_worker_start_locked(DuckTexturePack& p);
void duck_worker_stop(DuckTexturePack& p);
void duck_write_dump(DuckTexturePack& p, const DuckDump& job);
// Writes a whole RGBA PNG (stored deflate blocks) to an open stream.
bool duck_png_write_channels(FILE* f, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t channels);
