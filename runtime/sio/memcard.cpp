// Memory-card files. A card file is published whole (temporary file beside
// it, fsync, rename, folder fsync), so a reader sees the old card or the new
// one. Files that are not card images are refused and never written over.
//
// While a card is loaded its file carries an exclusive flock, so a second
// program using the same card folder gets the card read-only instead of
// overwriting the first one's saves. Each publish locks the new file before
// moving it into place, so the file at the card path is never unlocked.
#include "sio/memcard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/process_end.h"
#include "platform/regular_file.h"

MemcardSlot cards[2];
static MemcardExtensionLoadFn extension_load;
static MemcardExtensionSaveFn extension_save;
static bool s_atexit_registered;

namespace {

// The lock each slot holds: the open card file and the path it was taken for.
struct CardLock {
    int fd = -1;
    std::string path;
};
CardLock s_lock[2];

bool valid_slot(int slot) { return slot == 0 || slot == 1; }

void release_lock(int slot) {
    if (s_lock[slot].fd >= 0) ::close(s_lock[slot].fd);
    s_lock[slot] = CardLock{};
}

// Binds the slot to a path. A path that does not fit is refused with a
// message rather than cut short, and the slot keeps its binding. A new path
// drops the old file's lock (the card is no longer saved there).
bool set_path(int slot, const std::string& path) {
    MemcardSlot& c = cards[slot];
    if (path.size() >= sizeof c.path) {
        std::fprintf(stderr, "kestrune: ERROR: memory card %d: the path is too long (%zu bytes, at most %zu): %s\n",
                     slot + 1, path.size(), sizeof c.path - 1, path.c_str());
        return false;
    }
    if (path != c.path) {
        release_lock(slot);
        c.read_only = 0;
    }
    std::memcpy(c.path, path.c_str(), path.size() + 1);
    return true;
}

std::string card_path_in(const char* folder, int slot) {
    return std::string(folder) + "/card" + std::to_string(slot + 1) + ".mcd";
}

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
    std::string buf = path;
    while (!buf.empty() && (buf.back() == '/' || buf.back() == '\\')) buf.pop_back();
    for (size_t i = 1; i <= buf.size(); ++i) {
        if (i == buf.size() || buf[i] == '/' || buf[i] == '\\') ::mkdir(buf.substr(0, i).c_str(), 0755);
    }
}

enum class Open { locked, busy, missing, refused };

// Opens a card file for reading and takes its lock. locked: *fd holds the
// file and its lock; busy: *fd holds the file, whose lock another program
// (or the other slot) has; missing: no file; refused: a message was printed.
Open open_card(int slot, const char* path, int* fd) {
    *fd = -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat st{};
        if (::stat(path, &st) != 0 && errno == ENOENT) return Open::missing;
        std::string why;
        psx::FileHandle f = psx::open_regular_file(path, &why);
        if (!f) {
            std::fprintf(stderr, "kestrune: ERROR: memory card %d: cannot open %s (%s); the slot stays empty\n",
                         slot + 1, path, why.c_str());
            return Open::refused;
        }
        if (::flock(f.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                *fd = f.release();
                return Open::busy;
            }
            // A file system without locks: the card works, unguarded.
            std::fprintf(stderr, "kestrune: WARNING: memory card %d: %s cannot be locked (%s); another running "
                                 "game using this card could overwrite its saves\n",
                         slot + 1, path, std::strerror(errno));
            *fd = f.release();
            return Open::locked;
        }
        // The file may have been replaced between the open and the lock; the
        // lock only counts on the file that is at the path now.
        struct stat held{}, now{};
        if (::fstat(f.get(), &held) == 0 && ::stat(path, &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino) {
            *fd = f.release();
            return Open::locked;
        }
    }
    std::fprintf(stderr, "kestrune: ERROR: memory card %d: %s keeps being replaced; the slot stays empty\n", slot + 1,
                 path);
    return Open::refused;
}

// Temporary files of a publish that was killed before its rename: only the
// holder of the card's lock publishes, and a writer's own temporary stays
// locked until it is renamed, so one whose lock can be taken is stale.
void remove_stale_temporaries(int slot, const char* path) {
    const std::filesystem::path target = psx::resolve_link_target(path);
    if (target.empty()) return;
    for (const std::filesystem::path& t : psx::atomic_temporaries_of(target)) {
        if (psx::remove_ended_temporary(t))
            std::fprintf(stderr, "kestrune: memory card %d: removed %s, left by a save that was interrupted\n",
                         slot + 1, t.c_str());
    }
}

