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

#define PSX_GAME_MODULE_LAYOUT_SYMBOL "psx_game_module_layout"

/* What the module was translated from, exported by its dispatch unit: the
 * game configuration's code-generation hash (the overlay cache's "gc"
 * value of the same game.toml) and the CRC-32 of the entry lists (the
 * reference tables the translation was checked against). A module whose
 * tags differ from the running program's configuration is out of date. */
#define PSX_GAME_MODULE_CONFIG_SYMBOL "psx_game_module_config_hash"
#define PSX_GAME_MODULE_ENTRIES_SYMBOL "psx_game_module_entries_tag"

typedef const PsxGameTables* (*PsxGameModuleTablesFn)(void);

/* Where the module's translation units begin: the units of the regular
 * functions in order, then the tail unit that takes the rest of the text. */
#define PSX_GAME_MODULE_MAX_UNITS 8
typedef struct PsxGameModuleLayout {
    uint32_t unit_count;
    uint32_t unit_start[PSX_GAME_MODULE_MAX_UNITS];
    uint32_t tail_start, tail_end; /* the tail's words [start, end); equal when there is none */
} PsxGameModuleLayout;
typedef const PsxGameModuleLayout* (*PsxGameModuleLayoutFn)(void);

/* Dispatch-table entries the game tables handed to compiled code (rows
 * found and run, not interpreted); diagnostics and tests read it. */
extern uint64_t g_psx_game_compiled_entries;

#ifdef __cplusplus
}
#endif

#endif
