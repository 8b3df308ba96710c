// Stages of the game.toml reader that live in files of their own.
#pragma once
#include <string>

#include <toml.hpp>

#include "config/game_config.h"

namespace KestruneV4::detail {

// [widescreen] with its cull, 2D-background, backdrop and dome tables.
void read_widescreen(const toml::value& root, const std::string& file, GameConfig& c);
// [[draw_distance.clamp]] and [[mod_immediate.sites]].
void read_draw_distance(const toml::value& root, const std::string& file, GameConfig& c);
void read_mod_immediates(const toml::value& root, const std::string& file, GameConfig& c);

inline uint32_t opcode(uint32_t w) { return w >> 26; }
inline uint32_t rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t shamt(uint32_t w) { return (w >> 6) & 31; }
inline uint32_t funct(uint32_t w) { return w & 63; }
inline uint32_t imm16(uint32_t w) { return w & 0xFFFF; }

}  // namespace KestruneV4::detail
