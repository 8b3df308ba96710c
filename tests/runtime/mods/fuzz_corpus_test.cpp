// Replays every kept fuzz input (seeds and fixed crashes) of the DEFLATE
// decoder and the archive installer, so that the regressions run in the
// normal suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int fuzz_deflate_one(const uint8_t* data, size_t size);
extern "C" int fuzz_zip_install_one(const uint8_t* data, size_t size);

namespace {

void replay(const char* target, int (*fn)(const uint8_t*, size_t)) {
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

}  // namespace

TEST(FuzzCorpus, Deflate) { replay("deflate", fuzz_deflate_one); }
TEST(FuzzCorpus, ZipInstall) { replay("zip_install", fuzz_zip_install_one); }
