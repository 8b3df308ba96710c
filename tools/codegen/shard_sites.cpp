#include "shard_sites.h"

#include "config/game_config.h"

namespace psx_codegen {

namespace {

uint32_t masked(uint32_t a) { return a & 0x1FFFFFFFu; }

// The instruction kinds each site applies to, as the interpreter asks.
bool applies(const ShardSite& s, uint32_t w) {
    const uint32_t op = w >> 26, fn = w & 0x3F;
    const bool slt = op == 0 && fn == 0x2A, sltu = op == 0 && fn == 0x2B;
    const bool to_zero = ((w >> 16) & 31) == 0;
    switch (s.kind) {
        case ShardSite::Cone: return op == 0x0A || slt;
        case ShardSite::Keep: return op == 0x0A || op == 0x0B || slt || sltu;
        case ShardSite::Scale: return slt || sltu;
        case ShardSite::Angle: return op == 0x08 || op == 0x09;
        case ShardSite::MaskedReject: return (op == 0x05 || op == 0x01) && to_zero;  // BNE rs, $zero; BLTZ rs
        case ShardSite::PackedX: return sltu;
    }
    return false;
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
    for (const auto& s : c.widescreen_cull_angle) out[masked(s.address)].push_back({ShardSite::Angle, s.expected});
    for (const auto& s : c.widescreen_cull_masked_reject) {
        ShardSite x{ShardSite::MaskedReject, s.expected};
        x.a = s.reject_mask;
        out[masked(s.address)].push_back(x);
    }
    return out;
}

const ShardSite* shard_site_at(const ShardSites& sites, uint32_t pc, uint32_t w) {
    const auto it = sites.find(masked(pc));
    if (it == sites.end()) return nullptr;
    for (const ShardSite& s : it->second)
        if (s.expected == w && applies(s, w)) return &s;
    return nullptr;
}

}  // namespace psx_codegen
