// Data shards: a pure-data guest call is recorded once (bytes read, bytes
// written, result registers, cycles) and replayed when it recurs with the
// same arguments and inputs.
#include "exec/datashard.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exec_deps.h"
#include "platform/atomic_file.h"
#include "platform/private_dir.h"
#include "psx_checksum.h"
#include "platform/regular_file.h"


namespace {

// Records what a guest routine does to memory and registers, then repeats the effect without
// running it. psx_datashard_enter looks for a shard whose key, arguments and input bytes all
// match; if none does, it arms a recording and lets the routine run. The ds_note hooks then mark
// bytes read and written, and poison the recording when something happens that a replay could not
// reproduce. psx_datashard_ret turns the marks into a shard, links it into a hash table and saves
// it to the cache folder, from which load_key brings it back in a later run. The recording state
// is global, so one recording can be open at a time.
constexpr uint32_t kMapSize = 0x800000 + 0x400;
constexpr uint32_t kMagic = 0x31534450u;  // "PDS1"
// Limit on distinct bytes per recording, 4 MB; a byte both read and written counts once.
constexpr uint32_t kBudget = 4194304;

struct Range {
    uint32_t off, len;
};

// Each byte vector holds the contents of its ranges end to end, in range order, so the range
// lengths must add up to its size. Both inputs_match and apply walk the vector with a single
// running index on that basis.
struct Shard {
    Shard* next = nullptr;
    uint32_t key = 0;
    uint32_t args[4] = {};
    // Checksum of in_bytes, used in the file name so that shards with one key but different inputs
    // get separate files.
    uint32_t crc = 0;
    std::vector<Range> in_ranges;
    std::vector<uint8_t> in_bytes;
    std::vector<Range> out_ranges;
    std::vector<uint8_t> out_bytes;
    uint32_t regs[19] = {};  // r1-r15, r24, r25, hi, lo
    uint64_t cycles = 0;
    uint64_t replays = 0;
};

int s_enabled = 0;
char s_dir_buf[1024];
const char* s_cache_dir = nullptr;
Shard* s_buckets[64];
uint32_t s_loaded_keys[256];
int s_loaded_n = 0;
CPUState* s_arm_cpu = nullptr;
uint32_t s_arm_key = 0, s_arm_sp = 0, s_arm_ra = 0, s_arm_args[4];
uint64_t s_arm_cyc0 = 0;
// These three maps hold one byte per guest byte: read before being written, written, and the value
// at the first read. They are allocated when the first recording is armed.
uint8_t* s_rd_flag = nullptr;
uint8_t* s_wr_flag = nullptr;
uint8_t* s_rd_orig = nullptr;
// Touched pages are listed so that clearing and scanning skip the untouched rest of the 8 MB maps.
// There are 2049 pages, the last holding just the 1 KiB scratchpad, hence the clamps to kMapSize.
uint8_t s_page_touched[(kMapSize + 4095) / 4096];
std::vector<uint32_t> s_pages;
uint32_t s_bytes_touched = 0;
uint8_t s_poisoned = 0;

struct Stats {
    uint64_t enters, replays, armed, completed, poisoned, verify_fail;
    uint32_t shards;
    uint64_t bytes_replayed, cyc_credited;
    uint32_t last_key, last_poison_key;
    uint32_t poison_mmio, poison_dma, poison_thread, poison_budget, poison_stale;
} s_st = {};

enum Poison { kMmio, kDma, kThread, kBudgetP, kStale };

// Only the first cause is counted. The recording stays open until its return is seen, but active()
// turns false, so marking stops and no shard is made.
void poison(Poison why) {
    if (s_poisoned) return;
    s_poisoned = 1;
    ++s_st.poisoned;
    s_st.last_poison_key = s_arm_key;
    switch (why) {
        case kMmio: ++s_st.poison_mmio; break;
        case kDma: ++s_st.poison_dma; break;
        case kThread: ++s_st.poison_thread; break;
        case kBudgetP: ++s_st.poison_budget; break;
        case kStale: ++s_st.poison_stale; break;
    }
}

bool active() { return s_enabled && g_ds_recording && !s_poisoned; }

// Map offset of a guest address, or -1 for device space / -2 for ROM.
int64_t map_offset(uint32_t address) {
    uint32_t phys = address & 0x1FFFFFFFu;
    // RAM mirrors fold onto one offset through the mask, so a byte reached through two mirrors is
    // tracked once. The scratchpad follows the 8 MB RAM area: 0x1F800010 becomes 0x800010.
    if (phys < 0x800000u) return phys & g_psx_ram_mask;
    if (phys >= 0x1F800000u && phys < 0x1F800400u) return 0x800000 + (phys - 0x1F800000u);
    if (phys >= 0x1FC00000u) return -2;
    return -1;
}

uint8_t mem_byte(uint32_t off) {
    if (off < 0x800000u) return g_psx_ram_base[off & g_psx_ram_mask];
    return memory_get_scratchpad_ptr()[off - 0x800000u];
}

void touch_page(uint32_t off) {
    const uint32_t p = off >> 12;
    if (!s_page_touched[p]) {
        s_page_touched[p] = 1;
        s_pages.push_back(p);
    }
}

void clear_marks() {
    for (uint32_t p : s_pages) {
        const uint32_t lo = p << 12, hi = std::min<uint32_t>(lo + 4096, kMapSize);
        std::memset(s_rd_flag + lo, 0, hi - lo);
        std::memset(s_wr_flag + lo, 0, hi - lo);
        std::memset(s_rd_orig + lo, 0, hi - lo);
        s_page_touched[p] = 0;
    }
    s_pages.clear();
    s_bytes_touched = 0;
}

// Gathers marked bytes into runs. Inputs take the value saved at first read, as the routine may
// have overwritten it since; outputs take what memory holds now, the final value.
uint32_t build_ranges(const uint8_t* map, std::vector<Range>& ranges, std::vector<uint8_t>& bytes, bool from_memory) {
    std::vector<uint32_t> pages = s_pages;
    for (size_t i = 1; i < pages.size(); ++i)  // insertion sort, as the lists are short
        for (size_t j = i; j > 0 && pages[j - 1] > pages[j]; --j) std::swap(pages[j - 1], pages[j]);
    uint32_t total = 0;
    bool open = false;
    for (size_t i = 0; i < pages.size(); ++i) {
        const uint32_t lo = pages[i] << 12, hi = std::min<uint32_t>(lo + 4096, kMapSize);
        // A run may continue into the next page but not across a page missing from the list. Marks
        // from 0x0FFE to 0x1001 give one range of length 4.
        if (open && (i == 0 || pages[i - 1] + 1 != pages[i])) open = false;
        for (uint32_t o = lo; o < hi; ++o) {
            if (map[o]) {
                if (!open) {
                    ranges.push_back(Range{o, 0});
                    open = true;
                }
                ++ranges.back().len;
                bytes.push_back(from_memory ? mem_byte(o) : s_rd_orig[o]);
                ++total;
            } else {
                open = false;
            }
        }
    }
    return total;
}

bool inputs_match(const Shard& s) {
    size_t k = 0;
    for (const Range& r : s.in_ranges)
        for (uint32_t i = 0; i < r.len; ++i)
            if (mem_byte(r.off + i) != s.in_bytes[k++]) return false;
    return true;
}

void put_u32(std::string& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(char((v >> (8 * i)) & 0xFF));
}

void write_file(const Shard& s) {
    if (!s_cache_dir) return;
    std::string o;
    // The fixed part is 8 header words, 4 arguments and 19 registers, 31 words or 124 bytes in
    // little-endian order. read_file uses these same offsets, so both must change together.
    put_u32(o, kMagic);
    put_u32(o, s.key);
    put_u32(o, uint32_t(s.cycles));
    put_u32(o, uint32_t(s.cycles >> 32));
    put_u32(o, uint32_t(s.in_ranges.size()));
    put_u32(o, uint32_t(s.out_ranges.size()));
    put_u32(o, uint32_t(s.in_bytes.size()));
    put_u32(o, uint32_t(s.out_bytes.size()));
    for (uint32_t a : s.args) put_u32(o, a);
    for (uint32_t r : s.regs) put_u32(o, r);
    for (const Range& r : s.in_ranges) {
        put_u32(o, r.off);
        put_u32(o, r.len);
    }
    o.append(reinterpret_cast<const char*>(s.in_bytes.data()), s.in_bytes.size());
    for (const Range& r : s.out_ranges) {
        put_u32(o, r.off);
        put_u32(o, r.len);
    }
    o.append(reinterpret_cast<const char*>(s.out_bytes.data()), s.out_bytes.size());
    char path[1200];
    std::snprintf(path, sizeof path, "%s/%08X_%08X.dss", s_cache_dir, s.key, s.crc);
    // The outcome is not checked: the shard is already linked in memory, and without the file a
    // later run simply records it again.
    psx::atomic_write_file(path, o, nullptr);
}

uint32_t get_u32(const std::string& b, size_t o) {
    return uint32_t(uint8_t(b[o])) | uint32_t(uint8_t(b[o + 1])) << 8 | uint32_t(uint8_t(b[o + 2])) << 16 |
           uint32_t(uint8_t(b[o + 3])) << 24;
}

// Reads one shard file; null when short, foreign or inconsistent.
Shard* read_file(const std::string& path, uint32_t key) {
    std::string b;
    // A shard the program writes is some KiB; a larger file is none of ours.
    if (!psx::read_regular_file(path, b, uint64_t(64) << 20) || b.size() < 124) return nullptr;
    if (get_u32(b, 0) != kMagic || get_u32(b, 4) != key) return nullptr;
    // Counts are widened to 64 bits so that large values in a damaged file cannot wrap the size
    // sum. Requiring the exact file size then keeps the reads below inside the buffer.
    const uint64_t nin = get_u32(b, 16), nout = get_u32(b, 20), lin = get_u32(b, 24), lout = get_u32(b, 28);
    const uint64_t need = 124 + 8 * nin + lin + 8 * nout + lout;
    if (need != b.size()) return nullptr;
    Shard* s = new Shard();
    s->key = key;
    s->cycles = uint64_t(get_u32(b, 8)) | uint64_t(get_u32(b, 12)) << 32;
    for (int i = 0; i < 4; ++i) s->args[i] = get_u32(b, 32 + 4 * i);
    for (int i = 0; i < 19; ++i) s->regs[i] = get_u32(b, 48 + 4 * i);
    size_t o = 124;
    uint64_t sum = 0;
    bool ok = true;
    for (uint64_t i = 0; i < nin; ++i, o += 8) {
        Range r{get_u32(b, o), get_u32(b, o + 4)};
        if (uint64_t(r.off) + r.len > kMapSize) ok = false;
        sum += r.len;
        s->in_ranges.push_back(r);
    }
    // If the lengths did not add up to the stored byte count, a replay would run past the end of
    // the byte vector, so such a file is rejected.
    if (sum != lin) ok = false;
    s->in_bytes.assign(b.begin() + long(o), b.begin() + long(o + lin));
    o += lin;
    sum = 0;
    for (uint64_t i = 0; i < nout; ++i, o += 8) {
        Range r{get_u32(b, o), get_u32(b, o + 4)};
        if (uint64_t(r.off) + r.len > kMapSize) ok = false;
        sum += r.len;
        s->out_ranges.push_back(r);
    }
    if (sum != lout) ok = false;
    s->out_bytes.assign(b.begin() + long(o), b.begin() + long(o + lout));
    if (!ok) {
        delete s;
        return nullptr;
    }
    s->crc = crc32_compute(s->in_bytes.data(), s->in_bytes.size());
    return s;
}

void load_key(uint32_t key) {
    if (!s_cache_dir) return;
    for (int i = 0; i < s_loaded_n; ++i)
        if (s_loaded_keys[i] == key) return;
    if (s_loaded_n < 256) s_loaded_keys[s_loaded_n++] = key;
    DIR* d = opendir(s_cache_dir);
    if (!d) return;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%08X_", key);
    while (dirent* e = readdir(d)) {
        const size_t len = std::strlen(e->d_name);
        // Nine characters cover the eight hex digits and the underscore. The length test keeps the
        // suffix pointer from starting before the name.
        if (std::strncmp(e->d_name, prefix, 9) != 0 || len < 4 || std::strcmp(e->d_name + len - 4, ".dss") != 0)
            continue;
        Shard* s = read_file(std::string(s_cache_dir) + "/" + e->d_name, key);
        if (!s) continue;
        // The two low key bits are dropped and the next six pick the bucket: key 0x80010010 lands
        // in bucket 4. Lookup and recording use the same formula.
        Shard*& head = s_buckets[(key >> 2) & 0x3F];
        s->next = head;
        head = s;
        ++s_st.shards;
    }
    closedir(d);
}

void apply(CPUState* ctx, const Shard& s) {
    size_t k = 0;
    for (const Range& r : s.out_ranges) {
        for (uint32_t i = 0; i < r.len; ++i) {
            const uint32_t off = r.off + i;
            // Reverses map_offset: RAM offsets go to 0x80000000 and up, while 0x800010 becomes
            // 0x1F800010 in the scratchpad.
            const uint32_t addr = off < 0x800000u ? 0x80000000u + off : 0x1F000000u + off;
            psx_write_byte(addr, s.out_bytes[k++]);
        }
        // Replayed bytes may be code the guest will run, so RAM ranges are reported as a normal
        // copy of code would need; scratchpad ranges are left out.
        if (r.off < 0x800000u) dirty_ram_mark_executable_range(r.off, r.len);
    }
    // These are the registers a callee may change under the MIPS calling convention. The saved
    // registers, gp, sp and ra keep the caller's values.
    for (int i = 0; i < 15; ++i) ctx->r[1 + i] = s.regs[i];
    ctx->r[24] = s.regs[15];
    ctx->r[25] = s.regs[16];
    ctx->hi = s.regs[17];
    ctx->lo = s.regs[18];
    s_st.bytes_replayed += s.out_bytes.size();
    uint64_t left = s.cycles;
    // Time passes in slices with an interrupt check after each, so a long routine does not hold
    // interrupts back until its end. A shard of 5000 cycles advances 2048, 2048 and 904. Outputs
    // and registers are already in place when a handler runs.
    while (left) {
        const uint32_t c = left > 2048 ? 2048 : uint32_t(left);
        psx_advance_cycles(c);
        left -= c;
        psx_check_interrupts_at(ctx, ctx->r[31]);
    }
    s_st.cyc_credited += s.cycles;
}

}  // namespace

