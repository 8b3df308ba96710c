/*
 * Keeps the newest 64 KiB of console bytes in a ring indexed by the running total, and hands each
 * byte to the sink if one is set.
 */
#include "psx_guest_tty.h"

#include "core/guest_tty_internal.h"

namespace psx_core {
uint64_t s_tty_total = 0;
PsxGuestTtySink s_tty_sink = nullptr;
void* s_tty_sink_context = nullptr;
}  // namespace psx_core

using psx_core::s_tty_sink;
using psx_core::s_tty_sink_context;
using psx_core::s_tty_total;

namespace {
constexpr size_t kRing = 65536;
uint8_t s_ring[kRing];
}  // namespace

extern "C" void psx_guest_tty_put(uint8_t byte) {
    s_ring[s_tty_total % kRing] = byte;
    ++s_tty_total;
    if (s_tty_sink) s_tty_sink(byte, s_tty_sink_context);
}

extern "C" size_t psx_guest_tty_snapshot(uint8_t* buf, size_t len, uint64_t* total) {
    if (total) *total = s_tty_total;
    if (!buf || !len) return 0;
    size_t n = s_tty_total < kRing ? size_t(s_tty_total) : kRing;
    if (n > len) n = len;
    // Copies oldest first: total 70000 and len 100 give positions 69900 to 69999, each modulo the
    // ring size.
    const uint64_t first = s_tty_total - n;
    for (size_t i = 0; i < n; ++i) buf[i] = s_ring[(first + i) % kRing];
    return n;
}
