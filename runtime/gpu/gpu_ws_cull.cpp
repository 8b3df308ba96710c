// Widescreen cull sites: the game decides in its own code whether a
// primitive or object is on screen, comparing projected x against the
// edges of the 4:3 picture. At configured guest instruction addresses the
// interpreter replaces such a test's result by the widened one computed
// here, so that what lies in the new side columns is kept. With a margin of
// 0 (a frame shown at 4:3) every replacement gives the game's own result.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"
#include "psx_bus.h"
#include "psx_code_integrity.h"
#include "psx_codegen_ws.h"
#include "psx_gte_controls.h"
#include "psx_interp.h"
#include "psx_ws_cull.h"
#include "platform/process_end.h"

using namespace gpu::ws;

namespace {

// Capacity of each SiteList and WordTable, and of nclip_previous, which is indexed like the nclip
// table. The setters cut or refuse longer input before copying, so the arrays can stay fixed.
constexpr int kListCap = 256;
// The size has to stay a power of two, because kRamBytes - 1 serves as an address mask.
constexpr uint32_t kRamBytes = 0x200000;

// The first n entries are physical addresses in ascending order without duplicates. store()
// establishes this and the binary search in in() depends on it.
struct SiteList {
    uint32_t a[kListCap];
    int n;
};

// Each value indexes lists, and kListCount gives that array its size, so it has to stay last.
enum ListKind {
    kScreenX, kBias, kSlti, kRange, kBiasLower, kSltiLower, kNegsub, kVxrange, kDepth, kPlaneNx, kXclipLoad,
    kBltz, kBgez, kBranchKeep, kClipEdgeLoad, kNclipExact, kListCount
};
SiteList lists[kListCount];

// A site matches on address and instruction word together, so an entry has no effect while other
// code occupies the same guest address. The plain lists above match on address alone.
struct WordSite {
    uint32_t addr, word, a, b;  // a, b: the table's own fields
};
struct WordTable {
    WordSite e[kListCap];
    int n;
};
WordTable masked_reject, packed_x, cull_keep, cull_scale, signed_bound, nclip_zero, nclip;
// Marks entries of nclip by index, so it is meaningful only for the table installed at the moment.
uint8_t nclip_previous[kListCap];

// One on-screen test spread over three or four vertex instructions and a consumer instruction.
// reg[k] is the register reported for the instruction at addr[k].
struct SxySite {
    int count;
    uint32_t addr[4], word[4], reg[4], consumer_addr, consumer_word;
};
SxySite sxy[64];
int sxy_n = 0;

// Only the first w_n and h_n entries count. These defaults hold until gpu_ws_set_cull_imms
// replaces a list.
uint32_t w_imms[8] = {320, 321}, h_imms[8] = {224, 241};
int w_n = 2, h_n = 2;
bool auto_cull_on = false;
uint32_t clip_edge_width = 320;
uint64_t nclip_rescues = 0;

// Replaces a whole list and returns the number of sites left after duplicates are dropped. A null
// pointer or a count of 0 or less empties the list. Input past the cap is cut before sorting, so
// it is the caller's first 256 entries that survive, not the lowest addresses.
int store(SiteList& l, const uint32_t* addrs, int count, const char* key, bool warn) {
    int n = addrs && count > 0 ? count : 0;
    if (n > kListCap) {
        if (warn)
            std::fprintf(stderr,
                         "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay vanilla "
                         "in interpreted code\n",
                         key, n, kListCap);
        n = kListCap;
    }
    // Clearing the top three bits makes segment aliases equal: 0x80012344 and 0xA0012344 both
    // become 0x00012344, and in() masks the pc the same way.
    for (int i = 0; i < n; ++i) l.a[i] = addrs[i] & 0x1FFFFFFF;
    std::sort(l.a, l.a + n);
    // std::unique removes only neighbouring equals, so the sort has to come first.
    l.n = int(std::unique(l.a, l.a + n) - l.a);
    // Runs once the new count is in place. Each setter that can change the answer of
    // ws_cull_sites_configured ends with this call.
    ws_site_hook_refresh();
    return l.n;
}

int in(const SiteList& l, uint32_t pc) {
    pc &= 0x1FFFFFFF;
    const uint32_t* p = std::lower_bound(l.a, l.a + l.n, pc);
    return p != l.a + l.n && *p == pc;
}

// The search is linear because fill() keeps the caller's order. With duplicate entries the first
// one wins. The pointer refers into the table, so its contents change when the table is next
// filled.
const WordSite* find(const WordTable& t, uint32_t pc, uint32_t word) {
    pc &= 0x1FFFFFFF;
    for (int i = 0; i < t.n; ++i)
        if (t.e[i].addr == pc && t.e[i].word == word) return &t.e[i];
    return nullptr;
}

// Replaces a whole table. Missing a or b columns read as 0, and bool_a reduces column a to 0 or 1.
// A null address or word list empties the table, and a count outside 0..256 is clamped without a
// message.
void fill(WordTable& t, const uint32_t* addrs, const uint32_t* words, const uint32_t* a, const uint32_t* b, int count,
          bool bool_a) {
    t.n = addrs && words ? std::clamp(count, 0, kListCap) : 0;
    for (int i = 0; i < t.n; ++i) {
        const uint32_t va = a ? a[i] : 0;
        t.e[i] = WordSite{addrs[i] & 0x1FFFFFFF, words[i], bool_a ? uint32_t(va != 0) : va, b ? b[i] : 0};
    }
    ws_site_hook_refresh();
}

int m() { return psx_ws_x_margin(); }

// The validation loops rely on this not returning: after a bad entry they would otherwise go on to
// install the table.
[[noreturn]] void stop(const char* what, int v) {
    std::fprintf(stderr, "kestrune: %s %d\n", what, v);
    psx_end_process(1);
}

// Automatic recognition caches: one per detector, keyed by pc and valid
// while the code generation and the word at pc are unchanged.
struct AutoEntry {
    uint32_t pc, gen, word;
    uint8_t flag, valid;
};
AutoEntry cull_cache[8192], bltz_cache[8192];

}  // namespace

