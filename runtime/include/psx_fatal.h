/* The one way to stop the emulation on a condition it cannot continue from,
 * and the process-wide exit and crash handlers that write the last-run report. */
#ifndef PSX_FATAL_H
#define PSX_FATAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reason of the first fatal ending; null while the process is healthy. */
extern const char* g_psx_fatal_reason;

/* Logs the message, writes psx_last_run_report.json and ends the process. */
__attribute__((noreturn)) void psx_fatal_halt(const char* message);
/* Formats the message first (printf rules). */
__attribute__((noreturn, format(printf, 1, 2))) void psx_fatal_haltf(const char* fmt, ...);

/* Installs SIGINT/SIGTERM (soft exit), SIGABRT, fault signals on an
 * alternate stack, and the exit function. Returns the atexit result. */
int psx_crash_trace_install_handlers(void);
/* Remembers why the process is ending; the text must have static lifetime. */
void psx_crash_trace_set_exit_origin(const char* origin);
/* The exit origin remembered so far ("unknown" while none was named). */
const char* psx_crash_trace_exit_origin(void);
/* Writes the report with the given reason (fault details may be null). */
int psx_crash_trace_dump(const char* reason, const void* fault_info);
/* For an ending that cannot write the report (a second stop signal, inside
 * its handler): unless this run has written its own, the report of an
 * earlier run is removed, so that none is taken for this run's. */
void psx_crash_trace_end_unreported(void);

/* "<version> (<build date> <time>)". */
const char* psx_build_string(void);

#ifdef __cplusplus
}
#endif

#endif
