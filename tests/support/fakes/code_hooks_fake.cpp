// The mod runtime's hook runners (runtime/mods/code_hooks.cpp): no hooks.
#include "psx_mod_hooks.h"

// Answers 0 to each query and to the context save, does nothing for an instruction or a restore,
// and hands a memory address back unchanged.
int psx_mod_function_entry(CPUState*, uint32_t) { return 0; }
void psx_mod_instruction(CPUState*, uint32_t, uint32_t) {}
uint32_t psx_mod_memory_address(const CPUState*, uint32_t, uint32_t, uint32_t address) { return address; }
int psx_mod_function_entry_active(void) { return 0; }
int mod_runtime_function_entry_context_save(ModRuntimeEntryContext*) { return 0; }
void mod_runtime_function_entry_context_restore(const ModRuntimeEntryContext*) {}
