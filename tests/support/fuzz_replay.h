// Replays every kept input (seeds and fixed crashes) of one fuzz target
// through its entry point, so that the regressions run in the normal suite.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace psx_test {

inline void replay_fuzz_corpus(const char* target, int (*fn)(const uint8_t*, size_t)) {
    const std::filesystem::path dir = std::filesystem::path(PSX_SOURCE_DIR) / "fuzz" / "targets" / target / "corpus";
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(e.path().string());
        fn(data.data(), data.size());
        ++n;
    }
    EXPECT_GT(n, 0) << "no corpus in " << dir;
}

}  // namespace psx_test