extern "C" {

void ds_init(const char* root, const char* tag) {
    // Without a root or tag the cache folder stays null, and shards live in memory only.
    if (!root || !tag) return;
    std::snprintf(s_dir_buf, sizeof s_dir_buf, "%s/%s/datashards", root, tag);
    s_cache_dir = s_dir_buf;
    // Shards are replayed into guest memory: their folder is private like
    // the rest of the cache (the overlay loader refuses code from a chain
    // others could write).
    std::string why;
    if (!psx::make_private_folders(root, s_dir_buf, &why))
        std::fprintf(stderr, "kestrune: data shard folder %s: %s\n", s_dir_buf, why.c_str());
}

void ds_set_enabled(int on) { s_enabled = on ? 1 : 0; }

int ds_stats_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    const int n = std::snprintf(
        buf, size_t(size),
        "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
        "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,\"cyc_credited\":%llu,"
        "\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,\"poison_dma\":%u,"
        "\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
        s_enabled, (unsigned long long)s_st.enters, (unsigned long long)s_st.replays, (unsigned long long)s_st.armed,
        (unsigned long long)s_st.completed, (unsigned long long)s_st.poisoned, (unsigned long long)s_st.verify_fail,
        s_st.shards, (unsigned long long)s_st.bytes_replayed, (unsigned long long)s_st.cyc_credited, g_ds_recording,
        s_st.last_key, s_st.last_poison_key, s_st.poison_mmio, s_st.poison_dma, s_st.poison_thread,
        s_st.poison_budget, s_st.poison_stale);
    // snprintf returns the length it wanted, so a cut-off text is reported as size - 1, the
    // characters actually stored.
    return n < size ? n : size - 1;
}

