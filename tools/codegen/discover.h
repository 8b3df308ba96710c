// Function discovery for guest code: which words are function entries, where
// each function ends, and where its blocks begin.
#ifndef PSX_CODEGEN_DISCOVER_H
#define PSX_CODEGEN_DISCOVER_H

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace psx_codegen {

// The guest words the generator reads: `base` is the KSEG0 address of the
// first word; [base, text_end) is the code that may be translated.
struct GuestImage {
    uint32_t base = 0;
    std::vector<uint32_t> words;
    uint32_t text_end = 0;
    uint32_t entry = 0;  // the program's start address (an entry when inside)
    uint32_t text_start = 0;  // first word of the code when data comes before it (0: base)

    uint32_t first() const { return text_start ? text_start : base; }
    bool in_text(uint32_t a) const { return (a & 3) == 0 && a >= first() && a < text_end; }
    uint32_t at(uint32_t a) const { return words[(a - base) / 4]; }
};

struct Function {
    uint32_t start = 0;
    uint32_t last = 0;             // address of its last translated word
    std::set<uint32_t> heads;      // block heads, the entry included
    uint32_t words() const { return (last - start) / 4 + 1; }
    bool contains(uint32_t a) const { return a >= start && a <= last; }
};

// Decoded facts about one word, as discovery and emission need them.
struct Transfer {
    bool is = false;         // branch or jump with a delay slot
    bool constant = false;   // target known from the word
    uint32_t target = 0;
    bool call = false;       // links a return address (JAL, JALR, BLTZAL, BGEZAL)
    bool conditional = false;
    bool reg_jump = false;   // JR / JALR
    uint32_t reg = 0;        // JR / JALR source register
    bool closing = false;    // unconditional: J, B, JR r31
};
Transfer decode_transfer(uint32_t pc, uint32_t w);

struct DiscoverOptions {
    std::vector<uint32_t> extra_entries;  // from outside the decoded words
    bool scan_data_pointers = true;       // words past the text that point into it
    bool after_closing = true;            // the word after a closing jump begins a function
    bool alias_entries = true;            // table-jump targets inside a function become alias entries (discover_game)
    // The tail [tail_start, tail_end) lies past the discovered text; its
    // decoded words' constant targets in the text are entries all the same
    // (discover_game).
    uint32_t tail_start = 0, tail_end = 0;
    // Entries named as alias entries from outside (discover_game): each
    // becomes an alias entry of the function that holds it, or a plain
    // entry where no function holds it past its first word.
    std::vector<uint32_t> listed_aliases;
};

struct Discovery {
    std::vector<Function> functions;  // ascending by start
    std::set<uint32_t> entries;
    // Gap words: after a closing transfer, zero words up to the next entry.
    std::set<uint32_t> gaps;
    // First word of the untranslated rest of the text (the tail), text_end
    // when functions reach the end.
    uint32_t tail_start = 0;
    // Alias entries by the function whose code holds them: targets of a
    // jump through a table of code addresses that lie inside that
    // function. They are no functions of their own; they share one body.
    std::map<uint32_t, std::set<uint32_t>> aliases;
};

Discovery discover(const GuestImage& img, const DiscoverOptions& opt);

// The function whose code holds address a, or null.
const Function* function_holding(const Discovery& d, uint32_t a);

// Discovery for a game executable: code addresses held in the data past
// the text are entries, except those inside a function that jumps through
// a register before them (a jump table), which become its alias entries.
Discovery discover_game(const GuestImage& img, const DiscoverOptions& opt);

}  // namespace psx_codegen

#endif
