// The guest console's running byte total and its optional sink (the
// headless runner's --tty file), behind psx_guest_tty.h.
#pragma once
#include <cstdint>

#include "psx_guest_tty.h"

namespace psx_core {
extern uint64_t s_tty_total;
extern PsxGuestTtySink s_tty_sink;
extern void* s_tty_sink_context;
}  // namespace psx_core
