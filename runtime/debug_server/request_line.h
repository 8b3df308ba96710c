// What the I/O thread and the dispatcher decide about a request line before
// any handler sees it. Pure functions of the text (the fuzz target feeds
// them arbitrary lines).
#pragma once
#include <cstddef>

// Cuts a received buffer to its request: the text before the first line
// feed, a final carriage return removed. Returns the request's length.
size_t debug_request_cut(char* buf, size_t len);
// Lines a web browser or another HTTP client would send: refused so that a
// web page can never drive the server.
bool debug_request_looks_http(const char* line);
// True when the line's "token" value equals token (compared in constant time).
bool debug_request_token_ok(const char* line, const char* token);
// The command word: the "cmd" value, else the bare line with trailing blanks
// and carriage returns removed (at most cap - 1 characters).
void debug_request_word(const char* line, char* word, size_t cap);
// The request id ("id" by the integer rule, default 0).
int debug_request_id(const char* line);
