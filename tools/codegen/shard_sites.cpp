/*
 * Builds a map from guest address to the widescreen sites standing there, and answers which site,
 * if any, decides a given instruction word. shard_sites_of fills the map from the configuration's
 * lists. add_image_sites then appends what it finds in the code itself, steered by the rules from
 * image_site_rules_of. Both end by sorting each address's sites by kind, and the lookups rely on
 * that order because they return the first match. A site counts only if its word matches (or it
 * accepts any word) and the instruction is one its kind handles.
 */
#include "shard_sites.h"

#include <algorithm>
#include <optional>

#include "config/game_config.h"
#include "discover.h"
#include "psx_ws_cull.h"

namespace psx_codegen {

namespace {

// Clears the top three bits, so 0x80012340 and 0xA0012340 both give 0x00012340. Map keys and
// lookup addresses both pass through here; a key stored unmasked would never be found.
uint32_t masked(uint32_t a) { return a & 0x1FFFFFFFu; }

// The runtime keeps this many entries of each list and table; the rest
// stay the game's own in interpreted code, and so in translated code.
constexpr size_t kListCap = 256, kSmallTableCap = 64;

// Copies at most n leading entries; a shorter list is copied whole and an empty one gives an empty
// result.
template <class T>
std::vector<T> first(const std::vector<T>& v, size_t n) {
    return std::vector<T>(v.begin(), v.begin() + long(std::min(v.size(), n)));
}

// The instruction kinds each site applies to, as the interpreter asks.
bool applies(const ShardSite& s, uint32_t w) {
    // For opcode 1 the rt field is not a register but selects the branch condition: 0 is BLTZ, 1
    // is BGEZ.
    const uint32_t op = w >> 26, fn = w & 0x3F, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    const bool slt = op == 0 && fn == 0x2A, sltu = op == 0 && fn == 0x2B;
    // One test serves both MaskedReject forms: in BNE an rt of 0 names $zero, while under opcode 1
    // it encodes BLTZ.
    const bool to_zero = rt == 0;
    switch (s.kind) {
        case ShardSite::Cone: return op == 0x0A || slt;
        case ShardSite::Keep: return op == 0x0A || op == 0x0B || slt || sltu;
        case ShardSite::Scale: return slt || sltu;
        case ShardSite::Angle: return op == 0x08 || op == 0x09;
        case ShardSite::MaskedReject: return (op == 0x05 || op == 0x01) && to_zero;  // BNE rs, $zero; BLTZ rs
        case ShardSite::PackedX: return sltu;
        case ShardSite::Depth: return op == 0x0A || op == 0x0B;
        case ShardSite::Vxrange:
        case ShardSite::Range: return op == 0x0B;
        case ShardSite::ScreenX:
            return op == 0x0F || (op == 0x0A && !(w & 0xFFFF)) || op == 0x0B || sltu || (op == 0x01 && rt == 0);
        case ShardSite::SltiLower:
        case ShardSite::Slti: return op == 0x0A;
        case ShardSite::AutoCull: return op == 0x0A || op == 0x0B;
        case ShardSite::BiasLower:
        case ShardSite::Bias: return op == 0x08 || op == 0x09;
        case ShardSite::Negsub: return op == 0 && (fn == 0x22 || fn == 0x23) && rs == 0;
        case ShardSite::Sxy: return op == 0 && fn == 0x24;
        case ShardSite::PlaneNx:
        case ShardSite::XclipBound: return op == 0x23;
        case ShardSite::ClipEdge: return op == 0x23 || op == 0x21 || op == 0x25;
        // The mask 0x0E ignores bits 0 and 4 of rt, so 0x00, 0x01, 0x10 and 0x11 pass (BLTZ, BGEZ
        // and their linking forms) and the other encodings, such as 0x02, fail.
        case ShardSite::NclipExact: return op == 0x06 || op == 0x07 || (op == 0x01 && (rt & 0x0E) == 0);
        case ShardSite::Bltz:
        case ShardSite::AutoBltz: return op == 0x01 && rt == 0;
        case ShardSite::Bgez: return op == 0x01 && rt == 1;
        case ShardSite::BranchKeep: return op == 0x01 || (op >= 0x04 && op <= 0x07);
        case ShardSite::NclipBranch: return op == 0x06 || op == 0x07 || op == 0x01;
        case ShardSite::SignedXBound: return (op == 0x0D && rs == 0) || (op == 0x09 && rs == 0 && rt) || op == 0x0F;
        case ShardSite::BackdropX: return op == 0x29 && rt && rt != rs;  // the interpreter's store rule
        case ShardSite::BackdropValue: return op == 0x08 || op == 0x09 || (op == 0 && (fn == 0x21 || fn == 0x25));
        // The site marks a function's entry, so whichever instruction stands there qualifies.
        case ShardSite::SpriteTag: return true;
    }
    // Reached only by a value outside the enum, since the switch has a case for each kind.
    return false;
}

// A range test on the enum's order: a new branch kind has to be declared between NclipExact and
// NclipBranch to be recognised. ScreenX lies outside the range although it accepts BLTZ, so such a
// site is answered by shard_site_at and not by branch_site_at.
bool is_branch_kind(ShardSite::Kind k) { return k >= ShardSite::NclipExact && k <= ShardSite::NclipBranch; }

// Creates the address's entry on first use and appends after that, so one address can carry sites
// of several kinds.
void add(ShardSites& out, uint32_t address, const ShardSite& s) { out[masked(address)].push_back(s); }

// For lists that give addresses without instruction words: expected stays 0 and is not compared,
// leaving applies() as the check on the instruction. The value a is shared by the whole list, such
// as the guard or the edge width.
void add_list(ShardSites& out, const std::vector<uint32_t>& list, ShardSite::Kind kind, uint32_t a = 0) {
    for (uint32_t address : first(list, kListCap)) {
        ShardSite x{kind, 0};
        x.any_word = true;
        x.a = a;
        add(out, address, x);
    }
}

// Each address's sites in the interpreter's order (the kinds' own order,
// the configuration's within a kind).
void order(ShardSites& out) {
    // Stability matters: two sites of one kind at the same address keep the order they were added
    // in, and the first that matches wins.
    for (auto& [address, v] : out)
        std::stable_sort(v.begin(), v.end(), [](const ShardSite& a, const ShardSite& b) { return a.kind < b.kind; });
}

// A power of two, so kRamBytes - 1 works as the mask that folds a mirror onto main RAM.
constexpr uint32_t kRamBytes = 0x200000;

// The guest word at a physical address of main RAM (or one of its mirrors)
// as the image holds it, its data too; nothing where the image holds none.
std::optional<uint32_t> ram_word(const GuestImage& img, uint32_t phys) {
    // With an image base of 0x80010000, physical 0x210008 folds to 0x10008 and the masked base is
    // 0x10000, which gives word index 2. The a < base test has to come before the subtraction,
    // which would otherwise wrap around.
    const uint32_t a = phys & (kRamBytes - 1), base = masked(img.base);
    if (phys >= 0x800000u || a < base || (a - base) / 4 >= img.words.size() || (a & 3)) return std::nullopt;
    return img.words[(a - base) / 4];
}

// The interpreter's window of guest words around pc (512 bytes each way
// inside main RAM, at most 257 words); words the image does not hold are
// read as 0, which no test looks for.
int window_at(const GuestImage& img, uint32_t pc, uint32_t* words, int* index) {
    const uint32_t phys = pc & 0x1FFFFFFC & (kRamBytes - 1);
    // Both ends are included, so a full window is 128 words before pc, pc itself and 128 after,
    // 257 in all; the caller's buffer must hold that many. Near the start of RAM the window is cut
    // short: at physical 0x100, lo is 0 and the index of pc is 64 instead of 128.
    const uint32_t lo = phys >= 512 ? phys - 512 : 0, hi = std::min(phys + 512, kRamBytes);
    int n = 0;
    for (uint32_t a = lo; a <= hi && a < kRamBytes && n < 257; a += 4) words[n++] = ram_word(img, a).value_or(0);
    *index = int((phys - lo) / 4);
    return n;
}

}  // namespace

// Each kind is filled from one list, and the sort at the end sets the order between kinds, so the
// blocks below can stand in any sequence. Sites built with an expected word apply only while that
// word is at the address; those from add_list accept any word of their kind.
ShardSites shard_sites_of(const KestruneV4::GameConfig& c) {
    ShardSites out;
    for (const auto& s : first(c.widescreen_cull_packed_x, kListCap)) add(out, s.address, {ShardSite::PackedX, s.expected});
    for (const auto& s : first(c.widescreen_cull_scale, kListCap)) {
        ShardSite x{ShardSite::Scale, s.expected};
        // Any nonzero operand becomes 1, the value that selects rt as the scaled register.
        x.a = s.operand != 0;
        x.b = s.half_extent;
        add(out, s.address, x);
    }
    const auto& cone = c.widescreen_cull_aspect_cone;
    // A site's register not given is the table's, as the program passes them.
    auto reg = [](uint32_t site, uint32_t table) { return int32_t(site) == -1 ? table : site; };
    for (const auto& s : first(cone.sites, kListCap)) {
        ShardSite x{ShardSite::Cone, s.expected};
        // The mask keeps each number a valid register index from 0 to 31. A site register of
        // 0xFFFFFFFF with a table register of 16 gives 16.
        x.regs[0] = reg(s.object_reg, cone.object_reg) & 31, x.regs[1] = reg(s.x_reg, cone.x_reg) & 31;
        x.regs[2] = reg(s.z_reg, cone.z_reg) & 31, x.regs[3] = reg(s.y_reg, cone.y_reg) & 31;
        add(out, s.address, x);
    }
    for (const auto& s : first(c.widescreen_cull_keep, kListCap)) {
        ShardSite x{ShardSite::Keep, s.expected};
        x.a = s.result != 0;
        add(out, s.address, x);
    }
    for (const auto& s : first(c.widescreen_cull_angle, kListCap)) add(out, s.address, {ShardSite::Angle, s.expected});
    for (const auto& s : first(c.widescreen_signed_x_bound, kSmallTableCap))
        add(out, s.address, {ShardSite::SignedXBound, s.expected});
    for (const auto& s : first(c.widescreen_cull_masked_reject, kListCap)) {
        ShardSite x{ShardSite::MaskedReject, s.expected};
        x.a = s.reject_mask;
        add(out, s.address, x);
    }
    // Clamped to 256 pixels once, then shared by the Range, BiasLower and Bias lists.
    const uint32_t guard = std::min<uint32_t>(c.widescreen_cull_activation_guard_pixels, 256);
    add_list(out, c.widescreen_cull_depth_sites, ShardSite::Depth);
    add_list(out, c.widescreen_cull_vxrange_sites, ShardSite::Vxrange);
    add_list(out, c.widescreen_cull_range_sites, ShardSite::Range, guard);
    add_list(out, c.widescreen_cull_screen_x_sites, ShardSite::ScreenX);
    add_list(out, c.widescreen_cull_slti_lower_sites, ShardSite::SltiLower);
    add_list(out, c.widescreen_cull_slti_sites, ShardSite::Slti);
    add_list(out, c.widescreen_cull_bias_lower_sites, ShardSite::BiasLower, guard);
    add_list(out, c.widescreen_cull_bias_sites, ShardSite::Bias, guard);
    add_list(out, c.widescreen_cull_negsub_sites, ShardSite::Negsub);
    add_list(out, c.widescreen_cull_plane_nx_sites, ShardSite::PlaneNx);
    add_list(out, c.widescreen_cull_xclip_load_sites, ShardSite::XclipBound);
    // The edge width the program passes: the configured one, else the first
    // screen-width immediate, else 320.
    const uint32_t edge = c.widescreen_cull_clip_edge_width          ? c.widescreen_cull_clip_edge_width
                          : !c.widescreen_cull_screen_w_imms.empty() ? c.widescreen_cull_screen_w_imms.front()
                                                                     : 320u;
    // The runtime reads a width of 0 as 320.
    add_list(out, c.widescreen_cull_clip_edge_x_load_sites, ShardSite::ClipEdge, edge ? edge : 320u);
    add_list(out, c.widescreen_cull_nclip_exact_sites, ShardSite::NclipExact);
    add_list(out, c.widescreen_cull_bltz_sites, ShardSite::Bltz);
    add_list(out, c.widescreen_cull_bgez_sites, ShardSite::Bgez);
    add_list(out, c.widescreen_cull_branch_keep_sites, ShardSite::BranchKeep);
    add_list(out, c.widescreen_cull_nclip_keep_sites, ShardSite::NclipBranch);
    // The runtime keeps the first 16 backdrop x sites.
    add_list(out, first(c.widescreen_backdrop_x_sites, 16), ShardSite::BackdropX);
    add_list(out, c.widescreen_sprite_tag_funcs, ShardSite::SpriteTag);
    // Needed because the adds above do not follow the enum: Keep sites go in before Angle sites,
    // for example, yet Angle comes first in the order of kinds.
    order(out);
    return out;
}

// Starts from the defaults in ImageSiteRules and replaces only what the configuration gives, so an
// empty width list leaves 320 and 321 in force.
ImageSiteRules image_site_rules_of(const KestruneV4::GameConfig& c) {
    ImageSiteRules r;
    r.backdrops = c.widescreen_cull_auto_backdrop;
    r.auto_cull = c.widescreen_cull_auto_screen_x;
    // An empty list leaves the runtime's own, as the program's setter does.
    if (!c.widescreen_cull_screen_w_imms.empty()) r.widths = first(c.widescreen_cull_screen_w_imms, 8);
    if (!c.widescreen_cull_screen_h_imms.empty()) r.heights = first(c.widescreen_cull_screen_h_imms, 8);
    for (const auto& s : first(c.widescreen_cull_sxy, kSmallTableCap)) {
        // A chain folds three or four vertices; an entry with another count is dropped, which also
        // keeps later loops inside the four-element arrays.
        if (s.vertex_count != 3 && s.vertex_count != 4) continue;
        ImageSiteRules::Sxy x{};
        x.count = s.vertex_count;
        for (size_t i = 0; i < 4; ++i) {
            // All four slots are filled, with 0 where the configuration's list is short; the scan
            // reads only the first count of them.
            x.addr[i] = masked(i < s.fold_addresses.size() ? s.fold_addresses[i] : 0);
            x.word[i] = i < s.fold_expected.size() ? s.fold_expected[i] : 0;
            x.reg[i] = (i < s.vertex_regs.size() ? s.vertex_regs[i] : 0) & 31;
        }
        x.consumer_addr = masked(s.consumer_address);
        x.consumer_word = s.consumer_expected;
        r.sxy.push_back(x);
    }
    return r;
}

// Scans the text from img.first() up to text_end and appends to the map without looking for
// duplicates, so a second call with the same image and rules would add the same sites again. Sites
// already in the map stay and are sorted together with the new ones.
void add_image_sites(const GuestImage& img, const ImageSiteRules& rules, ShardSites& sites) {
    const uint32_t first_word = img.first();
    if (rules.backdrops) {
        // Byte distances from the base divided by 4 give word indices: a first word 0x800 bytes
        // past the base starts the copy at index 512.
        const std::vector<uint32_t> words(img.words.begin() + (first_word - img.base) / 4,
                                          img.words.begin() + (img.text_end - img.base) / 4);
        // Room for one result per two words plus two, so the buffer is never empty; 100 words give
        // 52 entries. Its size is passed along as the scan's limit.
        std::vector<PsxWsBackdropSite> found(words.size() / 2 + 2);
        const int n =
            psx_ws_backdrop_scan(words.data(), int(words.size()), masked(first_word), found.data(), int(found.size()));
        for (int i = 0; i < n; ++i) {
            ShardSite x{ShardSite::BackdropValue, 0};
            x.any_word = true;
            x.a = found[size_t(i)].kind == 2;
            x.b = found[size_t(i)].value;
            sites[masked(found[size_t(i)].address)].push_back(x);
        }
    }
    const uint32_t* widths = rules.widths.data();
    const int wn = int(rules.widths.size());
    for (uint32_t pc = first_word; pc < img.text_end; pc += 4) {
        const uint32_t w = img.at(pc), op = w >> 26;
        // The automatic screen-x tests, over the window the interpreter reads.
        const bool width_test = (op == 0x0A || op == 0x0B) && std::count(rules.widths.begin(), rules.widths.end(), w & 0xFFFF);
        // The mask keeps the opcode and rt and leaves rs and the offset free: 0x04400005 (BLTZ)
        // matches, 0x04410005 (BGEZ) does not.
        const bool bltz = (w & 0xFC1F0000u) == 0x04000000u;
        // The window is read and scanned only at candidate instructions, not at every word of the
        // text.
        if (rules.auto_cull && (width_test || bltz)) {
            uint32_t words[257];
            int k = 0;
            const int n = window_at(img, pc, words, &k);
            // A width test needs only the window as a whole to look like a screen cull. A BLTZ
            // must also pass a check of its own at index k, its place in the window.
            if (psx_ws_scan_screen_cull(words, n, widths, wn, rules.heights.data(), int(rules.heights.size())) &&
                (width_test || psx_ws_scan_bltz_at(words, n, k, widths, wn))) {
                ShardSite x{width_test ? ShardSite::AutoCull : ShardSite::AutoBltz, 0};
                x.any_word = true;
                sites[masked(pc)].push_back(x);
            }
        }
        // An AND of a packed-position chain: the first chain naming it whose
        // other words all stand in the image (its last vertex of that word).
        if (op == 0 && (w & 0x3F) == 0x24)
            for (const ImageSiteRules::Sxy& s : rules.sxy) {
                // The loop runs on after a match, so if a chain lists this address and word twice,
                // the later vertex supplies the register.
                int v = -1;
                for (int k = 0; k < s.count; ++k)
                    if (s.addr[k] == masked(pc) && s.word[k] == w) v = k;
                if (v < 0) continue;
                // An empty optional never equals a word, so a chain whose consumer or other vertex
                // lies outside the image is rejected.
                bool ok = ram_word(img, s.consumer_addr) == s.consumer_word;
                for (int k = 0; k < s.count && ok; ++k)
                    if (k != v) ok = ram_word(img, s.addr[k]) == s.word[k];
                if (!ok) continue;
                // Register 0 yields no site, but the chain still counts as found: the break below
                // keeps later chains from being tried at this pc.
                if (s.reg[v]) {
                    ShardSite x{ShardSite::Sxy, w};
                    x.regs[0] = s.reg[v];
                    sites[masked(pc)].push_back(x);
                }
                break;
            }
    }
    order(sites);
}

// Returns the first match in kind order, or null. SpriteTag has to be excluded because it accepts
// any word and would otherwise claim an ordinary instruction at a function's entry. The pointer
// leads into the map's vectors, so adding or sorting sites afterwards can invalidate it.
const ShardSite* shard_site_at(const ShardSites& sites, uint32_t pc, uint32_t w) {
    const auto it = sites.find(masked(pc));
    if (it == sites.end()) return nullptr;
    for (const ShardSite& s : it->second)
        if ((s.any_word || s.expected == w) && s.kind != ShardSite::SpriteTag && !is_branch_kind(s.kind) && applies(s, w))
            return &s;
    return nullptr;
}

// Naming the kind is how a caller reaches the branch kinds and SpriteTag, which the overload above
// passes over.
const ShardSite* shard_site_at(const ShardSites& sites, uint32_t pc, uint32_t w, ShardSite::Kind kind) {
    const auto it = sites.find(masked(pc));
    if (it == sites.end()) return nullptr;
    for (const ShardSite& s : it->second)
        if (s.kind == kind && (s.any_word || s.expected == w) && applies(s, w)) return &s;
    return nullptr;
}

// Only says that some branch kind applies. Several may stand at one branch, and the overload
// taking a kind fetches each of them.
bool branch_site_at(const ShardSites& sites, uint32_t pc, uint32_t w) {
    const auto it = sites.find(masked(pc));
    if (it == sites.end()) return false;
    for (const ShardSite& s : it->second)
        if (is_branch_kind(s.kind) && (s.any_word || s.expected == w) && applies(s, w)) return true;
    return false;
}

}  // namespace psx_codegen
