// One guest function written as one host function in the generated-code
// shape: entry, resume switch, blocks, the per-instruction templates and the
// exit tail.
#ifndef PSX_CODEGEN_FUNCTION_WRITER_H
#define PSX_CODEGEN_FUNCTION_WRITER_H

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "discover.h"
#include "emit.h"

namespace psx_codegen {

// What a BIOS region adds to its functions: resume labels in the region's
// label form, data words inside bodies, known targets of computed jumps, the
// register-restoring return and the guarded patch ranges.
struct BiosHooks {
    uint32_t label_delta = 0;  // resume switch value = block head + label_delta
    uint32_t entry_key = 0;    // written to g_psx_last_fn_entry
    uint32_t body_end = 0;     // the next entry
    const std::set<uint32_t>* data = nullptr;                          // nothing emitted for these
    const std::map<uint32_t, std::vector<uint32_t>>* jr_targets = nullptr;  // per JR: targets in the body
    const std::set<uint32_t>* restore_escape = nullptr;                // JRs that leave by the restore escape
    std::function<std::string(uint32_t pc)> guard;                     // code before an instruction's fetch
};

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
    const BiosHooks* hooks = nullptr;  // BIOS regions
    // A piece of a cut tail (with `tail`): named `name`, it takes the resume
    // pc as its argument and reports the whole tail's entry as entered.
    uint32_t piece_of = 0;
};

// Appends the host function for `f` to `out`.
void write_function(const GuestImage& img, const Discovery& d, const Function& f, const FunctionStyle& style,
                    const EmitOptions& opt, std::string& out);

}  // namespace psx_codegen

#endif
