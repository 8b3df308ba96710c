// One guest function written as one host function in the generated-code
// shape: entry, resume switch, blocks, the per-instruction templates and the
// exit tail.
#ifndef PSX_CODEGEN_FUNCTION_WRITER_H
#define PSX_CODEGEN_FUNCTION_WRITER_H

#include <set>
#include <string>

#include "discover.h"
#include "emit.h"

namespace psx_codegen {

// The body that a function's alias entries share: it translates only
// `blocks` (the blocks its entries reach) and takes the entry selector.
struct AliasBody {
    std::string name;
    std::set<uint32_t> blocks;
    std::set<uint32_t> entries;
};

struct FunctionStyle {
    bool tail = false;  // the catch-all unit: block heads after every delay slot
    bool bios = false;  // BIOS code: named by its key, no slice checks, alignment checks
    std::string name;   // the host function's name (BIOS); game functions are func_<entry>
    const AliasBody* alias = nullptr;  // write the alias body of `f` instead of `f`
};

// Appends the host function for `f` to `out`.
void write_function(const GuestImage& img, const Discovery& d, const Function& f, const FunctionStyle& style,
                    const EmitOptions& opt, std::string& out);

}  // namespace psx_codegen

#endif
