// The shard cache: folder layout, ".ranges" manifests, the cache index, its
// one-time ABI sweep and the checked load of one shard library. A library
// is executed only after its manifest parses and its bytes hash to the
// digest the manifest records; it is used only when its ABI number matches
// and every function the manifest names is exported.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "psx_host_span.h"
#include "overlay_internal.h"
#include "psx_checksum.h"
#include "platform/atomic_file.h"
#include "platform/file_removal.h"
#include "platform/private_dir.h"
#include "psx_overlay_direct.h"
#include "platform/regular_file.h"

namespace overlay {

namespace {

// A compiled shard is some MiB; a larger file is no shard of ours.
constexpr uint64_t kMaxShardBytes = uint64_t(256) << 20;

const char kDigestPrefix[] = "# kestrune shard sha256 ";

// -1 for a character that is no hexadecimal digit, the closing NUL included, which is what stops
// the scans below at the end of a string.
int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_hex8(const char* s, uint32_t* out) {
    uint32_t v = 0;
    // Stops at the first character that is no digit, so a string shorter than eight is not read
    // past its NUL. "0000001F" gives 31. out is written only on success.
    for (int i = 0; i < 8; ++i) {
        const int d = hexval(s[i]);
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    *out = v;
    return true;
}

// A carriage return counts as a blank, so manifest lines ending in CR LF read like plain ones.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Reads hexadecimal numbers of 1..max digits separated by blanks; false on
// anything else.
bool read_numbers(const char* p, int max_digits, uint64_t* out, int want) {
    for (int k = 0; k < want; ++k) {
        while (is_blank(*p)) ++p;
        uint64_t v = 0;
        int digits = 0;
        // More than 16 digits would push the top ones out of v, but the digit count is refused
        // just below, so such a value is never handed out.
        for (; hexval(*p) >= 0; ++p, ++digits) v = v << 4 | uint64_t(hexval(*p));
        if (digits == 0 || digits > max_digits || (*p && !is_blank(*p))) return false;
        out[k] = v;
    }
    while (is_blank(*p)) ++p;
    // Something left after the wanted numbers refuses the line: "80010000 20 5" fails when two are
    // wanted.
    return *p == 0;
}

// The shard files of a folder, sorted by name.
std::vector<std::string> shard_files(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    // A folder that can't be opened counts as one without shards.
    if (!d) return names;
    while (dirent* e = ::readdir(d))
        if (cache_name_parse(e->d_name, nullptr, nullptr)) names.push_back(e->d_name);
    ::closedir(d);
    // readdir promises no order; sorting makes the rows, and so the loads that follow them, come
    // in the same order on every scan.
    std::sort(names.begin(), names.end());
    return names;
}

void scan_one_cache_dir(const std::string& folder, int tier_rank) {
    Loader& l = L();
    for (const std::string& n : shard_files(folder)) {
        uint32_t region = 0, second = 0;
        cache_name_parse(n.c_str(), &region, &second);
        const std::string path = folder + "/" + n;
        // Makes a rescan add only new files. A row already known keeps its place, its write time
        // and its suppressed mark.
        if (std::any_of(l.rows.begin(), l.rows.end(), [&](const CacheRow& r) { return r.path == path; })) continue;
        if (l.rows.size() >= size_t(kMaxDlls)) {
            loader_log("*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED \xE2\x80\x94 their regions will run "
                       "interpreted. Raise CACHE_IDX_CAP.",
                       kMaxDlls, folder.c_str());
            break;
        }
        CacheRow r;
        r.region = region;
        r.segment = folder_segment(folder);
        r.tier_rank = tier_rank;
        r.path = path;
        struct stat st;
        // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005. If stat fails, the row keeps
        // its default time and is still indexed.
        if (::stat(path.c_str(), &st) == 0) r.write_time = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        l.rows.push_back(r);
    }
}

// Asks every shard of a folder its ABI once; a folder whose shards all
// answered gets a marker and is not asked again. A shard is mapped only
// after its bytes matched its manifest's digest: a damaged or foreign file
// never runs, not even its constructors.
void abi_preflight_sweep(const std::string& folder) {
    char marker[1100];
    // The ABI number is part of the marker's name, so a build with another number finds no marker
    // and asks the shards again.
    std::snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", folder.c_str(), PSX_OVERLAY_ABI);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || ::stat(marker, &st) == 0) return;
    Loader& l = L();
    int stale = 0, kept = 0;
    for (const std::string& n : shard_files(folder)) {
        const std::string path = folder + "/" + n;
        ManifestFile mf;
        std::string why;
        // Stays 0 when the manifest doesn't parse, the digest differs, the library doesn't open or
        // the export is missing. Each of these counts as stale below, just like a wrong number.
        uint32_t abi = 0;
        if (parse_manifest(manifest_path(path), mf)) {
            const int fd = open_verified(path, mf.digest, why);
            // dlopen_fd closes the descriptor whether or not it succeeds, so nothing is left to
            // close when h is null.
            if (void* h = fd >= 0 ? dlopen_fd(fd, why) : nullptr) {
                if (auto f = reinterpret_cast<uint32_t (*)()>(::dlsym(h, "overlay_abi"))) abi = f();
                ::dlclose(h);
            }
        }
        if (abi == PSX_OVERLAY_ABI) {
            ++kept;
            continue;
        }
        ++stale;
        for (size_t i = 0; i < l.rows.size(); ++i)
            if (l.rows[i].path == path) {
                // The last row moves into this place, so the search must stop here instead of
                // going on with changed indexes.
                cache_row_remove(i);
                break;
            }
    }
    if (stale) {
        loader_log("abi preflight: rejected %d stale DLL(s), kept %d in %s", stale, kept, folder.c_str());
        // No marker is written, and the stale files stay on disk. The next scan lists them again,
        // and this sweep then takes them out again.
        return;
    }
    std::string err;
    // A failed write is ignored: the only cost is another sweep next time.
    psx::atomic_write_file(marker, "", &err);
}

// Nothing indexed: shards under another codegen or configuration tag mean
// the autocompile writes where this build never reads.
void warn_on_cgtag_mismatch(const char* tier) {
    const Loader& l = L();
    char own[1024], base[1024];
    if (!overlay_loader_tag_dir(tier, own, sizeof own)) return;
    const std::string own_path = own;
    // The last folder of the path this build reads is its own tag; the other tags are its
    // neighbours under base.
    const std::string own_tag = own_path.substr(own_path.find_last_of('/') + 1);
    std::snprintf(base, sizeof base, "%s/%s/%s/%s", l.cache_dir.c_str(), l.game_id.c_str(), tier, PSX_OVERLAY_ARCH);
    DIR* d = ::opendir(base);
    if (!d) return;
    std::vector<std::string> tags;
    while (dirent* e = ::readdir(d))
        if (std::strncmp(e->d_name, "cg", 2) == 0 && own_tag != e->d_name) tags.push_back(e->d_name);
    ::closedir(d);
    std::sort(tags.begin(), tags.end());
    // The tag is cg<version>_<codegen hash>_gc<configuration hash>_f<flags>:
    // shards that differ only after "_gc" were made from another game
    // configuration (its code-shaping settings changed since), not by a
    // mismatched autocompile.
    const size_t own_gc = own_tag.find("_gc");
    for (const std::string& t : tags) {
        if (shard_files(std::string(base) + "/" + t).empty()) continue;
        // With an own tag of cg5_aa_gc11_f0, both "_gc" are at 6 for cg5_aa_gc22_f0 and the text
        // before them is equal, so the configuration message is used. cg5_bb_gc11_f0 differs
        // before "_gc" and gets the codegen message.
        const size_t gc = t.find("_gc");
        if (own_gc != std::string::npos && gc == own_gc && t.compare(0, gc, own_tag, 0, own_gc) == 0)
            loader_log("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. They were "
                       "made for another game configuration (its settings that shape the code changed since), so they "
                       "are not used -> ALL overlays run INTERPRETED (slow) until they are compiled again for this "
                       "configuration.",
                       tier, own_tag.c_str(), tier, t.c_str());
        else
            loader_log("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
                       "autocompile is writing to a DIFFERENT codegen hash than this runtime reads -> ALL overlays run "
                       "INTERPRETED (slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include to match THIS "
                       "build's framework.",
                       tier, own_tag.c_str(), tier, t.c_str());
    }
}

void print_inventory() {
    const char* v = std::getenv("PSX_OVERLAY_CACHE_INVENTORY");
    // Off when the variable is unset, empty or exactly "0"; other values print the list.
    if (!v || !*v || std::strcmp(v, "0") == 0) return;
    const Loader& l = L();
    std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", int(l.rows.size()),
                 PSX_OVERLAY_ARCH);
    for (size_t i = 0; i < l.rows.size(); ++i) {
        const CacheRow& r = l.rows[i];
        std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", int(i),
                     r.path.substr(r.path.find_last_of('/') + 1).c_str(), r.region, r.indexed,
                     r.bios_resident ? ", BIOS-resident" : "");
    }
}

// The tier a library path names by one of its folders: 2 gcc, 1 tcc, 0.
int tier_of_path(const std::string& path) {
    int rank = 0;
    // Compares whole folder names without regard to case: "/c/GCC/x.so" gives 2, while a folder
    // "gcc-old" gives nothing. A gcc folder wins over a tcc one wherever it stands.
    for (size_t a = 0; a <= path.size();) {
        const size_t e = std::min(path.find('/', a), path.size());
        std::string c = path.substr(a, e - a);
        for (char& ch : c) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (c == "gcc") return 2;
        if (c == "tcc") rank = 1;
        a = e + 1;
    }
    return rank;
}

// Order counts: the same records in another order are not equal. Range starts are compared without
// their top three bits, so 0x80010000 equals 0xA0010000 there, while entries must match in full.
bool same_records(const std::vector<Manifest>& a, const std::vector<Manifest>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const Manifest &x = a[i], &y = b[i];
        if (x.entry != y.entry || x.crc != y.crc || x.valid != y.valid || x.nranges != y.nranges) return false;
        for (int k = 0; k < x.nranges; ++k)
            if ((x.starts[k] & 0x1FFFFFFFu) != (y.starts[k] & 0x1FFFFFFFu) || x.lens[k] != y.lens[k]) return false;
    }
    return true;
}

