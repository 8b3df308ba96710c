// The overlay loader's shared tables: candidates (one per shard function),
// the exact-entry index, the cache rows and the loaded libraries. Emulation
// thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "psx_overlay.h"

namespace overlay {

constexpr int kMaxCand = 32768;
constexpr int kMaxDlls = 4096;
constexpr int kMaxRanges = 16;

struct Manifest {
    uint32_t entry = 0, crc = 0;
    int32_t valid = 0;
    uint32_t starts[kMaxRanges] = {}, lens[kMaxRanges] = {};
    int32_t nranges = 0;
};

struct ManifestFile {
    std::vector<Manifest> records;
    uint64_t pair_id = 0;
    bool has_pair = false;
    int provenance = 0;
    uint32_t segment = 0x80000000u;
    std::string digest;  // SHA-256 of the shard file, 64 lower-case hex digits ("" when absent)
};

struct Candidate {
    uint32_t addr = 0, seg = 0;
    void (*fn)(CPUState*) = nullptr;
    uint32_t starts[kMaxRanges] = {}, lens[kMaxRanges] = {};
    int32_t nranges = 0;
    uint32_t crc = 0, val_gen = 0;
    uint32_t watch_seen = 0;  // the watched-write count it was last found valid at (0 = never)
    int32_t state = 0;  // 0 valid, 1 stale, 2 blacklisted
    int32_t dll = -1;
    int32_t next = -1;
    uint32_t diff_passes = 0;
    int32_t device_touch = 0;
    int tier_rank = 0;         // 2 gcc, 1 tcc, 0 neither: the higher serves an entry first
    uint32_t* live = nullptr;  // the shard's direct-call slot for this row (null: none)
};

struct CacheRow {
    uint32_t region = 0, segment = 0x80000000u;
    int tier_rank = 0;
    bool accepted = false, load_failed = false;
    bool suppressed = false;     // the candidate table had no room for its functions
    bool bios_resident = false;  // loaded at start-up and on every rescan, not on demand
    int64_t write_time = 0;      // the file's last change (ns) when its row was made
    int functions = 0;           // manifest records at the last scan
    int indexed = 0;             // of those, placed in the lazy index
    int loaded_memo_n = -1;      // loaded paths counted when `loaded_memo` was found
    bool loaded_memo = false;
    std::string path;
};

// A shard file whose manifest names the same pair as one loaded already.
struct LoadedPair {
    uint64_t pair_id = 0;
    std::vector<Manifest> records;
    int tier_rank = 0, provenance = 0;
};

// A shard the autocompile published, opened off the emulation thread and
// registered on it: the library was mapped from the bytes whose digest was
// checked, and `digest` is that digest.
struct PublishedShard {
    void* handle = nullptr;
    std::string path, digest;
};

struct Loader {
    bool active = false;
    int native_exec = 1;
    std::string cache_dir, game_id;
    uint32_t config_hash = 0;
    std::vector<Candidate> cand;
    std::vector<CacheRow> rows;
    std::vector<void*> dlls;
    std::vector<void (*)()> dll_flush;
    std::vector<std::string> loaded_paths;  // loaded or recognised as duplicates; never removed
    std::vector<LoadedPair> pairs;
    std::string canonical_root;  // the cache root resolved once, for publications
    bool load_freeze = false;
    bool last_file_found = false;
    std::string last_msg;  // whole, however long the paths it names
    // counters
    uint64_t disp_native = 0, disp_interp = 0, stale_blocked = 0, would_run_native = 0, native_calls_total = 0,
             segment_native = 0, segment_alias_interp = 0, gen_fastpath = 0;
    uint32_t rehashes = 0, rehash_miss = 0, revalidations = 0, invalidations = 0, selfmod = 0, last_crc = 0,
             no_manifest = 0;
    int32_t valid_count = 0;
    uint32_t last_write_pc = 0, last_write_addr = 0, last_write_size = 0;
    uint64_t load_total_us = 0, load_max_us = 0, load_last_us = 0;
    uint64_t cand_overflow = 0;
    uint64_t range_interp = 0;  // calls inside a valid row's code, interpreted
    uint32_t pair_aliases = 0;
};
Loader& L();

void loader_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// CRC-32 of a candidate's or record's ranges in live RAM; false when a range
// leaves RAM.
bool ranges_crc(const uint32_t* starts, const uint32_t* lens, int n, uint32_t& crc);
uint32_t ranges_pagegen(const uint32_t* starts, const uint32_t* lens, int n);
// The new row's index, -1 when it was not added (table full, record not
// structurally valid).
int cand_register(const Manifest& m, void (*fn)(CPUState*), int dll, int tier_rank);
void index_reset();
int index_first(uint32_t phys);
// Validates a row against live RAM (page generations first, the CRC and
// the delay-slot test only when a page changed).
bool row_matches(Candidate& c);
// The row whose ranges hold `phys` and whose entry begins them (-1: none).
int overlay_find_by_range(uint32_t seg, uint32_t phys);
// Candidate page index: every row linked to the pages its ranges cover.
void range_index_reset();
void range_index_add(int row);
// Bumped by every registration; the range lookups' cache follows it.
extern uint32_t g_cand_gen;
// The exact-entry bitmap: one bit per word of the 8 MiB physical window.
void entry_bit_set(uint32_t phys);
void entry_bits_clear();
// Control transfers in the ranges have ordinary delay slots inside them and
// nothing the interpreter cannot follow (branch-likely, coprocessor
// branches).
bool ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lens, int n);
// Whether a path is among the loaded library paths.
bool path_loaded(const std::string& path);
bool loads_allowed();

