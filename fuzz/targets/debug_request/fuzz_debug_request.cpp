// Debug server request lines: cutting, the HTTP and token checks, the
// command word, the id and the key readers, as the I/O thread and the
// dispatcher apply them to what a client sends.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "debug_server/request_line.h"
#include "psx_debug_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char line[DEBUG_REQUEST_MAX + 1];
    const size_t n = size < DEBUG_REQUEST_MAX ? size : DEBUG_REQUEST_MAX;
    std::memcpy(line, data, n);
    line[n] = 0;
    // Received bytes may hold NULs: the line is what precedes the first one.
    debug_request_cut(line, std::strlen(line));
    (void)debug_request_looks_http(line);
    (void)debug_request_token_ok(line, "0123456789abcdef0123456789abcdef");
    char word[64];
    debug_request_word(line, word, sizeof word);
    (void)debug_request_id(line);
    char out[300];
    for (const char* key : {"cmd", "id", "path", "n", "addr", "token", ""}) {
        json_get_str(line, key, out, sizeof out);
        json_get_str(line, key, out, 1);
        (void)json_get_int(line, key, -1);
        (void)json_get_hex(line, key, 0);
    }
    char esc[64];
    json_escape(line, esc, sizeof esc);
    json_escape(line, esc, 1);
    return 0;
}
