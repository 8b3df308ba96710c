#include "shard_sites.h"

#include <algorithm>

#include "config/game_config.h"
#include "discover.h"
#include "psx_ws_cull.h"

namespace psx_codegen {

namespace {

uint32_t masked(uint32_t a) { return a & 0x1FFFFFFFu; }

// The instruction kinds each site applies to, as the interpreter asks.
bool applies(const ShardSite& s, uint32_t w) {
    const uint32_t op = w >> 26, fn = w & 0x3F, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    const bool slt = op == 0 && fn == 0x2A, sltu = op == 0 && fn == 0x2B;
    const bool to_zero = rt == 0;
    switch (s.kind) {
        case ShardSite::Cone: return op == 0x0A || slt;
        case ShardSite::Keep: return op == 0x0A || op == 0x0B || slt || sltu;
        case ShardSite::Scale: return slt || sltu;
        case ShardSite::Angle: return op == 0x08 || op == 0x09;
        case ShardSite::MaskedReject: return (op == 0x05 || op == 0x01) && to_zero;  // BNE rs, $zero; BLTZ rs
        case ShardSite::PackedX: return sltu;
        case ShardSite::Depth: return op == 0x0A || op == 0x0B;
        case ShardSite::PlaneNx:
        case ShardSite::XclipBound: return op == 0x23;
        case ShardSite::NclipBranch: return op == 0x06 || op == 0x07 || op == 0x01;
        case ShardSite::SignedXBound: return (op == 0x0D && rs == 0) || (op == 0x09 && rs == 0 && rt) || op == 0x0F;
        case ShardSite::BackdropX: return op == 0x29 && rt && rt != rs;  // the interpreter's store rule
        case ShardSite::BackdropValue: return op == 0x08 || op == 0x09 || (op == 0 && (fn == 0x21 || fn == 0x25));
        case ShardSite::SpriteTag: return true;
    }
    return false;
}

void add_list(ShardSites& out, const std::vector<uint32_t>& list, ShardSite::Kind kind) {
    for (uint32_t a : list) {
        ShardSite x{kind, 0};
        x.any_word = true;
        out[masked(a)].push_back(x);
    }
}

}  // namespace

ShardSites shard_sites_of(const KestruneV4::GameConfig& c) {
    ShardSites out;
    for (const auto& s : c.widescreen_cull_packed_x) out[masked(s.address)].push_back({ShardSite::PackedX, s.expected});
    for (const auto& s : c.widescreen_cull_scale) {
        ShardSite x{ShardSite::Scale, s.expected};
        x.a = s.operand;
        x.b = s.half_extent;
        out[masked(s.address)].push_back(x);
    }
    for (const auto& s : c.widescreen_cull_aspect_cone.sites) {
        ShardSite x{ShardSite::Cone, s.expected};
        x.regs[0] = s.object_reg, x.regs[1] = s.x_reg, x.regs[2] = s.z_reg, x.regs[3] = s.y_reg;
        out[masked(s.address)].push_back(x);
    }
    for (const auto& s : c.widescreen_cull_keep) {
        ShardSite x{ShardSite::Keep, s.expected};
        x.a = s.result;
        out[masked(s.address)].push_back(x);
    }
    add_list(out, c.widescreen_cull_depth_sites, ShardSite::Depth);
    for (const auto& s : c.widescreen_cull_angle) out[masked(s.address)].push_back({ShardSite::Angle, s.expected});
    for (const auto& s : c.widescreen_signed_x_bound)
        out[masked(s.address)].push_back({ShardSite::SignedXBound, s.expected});
    add_list(out, c.widescreen_cull_plane_nx_sites, ShardSite::PlaneNx);
    add_list(out, c.widescreen_cull_xclip_load_sites, ShardSite::XclipBound);
    for (const auto& s : c.widescreen_cull_masked_reject) {
        ShardSite x{ShardSite::MaskedReject, s.expected};
        x.a = s.reject_mask;
        out[masked(s.address)].push_back(x);
    }
    add_list(out, c.widescreen_cull_nclip_keep_sites, ShardSite::NclipBranch);
    // The runtime keeps the first 16 backdrop x sites.
    const size_t n = std::min<size_t>(c.widescreen_backdrop_x_sites.size(), 16);
    const auto& x = c.widescreen_backdrop_x_sites;
    add_list(out, std::vector<uint32_t>(x.begin(), x.begin() + long(n)), ShardSite::BackdropX);
    add_list(out, c.widescreen_sprite_tag_funcs, ShardSite::SpriteTag);
    return out;
}

void add_backdrop_sites(const GuestImage& img, ShardSites& sites) {
    const uint32_t first = img.first();
    const std::vector<uint32_t> words(img.words.begin() + (first - img.base) / 4,
                                      img.words.begin() + (img.text_end - img.base) / 4);
    std::vector<PsxWsBackdropSite> found(words.size() / 2 + 2);
    const int n = psx_ws_backdrop_scan(words.data(), int(words.size()), masked(first), found.data(), int(found.size()));
    for (int i = 0; i < n; ++i) {
        ShardSite x{ShardSite::BackdropValue, 0};
        x.any_word = true;
        x.a = found[size_t(i)].kind == 2;
        x.b = found[size_t(i)].value;
        sites[masked(found[size_t(i)].address)].push_back(x);
    }
}

const ShardSite* shard_site_at(const ShardSites& sites, uint32_t pc, uint32_t w) {
    const auto it = sites.find(masked(pc));
    if (it == sites.end()) return nullptr;
    for (const ShardSite& s : it->second)
        if ((s.any_word || s.expected == w) && s.kind != ShardSite::SpriteTag && applies(s, w)) return &s;
    return nullptr;
}

const ShardSite* shard_site_at(const ShardSites& sites, uint32_t pc, uint32_t w, ShardSite::Kind kind) {
    const auto it = sites.find(masked(pc));
    if (it == sites.end()) return nullptr;
    for (const ShardSite& s : it->second)
        if (s.kind == kind && (s.any_word || s.expected == w) && applies(s, w)) return &s;
    return nullptr;
}

}  // namespace psx_codegen
