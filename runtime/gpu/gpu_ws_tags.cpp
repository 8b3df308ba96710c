// Per-frame packet tags: plugins, shards and the host mark guest GP0 packets
// as world geometry, HUD, backgrounds or screen-anchored sprites; the GP0
// processor looks the current command up while it executes it. Tags are
// fresh for the frame they were made in and the two after it, and a guard
// (word count and hash) makes sure the packet is still the one tagged.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"
#include "psx_bus.h"
#include "psx_mod_arena.h"

using namespace gpu;

namespace gpu::ws {

// Raised by the first accepted background tag and lowered by tags_reset, so games that tag no
// background skip the lookup altogether. The frame below is that of the latest accepted tag.
bool background_tags_used = false;
uint32_t background_tag_frame = 0;

// Hashes the words in the FNV-1a manner, xor then multiply, taking the low byte of a word first so
// the result does not depend on host byte order.
uint64_t guard_hash(const uint32_t* words, int count) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (int i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) h = (h ^ ((words[i] >> (8 * b)) & 0xFF)) * 0x100000001B3ull;
    // The count goes in last, so a packet and a shorter prefix of it do not share a hash merely by
    // sharing their leading words.
    return (h ^ uint64_t(uint32_t(count))) * 0x100000001B3ull;
}

// Whether the role and HUD anchor tables hold any record (see hud_tags_any).
bool roles_any = false, hud_anchors_any = false;

