// The capture's DMA hooks: what each transfer into RAM delivered, and the
// code a transfer is about to overwrite. In a file of their own so that a
// program linking recording fakes for them (DMA tests) keeps those.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "psx_host_span.h"
#include "exec/fntrace.h"
#include "overlay_internal.h"
#include "psx_cycles.h"
#include "psx_interp.h"

using namespace overlay;

namespace {

void capture_on_dma(uint32_t addr, uint32_t len, const void* src) {
    if (!len || !src || !L().active) return;
    if (!s_dma_active) {
        if (!fntrace_is_game_started()) return;
        s_dma_active = true;
    }
    const char* bytes = static_cast<const char*>(src);
    for (DmaDest& d : s_dma)
        if (d.addr == addr) {
            if (d.len != len || d.bytes.compare(0, std::string::npos, bytes, len) != 0) {
                d.len = len;
                d.bytes.assign(bytes, len);
            }
            return;
        }
    if (s_dma.size() < 4096) s_dma.push_back(DmaDest{addr, len, std::string(bytes, len)});
}

// A transfer is about to overwrite pages the interpreter ran code in: the
// evidence for them is captured with the code as it is now, then cleared,
// so that what the next load brings is captured apart.
void capture_before_dma(uint32_t addr, uint32_t len) {
    if (!len || !L().active || !s_dma_active) return;
    const uint32_t a = addr & g_psx_ram_mask & 0x7FFFFFu;
    if (a >= g_psx_ram_size) return;
    const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(a) + len, g_psx_ram_size));
    const uint32_t first = a >> 12, last = (end - 1) >> 12;
    bool executed = false;
    for (uint32_t pg = first; pg <= last && !executed; ++pg)
        executed = g_dirty_ram_exec_page_bitmap[pg >> 5] >> (pg & 31) & 1;
    if (!executed) return;
    std::unique_ptr<CaptureSnapshot> snap = capture_snapshot_create(first << 12, (last + 1) << 12, true);
    ++s_preserved;
    if (snap) preserve_queue(std::move(snap), first << 12, (last + 1) << 12);
    else if (!overlay_capture_write_current("preserve-sync-fallback", first << 12, (last + 1) << 12, 1))
        std::fprintf(stderr, "kestrune: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
    capture_clear_evidence(first, last);
}

}  // namespace

extern "C" {

void overlay_capture_on_dma(uint32_t addr, uint32_t len, const void* src) {
    const uint64_t span = host_span_begin();
    capture_on_dma(addr, len, src);
    host_span_end(HOST_SPAN_CAPTURE_ON_DMA, span, int(addr));
}

void overlay_capture_before_dma(uint32_t addr, uint32_t len) {
    const uint64_t span = host_span_begin();
    capture_before_dma(addr, len);
    host_span_end(HOST_SPAN_CAPTURE_BEFORE_DMA, span, int(addr));
}

}  // extern "C"