// Copies up to 128 words before pc, the word at pc and up to 128 after it, so the caller's buffer
// needs room for 257. *index receives the position of pc's word, which is 128 except near the
// start of RAM: for physical address 0x100 the window begins at 0 and the index is 64.
int ws_guest_window(uint32_t pc, uint32_t* words, int* index) {
    const uint32_t phys = pc & 0x1FFFFFFC & (kRamBytes - 1);
    const uint32_t lo = phys >= 512 ? phys - 512 : 0, hi = std::min(phys + 512, kRamBytes);
    int n = 0;
    // hi is inclusive, which gives the 257th word. The separate test against kRamBytes stops the
    // copy when hi has been limited to the end of RAM.
    for (uint32_t a = lo; a <= hi && a < kRamBytes && n < 257; a += 4) words[n++] = psx_read_word(0x80000000 | a);
    *index = int((phys - lo) / 4);
    return n;
}

namespace {

// Answers from the cache when it can and otherwise scans the window around pc. The two detectors
// need separate caches because flag holds a different answer in each.
int auto_detect(AutoEntry* cache, uint32_t pc, bool bltz) {
    // The index takes 13 bits of the word address, so pcs 0x8000 bytes apart share a slot. The
    // full pc in the entry tells them apart, and the later one simply overwrites the earlier.
    AutoEntry& e = cache[(pc >> 2) & 0x1FFF];
    // Read on each query, even for a cached pc, so that a changed instruction at pc forces a new
    // scan.
    const uint32_t live = psx_read_word(0x80000000 | (pc & 0x1FFFFFFC & (kRamBytes - 1)));
    if (e.valid && e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == live) return e.flag;
    uint32_t words[257];
    int k = 0;
    const int n = ws_guest_window(pc, words, &k);
    int flag = psx_ws_func_has_screen_cull(words, n);
    // A BLTZ counts only when the window also holds both a width and a height compare, so the
    // pattern next to the branch is not enough alone.
    if (bltz) flag = flag && psx_ws_cull_bltz_at(words, n, k);
    e = AutoEntry{pc, g_dirty_ram_code_gen, live, uint8_t(flag), 1};
    return flag;
}


}  // namespace