namespace {

// The 2 MiB of main RAM. Addresses are masked to their physical part before being compared with
// it, so the cached and uncached mirrors of a word count alike.
constexpr uint32_t kRamBytes = 0x200000;

// There is no used flag here: key 0 means an empty slot, which is why a packet key of 0 is refused
// before inserting or searching. The key comes from the packet's header address, while the guard
// covers the command words after it. With guarded at 0 the guard fields carry no meaning.
struct ScreenTag {
    uint32_t key, stamp;
    int32_t anchor_x, tile_period, tile_width;
    uint32_t guarded, guard_count;
    uint64_t guard_hash;
    int32_t stretch_src_l, stretch_src_r, stretch_anchor_l, stretch_anchor_r;
};
// Keyed by header address like ScreenTag, with key 0 as empty, but without a guard: a role is
// matched by address and age alone. One record carries both the HUD side and the world mark of a
// packet.
struct RoleTag {
    uint32_t key, stamp;
    int8_t hud_side;
    uint8_t world;
};
// Shared by the HUD, background, reveal-clear and screen-mask tables. The key is that of the first
// command word, not of the header, and used tells a record from an empty slot. side is -1, 0 or 1.
struct AnchorTag {
    uint32_t key, stamp;
    int8_t side;
    uint8_t used, projected;
    uint32_t guard_count;
    uint64_t guard_hash;
};

// Keyed by command word. factor lies within 1 to 64, as the tagging call refuses other values;
// side and value are stored as 0.
struct RadialTag {
    uint32_t key, stamp;
    int8_t side;
    uint8_t used;
    int32_t value;
    uint32_t guard_count;
    uint64_t guard_hash;
    float factor;
};
// Serves the repeat and feedback tables. value is at least 1 in a stored record, which leaves 0
// free to mean no match in the lookup.
struct RepeatTag {
    uint32_t key, stamp;
    int32_t value;
    uint8_t used;
    uint32_t guard_count;
    uint64_t guard_hash;
};

ScreenTag screen_tags[4096];
RoleTag roles[4096];
// Whether the screen tables hold any record: most games tag nothing, and
// then no primitive needs to search them (the role and HUD anchor tables
// likewise).
bool screen_tags_any = false;
AnchorTag hud_anchor_tags[4096], background_tags[4096], reveal_clear_tags[4096], screen_mask_tags[4096];
RadialTag radial_tags[4096];
RepeatTag repeat_tags[256], feedback_tags[256];
// Running totals. Neither tags_reset nor a pass restore touches them, so tagging and lookups made
// during a pass stay counted.
PsxWsTagStats hud_stats, background_stats;

AnchorTag* anchor_table(WsAnchorTable t) {
    switch (t) {
        case WsAnchorTable::Hud: return hud_anchor_tags;
        case WsAnchorTable::Background: return background_tags;
        case WsAnchorTable::RevealClear: return reveal_clear_tags;
        case WsAnchorTable::ScreenMask: return screen_mask_tags;
    }
    // Reached only by a value outside the enumerators, which then falls back to the HUD table.
    return hud_anchor_tags;
}

// One 16-bit frame stamp for each cell of a 1024 by 512 grid, 0 meaning never noted. sxy_index
// gives the cell.
uint16_t gte_sxy[512 * 1024];
int gte_sxy_tracking = 0;

// The unsigned difference keeps working when the frame counter wraps: stamp 0xFFFFFFFF seen at
// frame 1 is 2 frames old and still fresh. A stamp later than t gives a huge difference and counts
// as stale.
bool fresh(uint32_t stamp, uint32_t t) { return t - stamp <= 2; }

// Reads the command words of the packet whose first command word is at
// `addr` (header + 4). False when the address or the command is unusable.
bool command_words(uint32_t addr, uint32_t* words, int* count) {
    if (addr & 3) return false;
    // The sum is made in 64 bits so that it cannot wrap. 0x80012340 masks to 0x00012340 and passes
    // as main RAM; a range that does not fit there may still lie in the mod arena, which is asked
    // with the unmasked address.
    auto readable = [](uint32_t a, uint32_t bytes) {
        const uint32_t phys = a & 0x1FFFFFFC;
        return uint64_t(phys) + bytes <= kRamBytes || psx_mod_gpu_dma_memory_contains(a, bytes);
    };
    if (!readable(addr, 4)) return false;
    words[0] = psx_read_word(addr);
    // Command bytes below 0x20 are not drawing commands and cannot be tagged.
    if (words[0] <= 0x1FFFFFFF) return false;
    const int n = gpu_gp0_command_word_count(int(words[0] >> 24));
    // The first check covered one word. Now that the length is known the whole packet must be
    // readable, or a packet running past the end of RAM would be read too far. count is set only
    // on success, though words[0] may already be written on failure.
    if (n <= 0 || !readable(addr, uint32_t(n) * 4)) return false;
    for (int i = 1; i < n; ++i) words[i] = psx_read_word(addr + 4 * uint32_t(i));
    *count = n;
    return true;
}

// The guard of the first `word_count` words of the current command.
uint64_t command_guard(int word_count) {
    // Several lookups may ask for the guard during one command, so the last hash is kept under the
    // command serial and length. Serial 0 never matches the memo and is hashed afresh. The memo
    // relies on the command buffer staying unchanged while the serial does.
    static struct {
        uint32_t serial;
        int count;
        uint64_t hash;
    } memo;
    if (cmd_serial != 0 && memo.serial == cmd_serial && memo.count == word_count) return memo.hash;
    const uint64_t h = guard_hash(r.gp0_cmd_buf, word_count);
    memo = {cmd_serial, word_count, h};
    return h;
}

// The stored guard against the first `word_count` words of the current command.
bool guard_matches(uint32_t count, uint64_t hash, int word_count) {
    // The counts are compared first, so a record of another length costs no hashing.
    return count == uint32_t(word_count) && hash == command_guard(word_count);
}

// The upper bound keeps addr + 4, the first command word, from wrapping to 0. Callers test this
// before forming that address.
bool header_ok(uint32_t addr) { return (addr & 3) == 0 && addr < 0xFFFFFFFC; }

// Insertion: the first empty or same-key slot of the probe; else the last
// of probe positions 1.. whose stamp is 3 or more frames old; else home.
template <typename T, typename Used>
T* insert_slot(T* table, int slots, int probe, uint32_t key, Used used) {
    // Keys are divided by 4 because packets are word aligned; key 0x1000 has home slot 1024 in a
    // table of 4096. The lookups must use the same home and probe length as the insertion, or they
    // miss records placed late in the probe.
    const uint32_t home = (key / 4) % uint32_t(slots), t = now();
    for (int i = 0; i < probe; ++i) {
        T* e = &table[(home + uint32_t(i)) % uint32_t(slots)];
        // The whole probe is searched for the key before anything is evicted, so a key sits in at
        // most one slot of a table. The slot may still hold an old record; the caller overwrites
        // it.
        if (!used(*e) || e->key == key) return e;
    }
    T* pick = &table[home];
    for (int i = 1; i < probe; ++i) {
        T* e = &table[(home + uint32_t(i)) % uint32_t(slots)];
        // The complement of fresh: at frame 10 a record stamped 7 may go, while one stamped 8 is
        // still in use. If nothing is old enough the home record is lost even when fresh.
        if (t - e->stamp >= 3) pick = e;
    }
    return pick;
}

void anchor_insert(AnchorTag* table, uint32_t key, int side, int projected, uint32_t count, uint64_t hash) {
    AnchorTag* e = insert_slot(table, 4096, 8, key, [](const AnchorTag& a) { return a.used != 0; });
    // Only the HUD table has a flag of its own here. It must be raised with the insertion, since
    // the HUD lookup answers none without searching while it is down.
    if (table == hud_anchor_tags) hud_anchors_any = true;
    *e = AnchorTag{key, now(), int8_t(side > 0 ? 1 : side < 0 ? -1 : 0), 1, uint8_t(projected ? 1 : 0), count, hash};
}

// 1 hit, 0 none, -1 stale, -2 guard mismatch against the current command.
int anchor_lookup(const AnchorTag* table, uint32_t key, int word_count, int* side, int* projected,
                  uint32_t t = now()) {
    const uint32_t home = (key / 4) % 4096;
    for (int i = 0; i < 8; ++i) {
        const AnchorTag& e = table[(home + uint32_t(i)) % 4096];
        // An empty slot does not end the probe; the remaining positions are still checked.
        if (!e.used || e.key != key) continue;
        // Age is tested before the guard, so a record both stale and changed reports -1. As a key
        // occurs once in a table, the first match settles the answer.
        if (!fresh(e.stamp, t)) return -1;
        if (!guard_matches(e.guard_count, e.guard_hash, word_count)) return -2;
        if (side) *side = e.side;
        if (projected) *projected = e.projected;
        return 1;
    }
    return 0;
}

// A result of 0 is left uncounted, so the totals describe commands that had a record under their
// key, not every command asked about.
void count_lookup(PsxWsTagStats& s, int result) {
    if (result == 1) {
        ++s.hit;
        s.last_hit_frame = now();
    } else if (result == -1) {
        ++s.stale;
    } else if (result == -2) {
        ++s.guard_mismatch;
    }
}

// Unknown or unusable commands answer 0 rather than a negative count.
int current_word_count() {
    const int n = gpu_gp0_command_word_count(int(r.gp0_cmd_buf[0] >> 24));
    return n > 0 ? n : 0;
}

// Tags are found by guest address, so a command that came without one cannot be matched to any.
bool source_known() { return r.gp0_cmd_source_addr != PSX_GPU_NO_SOURCE; }

// Counts the call first, then each refusal, so that accepted tags are tag_calls minus
// tag_rejected. The key is taken from the command word at addr + 4, which is what the lookup gets
// as the source address.
void hud_tag(uint32_t addr, int side, int projected) {
    ++hud_stats.tag_calls;
    const bool mode_ok = (mode == 2 && wider_than_43()) || squeeze_active();
    uint32_t words[16];
    int n = 0;
    if (!mode_ok || !header_ok(addr) || !command_words(addr + 4, words, &n)) {
        ++hud_stats.tag_rejected;
        return;
    }
    const uint32_t key = psx_gpu_packet_key(addr + 4);
    if (!key) {
        ++hud_stats.tag_rejected;
        return;
    }
    anchor_insert(hud_anchor_tags, key, side, projected, uint32_t(n), guard_hash(words, n));
    hud_stats.last_tag_frame = now();
}

void screen_tag(uint32_t addr, int anchor_x, int period, int tile_width, const int* stretch) {
    if (mode == 0 || !header_ok(addr)) return;
    uint32_t words[16];
    int n = 0;
    if (!command_words(addr + 4, words, &n)) return;
    // Screen tags are keyed by the header itself, unlike the HUD tags. search_screen_tag makes up
    // for it by looking under the source address minus 4.
    const uint32_t key = psx_gpu_packet_key(addr);
    if (!key) return;
    ScreenTag* e = insert_slot(screen_tags, 4096, 8, key, [](const ScreenTag& s) { return s.key != 0; });
    screen_tags_any = true;
    *e = ScreenTag{key, now(), anchor_x, period, tile_width, 1, uint32_t(n), guard_hash(words, n), 0, 0, 0, 0};
    // A plain tag leaves the four stretch fields 0. A stretched one has a left source edge below
    // its right one, so equal edges tell the two apart.
    if (stretch) {
        e->stretch_src_l = stretch[0], e->stretch_src_r = stretch[1];
        e->stretch_anchor_l = stretch[2], e->stretch_anchor_r = stretch[3];
    }
}

// The two-pass screen-tag search; `squeeze_first` selects the first pass's
// guarded matching. Answers the matching record or null.
const ScreenTag* search_screen_tag(bool squeeze_first) {
    if (!screen_tags_any || !source_known()) return nullptr;
    const uint32_t src = r.gp0_cmd_source_addr, t = now();
    const int n = current_word_count();
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 looks under the header address and pass 1 under the command word. For a source of
        // 0x1004 these are the keys of 0x1000 and 0x1004.
        const uint32_t key = psx_gpu_packet_key(pass == 0 ? src - 4 : src);
        if (!key) continue;
        const uint32_t home = (key / 4) % 4096;
        for (int i = 0; i < 8; ++i) {
            const ScreenTag& e = screen_tags[(home + uint32_t(i)) % 4096];
            if (e.key != key || !fresh(e.stamp, t)) continue;
            // Unguarded records, made by psx_ws_sprite_tag, match on key and age in either pass. A
            // guarded one matches only in pass 0 with squeeze_first set and the same words;
            // otherwise it is passed over and the search goes on.
            if (!e.guarded) return &e;
            if (pass == 0 && squeeze_first && e.guard_count == uint32_t(n) && e.guard_hash == command_guard(n))
                return &e;
        }
    }
    return nullptr;
}

