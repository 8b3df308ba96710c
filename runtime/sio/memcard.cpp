// Memory-card files. A card file is published whole (temporary file beside
// it, fsync, rename, folder fsync), so a reader sees the old card or the new
// one. Files that are not card images are refused and never written over.
#include "sio/memcard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "platform/atomic_file.h"

MemcardSlot cards[2];
static MemcardExtensionLoadFn extension_load;
static MemcardExtensionSaveFn extension_save;
static bool s_atexit_registered;

namespace {

bool valid_slot(int slot) { return slot == 0 || slot == 1; }

bool read_all(int fd, uint8_t* p, size_t n, size_t* got) {
    *got = 0;
    while (n) {
        ssize_t r = ::read(fd, p, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) break;
        p += r;
        n -= size_t(r);
        *got += size_t(r);
    }
    return true;
}

void free_extension(MemcardSlot& c) {
    std::free(c.extension);
    c.extension = nullptr;
    c.extension_len = 0;
}

// Creates every folder along the path; existing ones are fine.
void memcard_ensure_dir(const char* path) {
    char buf[MEMCARD_PATH_MAX];
    std::snprintf(buf, sizeof buf, "%.511s", path);
    size_t n = std::strlen(buf);
    while (n > 0 && (buf[n - 1] == '/' || buf[n - 1] == '\\')) buf[--n] = 0;
    if (n == 0) return;
    for (size_t i = 1; i <= n; ++i) {
        if (i == n || buf[i] == '/' || buf[i] == '\\') {
            const char saved = buf[i];
            buf[i] = 0;
            ::mkdir(buf, 0755);
            buf[i] = saved;
        }
    }
}

int publish_card(const char* path, const uint8_t* image, const uint8_t* tail, uint32_t tail_len) {
    std::string data(reinterpret_cast<const char*>(image), MEMCARD_BYTES);
    if (tail_len) data.append(reinterpret_cast<const char*>(tail), tail_len);
    return psx::atomic_write_file(path, data, nullptr) ? 0 : -1;
}

enum class Load { ok, missing, refused };

// Loads a card file into the slot. Anything that is not a card image is
// refused with a message and the file is left as it is.
Load load_card_image(int slot, const char* path) {
    MemcardSlot& c = cards[slot];
    free_extension(c);
    c.extension_not_decoded = 0;
    c.extension_load_failed = 0;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Load::missing;
        std::fprintf(stderr, "kestrune: ERROR: memory card %d: cannot open %s (%s); the slot stays empty\n", slot + 1,
                     path, std::strerror(errno));
        return Load::refused;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "kestrune: ERROR: memory card %d: %s is not a regular file; the slot stays empty\n",
                     slot + 1, path);
        ::close(fd);
        return Load::refused;
    }
    static uint8_t image[MEMCARD_BYTES];
    size_t got = 0;
    if (!read_all(fd, image, MEMCARD_BYTES, &got)) {
        std::fprintf(stderr, "kestrune: ERROR: memory card %d: cannot read %s (%s); the slot stays empty\n", slot + 1,
                     path, std::strerror(errno));
        ::close(fd);
        return Load::refused;
    }
    if (got < MEMCARD_BYTES) {
        std::fprintf(stderr,
                     "kestrune: ERROR: memory card %d: %s is too short (%zu bytes, a card holds %u); "
                     "the slot stays empty and the file is left untouched\n",
                     slot + 1, path, got, MEMCARD_BYTES);
        ::close(fd);
        return Load::refused;
    }
    if (image[0] != 'M' || image[1] != 'C') {
        std::fprintf(stderr,
                     "kestrune: ERROR: memory card %d: %s is not a formatted card image (no \"MC\" header); "
                     "the slot stays empty and the file is left untouched\n",
                     slot + 1, path);
        ::close(fd);
        return Load::refused;
    }
    std::memcpy(c.image, image, MEMCARD_BYTES);
    // Extension bytes after the image: at most one card's worth.
    uint8_t* ext = static_cast<uint8_t*>(std::malloc(MEMCARD_BYTES + 1));
    size_t ext_len = 0;
    const bool ext_ok = ext && read_all(fd, ext, MEMCARD_BYTES + 1, &ext_len);
    ::close(fd);
    if (!ext_ok || ext_len > MEMCARD_BYTES) {
        std::free(ext);
        c.extension_load_failed = 1;
        std::fprintf(stderr,
                     "kestrune: ERROR: memory card %d: %s has %s extension data after the card image; "
                     "the card is readable but saves to it are refused so the file is never overwritten\n",
                     slot + 1, path, ext_ok ? "oversized" : "unreadable");
    } else if (ext_len) {
        c.extension = ext;
        c.extension_len = uint32_t(ext_len);
    } else {
        std::free(ext);
    }
    if (extension_load && extension_save && !c.extension_load_failed) {
        if (extension_load(slot, c.image, c.extension, c.extension_len) < 0) c.extension_not_decoded = 1;
    }
    return Load::ok;
}