// Cache: manifests, file names, the scan and the library load.
bool parse_manifest(const std::string& path, ManifestFile& out);
bool man_structurally_valid(const Manifest& m);
bool cache_name_parse(const char* name, uint32_t* region, uint32_t* second);
void scan_cache_dir();
// Candidates registered, 0 refused, -1 a duplicate of a loaded pair. A
// prepared shard's handle passes to the loader (released on refusal).
int load_one_dll(const std::string& path, const PublishedShard* prepared = nullptr);
// Opens a shard file and hashes it through one descriptor; the descriptor
// when its bytes hash to `want_hex`, else -1 with the reason.
int open_verified(const std::string& path, const std::string& want_hex, std::string& why);
// dlopen of exactly the bytes behind fd (closed here).
void* dlopen_fd(int fd, std::string& err);
std::string manifest_path(const std::string& lib);
uint32_t folder_segment(const std::string& folder);
int try_load_region(uint32_t seg, uint32_t phys);
// The lazy manifest index: every record of every accepted cache file, by
// entry and by page, for on-demand loads.
void lazy_reset();
void lazy_add_file(int row, const std::vector<Manifest>& records);
void lazy_clear_states();
bool lazy_has_entry(uint32_t pc);
// The start of the region a miss at phys belongs to (runs of dirty pages).
uint32_t miss_region(uint32_t phys);
void checked_regions_clear();
// Exported "func_XXXXXXXX" names and addresses of a loaded library; false
// when it has no dynamic symbol table.
bool shard_exports(void* handle, std::vector<std::pair<uint32_t, void*>>& out);
// Loads every BIOS-resident cache file not loaded yet; the number loaded.
int load_bios_resident_shards();
// Drops a cache row (the last row takes its place).
void cache_row_remove(size_t i);
bool cache_path_is_bios_resident(const std::string& lib);
void unload_all();

// Shard callbacks and the interrupt-check gate.
void callbacks_fill();
extern int g_diff_running;
// The gate of interrupt checks made from shard code (and of the check after
// each native call): its switches and why checks were let through or not.
struct IrqGate {
    int32_t suppress = 0;
    uint32_t ratelimit = 0;  // with suppression: one check in N goes on (0: none)
    uint32_t callcount = 0;
    uint64_t suppressed = 0;        // checks suppressed, all causes
    uint32_t budget_cycles = 0;     // minimum guest cycles between checks (0: none)
    uint64_t last_check_cycle = ~0ull;  // the last check the budget let through (all ones: none)
    bool suppress_cdrom_only = false;   // suppress when the CD-ROM line is the only one pending
    bool defer_cdrom = false;           // deliver the other lines, keep the CD-ROM one pending
    bool post_dispatch_pump = false;    // a check after every native call
    uint64_t skip_unit = 0, skip_supp = 0, skip_none = 0, skip_sr = 0, skip_deliv = 0, enter = 0;
};
extern IrqGate g_irq_gate;
// The budget both the gate and the post-dispatch check pass: false while
// fewer than the budget cycles passed since the last check; otherwise the
// check is recorded as the last one.
bool irq_budget_pass();
void irq_gate_reset();

