// Installing a toolchain pack from a ZIP archive into the shared cache, and
// downloading one against an address and SHA-256 compiled into the program.
// The archive is unpacked by our own reader into a fresh private staging
// folder (no absolute names, no "..", no links are ever created); nothing in
// it runs before it has been verified and moved into place; only folders
// that carry our marker file are ever deleted.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include "codegen_host/codegen_host.h"
#include "platform/atomic_file.h"
#include "platform/file_removal.h"
#include "platform/removed_trees.h"
#include "platform/regular_file.h"
#include "platform/written_file.h"
#include "psx_checksum.h"

namespace codegen_host {

namespace {

// Linux builds use the distribution's toolchain: no pack is pinned.
const char kPinnedPackUrl[] = "";
const char kPinnedPackSha256[] = "";

constexpr uint64_t kMaxUnpacked = 4ull << 30;
constexpr uint32_t kMaxEntries = 200000;
// The archive is read whole: a toolchain pack is a few hundred MiB.
constexpr uint64_t kMaxArchiveBytes = 2ull << 30;

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

bool safe_entry_name(const std::string& n) {
    if (n.empty() || n[0] == '/' || n.find('\\') != std::string::npos || n.find('\0') != std::string::npos) return false;
    size_t b = 0;
    while (b < n.size()) {
        size_t e = n.find('/', b);
        if (e == std::string::npos) e = n.size();
        const std::string part = n.substr(b, e - b);
        if (part == ".." || (part.empty() && e != n.size())) return false;
        b = e + 1;
    }
    return true;
}

bool create_parents(const std::string& root, const std::string& rel) {
    size_t at = 0;
    while ((at = rel.find('/', at)) != std::string::npos) {
        const std::string d = root + "/" + rel.substr(0, at);
        if (::mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) return false;
        struct stat st;
        if (::lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        ++at;
    }
    return true;
}

}  // namespace

bool unzip_into(const std::string& archive, const std::string& dest, std::string& error) {
    // What was unpacked is the made-record of dest, however the unpacking
    // ends: a staging folder's removal removes these and nothing else.
    struct Made {
        const std::string& dest;
        std::vector<std::string> names;
        ~Made() { psx::write_made_record(dest, names); }
    } made{dest, {}};
    std::string z, why;
    if (!psx::read_regular_file(archive, z, kMaxArchiveBytes, &why)) {
        error = "cannot read the archive (" + why + ")";
        return false;
    }
    const uint8_t* b = reinterpret_cast<const uint8_t*>(z.data());
    const size_t n = z.size();
    // End of central directory: the last signature within the final 64 KiB.
    size_t eocd = std::string::npos;
    for (size_t i = n >= 22 ? n - 22 : 0; n >= 22; --i) {
        if (u32(b + i) == 0x06054b50u) {
            eocd = i;
            break;
        }
        if (i == 0 || n - i > 65557) break;
    }
    if (eocd == std::string::npos) {
        error = "not a ZIP archive";
        return false;
    }
    const uint32_t count = u16(b + eocd + 10), cd_size = u32(b + eocd + 12), cd_off = u32(b + eocd + 16);
    if (count > kMaxEntries || cd_off > n || cd_size > n - cd_off) {
        error = "damaged ZIP directory";
        return false;
    }
    uint64_t total = 0;
    size_t p = cd_off;
    for (uint32_t k = 0; k < count; ++k) {
        if (p + 46 > n || u32(b + p) != 0x02014b50u) {
            error = "damaged ZIP directory";
            return false;
        }
        const uint16_t method = u16(b + p + 10), name_len = u16(b + p + 28), extra_len = u16(b + p + 30),
                       comment_len = u16(b + p + 32), flags = u16(b + p + 8);
        const uint32_t want_crc = u32(b + p + 16), csize = u32(b + p + 20), usize = u32(b + p + 24), attrs = u32(b + p + 38), loff = u32(b + p + 42);
        if (p + 46 + name_len > n) {
            error = "damaged ZIP directory";
            return false;
        }
        const std::string name(reinterpret_cast<const char*>(b + p + 46), name_len);
        p += 46 + size_t(name_len) + extra_len + comment_len;
        if (!safe_entry_name(name)) {
            error = "unsafe name in archive: " + name;
            return false;
        }
        const uint32_t mode = attrs >> 16;
        if (S_ISLNK(mode)) {
            error = "archive holds a link: " + name;
            return false;
        }
        if (flags & 1) {
            error = "encrypted entries are not supported";
            return false;
        }
        if (!create_parents(dest, name)) {
            error = "cannot create the folders of " + name;
            return false;
        }
        const std::string out = dest + "/" + name;
        made.names.push_back(name.back() == '/' ? name.substr(0, name.size() - 1) : name);
        if (name.back() == '/') {
            if (::mkdir(out.c_str(), 0755) != 0 && errno != EEXIST) {
                error = "cannot create " + name;
                return false;
            }
            continue;
        }
        total += usize;
        if (total > kMaxUnpacked || loff + 30ull > n || u32(b + loff) != 0x04034b50u) {
            error = "damaged or oversized archive";
            return false;
        }
        const size_t data = size_t(loff) + 30 + u16(b + loff + 26) + u16(b + loff + 28);
        if (data > n || csize > n - data) {
            error = "damaged entry " + name;
            return false;
        }
        std::string bytes(usize, '\0');
        if (method == 0) {
            if (csize != usize) {
                error = "damaged entry " + name;
                return false;
            }
            std::memcpy(bytes.data(), b + data, usize);
        } else if (method == 8) {
            z_stream s{};
            if (inflateInit2(&s, -MAX_WBITS) != Z_OK) return false;
            s.next_in = const_cast<Bytef*>(b + data);
            s.avail_in = csize;
            s.next_out = reinterpret_cast<Bytef*>(bytes.data());
            s.avail_out = usize;
            const int rc = inflate(&s, Z_FINISH);
            const bool ok = rc == Z_STREAM_END && s.total_out == usize;
            inflateEnd(&s);
            if (!ok) {
                error = "damaged entry " + name;
                return false;
            }
        } else {
            error = "unsupported compression in " + name;
            return false;
        }
        if (crc32_compute(bytes.data(), bytes.size()) != want_crc) {
            error = "checksum mismatch in " + name;
            return false;
        }
        const psx::FileHandle fd = psx::open_for_writing(out, psx::WriteMode::CreateNew, nullptr, (mode & 0111) ? 0755 : 0644);
        if (!fd) {
            error = "cannot create " + name;
            return false;
        }
        if (!psx::write_all(fd.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
            error = "cannot write " + name;
            return false;
        }
    }
    return true;
}

namespace {

std::string version_tag(const std::string& pack_root) {
    std::string v;
    if (!read_pack_version(pack_root, v)) return "offline";
    for (char& c : v)
        if (!(std::isalnum((unsigned char)c) || c == '-' || c == '.' || c == '_')) c = '_';
    if (v.empty() || v == "latest" || v == "." || v == "..") return "offline";
    return v;
}

// The pack in a folder or directly below it; else the pack of its first
// subfolder that holds one (an archive with one more folder level).
std::string pack_root_in(const std::string& folder) {
    std::string root;
    if (unwrap_toolchain_pack_root(folder, root)) return root;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return {};
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        if (unwrap_toolchain_pack_root(folder + "/" + e->d_name, root)) break;
        root.clear();
    }
    ::closedir(d);
    return root;
}

}  // namespace

int host_install_toolchain_from_zip(const char* archive, RecompLauncherProgressFn progress, void* user, char* message,
                                    size_t message_cap) {
    HostState& s = state();
    auto fail = [&](const std::string& m) {
        put_text(message, message_cap, m);
        return 0;
    };
    std::string shared;
    if (!shared_toolchain_latest_dir(shared)) return fail("Cannot resolve shared toolchain directory.");
    const std::string base = parent_of(shared);
    if (!mkdir_p(base, 0700)) return fail("Cannot create " + base);
    report(progress, user, 0.45f, "Extracting the toolchain pack…");
    if (!archive || !is_file(archive)) return fail(std::string("Toolchain zip not found: ") + (archive ? archive : ""));
    std::string staging = base + "/.staging-host-XXXXXX";
    if (staging.size() >= 1400) return fail("Staging path too long.");
    if (!::mkdtemp(staging.data())) return fail("Cannot create a staging folder in " + base);
    auto drop_staging = [&] {
        std::error_code ec;
        psx::remove_tree(staging, psx::RemovedTree::ToolchainStaging, ec);
    };
    std::string err;
    if (!unzip_into(archive, staging, err)) {
        drop_staging();
        return fail("Failed to extract toolchain zip (" + err + ").");
    }
    std::string root = pack_root_in(staging);
    if (root.empty()) {
        drop_staging();
        return fail("Toolchain zip missing bin/c++.");
    }
    const std::string tag = version_tag(root);
    const std::string install = base + "/" + tag;
    if (install.size() >= 1400) {
        drop_staging();
        return fail("Install path too long.");
    }
    report(progress, user, 0.70f, "Installing into shared toolchain cache…");
    if (!remove_installed(install)) {
        drop_staging();
        return fail("Cannot replace " + install + ": it was not installed by this program.");
    }
    // The marker goes in before the move, so the install is ours from its
    // first moment in place.
    if (!psx::atomic_write_file(root + "/" + kPackMarker, "kestrune toolchain pack\n", &err) ||
        !psx::record_tree_contents(root, &err) ||
        !psx::rename_file(root, install, psx::RenameMode::Replace)) {
        drop_staging();
        return fail("Cannot move the pack into " + install);
    }
    drop_staging();
    if (pack_root_in(install) != install) return fail("Installed toolchain missing bin/c++.");
    const std::string latest = base + "/latest";
    if (!remove_installed(latest)) return fail("Cannot replace " + latest + ": it was not installed by this program.");
    if (::symlink(tag.c_str(), latest.c_str()) != 0) return fail("Cannot link " + latest);
    report(progress, user, 0.85f, "Activating toolchain…");
    // The project's own toolchain folder leads to the install, unless it
    // holds a pack of its own.
    std::string project_tc, held;
    if (!s.project_root.empty() && join_path(project_tc, 1100, s.project_root, "toolchain") &&
        !unwrap_toolchain_pack_root(project_tc, held))
        junction_dir(project_tc, install);
    write_project_toolchain_stamp(install + "/bin");
    if (!activate_installed_pack_root(install) && !activate_installed_pack_root(latest))
        return fail("Extracted toolchain but its compiler or cmake is missing or will not run (bin/c++ --version "
                    "failed).");
    report(progress, user, 0.92f, "Removing older toolchain installs…");
    if (DIR* d = ::opendir(base.c_str())) {
        std::vector<std::string> old;
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n[0] == '.' || n == "latest" || n == tag) continue;
            old.push_back(base + "/" + n);
        }
        ::closedir(d);
        for (const std::string& o : old) remove_installed(o);
    }
    return 1;
}