bool write_blank_file(const char* path) {
    static uint8_t blank[MEMCARD_BYTES];
    memcard_format(blank);
    return publish_card(path, blank, nullptr, 0) == 0;
}

void tell_codec_fresh(int slot) {
    if (extension_load && extension_save && extension_load(slot, cards[slot].image, nullptr, 0) < 0)
        cards[slot].extension_not_decoded = 1;
}

void clear_slot(MemcardSlot& c) {
    free_extension(c);
    std::memset(&c, 0, sizeof c);
}

}  // namespace

extern "C" void memcard_format(uint8_t image[MEMCARD_BYTES]) {
    std::memset(image, 0, MEMCARD_BYTES);
    uint8_t* f = image;
    f[0] = 'M';
    f[1] = 'C';
    f[127] = 0x0E;
    for (int i = 1; i <= 15; ++i) {
        uint8_t* d = image + 128 * i;
        d[0] = 0xA0;
        d[8] = d[9] = 0xFF;
        d[127] = 0xA0;
    }
    for (int i = 16; i <= 35; ++i) {
        uint8_t* d = image + 128 * i;
        d[0] = d[1] = d[2] = d[3] = 0xFF;
        d[8] = d[9] = 0xFF;
    }
    std::memcpy(image + 128 * 63, image, 128);
    std::memset(image + 128 * 64, 0xFF, MEMCARD_BYTES - 128 * 64);
}

extern "C" void memcard_init_slots(const char* folder, const MemcardInitSpec* spec) {
    // Frames still waiting for their batched publish go out before the
    // cards are replaced.
    memcard_flush_all();
    for (MemcardSlot& c : cards) clear_slot(c);
    const bool have_folder = folder && *folder;
    if (have_folder) memcard_ensure_dir(folder);
    for (int slot = 0; slot < 2; ++slot) {
        MemcardSlot& c = cards[slot];
        const char* explicit_path = nullptr;
        if (spec) {
            const int enable = slot == 0 ? spec->enable1 : spec->enable2;
            if (!enable) continue;
            explicit_path = slot == 0 ? spec->path1 : spec->path2;
        }
        if (explicit_path && *explicit_path)
            std::snprintf(c.path, sizeof c.path, "%s", explicit_path);
        else if (have_folder)
            std::snprintf(c.path, sizeof c.path, "%s/card%d.mcd", folder, slot + 1);
        else
            continue;
        const Load r = load_card_image(slot, c.path);
        if (r == Load::ok) {
            c.loaded = 1;
        } else if (r == Load::missing) {
            if (write_blank_file(c.path)) {
                memcard_format(c.image);
                c.loaded = 1;
                tell_codec_fresh(slot);
            } else {
                std::fprintf(stderr, "kestrune: ERROR: memory card %d: cannot create %s; the slot stays empty\n",
                             slot + 1, c.path);
            }
        }
    }
    if (!s_atexit_registered) {
        s_atexit_registered = true;
        std::atexit(memcard_flush_all);
    }
}

extern "C" void memcard_init(const char* folder) { memcard_init_slots(folder, nullptr); }

