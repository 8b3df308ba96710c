// Any bytes as a PS-X EXE: parsed, validated, guard-decoded and cut to an
// analysis bound taken from the input, without a crash or a stray read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/ps1_exe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> buf(data, data + size);
    std::string error;
    auto exe = Kestrune::PS1ExeParser::parse_buffer(buf, error);
    if (!exe) return 0;
    std::string more;
    (void)exe->validate(more);
    uint32_t bound = 0;
    if (size >= 2048 + 4) std::memcpy(&bound, data + 2044, 4);  // reserved header bytes pick the bound
    Kestrune::apply_static_analysis_bound(*exe, bound, more);
    (void)exe->validate(more);
    return 0;
}