namespace {

// A plain HTTP/1.0 GET: the answer's status, its header lines and at most
// `limit` bytes of its body; false with the reason when there is no answer.
bool http_request(const std::string& url, int& status, std::string& head, std::string& body, size_t limit,
                  std::string& error) {
    if (url.compare(0, 7, "http://") != 0) {
        error = "only http:// addresses are fetched (the archive's digest is what is trusted)";
        return false;
    }
    const size_t slash = url.find('/', 7);
    const std::string hostport = url.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
    std::string host = hostport, port = "80";
    if (const size_t c = hostport.rfind(':'); c != std::string::npos) {
        host = hostport.substr(0, c);
        port = hostport.substr(c + 1);
    }
    for (char c : path + host)
        if (c == '\r' || c == '\n' || c == ' ') {
            error = "bad address";
            return false;
        }
    addrinfo hints{}, *res = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0 || !res) {
        error = "cannot resolve " + host;
        return false;
    }
    int fd = -1;
    for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        timeval tv{15, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(res);
    if (fd < 0) {
        error = "cannot connect to " + hostport;
        return false;
    }
    const std::string req = "GET " + path + " HTTP/1.0\r\nHost: " + host +
                            "\r\nUser-Agent: kestrune-codegen\r\nConnection: close\r\n\r\n";
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) {
        ::close(fd);
        error = "cannot send the request";
        return false;
    }
    std::string all;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        all.append(buf, size_t(n));
        if (all.size() > limit + 65536) break;
    }
    ::close(fd);
    const size_t head_end = all.find("\r\n\r\n");
    if (head_end == std::string::npos || all.compare(0, 5, "HTTP/") != 0) {
        error = "no HTTP answer";
        return false;
    }
    const size_t sp = all.find(' ');
    status = std::atoi(all.c_str() + sp + 1);
    head = all.substr(0, head_end);
    body = all.substr(head_end + 4, limit);
    return true;
}

