// Text made of bytes from outside the program (the names a disc's
// SYSTEM.CNF and directories carry, the first bytes of a file that is no
// program) as the player is shown it: printable ASCII stands as it is;
// control characters, escape sequences and bytes of no text never reach a
// terminal, a box or the launcher.
#pragma once
#include <string>
#include <string_view>

namespace psx {

// Whether every byte is printable ASCII (blank to '~').
bool printable_ascii(std::string_view bytes);

// The bytes with every one that is not printable ASCII shown as '?'.
std::string shown_bytes(std::string_view bytes);

// The bytes as two hex digits each, a blank between ("11 0A FF").
std::string hex_bytes(std::string_view bytes);

}  // namespace psx
