/* A game module: the translated code of the player's own boot executable,
 * compiled on the player's machine into a shared object that the game
 * program loads at start-up. Plain C: the module's export unit compiles
 * against it. The two tags are data so that the loader can read them from
 * the file before any of the module's code runs. */
#ifndef PSX_GAME_MODULE_H
#define PSX_GAME_MODULE_H

#include <stdint.h>

#include "psx_game_dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever the generated code's calling contract with the runtime
 * changes: a module built for another value is never loaded. */
#define PSX_GAME_MODULE_ABI 1u
/* The generator and runtime interface the module was translated for. */
#define PSX_CODEGEN_INTERFACE_HASH 0x1BF58ED4u

#define PSX_GAME_MODULE_ABI_SYMBOL "psx_game_module_abi_tag"
#define PSX_GAME_MODULE_HASH_SYMBOL "psx_game_module_codegen_hash"
#define PSX_GAME_MODULE_TABLES_SYMBOL "psx_game_module_tables"

typedef const PsxGameTables* (*PsxGameModuleTablesFn)(void);

/* Dispatch-table entries the game tables handed to compiled code (rows
 * found and run, not interpreted); diagnostics and tests read it. */
extern uint64_t g_psx_game_compiled_entries;

#ifdef __cplusplus
}
#endif

#endif
