/*
 * Weak definitions answer these calls when the link has no strong ones, using the shared
 * peer_sink_log(). Reads consume cd_data from the front, so the ready check turns zero once the
 * queue is drained. The capture hooks append address and byte count as two consecutive entries and
 * drop the host pointer.
 */
#include <cstring>

#include "dma/peers/capture_peer.h"
#include "psx_cdrom.h"
#include "psx_cdrom_diag.h"
#include "dma/peers/sink_record.h"

extern "C" {
__attribute__((weak)) int cdrom_dma_ready(void) { return !peer_sink_log().cd_data.empty(); }
__attribute__((weak)) uint32_t cdrom_dma_read(void) {
    auto& q = peer_sink_log().cd_data;
    if (q.empty()) return 0;
    uint32_t w = q.front();
    q.erase(q.begin());
    return w;
}
__attribute__((weak)) uint32_t cdrom_dma_sector_word_count(void) { return peer_sink_log().cd_sector_words; }
__attribute__((weak)) int32_t cdrom_get_setloc_lba(void) { return peer_sink_log().cd_lba; }
__attribute__((weak)) void cdrom_debug_snapshot(CdromDebugSnapshot* record) {
    if (record) std::memset(record, 0, sizeof *record);
}
__attribute__((weak)) void overlay_capture_before_dma(uint32_t ram_address, uint32_t bytes) {
    auto& v = peer_sink_log().capture_before;
    v.push_back(ram_address);
    v.push_back(bytes);
}
__attribute__((weak)) void overlay_capture_on_dma(uint32_t ram_address, uint32_t bytes, const void*) {
    auto& v = peer_sink_log().capture_after;
    v.push_back(ram_address);
    v.push_back(bytes);
}
}
