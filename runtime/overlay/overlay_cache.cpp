// The shard cache: folder layout, ".ranges" manifests, the cache index and
// the checked load of one shard library. A library is executed only after
// its manifest parses, its bytes hash to the digest the manifest records,
// its ABI number matches and every function the manifest names is exported.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "overlay_internal.h"
#include "psx_checksum.h"
#include "psx_overlay_direct.h"

namespace overlay {

namespace {

const char kDigestPrefix[] = "# kestrune shard sha256 ";

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_hex8(const char* s, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const int d = hexval(s[i]);
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    *out = v;
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Reads hexadecimal numbers of 1..max digits separated by blanks; false on
// anything else.
bool read_numbers(const char* p, int max_digits, uint64_t* out, int want) {
    for (int k = 0; k < want; ++k) {
        while (is_blank(*p)) ++p;
        uint64_t v = 0;
        int digits = 0;
        for (; hexval(*p) >= 0; ++p, ++digits) v = v << 4 | uint64_t(hexval(*p));
        if (digits == 0 || digits > max_digits || (*p && !is_blank(*p))) return false;
        out[k] = v;
    }
    while (is_blank(*p)) ++p;
    return *p == 0;
}

uint32_t folder_segment(const std::string& folder) {
    std::string last = folder.substr(folder.find_last_of('/') + 1);
    for (char& c : last) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (last == "seg-kuseg") return 0;
    if (last == "seg-kseg1") return 0xA0000000u;
    return 0x80000000u;
}

std::string manifest_path(const std::string& lib) { return lib.substr(0, lib.size() - 3) + ".ranges"; }

void scan_one_cache_dir(const std::string& folder, int tier_rank) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) names.push_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    Loader& l = L();
    for (const std::string& n : names) {
        uint32_t region = 0, second = 0;
        if (!cache_name_parse(n.c_str(), &region, &second)) continue;
        const std::string path = folder + "/" + n;
        if (std::any_of(l.rows.begin(), l.rows.end(), [&](const CacheRow& r) { return r.path == path; })) continue;
        if (l.rows.size() >= size_t(kMaxDlls)) {
            loader_log("*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED", kMaxDlls, folder.c_str());
            break;
        }
        CacheRow r;
        r.region = region;
        r.segment = folder_segment(folder);
        r.tier_rank = tier_rank;
        r.path = path;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) r.write_time = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        l.rows.push_back(r);
    }
}

// The file's bytes through one descriptor: the digest is taken over exactly
// what dlopen then maps.
int open_checked(const std::string& path, const std::string& want_hex, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return why = "cannot open", -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return why = "not a regular file", -1;
    }
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    char buf[65536];
    off_t at = 0;
    for (;;) {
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
    if (want_hex.empty() || want_hex != hex) {
        ::close(fd);
        return why = "image digest differs from its manifest", -1;
    }
    return fd;
}

}  // namespace

bool cache_path_is_bios_resident(const std::string& lib) {
    const std::string side = lib.substr(0, lib.size() - 3) + ".resident";
    FILE* f = std::fopen(side.c_str(), "rb");
    if (!f) return false;
    char head[256] = {};
    const size_t n = std::fread(head, 1, 255, f);
    std::fclose(f);
    return std::string(head, n).find("kestrune bios resident shard v1") != std::string::npos;
}

bool cache_name_parse(const char* name, uint32_t* region, uint32_t* second) {
    const size_t n = std::strlen(name);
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
    if ((seg != 0 && seg != 0x80000000u && seg != 0xA0000000u) || (m.entry & 3) || (m.entry & 0x1F800000u)) return false;
    bool inside = false;
    for (int i = 0; i < m.nranges; ++i) {
        const uint32_t s = m.starts[i], len = m.lens[i];
        if (s < 0x80000000u || s > 0x807FFFFFu || (s & 3) || len < 4 || (len & 3)) return false;
        if (uint64_t(s & 0x7FFFFFu) + len > 0x800000u) return false;
        for (int j = 0; j < i; ++j)
            if (s < m.starts[j] + m.lens[j] && m.starts[j] < s + len) return false;
        const uint32_t e = m.entry & 0x7FFFFFu, lo = s & 0x7FFFFFu;
        if (e >= lo && e + 4 <= lo + len) inside = true;
    }
    return inside;
}