const ScreenTag* find_screen_tag(bool squeeze_first) {
    // Remembers the answer for one command and one value of squeeze_first, null answers included.
    // The pointer leads into the live table, not to a copy.
    static struct {
        uint32_t serial;
        bool squeeze_first;
        const ScreenTag* tag;
    } memo;
    if (!screen_tags_any) return nullptr;
    if (cmd_serial != 0 && memo.serial == cmd_serial && memo.squeeze_first == squeeze_first) return memo.tag;
    const ScreenTag* t = search_screen_tag(squeeze_first);
    memo = {cmd_serial, squeeze_first, t};
    return t;
}

}  // namespace

namespace {
// Heap copies: the tables are large and only passes need them.
struct TagsPass {
    ScreenTag screen_tags[4096];
    RoleTag roles[4096];
    AnchorTag hud_anchor_tags[4096], background_tags[4096], reveal_clear_tags[4096], screen_mask_tags[4096];
    RadialTag radial_tags[4096];
    RepeatTag repeat_tags[256], feedback_tags[256];
    bool background_tags_used;
    uint32_t background_tag_frame;
    bool screen_tags_any, roles_any, hud_anchors_any;
};
TagsPass* s_tags_pass = nullptr;
}  // namespace

// The buffer is allocated at the first save and reused by later ones. There is a single copy, so a
// second save replaces the first and saves do not nest.
void tags_pass_save() {
    if (!s_tags_pass) s_tags_pass = new TagsPass;
    TagsPass& p = *s_tags_pass;
    std::memcpy(p.screen_tags, screen_tags, sizeof screen_tags);
    std::memcpy(p.roles, roles, sizeof roles);
    std::memcpy(p.hud_anchor_tags, hud_anchor_tags, sizeof hud_anchor_tags);
    std::memcpy(p.background_tags, background_tags, sizeof background_tags);
    std::memcpy(p.reveal_clear_tags, reveal_clear_tags, sizeof reveal_clear_tags);
    std::memcpy(p.screen_mask_tags, screen_mask_tags, sizeof screen_mask_tags);
    std::memcpy(p.radial_tags, radial_tags, sizeof radial_tags);
    std::memcpy(p.repeat_tags, repeat_tags, sizeof repeat_tags);
    std::memcpy(p.feedback_tags, feedback_tags, sizeof feedback_tags);
    p.background_tags_used = background_tags_used;
    p.background_tag_frame = background_tag_frame;
    p.screen_tags_any = screen_tags_any, p.roles_any = roles_any, p.hud_anchors_any = hud_anchors_any;
}

