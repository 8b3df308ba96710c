// The status record of each (title, format) pair a plugin prepared: the
// outcome of its last preparation and the pack now in use.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "mods/resident_pack.h"

namespace KestruneV4::resident {

struct ResidentRecord {
    std::string title;
    std::string format;
    std::string state;
    std::string error;
    std::string path;
    std::unique_ptr<PSXResidentPack> pack;
    double ms = 0;
};

// In order of first preparation; records are never removed.
std::vector<std::unique_ptr<ResidentRecord>>& resident_records();
// The pair's record, appended when it is new.
ResidentRecord& resident_record(const std::string& title, const std::string& format);

}  // namespace KestruneV4::resident