int loaded_pair_find(int tier_rank, int provenance, uint64_t pair_id, const std::vector<Manifest>& records) {
    // -1 marks a provenance line that was unknown or repeated; such a shard never counts as a
    // duplicate. 0, for no line, can match.
    if (provenance == -1) return -1;
    const Loader& l = L();
    for (size_t i = 0; i < l.pairs.size(); ++i) {
        const LoadedPair& p = l.pairs[i];
        // The pair number alone isn't trusted to identify a shard: the tier, the provenance and
        // each record must agree as well.
        if (p.tier_rank == tier_rank && p.provenance == provenance && p.pair_id == pair_id && same_records(p.records, records))
            return int(i);
    }
    return -1;
}

void loaded_pair_commit(int tier_rank, int provenance, uint64_t pair_id, const std::vector<Manifest>& records) {
    Loader& l = L();
    // A full table only means that later copies are not recognised as duplicates; loading itself
    // goes on.
    if (provenance == -1 || records.empty() || l.pairs.size() >= size_t(kMaxDlls) ||
        loaded_pair_find(tier_rank, provenance, pair_id, records) >= 0)
        return;
    l.pairs.push_back(LoadedPair{pair_id, records, tier_rank, provenance});
}

void add_loaded_path(const std::string& path) {
    L().loaded_paths.push_back(path);
    overlay_loader_clear_lazy_miss();
}

}  // namespace

// The file's bytes through one descriptor: the digest is taken over exactly
// what dlopen then maps. Every folder from the cache root down to the
// shard's must be private (a folder others could write could hold a shard
// and a manifest of theirs).
int open_verified(const std::string& path, const std::string& want_hex, std::string& why) {
    // Gives back a descriptor the caller must close, or -1 with the cause in why. Both paths are
    // resolved first, so links and ".." are gone before the chain of folders between them is
    // checked.
    char root[PATH_MAX], folder[PATH_MAX];
    const std::string dir = path.substr(0, path.find_last_of('/'));
    if (L().cache_dir.empty() || !::realpath(L().cache_dir.c_str(), root) || !::realpath(dir.c_str(), folder))
        return why = "not in the cache folder", -1;
    if (!psx::private_folder_chain(root, folder, &why)) return -1;
    // A shard is streamed through the door's handle into the digest.
    psx::OpenedFile opened = psx::open_file(path, kMaxShardBytes, psx::Links::Refuse);
    if (opened.status == psx::OpenedFile::Refused && opened.error == 0) return why = "not a regular file", -1;
    if (!opened) return why = "cannot open", -1;
    // From here the descriptor is closed by hand, on each refusal below or by the caller.
    const int fd = opened.fd.release();
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    char buf[65536];
    off_t at = 0;
    for (;;) {
        // Reads at an explicit offset until a read returns 0, so the digest covers the whole file
        // and the descriptor's own position isn't moved.
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0) {
            ::close(fd);
            return why = "read error", -1;
        }
        if (n == 0) break;
        psx_sha256_update(&ctx, buf, size_t(n));
        at += n;
    }
    uint8_t digest[32];
    char hex[65];
    psx_sha256_final(&ctx, digest);
    psx_sha256_hex(digest, hex);
    // A manifest without a digest line leaves want_hex empty, which refuses the shard: a library
    // nobody vouched for isn't opened.
    if (want_hex.empty() || want_hex != hex) {
        ::close(fd);
        return why = "image digest differs from its manifest", -1;
    }
    return fd;
}