// A plain HTTP/1.0 GET into a file; false with the reason.
bool http_get(const std::string& url, const std::string& out_path, std::string& error) {
    int status = 0;
    std::string head, body;
    if (!http_request(url, status, head, body, size_t(1) << 31, error)) return false;
    if (status != 200) {
        error = "server answered " + std::to_string(status);
        return false;
    }
    return psx::atomic_write_file(out_path, body, &error);
}

// The tag in a release answer: the "tag_name" member of the JSON, else
// what follows "/releases/tag/" in an address.
std::string release_tag_in(const std::string& text) {
    if (const size_t k = text.find("\"tag_name\""); k != std::string::npos) {
        const size_t q1 = text.find('"', k + 10);
        const size_t q2 = q1 == std::string::npos ? q1 : text.find('"', q1 + 1);
        return q2 == std::string::npos ? std::string() : text.substr(q1 + 1, q2 - q1 - 1);
    }
    const size_t at = text.find("/releases/tag/");
    if (at == std::string::npos) return {};
    const size_t from = at + 14;
    const size_t to = text.find_first_of("\n\r \"#'?", from);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

}  // namespace

bool latest_toolchain_release(std::string& tag) {
    tag.clear();
    // The release service and repository the player (or the package) names:
    // http://HOST[:PORT]/OWNER/REPOSITORY. Nothing is asked without one.
    const char* v = host_getenv("CORVANE_TOOLCHAIN_RELEASES");
    const std::string where = v ? v : "";
    if (where.compare(0, 7, "http://") != 0) return false;
    const size_t slash = where.find('/', 7);
    if (slash == std::string::npos || slash + 1 >= where.size()) return false;
    const std::string service = where.substr(0, slash), repo = where.substr(slash + 1);
    int status = 0;
    std::string head, body, err;
    if (http_request(service + "/repos/" + repo + "/releases/latest", status, head, body, 8191, err) && status == 200)
        tag = release_tag_in(body);
    if (tag.empty() && http_request(where + "/releases/latest", status, head, body, 8191, err) && status >= 300 &&
        status < 400) {
        // The page answers with a redirect to the release's own address.
        for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
            if (strncasecmp(head.c_str() + at + 2, "Location:", 9) != 0) continue;
            const size_t end = head.find("\r\n", at + 2);
            tag = release_tag_in(head.substr(at + 11, end == std::string::npos ? std::string::npos : end - at - 11));
            break;
        }
    }
    return !tag.empty();
}

