// config.yaml of a DuckStation-layout texture pack on arbitrary bytes: the
// pack is created in a scratch folder holding the file and one image that
// aliases may name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/targets/fuzz_common.h"
#include "hd_textures/duck_texture_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path root = fuzz_dir() / "pack";
    static const bool made = [&] {
        std::filesystem::create_directories(root / "replacements");
        fuzz_write(root / "replacements" / "image.png", "x", 1);
        return true;
    }();
    (void)made;
    fuzz_write(root / "config.yaml", data, size);
    DuckTexturePack* pack = nullptr;
    char err[256];
    if (duck_texture_pack_create(root.c_str(), &pack, err, sizeof err)) {
        DuckTexturePackInfo info;
        duck_texture_pack_get_info(pack, &info);
        DuckTextureConfig config;
        duck_texture_pack_get_config(pack, &config);
        if (!info.notice) std::abort();
        duck_texture_pack_destroy(pack);
    }
    return 0;
}
