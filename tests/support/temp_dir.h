// A fresh folder under the system's temporary folder, removed with its
// contents when the test is done.
#pragma once
#include <atomic>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace psx_test {

struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& tag = "psx") {
        static std::atomic<int> counter{0};
        path = std::filesystem::temp_directory_path() /
               (tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

}  // namespace psx_test
