#include "platform/file_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/regular_file.h"
#include "platform/written_file.h"

namespace fs = std::filesystem;

namespace psx {

namespace {

bool fail(std::string* why, const fs::path& file, const std::string& reason) {
    if (why) *why = file.string() + ": " + reason;
    return false;
}

}  // namespace

bool copy_regular_file(const fs::path& from, const fs::path& to, uint64_t max_bytes, std::string* why) {
    OpenedFile in = open_file(from, max_bytes);
    if (!in) return fail(why, from, in.why);
    struct stat st{};
    const unsigned perms = ::fstat(in.fd.get(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0644u;
    std::string reason;
    FileHandle out = open_for_writing(to, WriteMode::CreateNew, &reason, perms);
    if (!out) return fail(why, to, reason);
    std::vector<char> buf(1u << 20);
    for (uint64_t at = 0; at < in.size;) {
        const int64_t n = read_at(in.fd.get(), buf.data(), std::min<uint64_t>(buf.size(), in.size - at), at);
        if (n < 0 || !write_all(out.get(), std::string_view(buf.data(), size_t(n)))) {
            const std::string err = std::strerror(errno);
            ::unlink(to.c_str());
            return fail(why, n < 0 ? from : to, err);
        }
        if (n == 0) break;
        at += uint64_t(n);
    }
    if (::fchmod(out.get(), mode_t(perms)) != 0 || ::fsync(out.get()) != 0) {
        const std::string err = std::strerror(errno);
        ::unlink(to.c_str());
        return fail(why, to, err);
    }
    return true;
}

namespace {

// Copies from's entries into to, noting each name it makes (folders, files,
// links) in `made`, in the order made.
bool copy_entries(const fs::path& from, const fs::path& to, uint64_t max_file_bytes, std::string* why,
                  std::vector<fs::path>& made) {
    std::error_code ec;
    if (!fs::is_directory(fs::status(to, ec))) {
        if (!fs::create_directory(to, ec)) return fail(why, to, ec ? ec.message() : "not a folder");
        made.push_back(to);
    }
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path src = it->path(), dst = to / src.filename();
        const fs::file_status st = it->symlink_status(ec);
        if (ec) return fail(why, src, ec.message());
        if (fs::is_symlink(st)) {
            fs::copy_symlink(src, dst, ec);
            if (ec) return fail(why, dst, ec.message());
            made.push_back(dst);
        } else if (fs::is_directory(st)) {
            if (!copy_entries(src, dst, max_file_bytes, why, made)) return false;
        } else if (!copy_regular_file(src, dst, max_file_bytes, why)) {
            return false;
        } else {
            made.push_back(dst);
        }
    }
    return ec ? fail(why, from, ec.message()) : true;
}

}  // namespace

bool copy_folder_tree(const fs::path& from, const fs::path& to, uint64_t max_file_bytes, std::string* why) {
    std::error_code ec;
    // The folders above to are the caller's to keep; to itself is made here
    // when missing.
    if (to.has_parent_path() && !fs::is_directory(to.parent_path(), ec)) {
        fs::create_directories(to.parent_path(), ec);
        if (ec) return fail(why, to.parent_path(), ec.message());
    }
    std::vector<fs::path> made;
    if (copy_entries(from, to, max_file_bytes, why, made)) return true;
    // A part of a copy is not the copy: what this copy made goes (newest
    // first, so each folder is empty when it goes); what stood there stays.
    for (auto p = made.rbegin(); p != made.rend(); ++p) fs::remove(*p, ec);
    return false;
}

}  // namespace psx
