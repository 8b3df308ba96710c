// Replacement images from a texture pack: the probe and the decoder on
// arbitrary bytes, with the decode limited to what the probe allowed.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hd_textures/texture_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextureImageProbe probe;
    DecodedTextureImage image;
    std::string error;
    const uint64_t budget = 1 << 22;
    const bool probed = texture_image_probe(data, size, budget, probe, error);
    if (!probed && error.empty()) std::abort();
    if (texture_image_decode(data, size, budget, image, error)) {
        if (!probed || image.width != probe.width || image.height != probe.height ||
            image.pixels.size() != size_t(image.width) * image.height * 4)
            std::abort();
    } else if (error.empty() || !image.pixels.empty()) {
        std::abort();
    }
    return 0;
}
