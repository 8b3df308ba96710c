/* Diagnostic reports (the last-run report, the exit trace) go into the
 * program's state folder: $XDG_STATE_HOME/<program>/ when that variable
 * names an absolute folder that can be created, otherwise the folder of the
 * program itself. Each report is replaced atomically (a complete old or new
 * file, never a cut one) and never written through a symbolic link. Both
 * calls use only system calls and fixed buffers, so that a signal handler
 * may use them. */
#ifndef PSX_REPORT_FILE_H
#define PSX_REPORT_FILE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes "<state folder>/<name>" into out (created when missing); 0 on
 * success, -1 when no folder can be had or the path does not fit. */
int psx_report_path(const char* name, char* out, size_t out_size);
/* The state folder XDG_STATE_HOME names, when it could not be made (the
 * reports then go to the program's folder): its path into path, and the
 * system's error number as the result; 0 while it was not refused. */
int psx_report_state_folder_refused(char* path, size_t size);

/* Removes the report at path (a path psx_report_path gave, kept from
 * before): an ending that cannot write this run's report leaves none of an
 * earlier run in its place. A report the player made read-only is kept.
 * Only system calls: a signal handler may call it. */
void psx_report_remove_at(const char* path);
/* Replaces the report called name with len bytes of data; 0 on success. */
int psx_report_write(const char* name, const char* data, size_t len);
/* The same for a file only the owner may read (mode 0600). */
int psx_report_write_private(const char* name, const char* data, size_t len);
/* Says on the error stream, once a run for each report, that the report
 * called name could not be written and why (a folder at its name, or the
 * system's reason for error), with its path. from_signal: the caller is a
 * signal handler, so only a system call writes the line (it reaches the
 * terminal, not the program's log). */
void psx_report_unwritten(const char* name, int error, int from_signal);
/* Why the report called name could not be written, into out (at most cap
 * bytes): "the file is read-only (mode 0444)" for one the player made
 * read-only (the writers then refuse it and set errno to EPERM), "a folder
 * stands at its name", else the system's text for error. Safe in a signal
 * handler. */
void psx_report_refusal(const char* name, int error, char* out, size_t cap);
/* Creates "<state folder>/<name>" for writing (replacing a regular file of
 * that name, never following a link), mode 0644; the descriptor or -1. */
int psx_report_create(const char* name);
/* Creates a file a debug command asked for, below the state folder: name is
 * relative, without "..", empty or "." parts; missing folders are created;
 * no part is followed through a link. The descriptor or -1. */
int psx_report_create_below(const char* relative_name);
/* Creates the folder "<state folder>/<relative_name>" by the same rules and
 * writes its full path into out; 0 on success, -1 otherwise. */
int psx_report_folder_below(const char* relative_name, char* out, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif
