/*
 * Keeps the latest emulator events in a fixed ring and writes them out as JSON. Each record is
 * stamped with the cycle, the interrupt registers and the code that was running, and lands in the
 * slot given by its sequence number modulo the ring size. The dumps work out from the running
 * total s_seq which numbers to print, oldest first, and share one formatter.
 */
#include <cstdio>
#include <cstring>

#include "psx_cycles.h"
#include "psx_event_ring.h"
#include "psx_irq.h"
#include "psx_overlay_status.h"
#include "psx_report_file.h"

#include <unistd.h>

extern "C" {
extern uint32_t g_debug_current_func_addr;
extern uint32_t g_debug_last_store_pc;
int dirty_ram_interp_is_active(void);
}

namespace {

uint64_t s_seq;
PsxEventRecord s_ring[EVENT_RING_SIZE];

const char* kind_name(unsigned k) {
    static const char* names[] = {"NONE", "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                  "DMA_DONE", "MODE", "DMA_SCHED", "ENQ", "DEQ"};
    // A new kind needs both a name in the table and a higher bound here; numbers beyond it print
    // as NONE.
    return k <= 10 ? names[k] : "NONE";
}

const char* mode_name(unsigned m) {
    switch (m) {
    case 1: return "STATIC";
    case 2: return "NATIVE_OVERLAY";
    case 3: return "INTERP";
    default: return "UNKNOWN";
    }
}

int format_event(const PsxEventRecord& e, char* out, size_t cap) {
    return std::snprintf(out, cap,
                         "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                         "\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"detail\":%u,\"aux\":\"0x%08X\"}",
                         static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.cycle), kind_name(e.kind),
                         mode_name(e.mode), e.pc, e.func, e.ovl, e.istat, e.imask, unsigned(e.detail), e.aux);
}

}  // namespace

extern "C" void event_ring_record_aux(int kind, int detail, int aux) {
    const uint64_t n = s_seq++;
    PsxEventRecord& e = s_ring[n % EVENT_RING_SIZE];
    e.seq = n;
    e.cycle = psx_cycle_count;
    e.pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    const uint32_t ovl = overlay_loader_get_inprogress();
    e.ovl = ovl;
    e.istat = i_stat;
    e.imask = i_mask;
    e.aux = uint32_t(aux);
    e.kind = uint16_t(kind);
    // A native overlay in progress takes precedence over the interpreter; the numbers are those
    // mode_name decodes.
    e.mode = ovl ? 2 : dirty_ram_interp_is_active() ? 3 : 1;
    // Only the low 8 bits are kept: 256 is stored as 0.
    e.detail = uint8_t(detail);
}

extern "C" void event_ring_record(int kind, int detail) { event_ring_record_aux(kind, detail, 0); }

extern "C" void event_ring_clear(void) {
    s_seq = 0;
    std::memset(s_ring, 0, sizeof s_ring);
}

extern "C" int event_ring_dump_file(const char* path) {
    const int fd = psx_report_create_below(path ? path : "event_ring.json");
    if (fd < 0) return -1;
    // From here the stream owns the descriptor, and fclose closes it; only when fdopen fails must
    // it be closed by hand.
    FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        return -1;
    }
    const uint64_t t = s_seq;
    // Older records have been overwritten: with five events more than the ring holds, the dump
    // starts at number 5.
    const uint64_t first = t > EVENT_RING_SIZE ? t - EVENT_RING_SIZE : 0;
    char buf[512];
    std::fputs("[", f);
    for (uint64_t i = first; i < t; ++i) {
        format_event(s_ring[i % EVENT_RING_SIZE], buf, sizeof buf);
        if (i != first) std::fputs(",\n", f);
        std::fputs(buf, f);
    }
    std::fputs("]\n", f);
    std::fclose(f);
    return int(t - first);
}

extern "C" int event_ring_dump_json(char* buf, int size, int n) {
    if (!buf || size <= 0) return 0;
    if (n <= 0) n = 256;
    const uint64_t t = s_seq;
    int len = std::snprintf(buf, size_t(size), "{\"total\":%llu,\"events\":[", static_cast<unsigned long long>(t));
    if (len < 0 || len >= size) return 0;
    const uint64_t first = t > uint64_t(n) ? t - uint64_t(n) : 0;
    char one[512];
    // The reserve of 600 bytes covers one event of at most 511 characters, its comma and the
    // closing brackets. A buffer of 600 bytes or less therefore gets no events, and when space
    // runs out the newest ones are left out.
    for (uint64_t i = first; i < t && len < size - 600; ++i) {
        const int w = format_event(s_ring[i % EVENT_RING_SIZE], one, sizeof one);
        len += std::snprintf(buf + len, size_t(size - len), "%s%s", i != first ? "," : "", one);
        (void)w;
    }
    // Two characters and the terminator need three bytes.
    if (len + 3 <= size) len += std::snprintf(buf + len, size_t(size - len), "]}");
    return len;
}
