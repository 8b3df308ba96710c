// What the unit emitters share: the prelude every generated unit carries
// and the namespace wrapping.
#ifndef PSX_CODEGEN_EMIT_UNIT_H
#define PSX_CODEGEN_EMIT_UNIT_H

#include <string>

#include "emit.h"

namespace psx_codegen {

// Includes and the unit-local helpers every generated unit carries.
std::string prelude();
// The prelude of a unit that holds the tail alone.
std::string tail_prelude();
std::string open_ns(const EmitOptions& o);
std::string close_ns(const EmitOptions& o);

}  // namespace psx_codegen

#endif