// Shadow comparison of one accepted row; returns the dispatch result.
int shadow_compare(CPUState* ctx, uint32_t pc, int row);
bool shadow_subject(int row, uint32_t phys);
// Whether a physical address lies in one of a row's guest byte ranges.
inline bool in_ranges(const Candidate& c, uint32_t phys) {
    for (int i = 0; i < c.nranges; ++i)
        if (c.starts[i] <= phys && phys - c.starts[i] < c.lens[i]) return true;
    return false;
}
// A row that resumes inside a function (its entry is not where its code
// begins): a return point of a call the function handed to the dispatcher.
inline bool continuation(const Candidate& c) { return c.nranges > 0 && c.addr != c.starts[0]; }
// In the native run of a comparison: whether a row is the compared one's
// code (its entry or a resume point inside it), which runs natively there.
bool shadow_native_row(int row);
int shadow_native_step(CPUState* ctx, uint32_t pc, int row);
// A call inside a row's code that the comparison keeps in the interpreter.
void shadow_note_gated();
void shadow_set_diff_addr(uint32_t addr);
uint32_t shadow_diff_addr();
void shadow_reset();
int native_call(CPUState* ctx, uint32_t pc, int row);
// A row's host function on ctx (ctx->pc its resume pc): the library's cycle
// flush around it, the execution phase of shard code.
void run_shard_function(CPUState* ctx, int row);
// Counts a call the caller interprets; 0.
int interpret(uint32_t pc);
// After a change of what may run natively: direct calls re-check their rows.
void direct_refresh();
bool diff_mode_on();
// The row a call from shard code may run at once (valid, unchanged, not
// blocked, no comparison pending), or -1.
int fast_row(uint32_t pc);

// Diagnostics: the native-call ring (the record's position), and back to
// empty.
uint64_t ring_push(uint32_t pc, uint32_t crc);
void ring_returned(uint64_t at);
void diag_reset();

// Capture evidence.
void capture_note_miss(uint32_t pc);
// Forgets the evidence of pages first..last (inclusive).
void capture_clear_evidence(uint32_t first_page, uint32_t last_page);
// Code the game loaded by DMA: where each transfer went, and its bytes.
struct DmaDest {
    uint32_t addr, len;
    std::string bytes;
};
extern std::vector<DmaDest> s_dma;
extern bool s_dma_active;  // once the first transfer after the game started arrived
extern uint64_t s_preserved;  // captures kept when their overlay was overwritten
// The last shard entry reached at a pc it has no entry for, and how often.
extern int32_t s_bad_entry_owner;
extern uint32_t s_bad_entry_pc;
extern uint64_t s_bad_entry_count;
// The last backend resolution, as a sentence (kept, not printed).
extern char s_backend_msg[256];
// RAM and the capture evidence at one moment, and the pages to write (the
// executed ones of a window); owned by its holder.
struct CaptureSnapshot {
    std::string ram;
    std::vector<uint32_t> exec_bits, entry_bits, pages;
    uint64_t seq = 0, result = 0, retry_frame = 0;
    uint32_t attempts = 0;
};
// Executed pages of [start, end), one more on each side when widening;
// null when there is no RAM.
std::unique_ptr<CaptureSnapshot> capture_snapshot_create(uint32_t start, uint32_t end, bool widen);
// Writes the capture file (unless a newer snapshot is in place), its
// history copy and the addendum line; the content hash, 0 on failure.
uint64_t write_and_commit_snapshot(const CaptureSnapshot& snap, const char* reason);
// Hands a snapshot of [start, end) to the writer of preserved captures
// (written at once when that writer cannot run).
void preserve_queue(std::unique_ptr<CaptureSnapshot> snap, uint32_t start, uint32_t end);

const std::vector<uint32_t>& checked_regions();
int lazy_row_count();
bool lazy_overflow();
int range_link_count();
bool range_overflow();
bool published_path_valid(const std::string& path, std::string& canonical);
// Image warming: queues the small cache files of the first region for the
// warm thread (unless PSX_OVERLAY_IMAGE_WARM is off), takes a row's slot
// back before its load (releasing a warmed reference), and stops the thread.
void warm_start();
void warm_claim(int row);
void warm_withdraw(int row);
void warm_stop();
extern int g_warm_delay_ms;  // how long after start-up the thread begins (5 s)

}  // namespace overlay

struct OverlayPublishedShard {
    overlay::PublishedShard shard;
};