bool host_toolchain_pinned_download_available() { return kPinnedPackUrl[0] && kPinnedPackSha256[0]; }

int host_download_and_install_toolchain(RecompLauncherProgressFn progress, void* user, char* message, size_t message_cap) {
    if (!host_toolchain_pinned_download_available()) {
        put_text(message, message_cap,
                 "This build downloads no toolchain: install g++ (or clang) and cmake with your package manager.");
        return 0;
    }
    return host_download_and_install_toolchain_from(kPinnedPackUrl, kPinnedPackSha256, progress, user, message,
                                                    message_cap);
}

int host_download_and_install_toolchain_from(const std::string& url, const std::string& sha256_hex,
                                             RecompLauncherProgressFn progress, void* user, char* message,
                                             size_t message_cap) {
    auto fail = [&](const std::string& m) {
        put_text(message, message_cap, m);
        return 0;
    };
    const char* tmp = std::getenv("TMPDIR");
    std::string work = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/kestrune-tc-XXXXXX";
    if (work.size() >= 1400) return fail("Temp path too long.");
    if (!::mkdtemp(work.data())) return fail("Cannot create a temporary folder.");
    const std::string zip = work + "/pack.zip";
    auto cleanup = [&] {
        std::error_code ec;
        psx::remove_tree(work, psx::RemovedTree::ToolchainDownload, ec);
    };
    report(progress, user, 0.10f, "Downloading the toolchain pack…");
    std::string err;
    if (!http_get(url, zip, err)) {
        cleanup();
        return fail("Toolchain download failed (" + err + ").");
    }
    uint8_t d[32];
    char hex[65];
    if (psx_sha256_file(zip.c_str(), d) != 0) {
        cleanup();
        return fail("Toolchain download failed (cannot read the archive).");
    }
    psx_sha256_hex(d, hex);
    if (sha256_hex.size() != 64 || strcasecmp(hex, sha256_hex.c_str()) != 0) {
        cleanup();
        return fail(std::string("Toolchain download failed verification: its SHA-256 is ") + hex +
                    ", the pinned value is " + sha256_hex + ". Nothing was unpacked.");
    }
    const int ok = host_install_toolchain_from_zip(zip.c_str(), progress, user, message, message_cap);
    cleanup();
    return ok;
}

}  // namespace codegen_host
