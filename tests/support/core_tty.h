// The guest console as the tests and the headless runner drive it: a fresh
// running total, and a sink that gets every later byte.
#pragma once
#include "core/guest_tty_internal.h"

// Zeroes the running total (a fresh machine): snapshots then show only what
// came after.
inline void psx_guest_tty_reset() { psx_core::s_tty_total = 0; }

// Every later byte also goes to sink (null: none).
inline void psx_guest_tty_set_sink(PsxGuestTtySink sink, void* context) {
    psx_core::s_tty_sink = sink;
    psx_core::s_tty_sink_context = context;
}
