// The BIOS backend of the execution tests: a table each test fills.
#ifndef PSX_TEST_EXEC_BACKEND_H
#define PSX_TEST_EXEC_BACKEND_H

#include <vector>

#include "psx_cpu_state.h"
#include "psx_dispatch.h"
#include "psx_game_dispatch.h"

namespace exec_test {

extern PsxBiosDispatchTable g_table;
extern PsxBiosImage g_image;
extern const PsxBiosBackend g_backend;

// Rows sorted by key; the layout of the built-in BIOS (kernel window, shell).
void set_rows(std::vector<PsxBiosDispatchRow> rows);
// Boots a fresh machine with this backend active and SR = 0.
void boot(CPUState& cpu);
// Writes guest words straight into RAM (clean pages).
void poke(uint32_t addr, std::initializer_list<uint32_t> words);

}  // namespace exec_test

#endif
