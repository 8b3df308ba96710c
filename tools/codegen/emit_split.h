// Where a program's functions are cut into several translation units.
#ifndef PSX_CODEGEN_EMIT_SPLIT_H
#define PSX_CODEGEN_EMIT_SPLIT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace psx_codegen {

struct UnitFn {
    uint32_t start = 0;    // guest entry
    uint32_t words = 0;    // words it translates
    bool runs_on = false;  // continues into the next function by a direct call
};

// Index of the first function of each of the n units (fs.size() for an
// empty unit). Units hold about equal words; a unit begins with a function
// that the one before runs on into only where `starts` asks for it or no
// other cut leaves every unit a function.
std::vector<size_t> split_units(const std::vector<UnitFn>& fs, int n, const std::vector<uint32_t>& starts);

}  // namespace psx_codegen

#endif
