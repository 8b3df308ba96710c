// The game program with a per-frame hook for the overlay program test, which
// steers it through the environment:
//   OVERLAY_TEST_UNTIL=result  end the run once the guest stored its results
//   OVERLAY_TEST_UNTIL=shard   end the run once a shard is loaded (or after
//                              OVERLAY_TEST_LIMIT_S CPU-seconds of its own,
//                              default 150: a hang, however slow the machine)
// On the way out it prints "overlay test: " with the guest's results, the
// loader's counters, the shadow comparison's and the interrupt gate's
// switches, and how many of the widescreen slots of the shard callback table
// are set.
#include <sys/resource.h>

#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "exec/scheduler.h"
#include "host/frame_body.h"
#include "psx_cycles.h"
#include "psx_overlay.h"
#include "psx_overlay_direct.h"

namespace {

uint32_t ram_word(uint32_t phys) {
    uint32_t w = 0;
    std::memcpy(&w, g_psx_ram_base + phys, 4);
    return w;
}

void report_and_end(const char* why) {
    int32_t ndlls = 0;
    uint64_t native = 0, interp = 0;
    overlay_loader_get_counters(&ndlls, nullptr, nullptr, &native, &interp, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    uint64_t compared = 0, diverged = 0;
    overlay_loader_get_shadow_summary(&compared, &diverged, nullptr);
    int32_t suppress = 0;
    uint32_t ratelimit = 0;
    overlay_loader_get_irq_suppress(&suppress, &ratelimit, nullptr);
    const OverlayCallbacks* table = overlay_loader_callbacks();
    int ws_slots = 0;
    for (int slot : {12, 13, 14, 15, 34, 36, 37, 38, 39, 40, 41, 44, 47, 48, 49})
        ws_slots += table->slot4_53[slot - 4] != nullptr;
    std::printf("overlay test: %s out=%08X,%08X,%08X native=%llu direct=%llu dlls=%d compared=%llu diverged=%llu "
                "irq_suppress=%d/%u ws_slots=%d last=\"%s\"\n",
                why, ram_word(0xF000), ram_word(0xF004), ram_word(0xF008), static_cast<unsigned long long>(native),
                static_cast<unsigned long long>(g_overlay_direct_calls), ndlls, static_cast<unsigned long long>(compared),
                static_cast<unsigned long long>(diverged), suppress, ratelimit, ws_slots, overlay_loader_last_msg());
    std::fflush(stdout);
    psx_request_return_to_lobby();
}

// The program's own CPU time: its threads', and its children's once they
// ended (the shard's compiler).
double cpu_seconds() {
    struct rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(self.ru_utime) + s(self.ru_stime) + s(children.ru_utime) + s(children.ru_stime);
}

void hook() {
    static const double t0 = cpu_seconds();
    static bool ended = false;
    if (ended) return;
    const char* until = std::getenv("OVERLAY_TEST_UNTIL");
    if (!until) return;
    if (std::strcmp(until, "result") == 0) {
        if (ram_word(0xF008) == 0x600Du) ended = true, report_and_end("result");
        return;
    }
    int32_t ndlls = 0;
    overlay_loader_get_counters(&ndlls, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    const char* v = std::getenv("OVERLAY_TEST_LIMIT_S");
    const double limit = v ? std::atof(v) : 150.0;
    if (ndlls > 0)
        ended = true, report_and_end("shard");
    else if (cpu_seconds() - t0 > limit)
        ended = true, report_and_end("timeout");
}

__attribute__((constructor(101))) void set_up() { mod_register_frame_hook(hook); }

}  // namespace
