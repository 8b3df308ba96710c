// Dispatch benchmark: the same guest program through psx_scheduler_run and
// the dispatcher, once all in the interpreter and once with a hand-written
// native row (the generated shape) for its hot loop. Prints dispatches and
// guest cycles per host second; the results and cycle counts must agree.
// For comparison the same instructions also run in the bare interpreter loop
// (interp_free_run), without the run loop around it.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exec/dirty_ram_exec.h"
#include "exec/fntrace.h"
#include "exec/scheduler.h"
#include "runner.h"
#include "platform/atomic_file.h"
#include "psx_codegen.h"
#include "psx_interp.h"
#include "tests/support/interp_run.h"
#include "psx_irq.h"

namespace {

constexpr double kConsoleHz = 33868800.0;
constexpr uint32_t kDone = 0x80010034;

constexpr uint32_t M(uint32_t a, uint32_t b = 0, uint32_t c = 0) { return (1u << a) | (1u << b) | (1u << c); }

uint64_t s_native_calls = 0;

// hot(a0 = words, a1 = count): the loop the code generator would emit.
extern "C" void func_80010100(CPUState* ctx) {
    uint32_t* r = ctx->r;
    ++s_native_calls;
    PSX_GEN_ENTER();
    psx_gen_take_resume(ctx);
    g_psx_last_fn_entry = 0x80010100;
    if (psx_gen_block_head(ctx, 0x80010100, 1)) {
        psx_gen_exit();
        return;
    }
    psx_icache_fetch_inline(ctx, 0x80010100);
    psx_cyc_step(ctx, M(0, 0, 2));
    r[2] = 0;
    for (;;) {
        psx_icache_fetch_inline(ctx, 0x80010104);  // block head
        r[8] = psx_cyc_load_word(ctx, r[4], 8, 1u << 4);
        psx_cyc_step(ctx, M(5, 5));
        r[5] -= 1;
        psx_cyc_step(ctx, M(2, 9));
        r[9] = r[2] << 5;
        psx_icache_fetch_inline(ctx, 0x80010110);  // next line
        psx_cyc_step(ctx, M(9, 2, 2));
        r[2] = r[9] + r[2];
        psx_cyc_step(ctx, M(2, 8, 2));
        r[2] ^= r[8];
        psx_cyc_step(ctx, M(5, 0));
        const bool taken = r[5] != 0;
        psx_cyc_step(ctx, M(4, 4));
        r[4] += 4;
        psx_cyc_batch_flush();
        psx_check_interrupts_at(ctx, taken ? 0x80010104 : 0x80010120);
        if (!taken) break;
    }
    psx_icache_fetch_inline(ctx, 0x80010120);  // block head, next line
    psx_cyc_step(ctx, M(31, 0));
    const uint32_t target = r[31];
    psx_cyc_step(ctx, M(0));
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, target);
    ctx->pc = target;
    psx_gen_exit();
}

const PsxGameDispatchRow kRows[] = {{0x80010100, 0, 0, 1, func_80010100}};
const PsxGameCodeRange kRanges[] = {{0x80010100, 0x28}, {0, 0}};
uint16_t s_index[0x100];

struct Figures {
    double secs, cpu_secs;
    uint64_t cycles, dispatches, insns, native_calls;
    uint32_t result;
};

// On a shared machine the thread's CPU time is the steadier measure.
double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

uint32_t u32(const std::string& b, size_t o) {
    uint32_t v;
    std::memcpy(&v, b.data() + o, 4);
    return v;
}

void stop_at_done(CPUState*, uint32_t pc) {
    if (pc == kDone) psx_request_return_to_lobby();
}

enum class Mode { kInterpreter, kNative, kBare };

