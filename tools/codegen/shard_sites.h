// The widescreen sites of a game's configuration that generated code
// decides through the runtime's widescreen functions and margin formulas
// (the callback table's entries in an overlay shard), as the interpreter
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

struct GuestImage;

struct ShardSite {
    // In the order the interpreter tries the kinds at one instruction.
    enum Kind {
        PackedX,
        Scale,
        Cone,
        Angle,
        SignedXBound,   // ORI/ADDIU from $zero: a screen x bound; LUI: a player x bound
        Keep,
        Depth,          // SLTI/SLTIU against the depth bound
        Vxrange,        // SLTIU of a vertex's x against a range
        Range,          // SLTIU against a bound widened by twice the activation margin
        ScreenX,        // LUI, SLTI with 0, SLTIU, SLTU, BLTZ of a screen x
        SltiLower,      // SLTI against the left edge
        Slti,           // SLTI against the right edge
        AutoCull,       // SLTI/SLTIU of a width in a function that culls on screen x (found in the code)
        BiasLower,      // ADDI/ADDIU moved left by the activation margin
        Bias,           // ADDI/ADDIU moved right by the activation margin
        BackdropValue,  // a backdrop strip's bound addition (found in the code)
        Negsub,         // SUB/SUBU from $zero: minus the margin as well
        Sxy,            // AND folding packed screen positions (its chain found in the code)
        PlaneNx,        // LW of a plane's x normal
        XclipBound,     // LW of an x clip bound
        ClipEdge,       // LW/LH/LHU of a clip edge
        BackdropX,      // SH of a backdrop sprite's x
        // Branches: each decides its part of the condition in turn.
        NclipExact,     // BLEZ, BGTZ, BLTZ(AL), BGEZ(AL): the exact normal-clip sign
        Bltz,           // BLTZ against minus the margin
        AutoBltz,       // the same, found in a function that culls on screen x
        Bgez,           // BGEZ against minus the margin
        BranchKeep,     // a taken branch is not taken while widened
        MaskedReject,
        NclipBranch,    // BLEZ, BGTZ, REGIMM: the wide normal-clip sign
        SpriteTag,      // the entry of a sprite-tagging function
    } kind;
    uint32_t expected;  // the instruction word the site is for
    // Keep: a = the forced result. Scale: a = 1 when rt is scaled (else rs),
    // b = the half extent. Cone: regs = object, x, z, y. MaskedReject: a =
    // the reject mask. BackdropValue: a = 1 for the upper bound, b = the
    // distance of the two bounds. Bias, BiasLower, Range: a = the activation
    // guard. ClipEdge: a = the edge width. Sxy: regs[0] = the vertex register.
    uint32_t a = 0, b = 0;
    uint32_t regs[4] = {};
    bool any_word = false;  // an address list: any word of the instruction kind
};

// By guest address less its segment bits; each address's sites in the order
// the interpreter tries them.
using ShardSites = std::map<uint32_t, std::vector<ShardSite>>;

ShardSites shard_sites_of(const KestruneV4::GameConfig& c);

// The sites the configuration has the code generator find in the image:
// the backdrop scroll bounds (automatic backdrops), the width tests and
// BLTZ of functions that cull on screen x (automatic screen x), and the
// AND chains of packed screen positions whose words all stand where the
// configuration says.
struct ImageSiteRules {
    bool backdrops = false, auto_cull = false;
    std::vector<uint32_t> widths{320, 321}, heights{224, 241};
    struct Sxy {
        int count;
        uint32_t addr[4], word[4], reg[4], consumer_addr, consumer_word;
    };
    std::vector<Sxy> sxy;
};
ImageSiteRules image_site_rules_of(const KestruneV4::GameConfig& c);
void add_image_sites(const GuestImage& img, const ImageSiteRules& rules, ShardSites& sites);

// The site that decides the instruction word w at pc (no branch kind), or
// null; with `kind`, only a site of that kind.
const ShardSite* shard_site_at(const ShardSites& sites, uint32_t pc, uint32_t w);
const ShardSite* shard_site_at(const ShardSites& sites, uint32_t pc, uint32_t w, ShardSite::Kind kind);
// Whether a site decides a part of the branch w at pc.
bool branch_site_at(const ShardSites& sites, uint32_t pc, uint32_t w);

}  // namespace psx_codegen

#endif
