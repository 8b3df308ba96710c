// The overlay loader's shared tables: candidates (one per shard function),
// the exact-entry index, the cache rows and the loaded libraries. Emulation
// thread only.
#pragma once
#include <cstdint>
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
    uint32_t* live = nullptr;  // the shard's direct-call slot for this row (null: none)
};

struct CacheRow {
    uint32_t region = 0, segment = 0x80000000u;
    int tier_rank = 0;
    bool accepted = false, load_failed = false, loaded = false;
    bool bios_resident = false;  // loaded at start-up and on every rescan, not on demand
    int64_t write_time = 0;      // the file's last change (ns) when its row was made
    int functions = 0;
    std::string path;
    std::vector<Manifest> records;  // of an accepted manifest, for on-demand loads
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
    char last_msg[256] = {};
    // counters
    uint64_t disp_native = 0, disp_interp = 0, stale_blocked = 0, would_run_native = 0, native_calls_total = 0,
             segment_native = 0, segment_alias_interp = 0, gen_fastpath = 0;
    uint32_t rehashes = 0, rehash_miss = 0, revalidations = 0, invalidations = 0, selfmod = 0, last_crc = 0,
             no_manifest = 0;
    int32_t valid_count = 0;
    uint32_t last_write_pc = 0, last_write_addr = 0, last_write_size = 0;
    uint64_t load_total_us = 0, load_max_us = 0, load_last_us = 0;
};
Loader& L();

void loader_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// CRC-32 of a candidate's or record's ranges in live RAM; false when a range
// leaves RAM.
bool ranges_crc(const uint32_t* starts, const uint32_t* lens, int n, uint32_t& crc);
uint32_t ranges_pagegen(const uint32_t* starts, const uint32_t* lens, int n);
// The new row's index, -1 when the table is full.
int cand_register(const Manifest& m, void (*fn)(CPUState*), int dll);
void index_reset();
int index_first(uint32_t phys);

// Cache: manifests, file names, the scan and the library load.
bool parse_manifest(const std::string& path, ManifestFile& out);
bool man_structurally_valid(const Manifest& m);
bool cache_name_parse(const char* name, uint32_t* region, uint32_t* second);
void scan_cache_dir();
int load_one_dll(const std::string& path);
int try_load_region(uint32_t seg, uint32_t phys);
// Loads every BIOS-resident cache file not loaded yet; the number loaded.
int load_bios_resident_shards();
bool cache_path_is_bios_resident(const std::string& lib);
void unload_all();

// Shard callbacks and the interrupt-check gate.
void callbacks_fill();
extern int g_diff_running;

// Shadow comparison of one accepted row; returns the dispatch result.
int shadow_compare(CPUState* ctx, uint32_t pc, int row);
bool shadow_subject(int row, uint32_t phys);
int native_call(CPUState* ctx, uint32_t pc, int row);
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
// Forgets the entries on pages first..last (inclusive).
void capture_forget_pages(uint32_t first, uint32_t last);
bool capture_has_folder();
// Code the game loaded by DMA: where each transfer went, and its bytes.
struct DmaDest {
    uint32_t addr, len;
    std::string bytes;
};
extern std::vector<DmaDest> s_dma;
extern bool s_dma_active;  // once the first transfer after the game started arrived
extern uint64_t s_preserved;
// The capture files the evidence makes now, in memory (RAM copied on the
// emulation thread); `sig` hashes their contents (0: nothing to write).
struct CaptureSnapshot {
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    uint64_t sig = 0;
};
// Only the entries on pages [first_page, end_page).
CaptureSnapshot capture_snapshot_create(uint32_t first_page = 0, uint32_t end_page = 2048);
// Writes each file atomically into folder; the number written.
int capture_snapshot_write(const CaptureSnapshot& snap, const std::string& folder, std::string* last_path);
// Hands a snapshot to the writer of preserved captures.
void preserve_queue(CaptureSnapshot&& snap);

}  // namespace overlay