// Returns 1 after a replay, with pc already at the return address, so the routine's body must be
// skipped. On 0 the body must run, whether or not a recording was armed.
int psx_datashard_enter(CPUState* ctx, uint32_t key) {
    if (!s_enabled) return 0;
    ++s_st.enters;
    s_st.last_key = key;
    if (g_ds_recording) {
        // A nested call is neither replayed nor recorded by itself; it runs normally and its
        // accesses count towards the outer shard.
        if (ctx == s_arm_cpu && key != s_arm_key) return 0;  // a nested call
        // The same key again, or another CPU context, means this entry cannot be kept apart from
        // the open recording, which is given up.
        poison(kStale);
        return 0;
    }
    load_key(key);
    for (Shard* s = s_buckets[(key >> 2) & 0x3F]; s; s = s->next) {
        if (s->key != key || std::memcmp(s->args, &ctx->r[4], sizeof s->args) != 0) continue;
        if (!inputs_match(*s)) {
            ++s_st.verify_fail;
            // Another shard with the same key and arguments may have been recorded from different
            // input bytes, so the search goes on.
            continue;
        }
        ++s->replays;
        ++s_st.replays;
        apply(ctx, *s);
        ctx->pc = ctx->r[31];
        return 1;
    }
    if (!s_rd_flag) {
        s_rd_flag = static_cast<uint8_t*>(std::calloc(kMapSize, 1));
        s_wr_flag = static_cast<uint8_t*>(std::calloc(kMapSize, 1));
        s_rd_orig = static_cast<uint8_t*>(std::calloc(kMapSize, 1));
        if (!s_rd_flag || !s_wr_flag || !s_rd_orig) {
            // If any map cannot be allocated, all are released and the pointer is nulled, so the
            // routine just runs and a later call tries again.
            std::free(s_rd_flag);
            std::free(s_wr_flag);
            std::free(s_rd_orig);
            s_rd_flag = s_wr_flag = s_rd_orig = nullptr;
            return 0;
        }
    }
    clear_marks();
    s_poisoned = 0;
    s_arm_cpu = ctx;
    s_arm_key = key;
    s_arm_sp = ctx->r[29];
    s_arm_ra = ctx->r[31];
    std::memcpy(s_arm_args, &ctx->r[4], sizeof s_arm_args);
    s_arm_cyc0 = psx_get_cycle_count();
    // Set last, once the old marks are cleared and the entry state is stored.
    g_ds_recording = 1;
    ++s_st.armed;
    return 0;
}

