// The overlay loader's state as the tests read it, and a shard file loaded
// on its own (as the cache scan loads each one).
#pragma once
#include <cstdint>

#include "overlay/overlay_internal.h"

// Captures kept when their overlay was overwritten.
inline uint64_t overlay_capture_preserved() { return overlay::s_preserved; }
// How often a shard was entered at a pc it has no entry for.
inline uint64_t overlay_bad_entry_count() { return overlay::s_bad_entry_count; }
// The sentence the last backend resolution kept.
inline const char* overlay_backend_last_msg() { return overlay::s_backend_msg; }

// Candidates registered, 0 refused (or the loader off), -1 when the file
// duplicates a loaded pair.
inline int overlay_loader_load_file(const char* path) {
    if (!path || !overlay::L().active) return 0;
    overlay_loader_clear_lazy_miss();
    return overlay::load_one_dll(path);
}
