// Register jumps through a table of words in the image: the words the
// image holds, so that the generated code can go to a case by its index
// and check the loaded word after, off the path the jump waits on.
#ifndef PSX_CODEGEN_JUMP_TABLES_H
#define PSX_CODEGEN_JUMP_TABLES_H

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "discover.h"

namespace psx_codegen {

// One `addu rA, BASE, rI; lw rT, off(rA); jr rT` whose BASE the function
// sets from a constant.
struct JumpTableSite {
    uint32_t index_reg = 0;             // rI at the addu: the index times 4
    uint32_t first_key = 0;             // the site's first key in the function's key space
    std::vector<uint32_t> targets;      // the table's words, while they name `labels`
};

// The sites of the function's register jumps, by the pc of their addu.
// A site's table ends at its first word that names none of `labels`.
// Only a guess at what the jump will load: the generated code compares
// the word it loads with the guess before it goes there.
std::map<uint32_t, JumpTableSite> find_jump_tables(const GuestImage& img, const Function& f,
                                                   const std::set<uint32_t>& labels);

}  // namespace psx_codegen

#endif
