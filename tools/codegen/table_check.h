// Reference tables of a known executable and the check of a translation
// against them.
//
// A reference file names the executable by words it must hold, says where
// its units begin and what each unit must come out as: its functions with
// their code ranges, resume points and entry blocks, its gap words, and the
// row and range counts. One record a line, '#' starts a comment:
//
//   release NAME
//   text FIRST END            first translated word, end of the text
//   anchor ADDR WORD          the word at ADDR identifies the executable
//   unit N START [functions=F] [rows=R] [words=W] [extents=E] [run-ons=O] [partial]
//   tail START [rows=R] [bytes=B]
//   entry ADDR                an entry no decoded word names
//   totals [rows=R] [ranges=C] [index=I]
//   fn ADDR [bytes=B] [resumes=R] [block=W] [points=A,B,..] [body=ADDR] [runs-on] [ends]
//   gap ADDR [WORDS]
//   span START END functions=N   N functions in [START, END), not listed
//
// Addresses and words are hexadecimal, counts decimal. `body=` marks an
// alias entry of the function at ADDR; `runs-on` a function that continues
// into the next entry, `ends` one that does not. A unit's `words` counts the
// words from its start to the next unit, `extents` the words its functions
// translate (a shared word twice, alias entries not at all), `run-ons` its
// functions that continue into the next entry; `partial` marks a unit whose
// function list is incomplete (only listed functions are checked).
#ifndef PSX_CODEGEN_TABLE_CHECK_H
#define PSX_CODEGEN_TABLE_CHECK_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "discover.h"
#include "emit.h"
#include "game_layout.h"

namespace psx_codegen {

struct RefFunction {
    uint32_t entry = 0;
    std::optional<uint32_t> bytes, resumes, block, body;
    std::optional<bool> runs_on;
    std::optional<std::vector<uint32_t>> points;
};

struct RefUnit {
    int number = 0;
    uint32_t start = 0;
    std::optional<uint32_t> functions, rows, words, extents, run_ons;
    bool partial = false;
};

struct RefSpan {
    uint32_t start = 0, end = 0, functions = 0;
};

struct TableReference {
    std::string release;
    uint32_t text_first = 0, text_end = 0;
    std::vector<std::pair<uint32_t, uint32_t>> anchors;
    std::vector<RefUnit> units;  // ascending by number
    uint32_t tail_start = 0;
    std::optional<uint32_t> tail_rows, tail_bytes;
    std::vector<uint32_t> extra_entries;
    std::optional<uint32_t> total_rows, total_ranges, total_index;
    std::map<uint32_t, RefFunction> functions;
    std::map<uint32_t, uint32_t> gaps;  // first word, words
    std::vector<RefSpan> spans;
};

// False with a message naming the file (or "reference") and line.
bool parse_table_reference(const std::string& text, const std::string& name, TableReference& out, std::string& err);
bool read_table_reference(const std::string& path, TableReference& out, std::string& err);

// Whether the executable image is the one the reference describes; `why`
// names the first word that differs.
bool reference_matches(const GuestImage& img, const TableReference& ref, std::string& why);

// Translation settings the reference implies: where the code begins and
// ends, the units and the tail; the entries that no decoded word names are
// its extra and alias entries, and code addresses in the data add none.
void apply_reference(const TableReference& ref, GuestImage& img, DiscoverOptions& dopt, EmitOptions& eo);

// Every difference between the translated tables and the reference, each a
// line that begins with the address it concerns (or the unit or total).
std::vector<std::string> check_game_tables(const GameLayout& g, const TableReference& ref);

}  // namespace psx_codegen

#endif
