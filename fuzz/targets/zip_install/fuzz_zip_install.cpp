// Package archives installed into a scratch mods folder. Whatever the
// archive, nothing may be written outside that folder, and a refused
// archive leaves no staging folder behind.
#include <cstdlib>
#include <filesystem>

#include "../fuzz_common.h"
#include "mods/mod_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    const fs::path dir = fuzz_dir() / "zip";
    const fs::path mods = dir / "mods";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    fuzz_write(dir / "in.zip", data, size);
    KestruneV4::ModPackageManager m(mods);
    std::string id, version, err;
    const bool ok = m.install_archive(dir / "in.zip", &id, &version, &err);
    if (!ok && fs::exists(mods / ".staging") && !fs::is_empty(mods / ".staging", ec)) std::abort();
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename() != "mods" && e.path().filename() != "in.zip") std::abort();
    if (ok) {
        m.scan(&err);
        m.remove_version(id, version, &err);
    }
    fs::remove_all(dir, ec);
    return 0;
}
