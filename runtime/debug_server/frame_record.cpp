#include "debug_server/frame_record.h"

#include <cstdlib>

#include "core/bus_internal.h"
#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_cycles.h"
#include "psx_frame_count.h"

namespace {

int64_t s_rec_frame = -1;
uint32_t s_rec_count = 0;
uint32_t s_rec_overflow = 0;
FrameRecordEntry* s_rec_buf = nullptr;

void on_ram_read(uint32_t addr, uint32_t value) {
    if (s_rec_frame < 0 || s_frame_count != uint64_t(s_rec_frame)) return;
    if (s_rec_count >= FRAME_RECORD_MAX) {
        ++s_rec_overflow;
        return;
    }
    const CPUState* cpu = debug_cpu_ptr;
    s_rec_buf[s_rec_count++] = {4, addr, value, cpu ? cpu->pc : 0u, cpu ? cpu->r[31] : 0u, psx_get_cycle_count()};
}

}  // namespace

bool frame_record_arm(int64_t frame) {
    s_rec_count = 0;
    s_rec_overflow = 0;
    if (frame >= 0 && !s_rec_buf) {
        s_rec_buf = static_cast<FrameRecordEntry*>(std::calloc(FRAME_RECORD_MAX, sizeof(FrameRecordEntry)));
        if (!s_rec_buf) frame = -1;
    }
    s_rec_frame = frame < 0 ? -1 : frame;
    // The watch slows every RAM read: installed only while armed.
    g_ram_read_watch = s_rec_frame >= 0 ? on_ram_read : nullptr;
    return frame < 0 || s_rec_buf;
}

int64_t frame_record_frame() { return s_rec_frame; }
uint32_t frame_record_count() { return s_rec_count; }
uint32_t frame_record_overflow() { return s_rec_overflow; }
const FrameRecordEntry* frame_record_get(uint32_t i) { return s_rec_buf && i < s_rec_count ? &s_rec_buf[i] : nullptr; }

const char* frame_record_kind_name(unsigned kind) {
    static const char* const names[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return kind < 5 ? names[kind] : "?";
}