// Does nothing before the first save. The copy is kept, so the same state can be restored more
// than once. The _any flags return with their tables; a lowered flag over restored records would
// hide them.
void tags_pass_restore() {
    if (!s_tags_pass) return;
    const TagsPass& p = *s_tags_pass;
    std::memcpy(screen_tags, p.screen_tags, sizeof screen_tags);
    std::memcpy(roles, p.roles, sizeof roles);
    std::memcpy(hud_anchor_tags, p.hud_anchor_tags, sizeof hud_anchor_tags);
    std::memcpy(background_tags, p.background_tags, sizeof background_tags);
    std::memcpy(reveal_clear_tags, p.reveal_clear_tags, sizeof reveal_clear_tags);
    std::memcpy(screen_mask_tags, p.screen_mask_tags, sizeof screen_mask_tags);
    std::memcpy(radial_tags, p.radial_tags, sizeof radial_tags);
    std::memcpy(repeat_tags, p.repeat_tags, sizeof repeat_tags);
    std::memcpy(feedback_tags, p.feedback_tags, sizeof feedback_tags);
    background_tags_used = p.background_tags_used;
    background_tag_frame = p.background_tag_frame;
    screen_tags_any = p.screen_tags_any, roles_any = p.roles_any, hud_anchors_any = p.hud_anchors_any;
}

