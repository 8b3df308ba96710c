// The regions of a generated BIOS (ROM code in place, the kernel copied to
// low RAM, the shell copied to RAM 0x80030000): their address forms, their
// functions as the entry list cuts them, and where each can be resumed.
#ifndef PSX_CODEGEN_BIOS_REGION_H
#define PSX_CODEGEN_BIOS_REGION_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "discover.h"
#include "emit.h"

namespace psx_codegen {

enum class BiosRegionKind { Rom, Kernel, Shell };

// A stretch of kernel code that games patch: guarded instruction by
// instruction; `resume_at_end` gives its end address a resume stub.
struct PatchRange {
    uint32_t lo = 0, hi = 0;
    bool resume_at_end = true;
};

struct BiosRegion {
    BiosRegionKind kind = BiosRegionKind::Rom;
    // Run-form addresses: `img.base` is where the region's first word runs,
    // [base, text_end) its translated code.
    GuestImage img;
    uint32_t rom_offset = 0;          // where img.base's word lies in the ROM image
    uint32_t window = 0;              // bytes of the region's copy in RAM (kernel, shell)
    std::vector<uint32_t> entries;    // run form
    std::set<uint32_t> extra_labels;  // run form: resume points no transfer shows
    std::vector<uint32_t> bodyless;   // dispatch keys without code
    std::vector<PatchRange> patch_ranges;  // run form
    std::set<uint32_t> restore_escape;     // run form: a JR, or an entry whose JR ra all leave so
    RegionOptions opt;
    // Options for the functions whose entry lies in [lo, hi) (run form),
    // where one stretch of a region follows another rule than the rest.
    struct RangeOption {
        uint32_t lo = 0, hi = 0;
        std::string name, value;
    };
    std::vector<RangeOption> range_options;

    // Dispatch key and resume label of a run-form address.
    uint32_t key(uint32_t run) const;
    uint32_t label(uint32_t run) const;
    // The address psx_unknown_dispatch receives for a body-less key.
    uint32_t bodyless_alias(uint32_t key) const;
    bool guarded(uint32_t run) const;
};

struct BiosFunction {
    Function f;                  // heads: every resume switch case (guarded words too)
    uint32_t end = 0;            // body end, exclusive: the next entry
    std::set<uint32_t> stubs;    // labels with a stub and a row (run form)
    std::set<uint32_t> data;     // body words no flow reaches
    std::map<uint32_t, std::vector<uint32_t>> jr_targets;  // computed JR -> jump-table targets
};

// Cuts the region at its entries and finds every resume label: branch and
// jump successors inside the function, call returns, entries from other
// functions, the listed extra labels, the ends of patch ranges, and the
// targets of jump tables found in the bodies. Throws std::runtime_error on
// an entry outside the code.
std::vector<BiosFunction> bios_discover(const BiosRegion& r);

// What the image and backend descriptors say beyond the regions.
struct BiosUnitOptions {
    std::string image_id;           // empty: the prefix
    bool bundled = false;           // the image ships with the program
    bool builtin_registry = false;  // define psx_bios_builtin_registry with this backend
    // The functions written as this many files of about equal size (the
    // further ones in Units::parts), so that a build compiles them side by
    // side.
    int files = 1;
    // Images the same translated code serves: they differ from the ROM only
    // in bytes outside every region's code (data the code reads through the
    // bus), so each gets an image record and a backend of its own that share
    // the dispatch.
    struct Variant {
        std::vector<uint8_t> rom;
        std::string image_id;
    };
    std::vector<Variant> variants;
};

// One generated BIOS: the functions of every region, body-less entries and
// resume stubs (functions unit), and `dispatch_table`, the kernel body and
// patch-range tables and the image and backend descriptors (dispatch unit).
// `rom` is the whole ROM image. Throws std::runtime_error on two rows with
// one key.
Units emit_bios(const std::vector<uint8_t>& rom, const std::vector<BiosRegion>& regions, const EmitOptions& opt,
                const BiosUnitOptions& uo);

}  // namespace psx_codegen

#endif
