// A guest program's code as the overlay loader captures it from RAM,
// compiled into an overlay shard by the overlay toolchain the programs
// ship and the system compiler, as the overlay autocompile does, and loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "differential.h"

namespace codegen_test {

class OverlayShard {
public:
    // `game_toml` names the configuration whose sites the shard decides
    // (empty: none).
    OverlayShard(const std::string& exe, const std::vector<uint32_t>& entries, const std::string& game_toml);
    bool loaded() const { return lib_ != nullptr; }
    const std::string& error() const { return error_; }
    // The shard's host function for a captured entry (null: none).
    void (*function(uint32_t entry) const)(CPUState*);

private:
    void* lib_ = nullptr;
    std::string error_;
};

// The shard's function for the call's entry, called once the program is
// loaded. With `finish`, a pc it leaves (a call out of the shard) runs on
// through the dispatcher to the guest's return, and the RAM and cycles are
// collected as for the other runs; else the outcome holds the registers as
// the function left them.
RunOutcome run_in_shard(const OverlayShard& shard, const std::string& exe, const GuestCall& call, bool finish);

}  // namespace codegen_test
