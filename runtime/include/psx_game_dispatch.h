/* The game executable's dispatch tables and the checks that say whether its
 * compiled code may still run at a pc. Plain C: the generated game dispatch
 * unit compiles against it. */
#ifndef PSX_GAME_DISPATCH_H
#define PSX_GAME_DISPATCH_H

#include <stdint.h>

#include "psx_code_integrity.h" /* PsxGameCodeRange */

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

typedef struct PsxGameDispatchRow {
    uint32_t guest_pc;    /* KSEG0 address of the entry or resume label */
    uint32_t resume_pc;   /* 0 for an entry, guest_pc for a resume label */
    uint32_t first_range; /* index into the code ranges */
    uint32_t range_count; /* 0 = never run compiled */
    void (*fn)(struct CPUState*);
} PsxGameDispatchRow;


/* One release's tables with its window constants; a generated game dispatch
 * unit installs its own from a start-up constructor. */
typedef struct PsxGameTables {
    const PsxGameDispatchRow* rows; /* sorted by guest_pc */
    uint32_t row_count;
    const PsxGameCodeRange* ranges; /* {start, len}, ended by {0, 0} */
    const uint16_t* index;          /* 1-based row per text word, 0 = none */
    uint32_t index_count;
    uint32_t window_base; /* physical base of the indexed text */
    uint32_t window_span; /* bytes */
    uint32_t text_page_mask;
    uint32_t text_page_first;
    uint32_t text_page_span;
} PsxGameTables;

/* Null selects the empty tables (every pc goes elsewhere). */
void psx_game_tables_install(const PsxGameTables* tables);
const PsxGameTables* psx_game_tables_current(void);

int psx_game_address_in_text(uint32_t pc);
int psx_game_is_function_entry(uint32_t pc);
int psx_game_text_native_ok(uint32_t pc);
int psx_game_text_native_ok_full(uint32_t pc);
int psx_dispatch_game_compiled(struct CPUState* ctx, uint32_t pc);
/* The first word-aligned pc in [from, limit) that has a dispatch row (the
 * only pcs where the tables can hand control to compiled code), or limit.
 * from and limit lie in one segment. */
uint32_t psx_game_next_row_pc(uint32_t from, uint32_t limit);
/* The row for pc, null when none (diagnostics and tests). */
const PsxGameDispatchRow* psx_game_find_row(uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