// The dynamic linker knows a library by the name it was opened under and
// hands a resident one back for the same name without reading the file, so
// the name must never have been used before: "/proc/self/fd/N" is reused
// with the descriptor number. The bytes behind fd are opened through a link
// of a name used once, in a private folder made for that one load.
void* dlopen_fd(int fd, std::string& err) {
    // Atomic, so loads on different threads still get different numbers; with the process number
    // in front, a link name is used once.
    static std::atomic<uint64_t> s_loads{0};
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path. mkdtemp fills in the six X and makes the
    // folder open to this user alone.
    std::string dir = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/kestrune-shard-XXXXXX";
    void* h = nullptr;
    if (!::mkdtemp(dir.data())) {
        err = std::string("cannot make a folder to load from: ") + std::strerror(errno);
    } else {
        const std::string link = dir + "/" + std::to_string(::getpid()) + "-" + std::to_string(++s_loads) + ".so";
        // The link leads to the file the descriptor holds, so a file put at the shard's path since
        // the digest was taken is not the one mapped.
        if (::symlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link.c_str()) != 0) {
            err = std::string("cannot link the library to load: ") + std::strerror(errno);
        } else {
            const uint64_t span = host_span_begin();
            // RTLD_NOW makes a missing symbol fail here and not in the middle of a game.
            // RTLD_LOCAL keeps the shards apart, since they export the same names, such as
            // overlay_abi.
            h = ::dlopen(link.c_str(), RTLD_NOW | RTLD_LOCAL);
            host_span_end(HOST_SPAN_DLL_REGISTER, span, fd);
            if (!h) {
                const char* e = ::dlerror();
                err = e ? e : "?";
            }
            // The mapping doesn't need the name any more. Link and folder go away after a failed
            // load too.
            psx::remove_file(link);
        }
        std::error_code ec;
        psx::remove_tree(dir, psx::RemovedTree::ShardLoad, ec);
    }
    ::close(fd);
    return h;
}

// Any folder name other than the two special ones means 0x80000000, so the tag folder itself holds
// the shards of that segment.
uint32_t folder_segment(const std::string& folder) {
    std::string last = folder.substr(folder.find_last_of('/') + 1);
    for (char& c : last) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (last == "seg-kuseg") return 0;
    if (last == "seg-kseg1") return 0xA0000000u;
    return 0x80000000u;
}

// Cuts the three characters of ".so", so the path must end in it: "80010000_00000020.so" gives
// "80010000_00000020.ranges".
std::string manifest_path(const std::string& lib) { return lib.substr(0, lib.size() - 3) + ".ranges"; }

bool cache_path_is_bios_resident(const std::string& lib) {
    const std::string side = lib.substr(0, lib.size() - 3) + ".resident";
    // Its mark is in its first line.
    std::string head;
    // A side file that is missing or can't be read simply means the shard is not resident.
    return psx::read_file_head(side, head, 255) && head.find("kestrune bios resident shard v1") != std::string::npos;
}

bool cache_name_parse(const char* name, uint32_t* region, uint32_t* second) {
    const size_t n = std::strlen(name);
    // 8 + 1 + 8 + 3 = 20 characters, or 29 with a third number of 1 + 8. That third number must be
    // valid hexadecimal but is not handed back.
    if (n != 20 && n != 29) return false;  // XXXXXXXX_YYYYYYYY[_ZZZZZZZZ].so
    if (std::strcmp(name + n - 3, ".so") != 0) return false;
    uint32_t a = 0, b = 0, c = 0;
    if (!parse_hex8(name, &a) || name[8] != '_' || !parse_hex8(name + 9, &b)) return false;
    if (n == 29 && (name[17] != '_' || !parse_hex8(name + 18, &c))) return false;
    if (region) *region = a;
    if (second) *second = b;
    return true;
}

bool man_structurally_valid(const Manifest& m) {
    if (!m.valid || m.nranges < 1 || m.nranges > kMaxRanges) return false;
    const uint32_t seg = m.entry & 0xE0000000u;
    // The entry must be in one of the three segments, on a word boundary and within the first 8
    // MiB: 0x80010000 passes, 0x80800000 doesn't. The mask 0x1F800000 tests the address bits above
    // that limit.
    if ((seg != 0 && seg != 0x80000000u && seg != 0xA0000000u) || (m.entry & 3) || (m.entry & 0x1F800000u)) return false;
    bool inside = false;
    for (int i = 0; i < m.nranges; ++i) {
        const uint32_t s = m.starts[i], len = m.lens[i];
        // Ranges are written with 0x80000000 addresses whatever the entry's segment is, and hold
        // whole words, at least one.
        if (s < 0x80000000u || s > 0x807FFFFFu || (s & 3) || len < 4 || (len & 3)) return false;
        // Summed in 64 bits so a huge length can't wrap. A start of 0x807FFFFC with length 8
        // reaches 0x800004, past the 8 MiB, and is refused.
        if (uint64_t(s & 0x7FFFFFu) + len > 0x800000u) return false;
        // Ranges may touch but not overlap: 0x80010000 with length 0x10 can stand beside
        // 0x80010010.
        for (int j = 0; j < i; ++j)
            if (s < m.starts[j] + m.lens[j] && m.starts[j] < s + len) return false;
        const uint32_t e = m.entry & 0x7FFFFFu, lo = s & 0x7FFFFFu;
        // The whole first instruction must lie in one range. Only the low 23 bits are compared, so
        // an entry at 0xA0010000 is found in a range at 0x80010000.
        if (e >= lo && e + 4 <= lo + len) inside = true;
    }
    return inside;
}

