// The temporary files this process is writing right now, for the one place
// that must remove them without the writer's help: a second stop signal,
// which ends the process at once. Every call is async-signal-safe (atomics
// and fixed buffers only), so writers inside signal handlers use it too.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Notes a temporary file's path while it is written; the returned token
// (-1 when every slot is taken or the path does not fit) ends the note.
int psx_temporary_begin(const char* path);
void psx_temporary_end(int token);
// Removes every temporary still being written (from a signal handler).
void psx_temporaries_remove_all(void);

#ifdef __cplusplus
}
#endif
