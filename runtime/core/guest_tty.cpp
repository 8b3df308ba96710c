#include "psx_guest_tty.h"

namespace {
constexpr size_t kRing = 65536;
uint8_t s_ring[kRing];
uint64_t s_total = 0;
PsxGuestTtySink s_sink = nullptr;
void* s_sink_context = nullptr;
}  // namespace

extern "C" void psx_guest_tty_put(uint8_t byte) {
    s_ring[s_total % kRing] = byte;
    ++s_total;
    if (s_sink) s_sink(byte, s_sink_context);
}

extern "C" void psx_guest_tty_reset(void) { s_total = 0; }

extern "C" void psx_guest_tty_set_sink(PsxGuestTtySink sink, void* context) {
    s_sink = sink;
    s_sink_context = context;
}

extern "C" size_t psx_guest_tty_snapshot(uint8_t* buf, size_t len, uint64_t* total) {
    if (total) *total = s_total;
    if (!buf || !len) return 0;
    size_t n = s_total < kRing ? size_t(s_total) : kRing;
    if (n > len) n = len;
    const uint64_t first = s_total - n;
    for (size_t i = 0; i < n; ++i) buf[i] = s_ring[(first + i) % kRing];
    return n;
}
