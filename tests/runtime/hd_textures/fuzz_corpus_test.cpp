/*
 * Hands two fuzz entry points, defined elsewhere with C linkage, to the corpus replay helper, each
 * with its own corpus name.
 */
#include <cstddef>
#include <cstdint>

#include "tests/support/fuzz_replay.h"

extern "C" int fuzz_texture_image_one(const uint8_t* data, size_t size);
extern "C" int fuzz_texture_pack_config_one(const uint8_t* data, size_t size);

TEST(FuzzCorpus, TextureImage) { psx_test::replay_fuzz_corpus("texture_image", fuzz_texture_image_one); }
TEST(FuzzCorpus, TexturePackConfig) { psx_test::replay_fuzz_corpus("texture_pack_config", fuzz_texture_pack_config_one); }
