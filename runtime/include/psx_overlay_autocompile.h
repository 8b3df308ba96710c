/* The autocompile: captured overlay code becomes shard libraries while the
 * game runs. A compile command runs as a child process (an argument vector,
 * never a shell); a watch thread reads its output, where each
 * "PSX_SHARD_PUBLISHED <path>" line names a finished shard and one
 * "PSX_SHARD_RESULT ok=N failed=N skipped=N" line the outcome. The
 * emulation thread's poll loads announced shards, one per call, and
 * rescans the cache when the run ends. Failed runs back off (1 s doubling
 * to 5 minutes). */
#ifndef PSX_OVERLAY_AUTOCOMPILE_H
#define PSX_OVERLAY_AUTOCOMPILE_H

#include <stddef.h>

#ifdef __cplusplus
#include <string>
#include <vector>

/* The command as an argument vector and the child's working folder (empty:
 * the program's own). A command over 8,191 characters in all is refused
 * and the autocompile stays off. */
void autocompile_configure(const std::vector<std::string>& command, const std::string& working_dir);

extern "C" {
#endif

/* The cache folder and captures path handed to the child in its
 * environment (PSX_OVERLAY_CACHE_DIR, PSX_OVERLAY_CAPTURES). */
void autocompile_set_cache_paths(const char* cache_dir, const char* captures);
/* Starts a run; 0 when not configured, busy, backing off, or the child
 * could not start (a failed run). */
int autocompile_request(void);
/* Once per VBlank on the emulation thread. */
void autocompile_poll_main(void);
int autocompile_busy(void);
int autocompile_configured(void);
/* Null when nothing is wrong with the configuration or the runs. */
const char* autocompile_degraded_reason(void);
int autocompile_status_json(char* buf, size_t size);
/* Ends any run (its child and everything it started) and the threads. */
void autocompile_shutdown(void);
/* 1 when `line` is a result line; the counts through the pointers. */
int autocompile_parse_result_line(const char* line, unsigned* ok, unsigned* failed, unsigned* skipped);
/* False when the toolchain's include folder names another codegen hash. */
int autocompile_check_toolchain_hash(const char* include_dir, unsigned hash);
/* JSON string escaping of `in` into out (at most size - 8 bytes used);
 * returns the length written. */
size_t json_escape_into(char* out, size_t size, const char* in, size_t len);

#ifdef __cplusplus
}
#endif

#endif
