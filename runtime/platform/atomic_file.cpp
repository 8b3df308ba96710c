#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace psx {

namespace {

bool write_all(int fd, const char* p, size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool atomic_write_file(const fs::path& target, std::string_view data, std::string* error) {
    return atomic_write_file(target, data, error, AtomicWriteOptions{});
}

bool atomic_write_file(const fs::path& target_in, std::string_view data, std::string* error,
                       const AtomicWriteOptions& options) {
    if (target_in.empty() || !target_in.has_filename()) return fail(error, "destination has no filename");
    const fs::path target = options.follow_link ? resolve_link_target(target_in) : target_in;
    if (target.empty()) return fail(error, "atomic replace failed");
    const std::string tmp = target.native() + "." + std::to_string(::getpid()) + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(error, "temporary write failed");
    bool ok = true;
    struct stat old{};
    if (options.keep_mode && ::stat(target.c_str(), &old) == 0) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && write_all(fd, data.data(), data.size());
    ok = (::fsync(fd) == 0) && ok;
    if (options.locked_fd) ok = ok && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!options.locked_fd || !ok) ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(error, "temporary write failed");
    }
    auto drop = [&](const char* text) {
        ::unlink(tmp.c_str());
        if (options.locked_fd) ::close(fd);
        return fail(error, text);
    };
    if (options.no_replace) {
        int r = ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without the flag: a hard link never replaces either;
            // where there are no hard links, a rename once the name is seen free.
            r = ::link(tmp.c_str(), target.c_str());
            if (r == 0) {
                ::unlink(tmp.c_str());
            } else if (errno == EPERM || errno == EOPNOTSUPP) {
                struct stat st{};
                if (::lstat(target.c_str(), &st) == 0) errno = EEXIST;
                else r = ::rename(tmp.c_str(), target.c_str());
            }
        }
        if (r != 0) return drop(errno == EEXIST ? "target exists" : "atomic replace failed");
    } else if (::rename(tmp.c_str(), target.c_str()) != 0) {
        return drop("atomic replace failed");
    }
    sync_folder(target.parent_path());
    if (options.locked_fd) *options.locked_fd = fd;
    return true;
}

fs::path resolve_link_target(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n < 0 || size_t(n) >= link.size()) return {};
        link.resize(size_t(n));
        const fs::path next(link);
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return {};
}

std::vector<fs::path> atomic_temporaries_of(const fs::path& target) {
    std::vector<fs::path> out;
    const std::string prefix = target.filename().native() + ".";
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name.compare(name.size() - 4, 4, ".tmp") != 0) continue;
        const std::string pid = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code sec;
        if (it->symlink_status(sec).type() == fs::file_type::regular) out.push_back(it->path());
    }
    return out;
}

bool read_file(const fs::path& path, std::string& out) {
    out.clear();
    FileHandle fd = open_regular_file(path);
    if (!fd) return false;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, size_t(n));
    }
}

}  // namespace psx