void psx_datashard_ret(CPUState* ctx) {
    // Stack pointer and return address must equal those at entry, which tells the recorded call's
    // return from returns of calls nested in it.
    if (!g_ds_recording || ctx != s_arm_cpu || ctx->r[29] != s_arm_sp || ctx->r[31] != s_arm_ra) return;
    g_ds_recording = 0;
    if (!s_poisoned) {
        Shard* s = new Shard();
        s->key = s_arm_key;
        std::memcpy(s->args, s_arm_args, sizeof s->args);
        // Both lists must be built before clear_marks wipes the maps and page list they come from.
        build_ranges(s_rd_flag, s->in_ranges, s->in_bytes, false);
        build_ranges(s_wr_flag, s->out_ranges, s->out_bytes, true);
        s->crc = crc32_compute(s->in_bytes.data(), s->in_bytes.size());
        for (int i = 0; i < 15; ++i) s->regs[i] = ctx->r[1 + i];
        s->regs[15] = ctx->r[24];
        s->regs[16] = ctx->r[25];
        s->regs[17] = ctx->hi;
        s->regs[18] = ctx->lo;
        s->cycles = psx_get_cycle_count() - s_arm_cyc0;
        Shard*& head = s_buckets[(s->key >> 2) & 0x3F];
        s->next = head;
        head = s;
        ++s_st.shards;
        ++s_st.completed;
        write_file(*s);
    }
    // Runs for a poisoned recording as well, so its marks do not linger.
    clear_marks();
}

