// A one-block loop written a second time for the turns that run nothing
// out of line.
#ifndef PSX_CODEGEN_LOOP_FAST_COPY_H
#define PSX_CODEGEN_LOOP_FAST_COPY_H

#include <string>
#include <vector>

namespace psx_codegen {

// `body` is the text of a loop function's blocks as split_loop_regions
// writes it, one line each, for the block at `head` (8 hex digits). When
// the block's branch back to itself is the only way round and every line
// is of a kind the copy knows, returns the lines with a second copy of the
// turn after them: the guest registers it uses in locals, the `fast` bits
// it was entered with known to the compiler, and each check that would
// send the turn out of line (a fetch that misses, a store that is not
// quiet, a load off its RAM path, a known value that does not hold, the
// transfer's room) leaving it for the same statement of the first copy,
// the registers stored back; the locals both copies share are added to
// `locals`, which the function declares before its first label. Otherwise
// returns `body` as it is.
std::vector<std::string> loop_fast_copy(const std::vector<std::string>& body, const std::string& head,
                                        std::string* locals);

// `text` is a whole function's text whose blocks share a switch for their
// register jumps. Where its loops go round through that switch (a dispatch
// loop, which no loop function takes) and every statement on a way round is
// of a kind the copy knows, returns it with a second copy of all its blocks
// and of the switch's quick half after them, entered at every branch back
// to a block at or before the branching one and leaving as a loop's copy
// does; otherwise returns `text` as it is.
std::vector<std::string> dispatch_fast_copy(const std::vector<std::string>& text);

}  // namespace psx_codegen

#endif