bool parse_manifest(const std::string& path, ManifestFile& out) {
    // Starts from an empty result, but a refused manifest may leave part of itself in out, so
    // callers must not use it after false.
    out = ManifestFile();
    // A manifest is some lines per range: one larger than 16 MiB is none.
    std::string text;
    if (!psx::read_regular_file(path, text, 16u << 20)) return false;
    bool bad = false, seen_f = false, seen_s = false, seen_p = false;
    size_t at = 0;
    while (at < text.size() && !bad) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() >= 160) {
            bad = true;
            break;
        }
        // A NUL would end the text early in the c_str() reads below and hide the rest of the line,
        // so it makes the whole manifest bad.
        for (unsigned char c : line)
            if (c == 0 || c >= 0x80) bad = true;
        const size_t cr = line.find('\r');
        if ((cr == std::string::npos ? line.size() : cr) > 128) bad = true;
        if (bad) break;
        if (line.rfind("# kestrune overlay provenance ", 0) == 0) {
            std::string v = line.substr(30);
            if (!v.empty() && v.back() == '\r') v.pop_back();
            // 0 is no line, 1 and 2 the two known names, and -1 an unknown name or a second line.
            // A bad provenance doesn't refuse the manifest; it only keeps the shard out of the
            // duplicate check.
            out.provenance = out.provenance != 0 ? -1 : v == "hosted-v1" ? 1 : v == "orphan-v1" ? 2 : -1;
            continue;
        }
        if (line.rfind(kDigestPrefix, 0) == 0) {
            std::string v = line.substr(sizeof kDigestPrefix - 1);
            while (!v.empty() && is_blank(v.back())) v.pop_back();
            // Exactly 64 characters and one such line. A second one refuses the manifest, so there
            // is never a choice of digests.
            if (v.size() != 64 || !out.digest.empty()) bad = true;
            // Kept in one letter case because the digest is later compared as text.
            for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
            out.digest = v;
            continue;
        }
        size_t p = 0;
        while (p < line.size() && is_blank(line[p])) ++p;
        if (p >= line.size()) continue;
        const char kind = line[p];
        // A line of another kind is passed over, as is a letter with no blank after it, such as
        // "Fx". Other comment lines therefore do no harm.
        if ((kind != 'S' && kind != 'F' && kind != 'R' && kind != 'P') || (p + 1 < line.size() && !is_blank(line[p + 1])))
            continue;
        uint64_t v[2] = {};
        const char* rest = line.c_str() + p + 1;
        if (kind == 'S') {
            // Allowed once and only before the first F, because the F lines are checked against
            // the segment in force when they are read.
            if (seen_f || seen_s || !read_numbers(rest, 8, v, 1) ||
                (v[0] != 0 && v[0] != 0x80000000u && v[0] != 0xA0000000u)) {
                bad = true;
                break;
            }
            seen_s = true;
            out.segment = uint32_t(v[0]);
        } else if (kind == 'F') {
            // The top three bits of the entry must equal the segment. "F 80010000 1234ABCD" opens
            // a record for segment 0x80000000, and a following "R 80010000 40" gives it one range
            // of 64 bytes.
            if (!read_numbers(rest, 8, v, 2) || (uint32_t(v[0]) & 0xE0000000u) != out.segment) {
                bad = true;
                break;
            }
            seen_f = true;
            Manifest m;
            m.entry = uint32_t(v[0]);
            m.crc = uint32_t(v[1]);
            m.valid = 1;
            out.records.push_back(m);
        } else if (kind == 'R') {
            // A range belongs to the last F above it; one that comes before the first F is
            // skipped.
            if (out.records.empty()) continue;
            Manifest& m = out.records.back();
            if (!read_numbers(rest, 8, v, 2) || m.nranges >= kMaxRanges || v[1] == 0) {
                bad = true;
                break;
            }
            m.starts[m.nranges] = uint32_t(v[0]);
            m.lens[m.nranges] = uint32_t(v[1]);
            ++m.nranges;
        } else {
            // Up to 16 digits, since the pair number has 64 bits, and at most one line of this
            // kind.
            if (seen_p || !read_numbers(rest, 16, v, 1)) {
                bad = true;
                break;
            }
            seen_p = true;
            out.has_pair = true;
            out.pair_id = v[0];
        }
    }
    if (bad || out.records.empty() || !man_structurally_valid(out.records.back())) return false;
    for (size_t i = 0; i < out.records.size(); ++i) {
        const Manifest& m = out.records[i];
        if (!m.valid || m.nranges == 0) return false;
        bool inside = false;
        // The segment bits are masked off first, so the bounds and the entry are judged by their
        // place in the 8 MiB.
        for (int k = 0; k < m.nranges; ++k) {
            const uint32_t s = m.starts[k] & 0x1FFFFFFFu;
            if (s > 0x7FFFFFu || uint64_t(s) + m.lens[k] > 0x800000u) return false;
            const uint32_t e = m.entry & 0x1FFFFFFFu;
            if (e >= s && e < s + m.lens[k]) inside = true;
        }
        if (!inside) return false;
        // Two records for one address are refused: the loader looks records up by entry and would
        // use only the first.
        for (size_t j = 0; j < i; ++j)
            if ((out.records[j].entry & 0x1FFFFFFFu) == (m.entry & 0x1FFFFFFFu)) return false;
    }
    return true;
}