// Why the slot's last publish failed, for the messages that report it.
std::string s_publish_error[2];
// Why the card file that was loaded cannot be written ("" while it can).
std::string s_unwritable[2];

// How a card file is written.
psx::AtomicWriteOptions card_write_options(bool create) {
    psx::AtomicWriteOptions opt;
    opt.follow_link = true;  // a card that is a link stays a link; its target is saved
    opt.keep_mode = true;
    opt.no_replace = create;
    return opt;
}

// Publishes image and tail to the slot's file and moves the slot's lock to
// the new file. 0 published, -1 failed, -2 refused (the file belongs to
// another running program). create: there was no file; never replace one.
int publish_locked(int slot, const char* path, const uint8_t* image, const uint8_t* tail, uint32_t tail_len,
                   bool create) {
    std::string data(reinterpret_cast<const char*>(image), MEMCARD_BYTES);
    if (tail_len) data.append(reinterpret_cast<const char*>(tail), tail_len);
    psx::AtomicWriteOptions opt = card_write_options(create);
    int fd = -1;
    opt.locked_fd = &fd;
    std::string& error = s_publish_error[slot];
    if (!psx::atomic_write_file(path, data, &error, opt)) return error == "target exists" ? -3 : -1;
    s_unwritable[slot].clear();
    release_lock(slot);
    s_lock[slot].fd = fd;
    s_lock[slot].path = path;
    return 0;
}

// Publishes the slot's card, first taking the lock of its file when the slot
// does not hold it yet (a card moved to another file).
int publish_card(int slot, const uint8_t* image, const uint8_t* tail, uint32_t tail_len) {
    MemcardSlot& c = cards[slot];
    if (c.read_only) return -2;
    s_publish_error[slot].clear();
    if (s_lock[slot].fd >= 0 && s_lock[slot].path == c.path)
        return publish_locked(slot, c.path, image, tail, tail_len, false);
    release_lock(slot);
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = -1;
        const Open o = open_card(slot, c.path, &fd);
        if (o == Open::refused) return -1;
        if (o == Open::busy) {
            ::close(fd);
            c.read_only = 1;
            std::fprintf(stderr, "kestrune: ERROR: memory card %d: %s is in use by another running game; saves to "
                                 "it are refused\n",
                         slot + 1, c.path);
            return -2;
        }
        if (o == Open::locked) {
            s_lock[slot].fd = fd;
            s_lock[slot].path = c.path;
            return publish_locked(slot, c.path, image, tail, tail_len, false);
        }
        const int r = publish_locked(slot, c.path, image, tail, tail_len, true);
        if (r != -3) return r;  // else another program created it meanwhile: lock that one
    }
    return -1;
}

enum class Load { ok, missing, refused };

// Loads a card file into the slot, taking its lock. Anything that is not a
// card image is refused with a message and the file is left as it is. A card
// whose lock another program holds is loaded read-only.
Load load_card_image(int slot, const char* path) {
    MemcardSlot& c = cards[slot];
    free_extension(c);
    c.extension_not_decoded = 0;
    c.extension_load_failed = 0;
    c.read_only = 0;
    s_unwritable[slot].clear();
    release_lock(slot);
    int fd = -1;
    const Open o = open_card(slot, path, &fd);
    if (o == Open::missing) return Load::missing;
    if (o == Open::refused) return Load::refused;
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
    if (o == Open::busy) {
        c.read_only = 1;
        std::fprintf(stderr,
                     "kestrune: WARNING: memory card %d: %s is in use by another running game (or by the other "
                     "slot); it is loaded read-only and saves to it are refused\n",
                     slot + 1, path);
    }
    // Extension bytes after the image: at most one card's worth.
    uint8_t* ext = static_cast<uint8_t*>(std::malloc(MEMCARD_BYTES + 1));
    size_t ext_len = 0;
    const bool ext_ok = ext && read_all(fd, ext, MEMCARD_BYTES + 1, &ext_len);
    if (o == Open::locked) {
        s_lock[slot].fd = fd;
        s_lock[slot].path = path;
        remove_stale_temporaries(slot, path);
        // A card the player cannot write (a read-only install, files of
        // another user's) is said now, as one that cannot be made is, not
        // at the first save that is lost.
        if (!psx::atomic_write_possible(path, &s_unwritable[slot], card_write_options(false)))
            std::fprintf(stderr, "kestrune: ERROR: memory card %d: %s cannot be written (%s); saves to it are lost\n",
                         slot + 1, path, s_unwritable[slot].c_str());
    } else {
        ::close(fd);
    }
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

// Creates the slot's card file blank; a file that appeared meanwhile (another
// program created it) is loaded instead. Returns the load result.
Load create_blank_card(int slot) {
    MemcardSlot& c = cards[slot];
    static uint8_t blank[MEMCARD_BYTES];
    memcard_format(blank);
    release_lock(slot);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int r = publish_locked(slot, c.path, blank, nullptr, 0, true);
        if (r == 0) {
            std::memcpy(c.image, blank, MEMCARD_BYTES);
            remove_stale_temporaries(slot, c.path);
            return Load::ok;
        }
        if (r != -3) break;
        const Load l = load_card_image(slot, c.path);
        if (l != Load::missing) return l;
    }
    std::fprintf(stderr, "kestrune: ERROR: memory card %d: cannot create %s (%s); the slot stays empty\n", slot + 1,
                 c.path, s_publish_error[slot].c_str());
    return Load::refused;
}