// Clearing used is enough to empty the tables that have it. Screen and role records have no such
// flag and are left to age out, so screen_tags_any and roles_any keep their values as well.
void tags_reset() {
    for (auto& e : hud_anchor_tags) e.used = 0;
    hud_anchors_any = false;
    for (auto& e : background_tags) e.used = 0;
    for (auto& e : reveal_clear_tags) e.used = 0;
    for (auto& e : screen_mask_tags) e.used = 0;
    for (auto& e : radial_tags) e.used = 0;
    for (auto& e : repeat_tags) e.used = 0;
    for (auto& e : feedback_tags) e.used = 0;
    background_tags_used = false;
}

}  // namespace gpu::ws

using namespace gpu::ws;

// Returns 1 on a hit and writes the outputs only then; either pointer may be null.
int ws_explicit_hud_anchor_ex(int* side, int* projected) {
    // An empty table answers "none", which the statistics do not count.
    if (!hud_anchors_any || !source_known()) return 0;
    const uint32_t src = r.gp0_cmd_source_addr;
    const int n = current_word_count();
    if ((src & 3) || n < 1 || n > 12) return 0;
    // The source must lie in main RAM or the mod arena, since tags are accepted from both.
    if ((src & 0x1FFFFFFF) >= kRamBytes && !psx_mod_gpu_dma_memory_contains(src, 4)) return 0;
    // Every ask counts in the statistics; the search is made once a command.
    static struct {
        uint32_t serial;
        int res, side, projected;
    } memo;
    // With serial 0 the search is repeated at every call, as the memo cannot tell one such command
    // from another.
    if (cmd_serial == 0 || memo.serial != cmd_serial) {
        int s = 0, p = 0;
        memo.res = anchor_lookup(hud_anchor_tags, psx_gpu_packet_key(src), n, &s, &p);
        memo.side = s, memo.projected = p, memo.serial = cmd_serial;
    }
    count_lookup(hud_stats, memo.res);
    if (memo.res == 1) {
        if (side) *side = memo.side;
        if (projected) *projected = memo.projected;
    }
    return memo.res == 1;
}

int ws_background_tag_hit() {
    if (!background_tags_used || mode != 2 || gpu::ws::present_native_43()) return 0;
    // When the latest background tag is more than 2 frames old every record in the table is stale,
    // so the search can be skipped.
    if (now() - background_tag_frame > 2 || !source_known()) return 0;
    const uint32_t src = r.gp0_cmd_source_addr;
    const int n = current_word_count();
    if ((src & 3) || n < 1 || n > 12 || (src & 0x1FFFFFFF) >= kRamBytes) return 0;
    const int res = anchor_lookup(background_tags, psx_gpu_packet_key(src), n, nullptr, nullptr);
    count_lookup(background_stats, res);
    return res == 1;
}

// Gives the raw code of anchor_lookup without touching the statistics. stamp stands in for the
// current frame when judging age, but the guard is still checked against the command now in the
// buffer.
int ws_hud_anchor_lookup_result_ex(WsAnchorTable table, uint32_t key, int word_count, uint32_t stamp, int* side,
                                   int* projected) {
    return anchor_lookup(anchor_table(table), key, word_count, side, projected, stamp);
}

// Returns the stored value, or 0 when there is no record, it is stale or its guard fails. Home is
// taken modulo 256 here, matching the smaller tables.
int ws_repeat_rect_tag_lookup(WsRepeatTable table, uint32_t key, int word_count, uint32_t stamp) {
    const RepeatTag* t = table == WsRepeatTable::Repeat ? repeat_tags : feedback_tags;
    const uint32_t home = (key / 4) % 256;
    for (int i = 0; i < 8; ++i) {
        const RepeatTag& e = t[(home + uint32_t(i)) % 256];
        if (!e.used || e.key != key) continue;
        if (!fresh(e.stamp, stamp) || !guard_matches(e.guard_count, e.guard_hash, word_count)) return 0;
        return e.value;
    }
    return 0;
}

// factor is written only when 1 is returned, so a caller's default survives a miss.
int ws_radial_mask_factor(float* factor) {
    if (!source_known()) return 0;
    const uint32_t key = psx_gpu_packet_key(r.gp0_cmd_source_addr);
    if (!key) return 0;
    const uint32_t home = (key / 4) % 4096;
    for (int i = 0; i < 8; ++i) {
        const RadialTag& e = radial_tags[(home + uint32_t(i)) % 4096];
        if (!e.used || e.key != key) continue;
        if (!fresh(e.stamp, now()) || !guard_matches(e.guard_count, e.guard_hash, current_word_count())) return 0;
        *factor = e.factor;
        return 1;
    }
    return 0;
}

