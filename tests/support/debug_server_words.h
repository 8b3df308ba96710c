// Every word the debug server's lookup knows, family by family (a word two
// families define is listed twice; the first one answers).
#pragma once
#include <string>
#include <vector>

#include "debug_server/server_state.h"

inline std::vector<std::string> debug_server_command_words() {
    std::vector<std::string> words;
    const DebugCommandFamilies& f = g_debug_command_families;
    for (unsigned i = 0; i < f.count; ++i)
        for (const DebugCommand* c = f.rows[i]; c->name; ++c) words.push_back(c->name);
    return words;
}
