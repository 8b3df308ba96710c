/* The program's log: from the start of main on, every line the program
 * writes on standard output and standard error also goes into
 * "<state folder>/<program file name>.log" (the state folder of
 * psx_report_file.h), so that a player who started the program from the
 * desktop can read what a message calls "the log". Each run appends a line
 * that marks its start; a log grown beyond 2 MiB is moved aside to ".log.1"
 * first. Writes by raw descriptor (the crash handlers) reach the terminal
 * only. */
#ifndef PSX_PROGRAM_LOG_H
#define PSX_PROGRAM_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the log and copies into it what stdout and stderr write (the
 * terminal streams of platform/terminal_text.h, started here when main has
 * not started them); 0 on success, -1 when no log could be opened (the
 * streams then write to the terminal alone). Called once, from main. */
int psx_program_log_start(void);

/* The log's full path, or "" while none is open. */
const char* psx_program_log_path(void);

/* Why no log is kept, the cause before the path: "no log could be made
 * (<reason>). File: <path>", "the log could not be written (<reason>).
 * File: <path>" once a write failed (the log is then closed), or "" while
 * one is kept or none was started. */
const char* psx_program_log_problem(void);

/* Where the lines a message calls "the details" went, to follow "the
 * details are ": "in <path>", "on the terminal only: <problem>", or "on the
 * terminal" when no log was started. */
const char* psx_program_log_where(void);

#ifdef __cplusplus
}
#endif

#endif