void tell_codec_fresh(int slot) {
    if (extension_load && extension_save && extension_load(slot, cards[slot].image, nullptr, 0) < 0)
        cards[slot].extension_not_decoded = 1;
}

void clear_slot(int slot) {
    release_lock(slot);
    s_unwritable[slot].clear();
    free_extension(cards[slot]);
    std::memset(&cards[slot], 0, sizeof cards[slot]);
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
    // A card whose last publish failed gets one more try before it is
    // replaced.
    memcard_flush_all();
    for (int slot = 0; slot < 2; ++slot) clear_slot(slot);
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
        if (explicit_path && *explicit_path) {
            if (!set_path(slot, explicit_path)) continue;
        } else if (have_folder) {
            if (!set_path(slot, card_path_in(folder, slot))) continue;
        } else {
            continue;
        }
        const Load r = load_card_image(slot, c.path);
        if (r == Load::ok) {
            c.loaded = 1;
        } else if (r == Load::missing && create_blank_card(slot) == Load::ok) {
            c.loaded = 1;
            tell_codec_fresh(slot);
        }
    }
    if (!s_atexit_registered) {
        s_atexit_registered = true;
        psx_at_end(memcard_flush_all);
    }
}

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

extern "C" uint32_t memcard_is_present(int slot) { return valid_slot(slot) ? cards[slot].loaded : 0; }

// A card whose saves would be refused (read-only, or an extension that did
// not load) or whose file cannot be written: the player is told that saves
// to it are lost.
extern "C" int memcard_flush_refused(int slot) {
    if (!valid_slot(slot)) return 1;
    return cards[slot].extension_load_failed || cards[slot].extension_not_decoded || cards[slot].read_only ||
           !s_unwritable[slot].empty();
}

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

extern "C" void memcard_flush(int slot) {
    if (!valid_slot(slot)) return;
    MemcardSlot& c = cards[slot];
    if (!c.dirty || !c.path[0] || !c.loaded) return;
    if (c.extension_load_failed || c.extension_not_decoded || c.read_only) {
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
    const bool said_lost = !s_unwritable[slot].empty();
    const int r = publish_card(slot, c.image, tail, tail_len);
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
    // A card said at its load to lose its saves (read-only, another user's)
    // is tried at each save without a word; a save that reaches it after
    // all is said once, and so is the first failure of a card that could
    // be written, which is tried again at the next save.
    if (r == -1 && c.last_flush_result == 0 && !said_lost)
        std::fprintf(stderr, "kestrune: ERROR: memory card %d could not be saved to %s (%s); will retry\n", slot + 1,
                     c.path, s_publish_error[slot].empty() ? std::strerror(errno) : s_publish_error[slot].c_str());
    if (r == 0 && said_lost) {
        std::fprintf(stderr, "kestrune: memory card %d: %s can be written again; saves to it are kept from now on\n",
                     slot + 1, c.path);
    }
    c.last_flush_result = r;
}

extern "C" void memcard_flush_all(void) {
    memcard_flush(0);
    memcard_flush(1);
}

extern "C" int memcard_last_flush_result(int slot) { return valid_slot(slot) ? cards[slot].last_flush_result : -1; }

extern "C" int memcard_summary_path(const char* path, MemcardSummary* out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    out->total_blocks = 15;
    if (!path || !*path) return 0;
    psx::FileHandle file = psx::open_regular_file(path);
    if (!file) return 0;
    const int fd = file.get();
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