void ds_note_read(uint32_t address, uint32_t length) {
    if (!active()) return;
    for (uint32_t i = 0; i < length; ++i) {
        const int64_t off = map_offset(address + i);
        // ROM contents do not change, so reading them adds no input to compare.
        if (off == -2) return;
        if (off < 0) {
            poison(kMmio);
            return;
        }
        const uint32_t o = uint32_t(off);
        // A byte the routine wrote earlier is its own output, not an input, and for one already
        // read the first value stands.
        if (s_wr_flag[o] || s_rd_flag[o]) continue;
        s_rd_flag[o] = 1;
        s_rd_orig[o] = mem_byte(o);
        touch_page(o);
        if (++s_bytes_touched > kBudget) {
            poison(kBudgetP);
            return;
        }
    }
}

void ds_note_write(uint32_t address, uint32_t length) {
    if (!active()) return;
    for (uint32_t i = 0; i < length; ++i) {
        const int64_t off = map_offset(address + i);
        if (off == -2) return;
        if (off < 0) {
            poison(kMmio);
            return;
        }
        const uint32_t o = uint32_t(off);
        if (s_wr_flag[o]) continue;
        // A byte read earlier was already counted towards the budget. It keeps both marks and
        // becomes an input as well as an output.
        const bool fresh = !s_rd_flag[o];
        s_wr_flag[o] = 1;
        touch_page(o);
        if (fresh && ++s_bytes_touched > kBudget) {
            poison(kBudgetP);
            return;
        }
    }
}

void ds_note_dma_write(void) {
    // DMA alters memory apart from the routine's own writes, so its result would be missing from
    // the outputs.
    if (active()) poison(kDma);
}
void ds_note_thread_switch(void) {
    // After a switch, another thread's accesses would be mixed into this recording.
    if (active()) poison(kThread);
}

}  // extern "C"
