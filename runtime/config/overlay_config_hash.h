// The 32-bit digest of the game configuration values that shape overlay code
// generation; it names the shard cache folder ("gc%08x"), so shards built for
// another configuration are never used. The external generator computes the
// same value: every byte order, tag, sort and condition is part of the format.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "config/game_config.h"

namespace KestruneV4 {

struct ConfigHash {
    uint32_t h = 0x8FA669A6u;

    void byte(uint8_t b) { h = (h ^ b) * 16777619u; }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(uint8_t(v >> (8 * i)));
    }
    void addr(uint32_t v) { u32(v & 0x1FFFFFFFu); }
    void tag(const char* s) {
        for (; *s; ++s) byte(uint8_t(*s));
        byte(0);
    }
    // The tag, then the sorted, de-duplicated list with its count.
    static void words(ConfigHash& state, const char* tag, std::vector<uint32_t> list);
};

uint32_t overlay_codegen_config_hash(const GameConfig& config);

}  // namespace KestruneV4
