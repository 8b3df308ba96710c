/* The local debug server: one JSON request line per TCP connection on
 * 127.0.0.1, answered on the emulation thread. Off unless a port is asked
 * for; every request carries the per-session token that the server writes,
 * readable by the owner only, into the state folder. */
#ifndef PSX_DEBUG_SERVER_H
#define PSX_DEBUG_SERVER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DEBUG_SERVER_DEFAULT_PORT = 4370,
    DEBUG_REQUEST_MAX = 8191,
    DEBUG_TOKEN_CHARS = 32
};

/* A handler gets the request id and the whole request line and writes its
 * reply with the writers below; it runs on the emulation thread. */
typedef void (*DebugCommandHandler)(int id, const char* line);
typedef struct DebugCommand {
    const char* name;
    DebugCommandHandler handler;
} DebugCommand;

/* Starts listening (port 0 keeps 4370); failures are logged and leave the
 * server stopped. */
void debug_server_init(int port);
void debug_server_shutdown(void);
/* Emulation-thread half: runs at most one pending command. */
void debug_server_poll(void);
void debug_server_get_status(int* listening, unsigned* port, int* last_error);
uint64_t debug_server_get_tcp_stall_ms(void);
/* Connections closed without an answer: bad token, idle, refused lines. */
uint32_t debug_server_get_tcp_drops(void);

/* Reply writers: effective only while a handler runs. */
void debug_server_send_line(const char* text);
void debug_server_send_fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
void send_ok(int id);
/* {"id":id,"ok":false,"error":"<text, escaped>"} */
void send_error(int id, const char* text);
void append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* words, unsigned count);

/* Hands the reply written so far to its client now and ends the command: for
 * a handler that leaves through an escape (stop, quit) and never returns to
 * the dispatcher. Nothing may be live on the handler's frames that needs a
 * destructor. */
void debug_server_complete_reply(void);

/* For a handler whose answer is known only later (a save that is still to be
 * taken and written): the request gets no reply now; the poll asks ready
 * each time it runs (emulation thread) until it returns 1 with the reply
 * line written into out. No other request is served meanwhile; a client
 * that waits too long gets the busy reply. */
typedef int (*DebugDeferredReply)(int id, int arg, uint32_t since, char* out, size_t size);
void debug_server_defer_reply(DebugDeferredReply ready, int id, int arg, uint32_t since);

/* What the quit command calls after its reply has gone out: the host ends
 * the session through its own exit path. Without one the server stops and
 * the process exits with status 0. */
void debug_server_set_quit_handler(void (*handler)(void));

/* Request readers (see request_line.cpp for the exact rules). */
char* json_get_str(const char* json, const char* key, char* out, unsigned out_size);
/* The value as the request wrote it: a string with its quotes, a number or
 * a word up to the next blank, comma or brace (cut to out_size - 1). */
char* json_get_raw(const char* json, const char* key, char* out, unsigned out_size);
int json_get_int(const char* json, const char* key, int fallback);
uint32_t json_get_hex(const char* json, const char* key, uint32_t fallback);
/* Escapes text for a JSON string (quotes, backslashes, control bytes as
 * \u00XX); always terminates out; returns the length written. */
size_t json_escape(const char* text, char* out, size_t cap);

/* Adds a family of commands (rows ended by a null name); families are looked
 * up in the order they were added, the built-in ones at the server's start.
 * The rows must live as long as the process. 0 on success, -1 when the table
 * of families is full. */
int debug_server_add_commands(const DebugCommand* rows);
/* The handler of a command word, or null. */
DebugCommandHandler debug_server_find_command(const char* word);

#ifdef __cplusplus
}
#endif

#endif
