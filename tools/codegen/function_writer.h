// One guest function written as one host function in the generated-code
// shape: entry, resume switch, blocks, the per-instruction templates and the
// exit tail.
#ifndef PSX_CODEGEN_FUNCTION_WRITER_H
#define PSX_CODEGEN_FUNCTION_WRITER_H

#include <string>

#include "discover.h"
#include "emit.h"

namespace psx_codegen {

struct FunctionStyle {
    bool tail = false;  // the catch-all unit: block heads after every delay slot
    bool bios = false;  // BIOS code: named by its key, no slice checks, alignment checks
    std::string name;   // the host function's name (BIOS); game functions are func_<entry>
};

// Appends the host function for `f` to `out`.
void write_function(const GuestImage& img, const Discovery& d, const Function& f, const FunctionStyle& style,
                    const EmitOptions& opt, std::string& out);

}  // namespace psx_codegen

#endif