namespace gpu::ws {
bool auto_backdrop_on_cfg = false;

int ws_cull_site(uint32_t pc) { return auto_detect(cull_cache, pc, false); }
int ws_cull_bltz_site(uint32_t pc) { return auto_detect(bltz_cache, pc, true); }

// A new ListKind is covered by the loop, but a new word table has to be added to the expression
// below it.
bool ws_cull_sites_configured() {
    for (const auto& l : lists)
        if (l.n) return true;
    return masked_reject.n || packed_x.n || cull_keep.n || cull_scale.n || signed_bound.n || nclip_zero.n ||
           nclip.n || sxy_n || auto_cull_on;
}
}  // namespace gpu::ws

extern "C" {

// Generates one exported predicate per list. Each returns 1 or 0 and accepts pc in any address
// segment, since in() masks it.
#define WS_LIST(name, kind)                                        \
    int psx_ws_is_cull_##name##_site(uint32_t pc) { return in(lists[kind], pc); }
WS_LIST(screen_x, kScreenX)
WS_LIST(bias, kBias)
WS_LIST(slti, kSlti)
WS_LIST(range, kRange)
WS_LIST(bias_lower, kBiasLower)
WS_LIST(slti_lower, kSltiLower)
WS_LIST(negsub, kNegsub)
WS_LIST(vxrange, kVxrange)
WS_LIST(depth, kDepth)
WS_LIST(plane_nx, kPlaneNx)
WS_LIST(xclip_load, kXclipLoad)
WS_LIST(bltz, kBltz)
WS_LIST(bgez, kBgez)
WS_LIST(branch_keep, kBranchKeep)
WS_LIST(clip_edge_x_load, kClipEdgeLoad)
WS_LIST(nclip_exact, kNclipExact)
#undef WS_LIST

void gpu_ws_set_cull_screen_x_sites(const uint32_t* list, int count) {
    store(lists[kScreenX], list, count, "screen_x_sites", true);
}
// All three lists are replaced by each call, so passing null for one of them clears it.
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_count, const uint32_t* slti, int slti_count,
                                    const uint32_t* range, int range_count) {
    store(lists[kBias], bias, bias_count, "bias_sites", true);
    store(lists[kSlti], slti, slti_count, "slti_sites", true);
    store(lists[kRange], range, range_count, "range_sites", true);
}
// The one list that is cut at the cap without a warning.
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* list, int count) {
    store(lists[kBiasLower], list, count, "bias_lower_sites", false);
}
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* list, int count) {
    store(lists[kSltiLower], list, count, "slti_lower_sites", true);
}
void gpu_ws_set_negsub_cull_sites(const uint32_t* list, int count) {
    store(lists[kNegsub], list, count, "negsub_sites", true);
}
void gpu_ws_set_vxrange_cull_sites(const uint32_t* list, int count) {
    store(lists[kVxrange], list, count, "vxrange_sites", true);
}
void gpu_ws_set_depth_cull_sites(const uint32_t* list, int count) {
    store(lists[kDepth], list, count, "depth_sites", true);
}
void gpu_ws_set_plane_nx_sites(const uint32_t* list, int count) {
    store(lists[kPlaneNx], list, count, "plane_nx_sites", true);
}
void gpu_ws_set_xclip_load_sites(const uint32_t* list, int count) {
    store(lists[kXclipLoad], list, count, "xclip_load_sites", true);
}
void gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int bltz_count, const uint32_t* bgez, int bgez_count,
                                  const uint32_t* keep, int keep_count) {
    store(lists[kBltz], bltz, bltz_count, "bltz_sites", true);
    store(lists[kBgez], bgez, bgez_count, "bgez_sites", true);
    store(lists[kBranchKeep], keep, keep_count, "branch_keep_sites", true);
}
// The width is replaced along with the sites, and 0 selects 320, so psx_ws_clip_edge_width never
// reports 0.
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* list, int count, uint32_t edge_width) {
    store(lists[kClipEdgeLoad], list, count, "clip_edge_x_load_sites", true);
    clip_edge_width = edge_width ? edge_width : 320;
}
int psx_ws_clip_edge_width(void) { return int(clip_edge_width); }
void gpu_ws_set_nclip_exact_sites(const uint32_t* list, int count) {
    store(lists[kNclipExact], list, count, "nclip_exact_sites", true);
}

