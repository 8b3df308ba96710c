// The drive's half of the disc commands: the CD-ROM DMA read log, the
// instant-read rate, read bursts, interrupt overwrites and timing. The disc
// tray, the disc menu and turbo loads belong to the host, which adds their
// words itself.
#include <algorithm>
#include <vector>

#include "dma/dma_diag.h"
#include "psx_cdrom.h"
#include "psx_cdrom_diag.h"
#include "psx_debug_server.h"

namespace {

// Scans the newest records of the DMA read log, oldest of them first, and prints those whose
// sector passes the lba window. The reply's count is the number of records scanned, so it can
// exceed the number of entries printed.
void cmd_cd_read_log(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 256);
    const int lba_lo = json_get_int(line, "lba_lo", -1), lba_hi = json_get_int(line, "lba_hi", -1);
    const int max_entries = json_get_int(line, "max_entries", 65536);
    const uint32_t total = cd_dma_log_get_total();
    // With total 1000 and the default tail of 256, records 744 to 999 are scanned. A negative tail
    // turns into a huge unsigned value, so total and 65536 become the limits.
    const uint32_t count = std::min({total, uint32_t(tail), 65536u});
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, int(count));
    int emitted = 0;
    for (uint32_t n = total - count; n < total; ++n) {
        int lba = -1;
        uint32_t dest = 0, size = 0;
        cd_dma_log_get_entry(n, &lba, &dest, &size);
        // The lba starts at -1, so a record the log does not fill in is skipped.
        if (lba < 0) continue;
        if (emitted >= max_entries) break;
        // The default lba_hi of -1 becomes 0xFFFFFFFF here, which means no upper bound.
        if (lba < lba_lo || uint32_t(lba) > uint32_t(lba_hi)) continue;
        debug_server_send_fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", emitted ? "," : "", lba, dest, size);
        ++emitted;
    }
    debug_server_send_line("]}\n");
}

void cmd_cdrom_instant_rate(int id, const char* line) {
    const int n = json_get_int(line, "n", 0);
    // A missing, zero or negative n changes nothing and makes this a query. The reply reads the
    // rate back from the drive.
    if (n > 0) cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id, int(cdrom_get_instant_rate()));
}

// The drive keeps no interrupt-overwrite record: every value is 0.
void cmd_cd_overwrite(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"overwrites\":%u,\"first\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u},"
        "\"last\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u}}\n",
        id, 0u, 0u, 0u, 0u, 0u, 0u, 0u);
}

void cmd_cdrom_bursts(int id, const char* line) {
    int count = json_get_int(line, "count", 32);
    // At least one slot keeps the vector's data pointer usable.
    count = std::min(count < 2 ? 1 : count, 128);
    std::vector<CdromReadBurst> bursts(static_cast<size_t>(count));
    const uint32_t n = cdrom_get_bursts(bursts.data(), uint32_t(count));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                          cdrom_get_burst_total(), int(cdrom_get_instant_rate()));
    // The second test keeps the loop inside the vector even if the drive returns a larger number
    // than was asked for.
    for (uint32_t i = 0; i < n && i < uint32_t(count); ++i) {
        const CdromReadBurst& b = bursts[i];
        // Both end frames belong to the burst: frames 10 to 12 count as 3.
        debug_server_send_fmt(
            "%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,\"rate\":%u,"
            "\"divisor\":%u}",
            i ? "," : "", b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
            (unsigned long long)(b.last_tick_ms - b.first_tick_ms), b.sectors, unsigned(b.rate), unsigned(b.divisor));
    }
    debug_server_send_line("]}\n");
}

void cmd_cdrom_timing(int id, const char* line) {
    // The reset comes before the statistics are read, so the reply shows the state after it.
    if (json_get_int(line, "reset", 0) == 1) cdrom_timing_reset();
    char members[2048] = {};
    // The text is spliced in after a comma, so it has to be a bare list of members, without
    // braces.
    cdrom_timing_stats_json(members, sizeof members);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, members);
}

}  // namespace

// The null pair ends the list. A const array has internal linkage in C++ unless extern is written,
// and other files could not link to it.
extern const DebugCommand kDebugCommandsCd[] = {
    {"cd_read_log", cmd_cd_read_log},
    {"cdrom_instant_rate", cmd_cdrom_instant_rate},
    {"cd_overwrite", cmd_cd_overwrite},
    {"cdrom_bursts", cmd_cdrom_bursts},
    {"cdrom_timing", cmd_cdrom_timing},
    {nullptr, nullptr},
};
