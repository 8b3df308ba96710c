/* Guest-code hooks of the plugin interface: registration by plugin id, the
 * runners the dispatcher, the interpreter and shards call, the hook context
 * that escape points save and restore. Addresses match by physical address (address & 0x1FFFFFFF). */
#ifndef PSX_MOD_HOOKS_H
#define PSX_MOD_HOOKS_H

#include <stdint.h>

#include "psx_cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Counts the callers test before calling a runner. */
extern int g_psx_mod_function_entry_hooks;
extern int g_psx_mod_guest_functions;
extern int g_psx_mod_instruction_hooks;

int psx_mod_register_function_entry_plugin(const char* plugin_id, uint32_t address,
                                           void (*hook)(CPUState*, uint32_t));
int psx_mod_register_function_filter_plugin(const char* plugin_id, uint32_t address,
                                            int (*filter)(CPUState*, uint32_t));
int psx_mod_register_guest_function_plugin(const char* plugin_id, uint32_t address, void (*fn)(CPUState*, uint32_t));
int psx_mod_register_instruction_plugin(const char* plugin_id, uint32_t address, uint32_t expected_word,
                                        void (*hook)(CPUState*, uint32_t));
int psx_mod_register_memory_address_plugin(const char* plugin_id, uint32_t address, uint32_t expected_word,
                                           uint32_t (*remap)(const CPUState*, uint32_t pc, uint32_t word,
                                                             uint32_t address));
/* name is "<plugin id>:<function name>". */
int psx_mod_register_function_override(const char* name, uint32_t address, int (*fn)(CPUState*),
                                       const uint32_t* expected_words, uint32_t expected_count, int32_t cycles);
int psx_game_register_netplay_function_entry(uint32_t address, void (*hook)(CPUState*, uint32_t));
int psx_game_register_netplay_function_filter(uint32_t address, int (*filter)(CPUState*, uint32_t));

/* From inside a function-entry hook: skip the guest function (return to r31). */
int psx_mod_finish_function(CPUState* cpu);

int psx_mod_function_entry(CPUState* cpu, uint32_t pc);
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t pc);
void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t word);
uint32_t psx_mod_memory_address(const CPUState* cpu, uint32_t pc, uint32_t word, uint32_t address);

int psx_mod_function_entry_active(void);

typedef struct ModRuntimeEntryContext {
    int depth;
    const void* current_plugin;
    CPUState* current_cpu;
    uint8_t finish_requested;
} ModRuntimeEntryContext;
int mod_runtime_function_entry_context_save(ModRuntimeEntryContext* out);
void mod_runtime_function_entry_context_restore(const ModRuntimeEntryContext* in);

#ifdef __cplusplus
}
#endif

#endif