// A count above the cap ends the program here instead of being clamped by fill(). Column a holds
// the mask that psx_ws_masked_reject_site applies.
void gpu_ws_set_masked_reject_sites(const uint32_t* addrs, const uint32_t* words, const uint32_t* masks, int count) {
    if (count > kListCap) {
        std::fprintf(stderr, "kestrune: invalid masked reject site count %d\n", count);
        psx_end_process(1);
    }
    fill(masked_reject, addrs, words, masks, nullptr, count, false);
}
void gpu_ws_set_packed_x_sites(const uint32_t* addrs, const uint32_t* words, int count) {
    fill(packed_x, addrs, words, nullptr, nullptr, count, false);
}
void gpu_ws_set_cull_keep_sites(const uint32_t* addrs, const uint32_t* words, const uint32_t* results, int count) {
    fill(cull_keep, addrs, words, results, nullptr, count, true);
}
// A nonzero operand entry selects rt as the side to scale and zero selects rs. The half extent
// goes into column b.
void gpu_ws_set_cull_scale_sites(const uint32_t* addrs, const uint32_t* words, const uint32_t* operands,
                                 const uint32_t* half_extents, int count) {
    fill(cull_scale, addrs, words, operands, half_extents, count, true);
}
// This table takes at most 64 sites, fewer than the array could hold.
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addrs, const uint32_t* words, int count) {
    fill(signed_bound, addrs, words, nullptr, nullptr, std::min(count, 64), false);
}
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word) { return find(signed_bound, pc, word) != nullptr; }

// addrs, words and regs hold four slots per site even when a site has three vertices: vertex v of
// site i is at 4 * i + v. Any null array leaves the table empty.
void gpu_ws_set_sxy_cull_sites(const uint32_t* counts, const uint32_t* addrs, const uint32_t* words,
                               const uint32_t* regs, const uint32_t* consumer_addrs, const uint32_t* consumer_words,
                               int count) {
    sxy_n = 0;
    if (counts && addrs && words && regs && consumer_addrs && consumer_words)
        for (int i = 0; i < std::min(count, 64); ++i) {
            // Skipped entries leave no gap, so sxy_n can be smaller than count and a stored index
            // need not equal the input index.
            if (counts[i] != 3 && counts[i] != 4) continue;
            SxySite& s = sxy[sxy_n++];
            s.count = int(counts[i]);
            for (int v = 0; v < 4; ++v) {
                s.addr[v] = addrs[4 * i + v] & 0x1FFFFFFF;
                s.word[v] = words[4 * i + v];
                s.reg[v] = regs[4 * i + v] & 31;
            }
            s.consumer_addr = consumer_addrs[i] & 0x1FFFFFFF;
            s.consumer_word = consumer_words[i];
        }
    ws_site_hook_refresh();
}
int psx_ws_sxy_cull_site_count(void) { return sxy_n; }