extern "C" void memcard_set_extension_codec(MemcardExtensionLoadFn load, MemcardExtensionSaveFn save) {
    if (load && save) {
        extension_load = load;
        extension_save = save;
        for (MemcardSlot& c : cards)
            if (c.loaded) c.extension_not_decoded = 1;
    } else {
        extension_load = nullptr;
        extension_save = nullptr;
        for (MemcardSlot& c : cards) c.extension_not_decoded = 0;
    }
}

extern "C" int memcard_extension_codec_active(void) { return extension_load && extension_save; }

extern "C" uint32_t memcard_is_present(int slot) { return valid_slot(slot) ? cards[slot].loaded : 0; }

extern "C" int memcard_read_sector(int slot, uint32_t frame, uint8_t out[128]) {
    if (!valid_slot(slot) || frame >= MEMCARD_FRAMES || !cards[slot].loaded) return -1;
    std::memcpy(out, cards[slot].image + 128 * frame, 128);
    return 0;
}

extern "C" int memcard_write_sector(int slot, uint32_t frame, const uint8_t in[128]) {
    if (!valid_slot(slot) || frame >= MEMCARD_FRAMES || !cards[slot].loaded) return -1;
    std::memcpy(cards[slot].image + 128 * frame, in, 128);
    cards[slot].dirty = 1;
    return 0;
}

extern "C" int memcard_flush_refused(int slot) {
    if (!valid_slot(slot)) return 1;
    return cards[slot].extension_load_failed || cards[slot].extension_not_decoded;
}

extern "C" int memcard_is_dirty(int slot) { return valid_slot(slot) ? int(cards[slot].dirty) : 0; }

extern "C" void memcard_flush(int slot) {
    if (!valid_slot(slot)) return;
    MemcardSlot& c = cards[slot];
    if (!c.dirty || !c.path[0] || !c.loaded) return;
    if (c.extension_load_failed || c.extension_not_decoded) {
        c.last_flush_result = -2;
        return;
    }
    uint8_t* tail = c.extension;
    uint32_t tail_len = c.extension_len;
    uint8_t* produced = nullptr;
    if (extension_load && extension_save) {
        produced = static_cast<uint8_t*>(std::malloc(MEMCARD_BYTES));
        if (!produced) {
            c.last_flush_result = -1;
            return;
        }
        const uint32_t n = uint32_t(extension_save(slot, c.image, produced, MEMCARD_BYTES));
        if (n > MEMCARD_BYTES) {
            std::free(produced);
            c.last_flush_result = -2;
            return;
        }
        tail = produced;
        tail_len = n;
    }
    const int r = publish_card(c.path, c.image, tail, tail_len);
    if (r == 0) {
        c.dirty = 0;
        if (produced) {
            free_extension(c);
            c.extension = tail_len ? produced : nullptr;
            c.extension_len = tail_len;
            if (!tail_len) std::free(produced);
            produced = nullptr;
        }
    }
    std::free(produced);
    if (r != 0 && c.last_flush_result == 0)
        std::fprintf(stderr, "kestrune: ERROR: memory card %d could not be saved to %s (%s); will retry\n", slot + 1,
                     c.path, std::strerror(errno));
    c.last_flush_result = r;
}

extern "C" void memcard_flush_all(void) {
    memcard_flush(0);
    memcard_flush(1);
}

extern "C" int memcard_last_flush_result(int slot) { return valid_slot(slot) ? cards[slot].last_flush_result : -1; }

extern "C" int memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    return write_blank_file(path) ? 0 : -1;
}

extern "C" int memcard_summary_path(const char* path, MemcardSummary* out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    out->total_blocks = 15;
    if (!path || !*path) return 0;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    out->present = 1;
    static thread_local uint8_t image[MEMCARD_BYTES];
    size_t got = 0;
    const bool ok = read_all(fd, image, MEMCARD_BYTES, &got);
    if (ok && got == MEMCARD_BYTES && image[0] == 'M' && image[1] == 'C') {
        out->valid = 1;
        for (int i = 1; i <= 15; ++i) {
            if ((image[128 * i] >> 4) == 5) {
                out->block_used[i - 1] = 1;
                out->used_blocks++;
            }
        }
    }
    struct stat st{};
    if (::fstat(fd, &st) == 0) {
        out->size = int64_t(st.st_size);
        out->modified = int64_t(st.st_mtime);
    } else {
        out->size = int64_t(got);
    }
    ::close(fd);
    return 0;
}

