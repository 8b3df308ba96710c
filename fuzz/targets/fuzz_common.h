// A private scratch folder per fuzzing process, for inputs that the code
// under test must read from files. It lies in the working folder (the fuzz
// build tree under tools/fuzz.sh), since libFuzzer may end the process
// without running destructors.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

struct FuzzDir {
    std::filesystem::path path;
    FuzzDir() {
        path = std::filesystem::current_path() / ("fuzz_scratch_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~FuzzDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline const std::filesystem::path& fuzz_dir() {
    static const FuzzDir dir;
    return dir.path;
}

inline void fuzz_write(const std::filesystem::path& p, const void* data, size_t size) {
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}
