#include "emit_split.h"

namespace psx_codegen {

std::vector<size_t> split_units(const std::vector<UnitFn>& fs, int n, const std::vector<uint32_t>& starts) {
    std::vector<size_t> first;
    if (n <= 0) return first;
    first.push_back(0);
    if (!starts.empty()) {
        for (int k = 1; k < n; ++k) {
            size_t i = first.back();
            const uint32_t at = size_t(k - 1) < starts.size() ? starts[size_t(k - 1)] : 0xFFFFFFFFu;
            while (i < fs.size() && fs[i].start < at) ++i;
            first.push_back(i);
        }
        return first;
    }
    uint64_t total = 0;
    for (const UnitFn& p : fs) total += p.words;
    uint64_t before = 0;  // words ahead of function i
    size_t i = 0;
    for (int k = 1; k < n; ++k) {
        const uint64_t goal = total * uint64_t(k) / uint64_t(n);
        // Leave at least one function for each unit still to come.
        while (fs.size() - i > size_t(n - k) &&
               (before < goal || i == first.back() || (i > 0 && fs[i - 1].runs_on))) {
            before += fs[i].words;
            ++i;
        }
        first.push_back(i);
    }
    return first;
}

}  // namespace psx_codegen
