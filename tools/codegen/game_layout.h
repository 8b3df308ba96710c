// What the game tables hold for one translation: the functions in unit
// order, the dispatch rows, the code ranges and the index. The emitter
// writes these tables; the table check compares them with a reference.
#ifndef PSX_CODEGEN_GAME_LAYOUT_H
#define PSX_CODEGEN_GAME_LAYOUT_H

#include <cstdint>
#include <set>
#include <vector>

#include "discover.h"
#include "emit.h"

namespace psx_codegen {

struct LaidRow {
    uint32_t pc = 0, resume = 0, range = 0;
    uint32_t host = 0;  // entry of the host function the row names
};

// One host function with a dispatch row of its own: a function, an alias
// entry or the tail.
struct LaidFunction {
    uint32_t entry = 0;
    uint32_t range_start = 0, range_bytes = 0;  // its code range
    uint32_t body = 0;         // alias entries: the function whose code they share (else 0)
    bool tail = false;
    bool runs_on = false;      // continues into the next function by a direct call
    uint32_t entry_block = 0;  // words of the block its entry heads
    std::vector<uint32_t> resumes;  // rows naming it with a resume pc, ascending
    int unit = 0;              // 1..N, 0 for the tail (or when not split)
};

struct GameLayout {
    std::vector<Function> fns;   // translated functions, the tail last when there is one
    std::vector<bool> is_tail;
    std::vector<size_t> unit_first;  // first function of each unit (units > 0)
    std::vector<LaidRow> rows;       // sorted by pc
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // start, bytes; by ordinal
    std::vector<uint16_t> index;     // row number + 1 per word from index_base
    uint32_t index_base = 0;         // physical address of the first index word
    std::vector<LaidFunction> hosts; // ascending by entry
    std::set<uint32_t> gaps;         // words of the text before the tail in no function

    size_t regular() const { return fns.size() - (fns.empty() || !is_tail.back() ? 0 : 1); }
};

// Whether f ends by continuing straight into the word after it.
bool runs_on(const GuestImage& img, const Function& f);

// Discovery for a game executable whose words from dopt.tail_start on
// form the tail: functions end before it, its words still name entries.
Discovery discover_game_text(const GuestImage& img, const DiscoverOptions& dopt);

GameLayout lay_out_game(const GuestImage& img, const Discovery& d, const EmitOptions& opt);

}  // namespace psx_codegen

#endif
