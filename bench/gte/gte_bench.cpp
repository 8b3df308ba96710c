// GTE command throughput (commands per host second) with precise geometry
// off and on.
#include <benchmark/benchmark.h>

#include <cstring>

#include "psx_cpu_state.h"
#include "psx_gte.h"
#include "psx_gte_controls.h"
#include "psx_pgxp.h"

namespace {

// Fills the registers once before the loop. The matrices are packed two 16-bit elements to a
// register in 4.12 fixed point, so 0x0F00 is 0.9375.
void setup(CPUState& cpu) {
  std::memset(&cpu, 0, sizeof(cpu));
  const uint32_t rot[5] = {0x00000F00, 0x0200FF00, 0x00000F00, 0x01000000, 0x00000F00};
  for (int i = 0; i < 5; ++i) gte_write_ctrl(&cpu, i, rot[i]);
  // Registers 8, 10 and 12 hold the diagonal elements in their low halves, which makes this matrix
  // 0.5 (0x0800) times the identity.
  for (int i = 8; i < 13; ++i) gte_write_ctrl(&cpu, i, i == 8 || i == 10 || i == 12 ? 0x0800 : 0);
  for (int i = 16; i < 21; ++i) gte_write_ctrl(&cpu, i, i == 16 || i == 18 || i == 20 ? 0x1000 : 0);
  gte_write_ctrl(&cpu, 7, 3000);
  gte_write_ctrl(&cpu, 24, 160 << 16);
  gte_write_ctrl(&cpu, 25, 120 << 16);
  gte_write_ctrl(&cpu, 26, 600);
  gte_write_ctrl(&cpu, 27, (uint32_t)-300);
  gte_write_ctrl(&cpu, 28, 0x1400000);
  gte_write_ctrl(&cpu, 13, 0x200);
  gte_write_ctrl(&cpu, 21, 0x800);
  gte_write_data(&cpu, 0, 0x00400080);
  gte_write_data(&cpu, 1, 0x0100);
  gte_write_data(&cpu, 2, 0xFF80FFC0);
  gte_write_data(&cpu, 3, 0xFF00);
  gte_write_data(&cpu, 4, 0x00100030);
  gte_write_data(&cpu, 5, 0x0300);
  gte_write_data(&cpu, 6, 0x30808080);
  gte_write_data(&cpu, 8, 0x0400);
}

void run(benchmark::State& state, uint32_t cmd) {
  const bool pgxp = state.range(0) != 0;
  // These switches lie outside CPUState, so they are set before setup() writes any register and
  // outlast the run.
  gte_geometry_correction_set(pgxp ? 1 : 0);
  pgxp_set_enabled(pgxp ? 1 : 0);
  pgxp_set_projection_tracking(pgxp ? 1 : 0);
  CPUState cpu;
  setup(cpu);
  // Masked to 0..63, v moves the low half of the register from 0x0080 to 0x00BF and never carries
  // into the upper half.
  uint32_t v = 0;
  for (auto _ : state) {
    // Move the vertex a little so the work is not constant.
    gte_write_data(&cpu, 0, 0x00400080 + (v++ & 0x3F));
    gte_execute(&cpu, cmd);
    benchmark::DoNotOptimize(cpu.cop2d[14]);
  }
  // One command per iteration, so items per second reads as commands per second.
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(pgxp ? "pgxp on" : "pgxp off");
  gte_geometry_correction_set(0);
  pgxp_set_enabled(0);
}

void BM_Rtpt(benchmark::State& s) { run(s, 0x00080030); }
void BM_Nclip(benchmark::State& s) { run(s, 0x00000006); }
// The zero shifts spell out the matrix, vector and translation selectors; the word stays
// 0x00080012.
void BM_Mvmva(benchmark::State& s) { run(s, 0x00080012 | (0 << 17) | (0 << 15) | (0 << 13)); }
void BM_Ncds(benchmark::State& s) { run(s, 0x00080413); }

BENCHMARK(BM_Rtpt)->Arg(0)->Arg(1);
BENCHMARK(BM_Nclip)->Arg(0)->Arg(1);
BENCHMARK(BM_Mvmva)->Arg(0)->Arg(1);
BENCHMARK(BM_Ncds)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
