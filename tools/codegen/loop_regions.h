// Hot loops of a large function moved into small functions of their own.
#ifndef PSX_CODEGEN_LOOP_REGIONS_H
#define PSX_CODEGEN_LOOP_REGIONS_H

#include <string>

namespace psx_codegen {

// `text` is one game function as the writer emits it (named `name`). Each
// run of blocks that a branch at its end takes back to its first block
// becomes a static function written before it, which the blocks' labels
// call with the function's locals; the loop then keeps the locals in
// registers that the whole function would spill to the stack. Returns the
// region functions followed by the function.
std::string split_loop_regions(const std::string& text, const std::string& name);

}  // namespace psx_codegen

#endif
