/*
 * Checks, and where asked creates, folders that only the current user can enter. The chain
 * functions first compare the names to see that the folder lies under the root, then visit each
 * level from the root down and stop at the first that fails. The reason goes to why, which may be
 * null.
 */
#include "platform/private_dir.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace psx {

namespace {

// The character after the root must be a slash, so "/a/b" holds "/a/b/c" but not "/a/bc". A root
// that itself ends in a slash needs no second one.
bool below(const std::string& root, const std::string& folder) {
    return folder == root ||
           (folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 &&
            (folder[root.size()] == '/' || (!root.empty() && root.back() == '/')));
}

// The folders from root down to folder, root first.
std::vector<std::string> chain_of(const std::string& root, const std::string& folder) {
    // Each entry is a longer prefix of folder: "/r" and "/r/x/y" give "/r", "/r/x", "/r/x/y".
    // Repeated or trailing slashes add no entry.
    std::vector<std::string> out = {root};
    size_t at = root.size();
    while (at < folder.size()) {
        while (at < folder.size() && folder[at] == '/') ++at;
        if (at >= folder.size()) break;
        const size_t next = folder.find('/', at);
        at = next == std::string::npos ? folder.size() : next;
        out.push_back(folder.substr(0, at));
    }
    return out;
}

}  // namespace

bool private_folder(const std::string& p, std::string* why) {
    struct stat st;
    // lstat does not follow a link, so a link to a folder fails here.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (why) *why = p + " is not a folder";
        return false;
    }
    // 077 covers every group and other bit: 0750 leaves 050 and is refused, 0700 leaves nothing.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        if (why) *why = p + " is not a private folder (it must belong to you with mode 0700)";
        return false;
    }
    return true;
}

bool private_folder_chain(const std::string& root, const std::string& folder, std::string* why) {
    if (root.empty() || !below(root, folder)) {
        if (why) *why = folder + " lies outside " + root;
        return false;
    }
    for (const std::string& f : chain_of(root, folder))
        if (!private_folder(f, why)) return false;
    return true;
}

bool make_private_folders(const std::string& root, const std::string& dir, std::string* why) {
    if (root.empty()) {
        // The search starts at 1 to pass over a leading slash. Results of mkdir are ignored
        // because existing levels fail too; the stat afterwards decides.
        for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1))
            ::mkdir(dir.substr(0, at).c_str(), 0700);
        ::mkdir(dir.c_str(), 0700);
        struct stat st;
        if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
        if (why) *why = "cannot create " + dir;
        return false;
    }
    if (!below(root, dir)) {
        if (why) *why = dir + " lies outside " + root;
        return false;
    }
    for (const std::string& f : chain_of(root, dir)) {
        if (::mkdir(f.c_str(), 0700) != 0 && errno != EEXIST) {
            if (why) *why = "cannot create " + f + ": " + std::strerror(errno);
            return false;
        }
        struct stat st;
        // The type and owner are tested first because chmod follows links and would otherwise
        // change a link's target. Each level is then proved private before anything is created
        // inside it.
        if (::lstat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077))
            ::chmod(f.c_str(), 0700);
        if (!private_folder(f, why)) return false;
    }
    return true;
}

}  // namespace psx