// A null or empty argument keeps the current list, unlike the site setters, where it clears.
// Entries past the eighth are dropped.
void gpu_ws_set_cull_imms(const uint32_t* w, int wn, const uint32_t* h, int hn) {
    if (w && wn > 0) {
        w_n = std::min(wn, 8);
        std::copy(w, w + w_n, w_imms);
    }
    if (h && hn > 0) {
        h_n = std::min(hn, 8);
        std::copy(h, h + h_n, h_imms);
    }
}
void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop) {
    auto_cull_on = auto_cull != 0;
    auto_backdrop_on_cfg = auto_backdrop != 0;
    ws_site_hook_refresh();
}
int psx_ws_auto_cull_on(void) { return auto_cull_on; }

// Native-wide NCLIP tables: a plugin interface; mistakes stop the program.
void psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* addrs, const uint32_t* words, uint32_t count) {
    if (count > kListCap) stop("invalid native-wide NCLIP zero site count", int(count));
    if (count && (!addrs || !words)) stop("native-wide NCLIP zero sites without a list, count", int(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        if ((addrs[i] & 3) || (w & 0xFC1F0000) != 0x18000000 || !(w & 0x03E00000))
            stop("invalid native-wide NCLIP zero site, index", int(i));
    }
    fill(nclip_zero, addrs, words, nullptr, nullptr, int(count), false);
}
void psx_mod_set_native_wide_nclip_sites(const uint32_t* addrs, const uint32_t* words, uint32_t count) {
    if (count > kListCap) stop("invalid native-wide NCLIP site count", int(count));
    if (count && (!addrs || !words)) stop("native-wide NCLIP sites without a list, count", int(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t w = words[i], op = w >> 26, rt = (w >> 16) & 31;
        // Accepts BLTZ and BGEZ (opcode 1 with rt 0 or 1) and BLEZ and BGTZ, the four forms whose
        // outcome psx_ws_nclip_branch can derive from a sign.
        const bool regimm = op == 1 && rt <= 1, blez_bgtz = (op == 6 || op == 7) && rt == 0;
        if (!regimm && !blez_bgtz) stop("invalid native-wide NCLIP site, index", int(i));
    }
    fill(nclip, addrs, words, nullptr, nullptr, int(count), false);
    // The marks belong to the indices of the old table, so they are cleared with it. Previous
    // sites therefore have to be registered after this call.
    std::fill(nclip_previous, nclip_previous + kListCap, 0);
    nclip_rescues = 0;
}
// The site must already be in the nclip table. Of duplicate entries the first is marked, which is
// also the one psx_ws_nclip_branch stops at.
void psx_mod_set_native_wide_nclip_previous_site(uint32_t addr, uint32_t word) {
    for (int i = 0; i < nclip.n; ++i)
        if (nclip.e[i].addr == (addr & 0x1FFFFFFF) && nclip.e[i].word == word) {
            nclip_previous[i] = 1;
            return;
        }
    stop("native-wide NCLIP previous site not in the table, address", int(addr));
}
uint64_t gpu_ws_native_wide_nclip_rescues(void) { return nclip_rescues; }

// ---- value functions ----

int psx_ws_screen_x_bound(int v) { return v < 0 ? v - m() : v > 0 ? v + m() : 0; }

// Scales v by the widened width over 320, truncating toward zero. With a margin of 53, 100 becomes
// 426 * 100 / 320 = 133.
int psx_ws_player_x_bound(int v) {
    const int M = psx_ws_x_margin_320();
    if (M < 1) return v;
    return int(int32_t((int64_t(2 * M + 320) * v) / 320));
}

// Rounds to nearest with halves away from zero, so a value and its negative give mirrored results:
// 7 / 2 gives 4 and -7 / 2 gives -4. q has to be positive.
static int round_div(int64_t p, int64_t q) { return int((p + (p < 0 ? -q / 2 : q / 2)) / q); }

// Multiplies by the configured aspect over 4:3. At 16:9 the factor is 48 / 36, so 300 becomes 400.
int psx_ws_depth_bound(int v) {
    if (m() <= 0 || cfg_den <= 0) return v;
    return round_div(int64_t(v) * 3 * cfg_num, 4 * int64_t(cfg_den));
}

// Scales the other way from psx_ws_depth_bound: at 16:9, 400 becomes 300. When a local viewport
// layout exists, its half / present ratio replaces the configured aspect.
int psx_ws_plane_nx(int v) {
    if (m() <= 0) return v;
    int half = 0, present = 0;
    if (ws_local_viewport_layout(nullptr, &half, &present, nullptr)) return present > 0 ? round_div(int64_t(v) * half, present) : v;
    const int64_t q = 3 * int64_t(cfg_num);
    return q > 0 ? round_div(int64_t(v) * 4 * cfg_den, q) : v;
}

// With a margin the bound becomes the largest int, which practically any signed x lies below.
int psx_ws_xclip_bound(int v) { return m() > 0 ? 0x7FFFFFFF : v; }

int psx_ws_clip_edge_x(int v, int edge) { return psx_ws_rule_clip_edge_x(m(), v, edge); }
int psx_ws_cull_lui_hi(uint32_t word) { return psx_ws_rule_lui_hi(m(), word); }
int psx_ws_cull_bltz_hi(int v) { return psx_ws_rule_bltz_hi(m(), v); }
int psx_ws_cull_bltz(int v) { return psx_ws_rule_bltz(m(), v); }
int psx_ws_cull_bgez(int v) { return psx_ws_rule_bgez(m(), v); }
int psx_ws_cull_slti(int v, int imm) { return psx_ws_rule_slti(m(), v, imm); }
int psx_ws_cull_slti_lower(int v, uint32_t word) { return psx_ws_rule_slti_lower(m(), v, word); }
int psx_ws_cull_sltiu(int v, int imm) { return psx_ws_rule_sltiu(m(), v, imm); }
int psx_ws_cull_sltu_band(uint32_t v, uint32_t bound) { return psx_ws_rule_sltu_band(m(), v, bound); }
int psx_ws_cull_vxrange(int v, uint32_t word) { return psx_ws_rule_vxrange(m(), v, word); }

int psx_ws_cull_keep_result(int result, int forced) { return m() > 0 ? forced != 0 : result; }

// Widens v by (half + M) / half: with half 160 and M 53, 100 becomes 133. A small half can push
// the result past 32 bits, hence the wide product and the clamp.
int psx_ws_cull_scale(int v, int half) {
    const int M = psx_ws_x_margin_320();
    if (half <= 0 || M <= 0) return v;
    const int64_t s = int64_t(v) * (half + M) / half;
    return int(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

// With a margin only the masked bits can reject: value 8 with mask 6 gives 0, although the plain
// nonzero test gives 1.
int psx_ws_masked_reject(int value, uint32_t mask) { return m() > 0 ? (uint32_t(value) & mask) != 0 : value != 0; }

int psx_ws_cull_sxy_and(uint32_t other, uint32_t vertex) { return int(psx_ws_rule_sxy_and(m(), other, vertex)); }

int psx_ws_is_cull_w_imm(uint32_t imm) {
    for (int i = 0; i < w_n; ++i)
        if (w_imms[i] == imm) return 1;
    return 0;
}

int psx_ws_func_has_screen_cull(const uint32_t* words, int n) {
    return psx_ws_scan_screen_cull(words, n, w_imms, w_n, h_imms, h_n);
}

int psx_ws_cull_bltz_at(const uint32_t* words, int n, int k) { return psx_ws_scan_bltz_at(words, n, k, w_imms, w_n); }

// ---- sites ----

int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, int* out) {
    if (!find(packed_x, pc, word)) return 0;
    const int mm = m();
    int r;
    // The widened test applies only when both operands carry nothing in the low half and the bound
    // is 1 to 1024. Other operands keep the unsigned compare.
    if (mm > 0 && rt >= 1 && rt <= 0x0400FFFF && !(rs & 0xFFFF) && !(rt & 0xFFFF)) {
        const int x = int32_t(rs) >> 16;
        // With a margin of 53 and a bound of 320, x = -30 passes, since the range is -53 to 372.
        // The plain unsigned compare would reject it, because a negative x is a huge unsigned
        // number.
        r = -mm <= x && x < int(rt >> 16) + mm;
    } else {
        r = rs < rt;
    }
    if (out) *out = r;
    return 1;
}

int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, int result, int* out) {
    const WordSite* s = find(cull_keep, pc, word);
    if (!s) return 0;
    if (out) *out = psx_ws_cull_keep_result(result, int(s->a));
    return 1;
}

int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, int rs, int rt, int* out) {
    const WordSite* s = find(cull_scale, pc, word);
    if (!s) return 0;
    // Only one operand is scaled, the one holding the extent named by the table.
    if (s->a)
        rt = psx_ws_cull_scale(rt, int(s->b));
    else
        rs = psx_ws_cull_scale(rs, int(s->b));
    // Function code 0x2A is SLT and compares signed; otherwise the compare is unsigned.
    if (out) *out = (word & 0x3F) == 0x2A ? rs < rt : uint32_t(rs) < uint32_t(rt);
    return 1;
}

int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, int value, int taken) {
    const WordSite* s = find(masked_reject, pc, word);
    if (!s || m() <= 0) return taken;
    return (uint32_t(value) & s->a) != 0;
}

