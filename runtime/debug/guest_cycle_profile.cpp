// The guest cycle profile (see psx_guest_cycle_profile.h). Written and read
// on the emulation thread; the freeze watchdog reads only the total and the
// oldest number.
#include "psx_guest_cycle_profile.h"
#include "psx_report_file.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>

#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_frame_count.h"
#include "psx_overlay_status.h"
#include "exec/dirty_ram_exec.h"

extern "C" {
extern uint32_t g_debug_current_func_addr;
extern uint32_t g_psx_last_fn_entry;
extern CPUState* debug_cpu_ptr;
}

namespace {

// Allocated once on the first sample: 16 MiB that programs which never
// sample should not carry. calloc's pages are zeroed by the system as they
// are first written, not all at once at the start.
GcpSample* ring() {
    static GcpSample* const r = static_cast<GcpSample*>(std::calloc(GCP_CAPACITY, sizeof(GcpSample)));
    return r;
}
std::atomic<uint64_t> s_total{0};
uint32_t s_period = 0;

}  // namespace

extern "C" uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->r[31] : 0; }

extern "C" uint32_t debug_server_set_cpu(CPUState* cpu) {
    debug_cpu_ptr = cpu;
    return guest_cycle_profile_install();
}

extern "C" uint32_t guest_cycle_profile_install(void) {
    const char* v = std::getenv("PSX_GCP_PERIOD");
    uint32_t period = 4096;
    if (v && *v) period = uint32_t(std::strtoul(v, nullptr, 0));
    // Without its ring the profile stays off.
    if (!ring()) return 0;
    s_period = period;
    psx_cycle_sample_hook = gcp_record;
    psx_cycle_sample_period = period;
    return period;
}

extern "C" void gcp_record(uint64_t cycle, uint32_t weight) {
    const uint64_t n = s_total.load(std::memory_order_relaxed);
    GcpSample& s = ring()[n % GCP_CAPACITY];
    s.cycle = cycle;
    s.frame = uint32_t(s_frame_count);
    // Entries are tracked per generated function: the block is the function
    // the guest entered last.
    s.block = g_psx_last_fn_entry;
    s.fn = g_psx_last_fn_entry;
    s.ra = debug_guest_ra();
    s.native = g_overlay_inprogress;
    s.disp = g_debug_current_func_addr;
    s.weight = weight;
    s.phase = uint8_t(psx_exec_phase());
    s.flags = psx_get_in_exception() ? 1 : 0;
    s_total.store(n + 1, std::memory_order_release);
}

extern "C" uint32_t guest_cycle_profile_period(void) { return s_period; }
extern "C" uint64_t guest_cycle_profile_total(void) { return s_total.load(std::memory_order_acquire); }
extern "C" uint32_t guest_cycle_profile_capacity(void) { return GCP_CAPACITY; }

extern "C" uint64_t guest_cycle_profile_oldest(void) {
    const uint64_t t = guest_cycle_profile_total();
    return t > GCP_CAPACITY ? t - GCP_CAPACITY : 0;
}

extern "C" int guest_cycle_profile_get(uint64_t index, GcpSample* out) {
    const uint64_t t = guest_cycle_profile_total();
    if (index >= t || t - index > GCP_CAPACITY) return 0;
    if (out) *out = ring()[index % GCP_CAPACITY];
    return 1;
}

extern "C" int guest_cycle_profile_write_csv(const char* path, uint32_t lowest, uint32_t highest, uint64_t* out_count,
                                             uint64_t* out_weight) {
    // A name a debug client sent: created below the diagnostics folder only.
    const int fd = path ? psx_report_create_below(path) : -1;
    if (fd < 0) return 0;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        return 0;
    }
    std::fputs("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", f);
    uint64_t rows = 0, weight = 0;
    const uint64_t total = guest_cycle_profile_total();
    for (uint64_t i = guest_cycle_profile_oldest(); i < total; ++i) {
        const GcpSample& s = ring()[i % GCP_CAPACITY];
        if (s.frame < lowest || s.frame > highest) continue;
        std::fprintf(f, "%llu,%llu,%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n", static_cast<unsigned long long>(i),
                     static_cast<unsigned long long>(s.cycle), s.frame, s.weight, unsigned(s.phase), unsigned(s.flags),
                     s.block, s.fn, s.ra, s.native, s.disp);
        ++rows;
        weight += s.weight;
    }
    std::fclose(f);
    if (out_count) *out_count = rows;
    if (out_weight) *out_weight = weight;
    return 1;
}
