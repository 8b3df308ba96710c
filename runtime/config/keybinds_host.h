// The host facilities the keyboard bindings need, kept in one place so that
// a move to another SDL version touches only this file pair.
#pragma once
#include <cstdint>
#include <string>

namespace psx {

// 1..511 for a key name the host knows (any letter case); 0 otherwise.
int host_scancode_from_name(const char* name);
// The host's name of a scancode; empty when it has none.
std::string host_scancode_name(int scancode);
// Bit n-1 set while mouse button n (1..5) is down.
uint32_t host_mouse_buttons();

}  // namespace psx
