// Files and host hooks the launcher tests share.
#pragma once
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/launcher_model.h"
#include "tests/support/file_bytes.h"
#include "support/temp_dir.h"

namespace launcher_test {

inline void write(const std::filesystem::path& p, const std::string& s) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

inline std::string read(const std::filesystem::path& p) { return psx_test::file_bytes(p); }

inline ino_t inode(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A file that is replaced (never rewritten in place) gets a new inode, and
// no temporary file is left beside it.
inline bool published_atomically(const std::filesystem::path& p, ino_t before) {
    const ino_t after = inode(p);
    if (after == 0 || after == before) return false;
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path()))
        if (e.path().filename().string().find(".tmp") != std::string::npos) return false;
    return true;
}

}  // namespace launcher_test
