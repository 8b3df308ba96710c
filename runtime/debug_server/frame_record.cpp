#include "debug_server/frame_record.h"

#include <new>

#include "core/bus_internal.h"
#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_cycles.h"
#include "psx_debug_hooks.h"
#include "psx_frame_count.h"

// The buffer is the one the read watch fills (PSX_RECORD_FRAME and
// PSX_READ_WATCH arm it from the start); a command arms it for a frame.

namespace {

// Without a read-watch range every guest RAM read of the frame is kept.
void on_ram_read(uint32_t addr, uint32_t value) {
    if (s_rec_frame < 0 || s_frame_count != uint64_t(s_rec_frame)) return;
    if (s_rec_count >= DEBUG_REC_CAPACITY) {
        ++s_rec_overflow;
        return;
    }
    const CPUState* cpu = debug_cpu_ptr;
    s_rec_buf[s_rec_count++] =
        DebugRecord{4, addr & 0x1FFFFFFFu, value, cpu ? cpu->pc : 0u, cpu ? cpu->r[31] : 0u, psx_get_cycle_count()};
}

}  // namespace

bool frame_record_arm(int64_t frame) {
    s_rec_count = 0;
    s_rec_overflow = 0;
    if (frame >= 0 && !s_rec_buf) {
        s_rec_buf = new (std::nothrow) DebugRecord[DEBUG_REC_CAPACITY];
        if (!s_rec_buf) frame = -1;
    }
    s_rec_frame = frame < 0 ? -1 : frame;
    // A watch range from the start keeps its own observer; otherwise the
    // observer (it slows every RAM read) is installed only while armed.
    if (!g_ram_read_watch_active) g_ram_read_watch = s_rec_frame >= 0 ? on_ram_read : nullptr;
    return frame < 0 || s_rec_buf;
}

int64_t frame_record_frame() { return s_rec_frame; }
uint32_t frame_record_count() { return s_rec_count; }
uint32_t frame_record_overflow() { return s_rec_overflow; }
const DebugRecord* frame_record_get(uint32_t i) { return s_rec_buf && i < s_rec_count ? &s_rec_buf[i] : nullptr; }

const char* frame_record_kind_name(unsigned kind) {
    static const char* const names[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return kind < 5 ? names[kind] : "?";
}
