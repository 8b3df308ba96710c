// Overlay shards: guest code captured from RAM, translated into one unit of
// functions, an export unit for the shard loader and the manifest that names
// each function's guest bytes.
#ifndef PSX_CODEGEN_EMIT_OVERLAY_H
#define PSX_CODEGEN_EMIT_OVERLAY_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "discover.h"
#include "emit.h"

namespace psx_codegen {

// A capture file: the RAM bytes of one region and the entries the
// interpreter ran there. Layout (little-endian): "KOC1", base, byte count,
// entry count, the entries, the bytes.
bool read_overlay_capture(const std::string& path, GuestImage& img, std::vector<uint32_t>& entries, std::string& err);

struct OverlayUnits {
    std::string functions;  // the translated functions
    std::string exports;    // overlay_abi, overlay_init, overlay_flush_cycles, the runtime entries routed to the table
    std::string manifest;   // ".ranges": S, P, then F entry crc and R start length per function
};

// Discovery over a capture's image: its entries, less the return addresses
// its callers hold as blocks. Sets img.entry.
Discovery discover_overlay(GuestImage& img, DiscoverOptions dopt, const std::vector<uint32_t>& captured);

// `pair_id` ties the shard's export to its manifest (0: none). Every
// function entry, every return address and every `captured` pc that is a
// block gets a manifest record (the dispatcher may be asked for it).
OverlayUnits emit_overlay(const GuestImage& img, const Discovery& d, const EmitOptions& opt, uint64_t pair_id,
                          const std::set<uint32_t>& captured);

}  // namespace psx_codegen

#endif
