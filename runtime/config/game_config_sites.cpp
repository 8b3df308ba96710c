// Single guest instructions that the runtime treats specially: draw-distance
// clamps and mod-switched immediates. Each entry is checked completely here,
// so the runtime only ever receives well-formed sites.
#include <set>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "config/config_values.h"
#include "config/game_config_internal.h"

namespace KestruneV4 {

using namespace cfg;
using namespace detail;

// Tells whether the MIPS word w takes reg as a source operand. Register 0 is refused because it is
// hardwired to zero, so a clamp on it could have no effect. LUI (0x0F) is left out of the
// immediate group since it reads no register.
bool draw_distance_clamp_reads(uint32_t w, uint32_t reg) {
    if (reg < 1 || reg > 31) return false;
    const uint32_t op = opcode(w);
    if (op >= 0x08 && op <= 0x0E) return rs(w) == reg;
    if (op != 0) return false;
    const uint32_t f = funct(w);
    // Shifts by a constant read rt alone; their rs field is unused. The variable shifts and the
    // ALU operations below read both rs and rt.
    if (f == 0x00 || f == 0x02 || f == 0x03) return rt(w) == reg;
    if (f == 0x04 || f == 0x06 || f == 0x07 || (f >= 0x20 && f <= 0x27) || f == 0x2A || f == 0x2B)
        return rs(w) == reg || rt(w) == reg;
    return false;
}

std::string mod_immediate_site_error(const ModImmediateSite& s) {
    if (s.address & 3) return "address is not instruction-aligned";
    // Bits 23 to 28 must be clear, so 0x80010000 and its mirror 0xA0010000 pass, while 0x1F801000
    // is refused.
    if (s.address >= 0xC0000000u || (s.address & 0x1F800000u) != 0) return "address is not main RAM";
    const uint32_t op = opcode(s.expected);
    // These formats carry a 16-bit immediate in the low half of the word, which is what a site's
    // values stand in for. Branches have one too, but are excluded.
    const bool itype = (op >= 0x08 && op <= 0x0F) || (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B);
    if (!itype) return "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)";
    // The unsigned cast lets one comparison catch negative groups too: -1 becomes 4294967295.
    if (uint32_t(s.group) > 63) return "group must be 0..63";
    if (s.values.empty()) return "values must list at least one immediate";
    if (s.values.size() > 15) return "at most 15 values";
    return {};
}

namespace detail {

void read_draw_distance(const toml::value& root, const std::string& P, GameConfig& c) {
    if (!has(root, "draw_distance")) return;
    const toml::value& t = at(root, "draw_distance");
    if (!has(t, "clamp")) return;
    // Sites gather in a local list that replaces the configured one after the loop, so an entry
    // that throws leaves c unchanged.
    std::vector<DrawDistanceClampSite> list;
    std::set<uint32_t> seen;
    for (const auto& e : at(t, "clamp").as_array()) {
        DrawDistanceClampSite s;
        s.address = get_hex(e, "address", "draw_distance.clamp.address");
        s.expected = get_hex(e, "expected", "draw_distance.clamp.expected");
        // reg and max stay 64-bit until their range checks have passed; narrowing them earlier
        // could turn an out-of-range number into a valid one.
        const int64_t reg = get_int(e, "reg");
        const int64_t max = get_int(e, "max");
        if (s.address & 3)
            throw std::runtime_error(
                fmt::format("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned", P, s.address));
        // Dropping the top three bits makes segment mirrors equal, so 0x80012340 and 0xA0012340
        // count as duplicates.
        if (!seen.insert(s.address & 0x1FFFFFFCu).second)
            throw std::runtime_error(fmt::format("{}: duplicate draw-distance clamp address 0x{:08X}", P, s.address));
        if (reg < 1 || reg > 31)
            throw std::runtime_error(fmt::format("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", P, s.address));
        if (max < INT32_MIN || max > INT32_MAX)
            throw std::runtime_error(
                fmt::format("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", P, s.address));
        s.reg = uint32_t(reg);
        s.max = int32_t(max);
        if (!draw_distance_clamp_reads(s.expected, s.reg))
            throw std::runtime_error(fmt::format(
                "{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU instruction that reads reg {}", P,
                s.address, s.expected, s.reg));
        list.push_back(s);
    }
    c.draw_distance_clamps = std::move(list);
}

void read_mod_immediates(const toml::value& root, const std::string& P, GameConfig& c) {
    if (!has(root, "mod_immediate")) return;
    const toml::value& t = at(root, "mod_immediate");
    if (!has(t, "sites")) return;
    std::vector<ModImmediateSite> list;
    // The key includes the expected word, so one address may appear again with a different
    // instruction, but not with the same one.
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const auto& e : at(t, "sites").as_array()) {
        ModImmediateSite s;
        s.address = get_hex(e, "address", "mod_immediate.sites.address");
        s.expected = get_hex(e, "expected", "mod_immediate.sites.expected");
        s.group = int32_t(uint32_t(uint64_t(get_int(e, "group"))));
        for (const auto& v : at(e, "values").as_array()) {
            const int64_t x = v.as_integer();
            // Both signed and unsigned spellings are accepted: -1 and 65535 are each stored as
            // 0xFFFF.
            if (x < -32768 || x > 65535)
                throw std::runtime_error(
                    fmt::format("{}: mod_immediate site 0x{:08X}: value {} does not fit 16 bits", P, s.address, x));
            s.values.push_back(uint16_t(x));
        }
        // Runs after the values are read because it also checks how many there are.
        const std::string problem = mod_immediate_site_error(s);
        if (!problem.empty())
            throw std::runtime_error(fmt::format("{}: mod_immediate site 0x{:08X}: {}", P, s.address, problem));
        if (!seen.insert({s.address & 0x1FFFFFFFu, s.expected}).second)
            throw std::runtime_error(fmt::format("{}: duplicate mod_immediate site 0x{:08X}", P, s.address));
        list.push_back(std::move(s));
    }
    c.mod_immediate_sites = std::move(list);
}

}  // namespace detail
}  // namespace KestruneV4