extern "C" int memcard_export_raw(int slot, void* out) {
    if (!valid_slot(slot) || !out || !cards[slot].loaded) return -1;
    std::memcpy(out, cards[slot].image, MEMCARD_BYTES);
    return 0;
}

extern "C" int memcard_import_raw(int slot, const void* in) {
    if (!valid_slot(slot) || !in || !cards[slot].path[0]) return -1;
    MemcardSlot& c = cards[slot];
    std::memcpy(c.image, in, MEMCARD_BYTES);
    free_extension(c);
    c.extension_load_failed = 0;
    c.extension_not_decoded = 0;
    tell_codec_fresh(slot);
    c.loaded = 1;
    c.dirty = 1;
    memcard_flush(slot);
    return c.last_flush_result;
}

extern "C" int memcard_rebind_dir(const char* folder) {
    if (!folder || !*folder) return -1;
    memcard_ensure_dir(folder);
    for (int slot = 0; slot < 2; ++slot) {
        MemcardSlot& c = cards[slot];
        if (!c.loaded && !c.path[0]) continue;
        std::snprintf(c.path, sizeof c.path, "%s/card%d.mcd", folder, slot + 1);
        c.dirty = 1;
        memcard_flush(slot);
    }
    return 0;
}

extern "C" int memcard_rebind_paths(const char* path1, const char* path2) {
    if (path1 && *path1) std::snprintf(cards[0].path, sizeof cards[0].path, "%s", path1);
    if (path2 && *path2) std::snprintf(cards[1].path, sizeof cards[1].path, "%s", path2);
    return 0;
}

extern "C" int memcard_rebind_path(int slot, const char* path) {
    if (!valid_slot(slot)) return -1;
    MemcardSlot& c = cards[slot];
    if (!path || !*path) {
        c.path[0] = 0;
        c.loaded = 0;
        c.dirty = 0;
        return 0;
    }
    std::snprintf(c.path, sizeof c.path, "%s", path);
    char folder[MEMCARD_PATH_MAX];
    std::snprintf(folder, sizeof folder, "%s", c.path);
    char* sep = std::strrchr(folder, '/');
    if (sep && sep != folder) {
        *sep = 0;
        memcard_ensure_dir(folder);
    }
    return 0;
}

extern "C" int memcard_reload_bound(void) {
    memcard_flush_all();
    for (int slot = 0; slot < 2; ++slot) {
        MemcardSlot& c = cards[slot];
        Load r = Load::missing;
        if (c.path[0]) r = load_card_image(slot, c.path);
        if (r == Load::ok) {
            c.loaded = 1;
            c.dirty = 0;
        } else {
            free_extension(c);
            c.loaded = 0;
            c.dirty = 0;
            c.extension_load_failed = 0;
            c.extension_not_decoded = 0;
        }
    }
    return 0;
}

extern "C" int memcard_debug_info(int slot, const char** path, uint8_t header[2], int* loaded, int* dirty) {
    if (!valid_slot(slot)) return -1;
    const MemcardSlot& c = cards[slot];
    if (path) *path = c.path;
    if (header) {
        header[0] = c.image[0];
        header[1] = c.image[1];
    }
    if (loaded) *loaded = int(c.loaded);
    if (dirty) *dirty = int(c.dirty);
    return 0;
}

extern "C" uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t* out) {
    if (!valid_slot(slot) || !out || offset >= MEMCARD_BYTES) return 0;
    if (length > MEMCARD_BYTES - offset) length = MEMCARD_BYTES - offset;
    std::memcpy(out, cards[slot].image + offset, length);
    return length;
}
