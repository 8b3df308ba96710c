// The widescreen sites of a game's configuration that generated code
// decides through the runtime's widescreen functions (the callback table's
// entries in an overlay shard), as the interpreter does at those sites.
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

struct GuestImage;

struct ShardSite {
    enum Kind {
        Cone,
        Keep,
        Scale,
        Angle,
        MaskedReject,
        PackedX,
        Depth,          // SLTI/SLTIU against the depth bound
        PlaneNx,        // LW of a plane's x normal
        XclipBound,     // LW of an x clip bound
        NclipBranch,    // BLEZ, BGTZ, REGIMM: the wide normal-clip sign
        SignedXBound,   // ORI/ADDIU from $zero: a screen x bound; LUI: a player x bound
        BackdropX,      // SH of a backdrop sprite's x
        BackdropValue,  // a backdrop strip's bound addition (found in the code)
        SpriteTag,      // the entry of a sprite-tagging function
    } kind;
    uint32_t expected;  // the instruction word the site is for
    // Keep: a = the forced result. Scale: a = 1 when rt is scaled (else rs),
    // b = the half extent. Cone: regs = object, x, z, y. MaskedReject: a =
    // the reject mask. BackdropValue: a = 1 for the upper bound, b = the
    // distance of the two bounds.
    uint32_t a = 0, b = 0;
    uint32_t regs[4] = {};
    bool any_word = false;  // an address list: any word of the instruction kind
};

// By guest address less its segment bits; each address's sites in the order
// the interpreter tries them (packed x, then scale, before cone and keep).
using ShardSites = std::map<uint32_t, std::vector<ShardSite>>;

ShardSites shard_sites_of(const KestruneV4::GameConfig& c);

// With automatic backdrop recognition configured: the bound additions of
// the backdrop scroll code in the image's text.
void add_backdrop_sites(const GuestImage& img, ShardSites& sites);

// The site that decides the instruction word w at pc, or null; with `kind`,
// only a site of that kind (a branch passes several).
const ShardSite* shard_site_at(const ShardSites& sites, uint32_t pc, uint32_t w);
const ShardSite* shard_site_at(const ShardSites& sites, uint32_t pc, uint32_t w, ShardSite::Kind kind);

}  // namespace psx_codegen

#endif
