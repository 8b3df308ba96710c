// Publication of a shard the autocompile has just written, in two steps:
// the slow part (resolving the path, hashing the file, mapping it) runs on
// the autocompile's prepare thread; the registration runs on the emulation
// thread. And the load freeze that holds every load back.
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

#include "psx_host_span.h"
#include "overlay_internal.h"
#include "psx_crash_sources.h"
#include "platform/regular_file.h"

extern "C" int psx_selfcheck_resim_active(void);

namespace overlay {

namespace {

std::mutex s_root_lock;  // the prepare thread and the emulation thread both resolve the root

bool canonical(const std::string& path, std::string& out) {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return false;
    out = buf;
    return true;
}

// The file a descriptor is open on, as the kernel names it.
bool fd_path(int fd, std::string& out) {
    char buf[1024];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
    if (n <= 0 || size_t(n) >= sizeof buf - 1) return false;
    out.assign(buf, size_t(n));
    return true;
}

bool inside_root(const std::string& path) {
    std::string root;
    {
        std::lock_guard<std::mutex> g(s_root_lock);
        Loader& l = L();
        if (l.canonical_root.empty() && !canonical(l.cache_dir, l.canonical_root)) {
            loader_log("publication rejected: cache root %s does not canonicalize", l.cache_dir.c_str());
            return false;
        }
        root = l.canonical_root;
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (path.compare(0, root.size(), root) != 0 || path.size() <= root.size() || path[root.size()] != '/') return false;
    return cache_name_parse(path.substr(path.find_last_of('/') + 1).c_str(), nullptr, nullptr);
}

}  // namespace

bool loads_allowed() {
    return !L().load_freeze && !(psx_selfcheck_resim_active());
}

bool published_path_valid(const std::string& path, std::string& out) {
    if (!L().active || path.empty() || !canonical(path, out)) return false;
    return inside_root(out);
}

}  // namespace overlay

using namespace overlay;

extern "C" {

OverlayPublishedShard* overlay_loader_prepare_published(const char* path) {
    std::string canon;
    if (!path || !published_path_valid(path, canon)) return nullptr;
    // The name is resolved again from the open descriptor: what is hashed
    // and mapped is the file inside the cache, whatever renames happen.
    const int fd = psx::open_file(canon, UINT64_MAX, psx::Links::Refuse).fd.release();
    if (fd < 0) return nullptr;
    std::string final_path;
    if (!fd_path(fd, final_path) || !inside_root(final_path)) {
        ::close(fd);
        return nullptr;
    }
    ::close(fd);
    ManifestFile mf;
    std::string why;
    if (!parse_manifest(manifest_path(final_path), mf)) return nullptr;
    const int vfd = open_verified(final_path, mf.digest, why);
    if (vfd < 0) return nullptr;
    std::string again;
    if (!fd_path(vfd, again) || again != final_path) {
        ::close(vfd);
        return nullptr;
    }
    void* h = dlopen_fd(vfd, why);
    if (!h) return nullptr;
    auto* rec = new OverlayPublishedShard;
    rec->shard.handle = h;
    rec->shard.path = final_path;
    rec->shard.digest = mf.digest;
    return rec;
}

int overlay_loader_commit_published(OverlayPublishedShard* rec) {
    if (!rec) return 0;
    const uint64_t span = host_span_begin();
    int r = 0;
    std::string canon;
    if (loads_allowed() && published_path_valid(rec->shard.path, canon) && !path_loaded(canon)) {
        rec->shard.path = canon;
        r = load_one_dll(canon, &rec->shard);  // takes the handle
        rec->shard.handle = nullptr;
    }
    overlay_loader_discard_prepared(rec);
    host_span_end(HOST_SPAN_PUBLISH_COMMIT, span, r);
    return r;
}

void overlay_loader_discard_prepared(OverlayPublishedShard* rec) {
    if (!rec) return;
    if (rec->shard.handle) ::dlclose(rec->shard.handle);
    delete rec;
}

int overlay_loader_set_load_freeze(int on) {
    L().load_freeze = on != 0;
    return L().load_freeze;
}

int overlay_loader_load_frozen(void) { return L().load_freeze; }

void overlay_loader_crash_state(PsxOverlayLoaderState* o) {
    const Loader& l = L();
    o->load_freeze = l.load_freeze;
    o->resimulating = psx_selfcheck_resim_active();
    o->loads_allowed = loads_allowed();
    o->active = l.active;
    o->valid_count = l.valid_count;
    o->registered = int(l.cand.size());
    o->regions_checked = int(checked_regions().size());
    o->last_crc = l.last_crc;
    o->last_file_found = l.last_file_found;
    o->loads = uint32_t(l.dlls.size());
    o->invalidations = l.invalidations;
    o->revalidations = l.revalidations;
    o->stale_blocked = l.stale_blocked;
    o->disp_native = l.disp_native;
    o->disp_interp = l.disp_interp;
}

}  // extern "C"
