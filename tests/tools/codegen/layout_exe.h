// A synthetic PS-X EXE with the layout a reference tables file describes:
// every function at its entry with its code range, resume points, entry
// block and ending, the alias entries, the gaps, the identity words, the
// units and a tail with the reference's rows. The words are calls, returns
// and plain arithmetic, chosen only so that the generator finds exactly the
// reference's tables; the program is translated, never run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "table_check.h"

namespace codegen_test {

// False with the reason when the reference asks for something the words
// cannot give (a resume point no call can produce, a span, ...).
bool layout_exe_from_reference(const psx_codegen::TableReference& ref, std::vector<uint8_t>& exe, std::string& err);

}  // namespace codegen_test