void scan_cache_dir() {
    Loader& l = L();
    const struct {
        const char* name;
        int rank;
    } tiers[] = {{"gcc", 2}, {"tcc", 1}};
    for (const auto& t : tiers) {
        char tag[1024];
        if (!overlay_loader_tag_dir(t.name, tag, sizeof tag)) continue;
        // The tag folder holds the 0x80000000 shards, its two subfolders those of the other
        // segments.
        for (const std::string& folder : {std::string(tag), std::string(tag) + "/seg-kuseg", std::string(tag) + "/seg-kseg1"}) {
            // Rows first, then the sweep, which takes the rows of stale shards out again. The
            // other way round, the stale ones would stay listed.
            scan_one_cache_dir(folder, t.rank);
            abi_preflight_sweep(folder);
        }
    }
    // The index names shards by row number, and the sweeps above may have moved rows, so it is
    // emptied and built anew from all rows only after the last sweep.
    lazy_reset();
    for (size_t i = 0; i < l.rows.size(); ++i) {
        CacheRow& r = l.rows[i];
        r.bios_resident = cache_path_is_bios_resident(r.path);
        r.accepted = false;
        r.functions = r.indexed = 0;
        ManifestFile mf;
        // The row stays listed but not accepted, and none of its functions is indexed. A later
        // scan tries it again.
        if (!parse_manifest(manifest_path(r.path), mf)) continue;
        if (mf.segment != r.segment) {
            loader_log("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter",
                       manifest_path(r.path).c_str(), mf.segment, r.segment);
            continue;
        }
        r.accepted = true;
        r.functions = int(mf.records.size());
        lazy_add_file(int(i), mf.records);
    }
    // Functions registered earlier get their entry bits again, whether or not a shard in the new
    // index names them.
    for (const Candidate& c : l.cand) entry_bit_set(c.addr);
    if (l.rows.empty()) {
        warn_on_cgtag_mismatch("gcc");
        warn_on_cgtag_mismatch("tcc");
    }
    print_inventory();
}

// Moves the last row into the gap, so the order changes, and an index or pointer to a row held
// from before may mean another row.
void cache_row_remove(size_t i) {
    Loader& l = L();
    if (i >= l.rows.size()) return;
    l.rows[i] = std::move(l.rows.back());
    l.rows.pop_back();
}

// True for duplicates as well, since load_one_dll records a path for each nonzero result.
bool path_loaded(const std::string& path) {
    const Loader& l = L();
    return std::find(l.loaded_paths.begin(), l.loaded_paths.end(), path) != l.loaded_paths.end();
}

