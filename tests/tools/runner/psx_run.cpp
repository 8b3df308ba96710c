// psx_run <program.exe> [--vblanks N] [--until-pc ADDR] [--max-cycles N]
//         [--ram-dump FILE] [--regs-dump FILE]
// Runs a guest program headless; exit 0 when a requested stop was reached,
// 2 when only the cycle limit stopped it, 1 on bad input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner.h"

namespace {
int usage() {
    std::fprintf(stderr,
                 "usage: psx_run <program.exe> [--vblanks N] [--until-pc ADDR] [--max-cycles N] "
                 "[--ram-dump FILE] [--regs-dump FILE]\n");
    return 1;
}

bool number(const char* s, uint64_t& out) {
    char* end = nullptr;
    out = std::strtoull(s, &end, 0);
    return end && end != s && *end == 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string exe, ram_dump, regs_dump;
    psx_runner::Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](uint64_t& v) { return i + 1 < argc && number(argv[++i], v); };
        uint64_t v = 0;
        if (a == "--vblanks") {
            if (!value(v) || v > 0xFFFFFFFFu) return usage();
            o.vblanks = uint32_t(v);
        } else if (a == "--until-pc") {
            if (!value(v) || v > 0xFFFFFFFFu) return usage();
            o.stop_pc = uint32_t(v);
        } else if (a == "--max-cycles") {
            if (!value(v)) return usage();
            o.max_cycles = v;
        } else if (a == "--ram-dump" && i + 1 < argc) {
            ram_dump = argv[++i];
        } else if (a == "--regs-dump" && i + 1 < argc) {
            regs_dump = argv[++i];
        } else if (a.rfind("--", 0) == 0 || !exe.empty()) {
            return usage();
        } else {
            exe = a;
        }
    }
    if (exe.empty()) return usage();
    if (!o.vblanks && !o.stop_pc && !o.max_cycles) o.vblanks = 60;

    static CPUState cpu;
    psx_runner::boot(cpu);
    std::string err;
    if (!psx_runner::load_exe(cpu, exe, err)) {
        std::fprintf(stderr, "kestrune: ERROR: %s\n", err.c_str());
        return 1;
    }
    const psx_runner::Result r = psx_runner::run(cpu, o);
    static const char* const kReason[] = {"guest returned", "vblanks", "pc", "cycles"};
    std::printf("stopped: %s at pc=0x%08X after %llu cycles, %llu vblanks\n", kReason[int(r.reason)], r.pc,
                static_cast<unsigned long long>(r.cycles), static_cast<unsigned long long>(r.vblanks));
    if (!ram_dump.empty() && !psx_runner::write_ram_dump(ram_dump, err)) {
        std::fprintf(stderr, "kestrune: ERROR: %s\n", err.c_str());
        return 1;
    }
    if (!regs_dump.empty() && !psx_runner::write_register_dump(cpu, regs_dump, err)) {
        std::fprintf(stderr, "kestrune: ERROR: %s\n", err.c_str());
        return 1;
    }
    return r.reason == psx_runner::StopReason::Cycles ? 2 : 0;
}
