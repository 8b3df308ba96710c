// The widescreen sites of a game's configuration that overlay shards decide
// through the runtime's widescreen functions (the callback table's cull,
// scale, cone, angle, masked-reject and margin entries), as the interpreter
// does at those sites.
#ifndef PSX_CODEGEN_SHARD_SITES_H
#define PSX_CODEGEN_SHARD_SITES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace KestruneV4 {
struct GameConfig;
}

namespace psx_codegen {

struct ShardSite {
    enum Kind { Cone, Keep, Scale, Angle, MaskedReject, PackedX } kind;
    uint32_t expected;  // the instruction word the site is for
    // Keep: a = the forced result. Scale: a = 1 when rt is scaled (else rs),
    // b = the half extent. Cone: regs = object, x, z, y. MaskedReject: a =
    // the reject mask.
    uint32_t a = 0, b = 0;
    uint32_t regs[4] = {};
};

// By guest address less its segment bits; each address's sites in the order
// the interpreter tries them (packed x, then scale, before cone and keep).
using ShardSites = std::map<uint32_t, std::vector<ShardSite>>;

ShardSites shard_sites_of(const KestruneV4::GameConfig& c);

// The site that decides the instruction word w at pc, or null.
const ShardSite* shard_site_at(const ShardSites& sites, uint32_t pc, uint32_t w);

}  // namespace psx_codegen

#endif
