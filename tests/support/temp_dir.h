// A fresh folder under the system's temporary folder, removed with its
// contents when the test is done.
#pragma once
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

namespace psx_test {

struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& tag = "psx") {
        static std::atomic<int> counter{0};
        // mkdtemp makes a folder nobody had: a name from the pid alone can be
        // one an earlier process of that pid left behind (killed at a time-out),
        // with its files still in it.
        std::string name = (std::filesystem::temp_directory_path() /
                            (tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_XXXXXX"))
                               .string();
        if (!::mkdtemp(name.data()))
            throw std::filesystem::filesystem_error("mkdtemp", name,
                                                    std::error_code(errno, std::generic_category()));
        path = name;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // For a death test's child, which ends in exit() and so never runs
    // the destructor: the folder goes when the process exits.
    void remove_at_exit() const {
        static std::mutex m;
        static std::vector<std::filesystem::path> paths;
        std::lock_guard<std::mutex> lock(m);
        if (paths.empty())
            std::atexit([] {
                std::error_code ec;
                for (const auto& p : paths) std::filesystem::remove_all(p, ec);
            });
        paths.push_back(path);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

}  // namespace psx_test
