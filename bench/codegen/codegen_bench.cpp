// The CPU workload (bench/workload/cpuloop.c) run four ways in one go, printed
// as a table of wall time and ratio to native: built for the host; as a static
// mipsel Linux program under qemu-mipsel (a dynamic translator); as a guest
// program through generated code; as a guest program in the interpreter. The
// guest runs keep full cycle accounting. CPU seconds (the thread's, or the
// child's for qemu-mipsel) are printed beside wall time: on a loaded machine
// they are the steadier figure.
//
//   bench_codegen [rounds [way]]   (default 20 rounds, every way; a way name
//   runs that one alone, for profiling)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>
#include <time.h>

#include "platform/child_process.h"
#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_game_dispatch.h"
#include "runner.h"

extern "C" uint32_t run(uint32_t rounds);
// The workload's translation (its namespace: bench/codegen/CMakeLists.txt).
namespace CPU_GEN_NAMESPACE { const PsxGameTables* tables(); }

namespace {

using Clock = std::chrono::steady_clock;

struct Row {
    const char* name;
    double secs = -1;
    double cpu = -1;
    std::string result;
    uint64_t cycles = 0;
};

double thread_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double children_cpu() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

std::string hex(uint32_t v) {
    char b[12];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

void guest(Row& row, uint32_t rounds, const PsxGameTables* tables) {
    CPUState cpu{};
    psx_runner::boot(cpu);
    psx_game_tables_install(tables);
    std::string err;
    if (!psx_runner::load_exe(cpu, CPU_GUEST_EXE, err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return;
    }
    psx_write_word(0x80000104u, rounds);
    const auto t0 = Clock::now();
    const double c0 = thread_cpu();
    const psx_runner::Result r = psx_runner::run(cpu, psx_runner::Options{});
    row.cpu = thread_cpu() - c0;
    row.secs = std::chrono::duration<double>(Clock::now() - t0).count();
    row.cycles = r.cycles;
    row.result = hex(psx_read_word(0x80000100u));
    psx_game_tables_install(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t rounds = argc > 1 ? uint32_t(std::atoi(argv[1])) : 20;
    Row rows[4] = {{"native"}, {"qemu-mipsel"}, {"generated"}, {"interpreter"}};
    const std::string only = argc > 2 ? argv[2] : "";
    auto want = [&](int i) { return only.empty() || only == rows[i].name; };

    {  // always: the reference result
        const auto t0 = Clock::now();
        const double c0 = thread_cpu();
        const uint32_t v = run(rounds);
        rows[0].cpu = thread_cpu() - c0;
        rows[0].secs = std::chrono::duration<double>(Clock::now() - t0).count();
        rows[0].result = hex(v);
    }
    if (want(1)) {
        psx::ChildProcess child;
        psx::SpawnOptions so;
        so.capture_stdout = true;
        std::string err;
        const auto t0 = Clock::now();
        const double c0 = children_cpu();
        if (psx::spawn_process({"qemu-mipsel", CPU_LINUX_PROG, std::to_string(rounds)}, so, child, &err)) {
            std::string out = psx::read_all_and_close(child.stdout_fd);
            int code = -1;
            psx::wait_process(child, -1, &code);
            rows[1].secs = std::chrono::duration<double>(Clock::now() - t0).count();
            rows[1].cpu = children_cpu() - c0;
            rows[1].result = out.substr(0, 8);
            if (code != 0) rows[1].secs = -1;
        } else {
            std::fprintf(stderr, "qemu-mipsel: %s\n", err.c_str());
        }
    }
    if (want(2)) guest(rows[2], rounds, CPU_GEN_NAMESPACE::tables());
    if (want(3)) guest(rows[3], rounds, nullptr);

    std::printf("cpuloop, %u rounds\n", rounds);
    std::printf("%-12s %10s %10s %10s %10s  %s\n", "way", "seconds", "cpu s", "x native", "Mcyc/s", "result");
    bool ok = true;
    for (const Row& r : rows) {
        if (r.secs < 0) {
            std::printf("%-12s %10s\n", r.name, "n/a");
            continue;
        }
        const double mcs = r.cycles ? r.cycles / r.secs / 1e6 : 0;
        std::printf("%-12s %10.4f %10.4f %10.2f %10.1f  %s%s\n", r.name, r.secs, r.cpu, r.secs / rows[0].secs, mcs,
                    r.result.c_str(), r.result == rows[0].result ? "" : " MISMATCH");
        ok = ok && r.result == rows[0].result;
    }
    if (rows[2].secs > 0 && rows[3].secs > 0) {
        std::printf("generated vs interpreter: %.1fx faster\n", rows[3].secs / rows[2].secs);
        // Generated code keeps the interpreter's timing to the cycle.
        std::printf("guest cycles: generated %llu, interpreter %llu%s\n", (unsigned long long)rows[2].cycles,
                    (unsigned long long)rows[3].cycles, rows[2].cycles == rows[3].cycles ? "" : " MISMATCH");
        ok = ok && rows[2].cycles == rows[3].cycles;
    }
    if (rows[1].secs > 0 && rows[2].secs > 0)
        std::printf("generated vs qemu-mipsel: %.2fx its time (%.2fx its CPU time)\n", rows[2].secs / rows[1].secs,
                    rows[2].cpu / rows[1].cpu);
    return ok ? 0 : 1;
}