Figures run(const std::string& exe, uint32_t rounds, uint32_t words, Mode mode) {
    const bool native = mode == Mode::kNative;
    static CPUState cpu;
    psx_runner::boot(cpu);
    const uint32_t addr = u32(exe, 0x18), size = u32(exe, 0x1C);
    std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFF), exe.data() + 2048, size);
    dirty_ram_register_text_image(addr, reinterpret_cast<const uint8_t*>(exe.data() + 2048), size);
    for (uint32_t i = 0; i < 64; ++i) psx_write_word(0x80020000 + 4 * i, (i + 1) * 2654435761u);
    psx_write_word(0x80000104, rounds);
    psx_write_word(0x80000108, words);
    s_index[(0x10100 - 0x10000) / 4] = 1;
    static PsxGameTables tables = {kRows, 1, kRanges, s_index, 0x100, 0x10000, 0x400, 0x1FFFF000, 0x10000, 0x1000};
    psx_game_tables_install(native ? &tables : nullptr);
    cpu.pc = u32(exe, 0x10);
    cpu.r[29] = 0x801FFF00;
    cpu.cop0[PSX_COP0_SR] = 0;
    g_psx_exec_watch = stop_at_done;
    psx_clear_return_to_lobby();

    const uint64_t d0 = g_disp_tail_seq, i0 = g_dirty_ram_insns_run, n0 = s_native_calls;
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    uint64_t bare_ran = 0;
    if (mode == Mode::kBare)
        while (cpu.pc != kDone) bare_ran += interp_free_run(&cpu, 1000);
    else
        psx_scheduler_run(&cpu);
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = cpu_seconds();
    psx_cyc_batch_flush();
    Figures f;
    f.secs = std::chrono::duration<double>(t1 - t0).count();
    f.cpu_secs = c1 - c0;
    f.cycles = psx_get_cycle_count();
    f.dispatches = g_disp_tail_seq - d0;
    f.insns = mode == Mode::kBare ? bare_ran : g_dirty_ram_insns_run - i0;
    f.native_calls = s_native_calls - n0;
    f.result = psx_read_word(0x80000100);
    g_psx_exec_watch = nullptr;
    return f;
}

void print(const char* name, const Figures& f) {
    // Hand-overs: pcs the dispatcher looked up plus native rows entered
    // (through the dispatcher or straight from interpreted calls).
    const double handovers = double(f.dispatches + f.native_calls);
    std::printf("  %-11s %7.3f s  %11llu cycles (%5.2fx console)  %9llu dispatches  %9llu native calls  "
                "%6.2f M hand-overs/s  %10llu interpreted\n",
                name, f.secs, (unsigned long long)f.cycles, f.cycles / f.secs / kConsoleHz,
                (unsigned long long)f.dispatches, (unsigned long long)f.native_calls, handovers / f.secs / 1e6,
                (unsigned long long)f.insns);
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t rounds = argc > 1 ? uint32_t(std::atoi(argv[1])) : 200000;
    std::string exe;
    if (!psx::read_file(DISPATCH_GUEST_EXE, exe) || exe.size() < 2048) {
        std::fprintf(stderr, "cannot read %s\n", DISPATCH_GUEST_EXE);
        return 1;
    }
    // A second argument runs one way only (interpreter, native or bare), for
    // counting host instructions on a loaded machine; a third sets the hot
    // loop's iterations per call (64 unless given).
    const std::string only = argc > 2 ? argv[2] : "";
    if (!only.empty()) {
        const Mode mode = only == "native" ? Mode::kNative : only == "bare" ? Mode::kBare : Mode::kInterpreter;
        const uint32_t words = argc > 3 ? uint32_t(std::atoi(argv[3])) : 64u;
        const Figures f = run(exe, rounds, words, mode);
        print(only.c_str(), f);
        return 0;
    }
    bool same = true;
    for (uint32_t words : {64u, 1u}) {
        const uint32_t n = words == 1 ? rounds * 8 : rounds;
        const Figures interp = run(exe, n, words, Mode::kInterpreter);
        const Figures native = run(exe, n, words, Mode::kNative);
        const Figures bare = run(exe, n, words, Mode::kBare);
        std::printf("%u rounds, each one call of a %u-iteration hot loop\n", n, words);
        print("interpreter", interp);
        print("native row", native);
        print("bare loop", bare);
        std::printf("  interpreted instructions / s  %.1f M (bare loop %.1f M; run loop %.2fx its time)\n",
                    interp.insns / interp.secs / 1e6, bare.insns / bare.secs / 1e6,
                    (interp.secs / double(interp.insns)) / (bare.secs / double(bare.insns)));
        std::printf("  speed-up of the native row    %.2fx\n", interp.secs / native.secs);
        std::printf("  by CPU time: run loop %.2fx the bare loop's time, native row %.2fx\n",
                    (interp.cpu_secs / double(interp.insns)) / (bare.cpu_secs / double(bare.insns)),
                    interp.cpu_secs / native.cpu_secs);
        const bool ok = interp.result == native.result && interp.cycles == native.cycles;
        std::printf("  results %08X / %08X, cycles %s\n", interp.result, native.result, ok ? "equal" : "DIFFER");
        same = same && ok;
    }
    return same ? 0 : 1;
}