// Returns the branch decision, replacing taken only when the wide sign can be determined.
// nclip_rescues counts the decisions that were reversed.
int psx_ws_nclip_branch(uint32_t pc, uint32_t word, int value, int taken) {
    if (m() <= 0 || !precise_nclip_cfg) return taken;
    if (find(nclip_zero, pc, word)) {
        // BLEZ is taken at exactly 0. If the finer test finds that zero to be positive, the branch
        // must not be taken; nonzero values keep the game's decision.
        if (value == 0 && gte_nclip_zero_positive(0, pc)) {
            ++nclip_rescues;
            return 0;
        }
        return taken;
    }
    // Walks the table by index instead of using find(), because the index also selects the
    // nclip_previous mark.
    for (int i = 0; i < nclip.n; ++i) {
        if (nclip.e[i].addr != (pc & 0x1FFFFFFF) || nclip.e[i].word != word) continue;
        int s = 0;
        const int ok = nclip_previous[i] ? gte_nclip_native_wide_previous_sign(value, &s)
                                         : gte_nclip_native_wide_sign(value, &s);
        if (!ok) return taken;
        const uint32_t op = word >> 26;
        // Evaluates the branch's own condition on the sign. For s = 1, BGTZ and BGEZ are taken and
        // BLEZ and BLTZ are not; bit 16 separates BGEZ from BLTZ.
        const int d = op == 7 ? s > 0 : op == 6 ? s <= 0 : (word & 0x10000) ? s >= 0 : s < 0;
        if (d != taken) ++nclip_rescues;
        return d;
    }
    return taken;
}

// Returns the vertex register for this instruction, or 0 when no site matches. fetch is called
// with physical addresses.
int psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*fetch)(uint32_t)) {
    pc &= 0x1FFFFFFF;
    for (int i = 0; i < sxy_n; ++i) {
        const SxySite& s = sxy[i];
        int v = -1;
        for (int k = 0; k < s.count; ++k)
            if (s.addr[k] == pc && s.word[k] == word) v = k;
        if (v < 0) continue;
        // The consumer and the other vertex instructions must all be in memory unchanged. On a
        // mismatch the search goes on, since another site may share this instruction.
        bool ok = fetch(s.consumer_addr) == s.consumer_word;
        for (int k = 0; k < s.count && ok; ++k)
            if (k != v) ok = fetch(s.addr[k]) == s.word[k];
        if (ok) return int(s.reg[v]);
    }
    return 0;
}

}  // extern "C"
