// Load/store shadow comparison between compiled code and the interpreter.
#ifndef PSX_EXEC_LS_SHADOW_H
#define PSX_EXEC_LS_SHADOW_H
#include "psx_hot_state.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Declares the C interface for recording one execution's memory reads and writes and checking a
// second execution against them. Recording and replaying each have a begin and an end call, and
// the end calls hand their results back through pointers. Separate windows and report calls exist
// for the leader and function checks.
struct CPUState;

#ifndef PSX_HOT_BLOCK  /* psx_hot_state.h names them */
extern int g_ls_mode;          /* 0 off, 1 recording, 2 replaying */
extern int g_ls_replay_active; /* 1 while replaying */
#endif
// Kept apart from the mode, so recording can be paused without ending it. The scheduler zeroes it
// after a jump, because the host frames that would have ended the pause are gone.
extern int g_ls_suppress_record;

uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t size, uint32_t value);
void ls_shadow_record_unreplayable(void);
void ls_note_exception_entry(void);
void ls_suppress_begin(void);
void ls_suppress_end(void);

int ls_shadow_record_begin(void);
int ls_shadow_record_end(uint32_t* count, uint32_t* saw_exception);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(uint32_t* consumed, uint32_t* kind, uint32_t* pc, uint32_t* address, uint32_t* expected,
                         uint32_t* actual);
void ls_shadow_abort(void);

void ls_set_window(uint32_t lo, uint32_t hi);
void ls_set_record_only(int on);
void ls_func_set_window(uint32_t lo, uint32_t hi);
void ls_func_set_record_only(int on);
int ls_get_diverge_json(char* buf, int size);
int ls_get_func_json(char* buf, int size);

void ls_at_leader(uint32_t pc, const struct CPUState* regs);
void ls_func_enter(uint32_t pc, int flag);
void ls_func_exit(uint32_t pc, struct CPUState* ctx, int ran);
void lsf_replay_and_compare(struct CPUState* ctx, uint32_t frame, uint32_t entry);

#ifdef __cplusplus
}
#endif

#endif
