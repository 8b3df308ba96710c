// Alias entries: targets of a jump table inside a function, served by
// small entry functions that share one body.
#ifndef PSX_CODEGEN_EMIT_ALIAS_H
#define PSX_CODEGEN_EMIT_ALIAS_H

#include <cstdint>
#include <set>
#include <string>

#include "discover.h"
#include "emit.h"

namespace psx_codegen {

std::string alias_body_name(uint32_t owner);

// The block heads of `f` that the alias entries reach by the function's own
// flow: branch targets, paths not taken, return addresses and straight flow.
std::set<uint32_t> alias_region(const GuestImage& img, const Function& f, const std::set<uint32_t>& entries);

// The shared body followed by one entry function per alias entry.
std::string write_alias_family(const GuestImage& img, const Discovery& d, const Function& f,
                               const std::set<uint32_t>& entries, const EmitOptions& opt);

}  // namespace psx_codegen

#endif
