// Replays every kept fuzz input (seeds and fixed crashes) through the fuzz
// targets' entry points, so that the regressions run in the normal suite.
#include "tests/support/fuzz_replay.h"

extern "C" int fuzz_cue_one(const uint8_t* data, size_t size);
extern "C" int fuzz_iso9660_one(const uint8_t* data, size_t size);
extern "C" int fuzz_chd_one(const uint8_t* data, size_t size);

TEST(FuzzCorpus, Cue) { psx_test::replay_fuzz_corpus("cue", fuzz_cue_one); }
TEST(FuzzCorpus, Iso9660) { psx_test::replay_fuzz_corpus("iso9660", fuzz_iso9660_one); }
TEST(FuzzCorpus, Chd) { psx_test::replay_fuzz_corpus("chd", fuzz_chd_one); }
