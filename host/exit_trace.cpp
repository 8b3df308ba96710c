// psx_cps_exit_trace.json: where the guest ended, its last calls and the
// words around its stack pointer.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "exec/fntrace.h"
#include "host/host_session.h"
#include "psx_bus.h"
#include "psx_report_file.h"

namespace {

void append(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

}  // namespace

// Built whole in memory, then replaced atomically in the state folder.
bool host_write_exit_trace(const CPUState& cpu, const char* name) {
    std::string f;
    const unsigned long long seq = g_fntrace_seq;
    append(f,
           "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
                 "  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
           cpu.pc, cpu.r[31], cpu.r[29], seq);
    const uint64_t count = seq < 128 ? seq : 128;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t n = seq - count + i;
        const uint32_t* e = fntrace_ring_entry(n);
        static const uint32_t kZero[9] = {};
        if (!e) e = kZero;
        // Ring words: frame, target, ra, a0, a1, a2, a3, s3, sp.
        append(f,
               "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
               "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
               static_cast<unsigned long long>(n), e[0], e[1], e[2], e[8], e[3], e[4], i + 1 < count ? "," : "");
    }
    append(f, "  ],\n  \"stack\": [\n");
    const int64_t base = int64_t(cpu.r[29] & ~3u) - 64;
    for (int i = 0; i < 40; ++i) {
        const int64_t addr = base + 4 * i;
        uint32_t val = 0;
        // A stack pointer near either end of the address space would wrap
        // around; those words are not read.
        if (addr >= 0 && addr <= 0xFFFFFFFCll) psx_peek_word(uint32_t(addr), &val);
        append(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", uint32_t(addr), val, i + 1 < 40 ? "," : "");
    }
    append(f, "  ]\n}\n");
    if (psx_report_write(name, f.data(), f.size()) == 0) return true;
    psx_report_unwritten(name, errno, 0);
    return false;
}
