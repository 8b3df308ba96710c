// How many entries the backdrop ring has taken in all, as its debug dump
// reports it (the "seq" member leads the dump).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "psx_ws_debug.h"

inline uint32_t backdrop_ring_seq() {
    char buf[256] = {};
    psx_ws_backdrop_ring_json(buf, int(sizeof buf));
    const char* at = std::strstr(buf, "\"seq\":");
    return at ? uint32_t(std::strtoul(at + 6, nullptr, 10)) : UINT32_MAX;
}