namespace {

// Steps of one load; every refusal releases the library and returns 0.
int load_one_dll_timed(const std::string& path, const PublishedShard* prepared) {
    Loader& l = L();
    // A prepared library belongs to this function from here on: it ends up in the owner table or
    // is closed on refusal. The caller must not close it again.
    void* h = prepared ? prepared->handle : nullptr;
    auto refuse = [&](int result) {
        if (h) ::dlclose(h);
        return result;
    };
    if (l.loaded_paths.size() >= size_t(kMaxDlls)) {
        loader_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
                   kMaxDlls, path.c_str());
        return refuse(0);
    }
    // A guess from the folder names, for a shard that is not in the index; the row's own rank
    // replaces it when there is one.
    int tier_rank = tier_of_path(path);
    CacheRow* row = nullptr;
    for (CacheRow& r : l.rows)
        if (r.path == path) {
            row = &r;
            tier_rank = r.tier_rank;
        }
    const std::string mpath = manifest_path(path);
    ManifestFile mf;
    // Read again and not taken from the scan, because the file may have been replaced since.
    if (!parse_manifest(mpath, mf)) {
        loader_log("no/empty manifest %s \xE2\x80\x94 DLL left to interpreter", mpath.c_str());
        return refuse(0);
    }
    const uint32_t fseg = folder_segment(path.substr(0, path.find_last_of('/')));
    if (mf.segment != fseg) {
        loader_log("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter",
                   mpath.c_str(), mf.segment, fseg);
        return refuse(0);
    }
    const int count = int(mf.records.size());
    // The same pair was already loaded in this tier with the same records. Such a shard still
    // passes the checks below before it is reported as a duplicate, and it needs no free candidate
    // rows.
    const bool duplicate = mf.has_pair && loaded_pair_find(tier_rank, mf.provenance, mf.pair_id, mf.records) >= 0;
    const int free_rows = kMaxCand - int(l.cand.size());
    // An indexed shard that doesn't fit is caught before its library is opened. It is withdrawn
    // from the index and marked, so the next request for it ends at once.
    if (row && !duplicate) {
        if (row->suppressed) return refuse(0);
        if (count > free_rows) {
            warm_withdraw(int(row - l.rows.data()));
            row->suppressed = true;
            l.cand_overflow += uint64_t(count);
            loader_log("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); "
                       "native coverage is falling back to the interpreter",
                       kMaxCand, path.c_str(), count, free_rows);
            return refuse(0);
        }
    }
    if (!h) {
        std::string why;
        const int fd = open_verified(path, mf.digest, why);
        if (fd < 0) {
            loader_log("refusing %s: %s", path.c_str(), why.c_str());
            // Nothing is held at this point, so no release is needed; after the failed load below,
            // dlopen_fd has already closed the descriptor.
            return 0;
        }
        h = dlopen_fd(fd, why);
        if (!h) {
            loader_log("dlopen(%s) failed: %s", path.c_str(), why.c_str());
            return 0;
        }
    } else if (prepared->digest != mf.digest) {
        // The manifest changed after the library was opened and checked.
        loader_log("refusing %s: image digest differs from its manifest", path.c_str());
        return refuse(0);
    }
    auto abi = reinterpret_cast<uint32_t (*)()>(::dlsym(h, "overlay_abi"));
    // A missing export gives 0, which the comparison below refuses like a wrong number.
    const uint32_t got = abi ? abi() : 0;
    if (got != PSX_OVERLAY_ABI) {
        loader_log("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X \xE2\x80\x94 rejecting without pathname deletion",
                   path.c_str(), got, PSX_OVERLAY_ABI);
        return refuse(0);
    }
    auto pair = reinterpret_cast<uint64_t (*)()>(::dlsym(h, "overlay_pair_id"));
    // Library and manifest must both have a pair number or both have none, and the numbers must
    // agree. This catches a library next to the manifest of another build.
    if (bool(pair) != mf.has_pair || (pair && pair() != mf.pair_id)) {
        loader_log("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)",
                   path.c_str());
        return refuse(0);
    }
    auto init = reinterpret_cast<void (*)(const OverlayCallbacks*)>(::dlsym(h, "overlay_init"));
    if (!init) {
        loader_log("no overlay_init in %s", path.c_str());
        return refuse(0);
    }
    // Checked for each record before any is registered, so a shard is taken whole or refused. An
    // entry of 0x80010000 looks for func_80010000.
    for (const Manifest& m : mf.records) {
        char name[16];
        std::snprintf(name, sizeof name, "func_%08X", m.entry);
        if (!::dlsym(h, name)) {
            loader_log("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path.c_str(), name);
            return refuse(0);
        }
    }
    auto flush = reinterpret_cast<void (*)()>(::dlsym(h, "overlay_flush_cycles"));
    if (!flush) {
        loader_log("no ABI-v11 cycle flush export in %s", path.c_str());
        return refuse(0);
    }
    if (duplicate) {
        ++l.pair_aliases;
        loader_log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path.c_str());
        // The library isn't needed and is closed. Since -1 is not 0, load_one_dll still remembers
        // the path and the shard isn't tried again.
        return refuse(-1);
    }
    if (l.dlls.size() >= size_t(kMaxDlls)) {
        loader_log("overlay DLL owner table full for %s", path.c_str());
        return refuse(0);
    }
    // Catches a shard without a row, which the earlier check passed over. It is refused whole so
    // that no half of a pair gets registered.
    if (count > free_rows) {
        l.cand_overflow += uint64_t(count);
        loader_log("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native "
                   "coverage is falling back to the interpreter",
                   kMaxCand, path.c_str(), count);
        return refuse(0);
    }
    std::vector<std::pair<uint32_t, void*>> exports;
    if (!shard_exports(h, exports)) {
        loader_log("no export dir in %s", path.c_str());
        return refuse(0);
    }
    // Called after the last refusal, so a library that fails a check is never given the callbacks.
    init(overlay_loader_callbacks());
    // The owner number is the index in dlls. dll_flush grows and shrinks together with it, so one
    // number serves both tables.
    const int owner = int(l.dlls.size());
    l.dlls.push_back(h);
    l.dll_flush.push_back(flush);
    // The shard's own calls between its functions: each slot learns its row.
    uint32_t nslots = 0;
    OverlayDirectSlot* slots = nullptr;
    // This export is optional; without it slots stays null, and the functions are registered
    // without direct slots.
    if (auto get = reinterpret_cast<OverlayDirectSlotsFn>(::dlsym(h, "overlay_direct_slots"))) slots = get(&nslots);
    auto slot_of = [&](uint32_t entry) -> OverlayDirectSlot* {
        OverlayDirectSlot* const end = slots + nslots;
        OverlayDirectSlot* s =
            std::lower_bound(slots, end, entry, [](const OverlayDirectSlot& a, uint32_t e) { return a.entry < e; });
        return s != end && s->entry == entry ? s : nullptr;
    };
    // Every exported function is matched to its manifest record by name;
    // one the manifest does not describe is never called.
    const uint64_t overflow_before = l.cand_overflow;
    int registered = 0;
    uint32_t no_manifest = 0;
    for (const auto& [entry, addr] : exports) {
        const Manifest* rec = nullptr;
        for (const Manifest& m : mf.records)
            if (m.entry == entry) {
                rec = &m;
                break;
            }
        if (!rec || rec->nranges == 0) {
            ++no_manifest;
            continue;
        }
        auto fn = reinterpret_cast<void (*)(CPUState*)>(addr);
        // Gives the candidate row, or a negative number when the function wasn't registered; the
        // rest of the shard goes on.
        const int r = cand_register(*rec, fn, owner, tier_rank);
        if (r < 0) continue;
        ++registered;
        OverlayDirectSlot* s = slots ? slot_of(entry) : nullptr;
        // The slot is joined only if it points at the very function that was registered. It starts
        // not live, and the candidate gets the address of the flag, which lies in the library's
        // own memory.
        if (s && s->fn == fn) {
            s->row = r;
            s->live = 0;
            l.cand[size_t(r)].live = &s->live;
        }
    }
    l.no_manifest += no_manifest;
    // Recorded only when each manifest function got its row. A partly registered shard must not
    // stand in for a later full copy.
    if (mf.has_pair && registered == count) loaded_pair_commit(tier_rank, mf.provenance, mf.pair_id, mf.records);
    if (l.cand_overflow != overflow_before)
        loader_log("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is falling "
                   "back to the interpreter. Raise CAND_CAP.",
                   kMaxCand, path.c_str(), registered,
                   static_cast<unsigned long long>(l.cand_overflow - overflow_before));
    else
        loader_log("loaded %s -> %d candidates (%u no-manifest)", path.c_str(), registered, no_manifest);
    if (registered == 0) {
        // Nothing of it can run: the owner slot goes back.
        l.dlls.pop_back();
        l.dll_flush.pop_back();
        ::dlclose(h);
        return 0;
    }
    return registered;
}

}  // namespace

