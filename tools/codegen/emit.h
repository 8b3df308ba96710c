// Writes C++ units in the generated-code shape from a discovery.
#ifndef PSX_CODEGEN_EMIT_H
#define PSX_CODEGEN_EMIT_H

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "discover.h"
#include "shard_sites.h"

namespace psx_codegen {

// Where regions of guest code differ, each region keeps its own rule.
struct RegionOptions {
    // JR/JALR read their target register before the delay slot (true) or
    // after it.
    bool jr_target_before_slot = true;
    // Second argument of psx_syscall: 0 = the instruction's code field,
    // 1 = always 0, 2 = r2.
    int syscall_arg = 0;
    // A loaded value reaches its register only after the next instruction
    // (true), or at once (false).
    bool delayed_loads = false;
    // With delayed loads: an instruction in the load's delay slot that writes
    // the loaded register keeps its own value (false: the load lands over it).
    bool slot_write_wins = false;
    // RFE: bits 5 and 4 of SR become 0 (false: they keep their value).
    bool rfe_clears_old = false;
};

struct EmitOptions {
    std::string ns;          // C++ namespace around the unit (empty: global)
    std::string tables_name; // name of the accessor for the game tables
    bool install_ctor = true;
    bool tail = true;        // one catch-all function for the untranslated rest
    RegionOptions region;
    std::string bios_prefix = "ZazeRAZI";  // BIOS units: the backend's own prefix
    // Game code in several units: 0 writes every function into `functions`;
    // N > 0 spreads the functions over N units and the tail into a unit
    // of its own. `unit_starts` fixes where units 2..N begin (the first
    // function at or after each address); else they hold about equal words.
    int units = 0;
    std::vector<uint32_t> unit_starts;
    // N > 1 cuts the tail (units > 0) into N host functions, each in a unit
    // of its own: one huge function takes the compiler many minutes and
    // gigabytes.
    int tail_units = 1;
    // N > 1 writes each unit of functions (units > 0) as N files of about
    // equal words, so that a build compiles them side by side; where the
    // units begin stays as `units` and `unit_starts` have it.
    int unit_files = 1;
    // Overlay shards: what a call leaves with in place of handing its
    // target to the dispatcher (the pc field holds the target; JALR when
    // `target` is 0). `resume` is the label of the return address in the
    // calling function, empty when it has none. Ends in a goto.
    std::function<std::string(uint32_t call_pc, uint32_t target, const std::string& resume)> call_out;
    // The game configuration's widescreen sites, decided by the runtime's
    // functions in game code and overlay shards (BIOS code has none).
    ShardSites shard_sites;
    // A game module's dispatch unit exports what it was translated from:
    // the configuration's code-generation hash and the entry lists' CRC-32.
    bool module_tags = false;
    uint32_t config_hash = 0, entries_tag = 0;
};

struct Units {
    std::string functions;  // the generated functions (units == 0)
    std::string dispatch;   // rows, code ranges, index and the tables record
    std::vector<std::string> parts;  // units 1..N (units > 0); a BIOS's function files 2..N
    std::vector<std::vector<std::string>> part_files;  // per unit, its files 2..M (unit_files M > 1; some may be empty)
    std::string tail;                // the tail unit (units > 0; no functions when there is no tail)
    std::vector<std::string> tail_parts;  // tail units 2..N (tail_units N > 1; some may hold no function)
};

Units emit_game(const GuestImage& img, const Discovery& d, const EmitOptions& opt);

// Block heads of a tail unit over [start, last]: its first word, the word
// after every control word's delay slot, and the targets inside it.
std::set<uint32_t> tail_heads(const GuestImage& img, uint32_t start, uint32_t last);

// Register mask of the per-instruction cycle step (the registers the
// instruction reads or writes), as the interpreter clears them.
uint32_t step_mask(uint32_t w);

}  // namespace psx_codegen

#endif