bool parse_manifest(const std::string& path, ManifestFile& out) {
    out = ManifestFile();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (16u << 20)) text.append(buf, n);
    std::fclose(f);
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
        for (unsigned char c : line)
            if (c == 0 || c >= 0x80) bad = true;
        const size_t cr = line.find('\r');
        if ((cr == std::string::npos ? line.size() : cr) > 128) bad = true;
        if (bad) break;
        if (line.rfind("# kestrune overlay provenance ", 0) == 0) {
            std::string v = line.substr(30);
            if (!v.empty() && v.back() == '\r') v.pop_back();
            out.provenance = out.provenance != 0 ? -1 : v == "hosted-v1" ? 1 : v == "orphan-v1" ? 2 : -1;
            continue;
        }
        if (line.rfind(kDigestPrefix, 0) == 0) {
            std::string v = line.substr(sizeof kDigestPrefix - 1);
            while (!v.empty() && is_blank(v.back())) v.pop_back();
            if (v.size() != 64 || !out.digest.empty()) bad = true;
            for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
            out.digest = v;
            continue;
        }
        size_t p = 0;
        while (p < line.size() && is_blank(line[p])) ++p;
        if (p >= line.size()) continue;
        const char kind = line[p];
        if ((kind != 'S' && kind != 'F' && kind != 'R' && kind != 'P') || (p + 1 < line.size() && !is_blank(line[p + 1])))
            continue;
        uint64_t v[2] = {};
        const char* rest = line.c_str() + p + 1;
        if (kind == 'S') {
            if (seen_f || seen_s || !read_numbers(rest, 8, v, 1) ||
                (v[0] != 0 && v[0] != 0x80000000u && v[0] != 0xA0000000u)) {
                bad = true;
                break;
            }
            seen_s = true;
            out.segment = uint32_t(v[0]);
        } else if (kind == 'F') {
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
        for (int k = 0; k < m.nranges; ++k) {
            const uint32_t s = m.starts[k] & 0x1FFFFFFFu;
            if (s > 0x7FFFFFu || uint64_t(s) + m.lens[k] > 0x800000u) return false;
            const uint32_t e = m.entry & 0x1FFFFFFFu;
            if (e >= s && e < s + m.lens[k]) inside = true;
        }
        if (!inside) return false;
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
        scan_one_cache_dir(tag, t.rank);
        scan_one_cache_dir(std::string(tag) + "/seg-kuseg", t.rank);
        scan_one_cache_dir(std::string(tag) + "/seg-kseg1", t.rank);
    }
    for (CacheRow& r : l.rows) {
        r.bios_resident = cache_path_is_bios_resident(r.path);
        r.accepted = false;
        r.functions = 0;
        r.records.clear();
        ManifestFile mf;
        if (!parse_manifest(manifest_path(r.path), mf)) continue;
        if (mf.segment != r.segment) {
            loader_log("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter",
                       manifest_path(r.path).c_str(), mf.segment, r.segment);
            continue;
        }
        r.accepted = true;
        r.functions = int(mf.records.size());
        r.records = mf.records;
    }
}

namespace {
int load_one_dll_timed(const std::string& path);
}

int load_one_dll(const std::string& path) {
    Loader& l = L();
    const auto t0 = std::chrono::steady_clock::now();
    const int r = load_one_dll_timed(path);
    const uint64_t us = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    l.load_total_us += us;
    l.load_last_us = us;
    if (us > l.load_max_us) l.load_max_us = us;
    return r;
}