int ws_tagged_anchor(int* anchor) {
    if (!squeeze_active() || gpu::ws::present_native_43() || !source_known()) return 0;
    // An explicit HUD anchor takes precedence over a screen tag. This ask goes through the HUD
    // statistics like any other.
    if (ws_explicit_hud_anchor_ex(nullptr, nullptr)) return 0;
    // Guarded records take part only in mode 1; in other modes just the unguarded sprite tags can
    // answer.
    const ScreenTag* e = find_screen_tag(mode == 1);
    if (!e) return 0;
    *anchor = e->anchor_x;
    return 1;
}

// The first fresh role record of the current command's header, or null.
static const RoleTag* search_role() {
    if (!roles_any || !source_known()) return nullptr;
    const uint32_t key = psx_gpu_packet_key(r.gp0_cmd_source_addr - 4);
    if (!key) return nullptr;
    const uint32_t home = (key / 4) % 4096, t = now();
    // Four positions, the same probe length role_tag inserts with.
    for (int i = 0; i < 4; ++i) {
        const RoleTag& e = roles[(home + uint32_t(i)) % 4096];
        if (e.key == key && fresh(e.stamp, t)) return &e;
    }
    return nullptr;
}

// Keeps the answer for the current command, so the world and HUD side queries share one search.
// The flag is tested before the memo.
static const RoleTag* current_role() {
    static struct {
        uint32_t serial;
        const RoleTag* role;
    } memo;
    if (!roles_any) return nullptr;
    if (cmd_serial != 0 && memo.serial == cmd_serial) return memo.role;
    const RoleTag* e = search_role();
    memo = {cmd_serial, e};
    return e;
}

int ws_tagged_world_primitive() {
    const RoleTag* e = current_role();
    return e ? e->world : 0;
}

// Accepts guarded records alone, so the stretch fields handed out were written together with the
// tag.
int ws_screen_tag(WsScreenTagView* out) {
    if (!screen_tags_any || mode != 1 || !squeeze_active() || gpu::ws::present_native_43() || !source_known()) return 0;
    const uint32_t key = psx_gpu_packet_key(r.gp0_cmd_source_addr - 4);
    if (!key) return 0;
    const int n = current_word_count();
    // The guard is computed once ahead of the probe, as every candidate is compared with the same
    // command.
    const uint64_t h = command_guard(n);
    const uint32_t home = (key / 4) % 4096, t = now();
    for (int i = 0; i < 8; ++i) {
        const ScreenTag& e = screen_tags[(home + uint32_t(i)) % 4096];
        if (e.key != key || !e.guarded || !fresh(e.stamp, t)) continue;
        if (e.guard_count != uint32_t(n) || e.guard_hash != h) continue;
        *out = WsScreenTagView{e.anchor_x, e.stretch_src_l, e.stretch_src_r, e.stretch_anchor_l, e.stretch_anchor_r};
        return 1;
    }
    return 0;
}

int ws_role_hud_side() {
    const RoleTag* e = current_role();
    return e ? e->hud_side : 0;
}