int load_one_dll(const std::string& path, const PublishedShard* prepared) {
    Loader& l = L();
    const auto t0 = std::chrono::steady_clock::now();
    const int r = load_one_dll_timed(path, prepared);
    // Refused loads are timed too, so the total includes the work spent on shards that were not
    // used.
    const uint64_t us = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    l.load_total_us += us;
    l.load_last_us = us;
    if (us > l.load_max_us) l.load_max_us = us;
    // A refusal (0) is forgotten and may be repeated, for instance once a manifest is complete.
    // Loaded shards and duplicates (-1) are remembered.
    if (r != 0) add_loaded_path(path);
    return r;
}

int load_bios_resident_shards() {
    Loader& l = L();
    int loaded = 0, cands = 0;
    for (size_t i = 0; i < l.rows.size(); ++i) {
        const CacheRow& r = l.rows[i];
        // Takes only shards whose functions all made it into the index. A shard with 5 manifest
        // functions and 4 indexed is left alone here.
        if (!r.bios_resident || r.functions < 1 || r.functions != r.indexed || r.suppressed || path_loaded(r.path))
            continue;
        const std::string path = r.path;  // the load may grow the table
        const int n = load_one_dll(path);
        // A duplicate returns -1 and a refusal 0; neither is counted.
        if (n > 0) {
            ++loaded;
            cands += n;
        }
    }
    if (loaded) loader_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", loaded, cands);
    return loaded;
}

// Closing a library may unmap its code, so candidates, flush functions and live flags that point
// into it must not be used afterwards. loaded_paths and the pair list are not cleared here.
void unload_all() {
    Loader& l = L();
    for (void* h : l.dlls) ::dlclose(h);
    l.dlls.clear();
    l.dll_flush.clear();
}

}  // namespace overlay

extern "C" {

void overlay_loader_rescan(void) {
    if (!overlay::L().active || !overlay::loads_allowed()) return;
    const uint64_t span = host_span_begin();
    // The scan must come first: it sets the resident marks and the function counts that the
    // preload below reads from the rows.
    overlay::scan_cache_dir();
    overlay::load_bios_resident_shards();
    overlay_loader_clear_lazy_miss();
    host_span_end(HOST_SPAN_LOADER_RESCAN, span, 0);
}

}  // extern "C"
