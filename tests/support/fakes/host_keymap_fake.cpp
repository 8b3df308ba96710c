// The host key map's labels (host/input/host_keymap.cpp): empty.
#include <cstddef>

#include "host/input/host_keymap.h"

const char* host_keymap_label(int, char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    return buf;
}