extern "C" {

// Passes true, so guarded tags count in whatever nonzero mode is set, unlike in ws_tagged_anchor.
int psx_ws_prim_is_tagged(void) {
    if (mode == 0) return 0;
    return find_screen_tag(true) != nullptr;
}

void gpu_ws_tag_hud_prim(uint32_t addr, int side) { hud_tag(addr, side, 0); }
void gpu_ws_tag_hud_prim_projected(uint32_t addr, int side) { hud_tag(addr, side, 1); }

void gpu_ws_tag_background_prim(uint32_t addr) {
    ++background_stats.tag_calls;
    uint32_t words[16];
    int n = 0;
    bool ok = mode == 2 && wider_than_43() && header_ok(addr) && command_words(addr + 4, words, &n);
    if (ok) {
        const int op = int(words[0] >> 24);
        // Takes opaque polygons and opaque textured rectangles of variable size. Bit 25 is the
        // semi-transparency flag, bit 1 of the command byte: 0x2C is accepted and 0x2E refused.
        ok = (op >= 0x20 && op <= 0x3F && !(words[0] & (1u << 25))) || op == 0x64 || op == 0x65;
    }
    // Key 0 stands for every kind of refusal, so all of them meet in one rejection count.
    const uint32_t key = ok ? psx_gpu_packet_key(addr + 4) : 0;
    if (!key) {
        ++background_stats.tag_rejected;
        return;
    }
    anchor_insert(background_tags, key, 0, 0, uint32_t(n), guard_hash(words, n));
    background_stats.last_tag_frame = now();
    background_tags_used = true;
    background_tag_frame = now();
}

// Reads a native-wide full-screen layer tag's packet: the words and the
// command key, or false when the mode, address or command refuses it.
static bool layer_tag_words(uint32_t addr, uint32_t* words, int* n, uint32_t* key) {
    if (mode != 2 || !wider_than_43() || !header_ok(addr) || !command_words(addr + 4, words, n)) return false;
    *key = psx_gpu_packet_key(addr + 4);
    return *key != 0;
}

void gpu_ws_tag_black_reveal_rect(uint32_t addr) {
    uint32_t words[16], key;
    int n = 0;
    if (!layer_tag_words(addr, words, &n, &key)) return;
    const int op = int(words[0] >> 24);
    if (op != 0x64 && op != 0x65) return;
    anchor_insert(reveal_clear_tags, key, 0, 0, uint32_t(n), guard_hash(words, n));
}

void gpu_ws_tag_screen_mask_quad(uint32_t addr) {
    uint32_t words[16], key;
    int n = 0;
    if (!layer_tag_words(addr, words, &n, &key)) return;
    const int op = int(words[0] >> 24);
    // Flat quads without texture, opaque or semi-transparent: one colour word and four vertices
    // make the 5 words.
    if (n != 5 || (op != 0x28 && op != 0x2A)) return;
    anchor_insert(screen_mask_tags, key, 0, 0, uint32_t(n), guard_hash(words, n));
}

void gpu_ws_tag_radial_screen_mask_quad(uint32_t addr, float factor) {
    uint32_t words[16], key;
    int n = 0;
    if (!layer_tag_words(addr, words, &n, &key)) return;
    const int op = int(words[0] >> 24);
    // Besides the flat quad this takes the shaded one, whose four colours and four vertices make 8
    // words.
    if (!((n == 5 && (op == 0x28 || op == 0x2A)) || (n == 8 && (op == 0x38 || op == 0x3A)))) return;
    // The finite test is needed for NaN, which would pass both range comparisons.
    if (!std::isfinite(factor) || factor < 1.0f || factor > 64.0f) return;
    RadialTag* e = insert_slot(radial_tags, 4096, 8, key, [](const RadialTag& t) { return t.used != 0; });
    *e = RadialTag{key, now(), 0, 1, 0, uint32_t(n), guard_hash(words, n), factor};
}

static void repeat_insert(RepeatTag* table, uint32_t key, int value, int n, const uint32_t* words) {
    RepeatTag* e = insert_slot(table, 256, 8, key, [](const RepeatTag& t) { return t.used != 0; });
    *e = RepeatTag{key, now(), value, 1, uint32_t(n), guard_hash(words, n)};
}

void gpu_ws_tag_repeat_rect(uint32_t addr, int count) {
    if (count < 1 || count > 4096) return;
    uint32_t words[16], key;
    int n = 0;
    if (!layer_tag_words(addr, words, &n, &key)) return;
    const int op = int(words[0] >> 24);
    if (op != 0x64 && op != 0x65) return;
    // Word 3 holds the size, width in the low half and height in the high half; the low byte of
    // word 2 is the texture u.
    const int w = int(words[3] & 0xFFFF), h = int(words[3] >> 16), u = int(words[2] & 0xFF);
    // The rectangle may not run past the 256-texel page: u 200 with width 56 ends exactly at 256
    // and passes, width 57 does not.
    if (w < 1 || w > 256 || h < 1 || h > 511 || u + w > 256) return;
    repeat_insert(repeat_tags, key, count, n, words);
}

void gpu_ws_tag_feedback_rect(uint32_t addr) {
    uint32_t words[16], key;
    int n = 0;
    if (!layer_tag_words(addr, words, &n, &key)) return;
    const int op = int(words[0] >> 24);
    // Semi-transparent rectangles, 0x66 and 0x67, are taken here as well, unlike for the repeat
    // tag.
    if (op < 0x64 || op > 0x67) return;
    repeat_insert(feedback_tags, key, 1, n, words);
}

void gpu_ws_tag_screen_prim(uint32_t addr, int anchor_x) { screen_tag(addr, anchor_x, 0, 0, nullptr); }

void gpu_ws_tag_tiled_strip(uint32_t addr, int anchor_x, int period, int tile_width) {
    // A period shorter than the tile would make tiles overlap, and as the width is at least 1 the
    // period is never 0 or negative.
    if (tile_width < 1 || tile_width > 256 || period > 4096 || period < tile_width) return;
    screen_tag(addr, anchor_x, period, tile_width, nullptr);
}

void gpu_ws_tag_stretched_prim(uint32_t addr, int src_x0, int src_x1, int left_anchor, int right_anchor) {
    // An empty or reversed source span is refused before anything is stored. The left anchor below
    // doubles as the record's plain anchor_x.
    if (src_x0 >= src_x1) return;
    const int stretch[4] = {src_x0, src_x1, left_anchor, right_anchor};
    screen_tag(addr, left_anchor, 0, 0, stretch);
}

static void role_tag(uint32_t addr, int side, int world, bool is_world) {
    const uint32_t key = psx_gpu_packet_key(addr);
    if (!key) return;
    RoleTag* e = insert_slot(roles, 4096, 4, key, [](const RoleTag& t) { return t.key != 0; });
    roles_any = true;
    // The HUD and world calls share a record, so the second call of a frame keeps what the first
    // one set. Side 1 followed by world 1 in one frame leaves both; a call in a later frame starts
    // from zeros. The key test matters because the slot may be another packet's evicted record.
    const bool keep = e->key == key && e->stamp == now();
    RoleTag n{key, now(), keep ? e->hud_side : int8_t(0), keep ? e->world : uint8_t(0)};
    if (is_world)
        n.world = world != 0;
    else
        n.hud_side = int8_t(side > 0 ? 1 : side < 0 ? -1 : 0);
    *e = n;
}

void gpu_ws_tag_hud_primitive(uint32_t addr, int side) { role_tag(addr, side, 0, false); }
void gpu_ws_tag_world_primitive(uint32_t addr, int world) { role_tag(addr, 0, world, true); }

void psx_ws_sprite_tag(CPUState* cpu) {
    if (mode == 0 || !anchor_addr || !cpu) return;
    const uint32_t key = psx_gpu_packet_key(cpu->r[4]);
    if (!key) return;
    // The low half of the word is sign-extended, so 0xFFF0 gives an anchor of -16.
    const int anchor = int16_t(cpu->read_word(anchor_addr) & 0xFFFF);
    ScreenTag* e = insert_slot(screen_tags, 4096, 8, key, [](const ScreenTag& s) { return s.key != 0; });
    screen_tags_any = true;
    e->key = key;
    e->stamp = now();
    e->anchor_x = anchor;
    e->tile_period = e->tile_width = 0;
    // Fields are set one by one here, so guard and stretch values of an earlier record may remain
    // in the slot. With guarded at 0 they are not consulted: the search accepts the record without
    // a hash and ws_screen_tag skips it.
    e->guarded = 0;
    last_tag_stamp = now();
}

void gpu_ws_get_tag_stats(PsxWsTagStats* hud_out, PsxWsTagStats* background_out) {
    if (hud_out) *hud_out = hud_stats;
    if (background_out) *background_out = background_stats;
}

void gpu_ws_get_role_stats(PsxWsTagStats* hud_roles_out, PsxWsTagStats* world_roles_out) {
    if (hud_roles_out) *hud_roles_out = PsxWsTagStats{};
    if (world_roles_out) *world_roles_out = PsxWsTagStats{};
}

int gpu_ws_set_gte_sxy_tracking(int on) { return gte_sxy_tracking = on != 0; }

// Wraps any point into the grid: x from -512 to 511 gives columns 0 to 1023 and y from -256 to 255
// rows 0 to 511. (0, 0) is cell 262656. Points 1024 apart in x or 512 apart in y share a cell.
static uint32_t sxy_index(int x, int y) {
    return uint32_t(((y + 256) & 511) * 1024 + ((x + 512) & 1023));
}

void gpu_ws_note_gte_sxy(int x, int y) {
    if (!gte_sxy_tracking || !squeeze_active() || gpu::ws::present_native_43()) return;
    // The stamp is the low 15 bits of the frame with bit 15 set, so a note made at frame 0 still
    // differs from an empty cell.
    gte_sxy[sxy_index(x, y)] = uint16_t(now() | 0x8000);
}

int gpu_ws_gte_sxy_recent(int x, int y) {
    if (!gte_sxy_tracking) return 0;
    const uint16_t s = gte_sxy[sxy_index(x, y)];
    // Masking to 15 bits drops the marker bit and handles the wrap: a note from frame 0x7FFE is
    // stored as 0xFFFE, and at frame 0x8003 the result is 5, which is recent. The limit is 8
    // frames.
    return s != 0 && ((now() - s) & 0x7FFF) <= 8;
}

}  // extern "C"
