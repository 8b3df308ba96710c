// Replays the kept inputs of the DEFLATE decoder's and the archive
// installer's fuzz targets.
#include "tests/support/fuzz_replay.h"

extern "C" int fuzz_deflate_one(const uint8_t* data, size_t size);
extern "C" int fuzz_zip_install_one(const uint8_t* data, size_t size);

TEST(FuzzCorpus, Deflate) { psx_test::replay_fuzz_corpus("deflate", fuzz_deflate_one); }
TEST(FuzzCorpus, ZipInstall) { psx_test::replay_fuzz_corpus("zip_install", fuzz_zip_install_one); }
