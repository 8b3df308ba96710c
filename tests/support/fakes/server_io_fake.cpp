// The debug server's status (runtime/debug_server/server_io.cpp): not listening.
#include "psx_debug_server.h"

void debug_server_get_status(int* listening, unsigned* port, int* last_error) {
    if (listening) *listening = 0;
    if (port) *port = 0;
    if (last_error) *last_error = 0;
}