namespace {
int load_one_dll_timed(const std::string& path) {
    Loader& l = L();
    if (l.dlls.size() >= size_t(kMaxDlls)) {
        loader_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted.", kMaxDlls, path.c_str());
        return 0;
    }
    const std::string mpath = manifest_path(path);
    ManifestFile mf;
    if (!parse_manifest(mpath, mf)) {
        loader_log("no/empty manifest %s - DLL left to interpreter", mpath.c_str());
        return 0;
    }
    const uint32_t fseg = folder_segment(path.substr(0, path.find_last_of('/')));
    if (mf.segment != fseg) {
        loader_log("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter",
                   mpath.c_str(), mf.segment, fseg);
        return 0;
    }
    if (l.cand.size() + mf.records.size() > size_t(kMaxCand)) {
        loader_log("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates)", kMaxCand,
                   path.c_str(), int(mf.records.size()));
        return 0;
    }
    std::string why;
    const int fd = open_checked(path, mf.digest, why);
    if (fd < 0) {
        loader_log("refusing %s: %s", path.c_str(), why.c_str());
        return 0;
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    void* h = ::dlopen(proc.c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);
    if (!h) {
        const char* e = ::dlerror();
        loader_log("dlopen(%s) failed: %s", path.c_str(), e ? e : "?");
        return 0;
    }
    auto refuse = [&](int result) {
        ::dlclose(h);
        return result;
    };
    auto abi = reinterpret_cast<uint32_t (*)()>(::dlsym(h, "overlay_abi"));
    const uint32_t got = abi ? abi() : 0;
    if (got != PSX_OVERLAY_ABI) {
        loader_log("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X - rejecting without pathname deletion", path.c_str(),
                   got, PSX_OVERLAY_ABI);
        return refuse(0);
    }
    auto pair = reinterpret_cast<uint64_t (*)()>(::dlsym(h, "overlay_pair_id"));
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
    std::vector<void (*)(CPUState*)> fns;
    for (const Manifest& m : mf.records) {
        char name[16];
        std::snprintf(name, sizeof name, "func_%08X", m.entry);
        auto fn = reinterpret_cast<void (*)(CPUState*)>(::dlsym(h, name));
        if (!fn) {
            loader_log("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path.c_str(), name);
            return refuse(0);
        }
        fns.push_back(fn);
    }
    auto flush = reinterpret_cast<void (*)()>(::dlsym(h, "overlay_flush_cycles"));
    if (!flush) {
        loader_log("no cycle flush export in %s", path.c_str());
        return refuse(0);
    }
    init(overlay_loader_callbacks());
    const int owner = int(l.dlls.size());
    l.dlls.push_back(h);
    l.dll_flush.push_back(flush);
    // The shard's own calls between its functions: each slot learns its row.
    uint32_t nslots = 0;
    OverlayDirectSlot* slots = nullptr;
    if (auto get = reinterpret_cast<OverlayDirectSlotsFn>(::dlsym(h, "overlay_direct_slots"))) slots = get(&nslots);
    auto slot_of = [&](uint32_t entry) -> OverlayDirectSlot* {
        OverlayDirectSlot* const end = slots + nslots;
        OverlayDirectSlot* s =
            std::lower_bound(slots, end, entry, [](const OverlayDirectSlot& a, uint32_t e) { return a.entry < e; });
        return s != end && s->entry == entry ? s : nullptr;
    };
    int registered = 0;
    for (size_t i = 0; i < mf.records.size(); ++i) {
        if (!man_structurally_valid(mf.records[i])) {
            ++l.no_manifest;
            continue;
        }
        const int row = cand_register(mf.records[i], fns[i], owner);
        OverlayDirectSlot* s = slots ? slot_of(mf.records[i].entry) : nullptr;
        if (row >= 0 && s && s->fn == fns[i]) {
            s->row = row;
            s->live = 0;
            l.cand[size_t(row)].live = &s->live;
        }
        ++registered;
    }
    for (CacheRow& r : l.rows)
        if (r.path == path) r.loaded = true;
    loader_log("loaded %s -> %d candidates (%u no-manifest)", path.c_str(), registered, l.no_manifest);
    return registered;
}
}  // namespace

namespace {
// Of two usable files: the higher tier, then the later written, then the
// path that sorts greater.
bool better_file(const CacheRow& a, const CacheRow& b) {
    if (a.tier_rank != b.tier_rank) return a.tier_rank > b.tier_rank;
    if (a.write_time != b.write_time) return a.write_time > b.write_time;
    return a.path > b.path;
}
}  // namespace

int load_bios_resident_shards() {
    Loader& l = L();
    int loaded = 0, cands = 0;
    for (size_t i = 0; i < l.rows.size(); ++i) {
        CacheRow& r = l.rows[i];
        if (!r.bios_resident || !r.accepted || r.functions < 1 || r.loaded || r.load_failed) continue;
        const std::string path = r.path;  // the load may grow the table
        const int n = load_one_dll(path);
        if (n > 0) {
            ++loaded;
            cands += n;
        }
    }
    if (loaded) loader_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", loaded, cands);
    return loaded;
}

// A miss at a watched address: load the best cache file whose manifest
// names this entry and whose functions all match the RAM now.
int try_load_region(uint32_t seg, uint32_t phys) {
    Loader& l = L();
    int best = -1;
    for (size_t i = 0; i < l.rows.size(); ++i) {
        CacheRow& r = l.rows[i];
        if (!r.accepted || r.loaded || r.load_failed || r.segment != seg) continue;
        bool names = false, all_match = true;
        for (const Manifest& m : r.records) {
            if ((m.entry & 0x1FFFFFFFu) == phys) names = true;
            uint32_t crc = 0;
            if (!man_structurally_valid(m) || !ranges_crc(m.starts, m.lens, m.nranges, crc) || crc != m.crc) {
                all_match = false;
                break;
            }
        }
        if (!names || !all_match) continue;
        if (best < 0 || better_file(r, l.rows[size_t(best)])) best = int(i);
    }
    if (best < 0) return 0;
    const std::string path = l.rows[size_t(best)].path;
    if (load_one_dll(path) < 1) {
        l.rows[size_t(best)].load_failed = true;
        return 0;
    }
    return 1;
}

void unload_all() {
    Loader& l = L();
    for (void* h : l.dlls) ::dlclose(h);
    l.dlls.clear();
    l.dll_flush.clear();
}

}  // namespace overlay

extern "C" {

void overlay_loader_rescan(void) {
    if (!overlay::L().active) return;
    overlay::scan_cache_dir();
    overlay::load_bios_resident_shards();
    overlay_loader_clear_lazy_miss();
}

int overlay_loader_load_file(const char* path) {
    if (!path || !overlay::L().active) return 0;
    overlay_loader_clear_lazy_miss();
    return overlay::load_one_dll(path);
}

}  // extern "C"
