// Save slots: where slot files live and how they are named, the one-time
// move of older slot files into the per-BIOS folder, slot and side files,
// and the save and load requests the poll performs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "exec/scheduler.h"
#include "platform/atomic_file.h"
#include "platform/file_removal.h"
#include "platform/regular_file.h"
#include "psx_boot_state.h"
#include "psx_gpu.h"
#include "psx_netplay.h"
#include "psx_savestate.h"
#include "psx_savestate_polls.h"
#include "psx_savestate_scope.h"
#include "savestate/savestate_internal.h"
#include "savestate/slot_writer.h"
#include "hd_textures/gpu_hd_textures_api.h"
#include "platform/move_aside.h"

extern "C" int psx_mod_netplay_savestates_supported(void);
void psx_frontend_on_savestate_refused(int is_load, int slot, const char* text);

SavestateState g_ss;

namespace {

// The poll compares the failure text with this same wording, spelled out there, to add its
// "missing" log line; change both together.
constexpr const char* kNoStateInSlot = "No save state in this slot";
constexpr uint64_t kSideReadLimit = 64u * 1024u * 1024u;
// First word of a thumbnail file. thumb_file() writes it and savestate_read_thumb() requires it,
// so a new value makes the existing thumbnails unreadable.
constexpr uint32_t kThumbMagic = 0x48545350u;

// Cuts text that does not fit, terminates the result and treats null as empty. src must not
// overlap dst.
void copy_text(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src ? src : ""); }

// Creates every folder along path; failures (above all "exists") are ignored.
void ensure_dir(const char* path) {
    char work[512];
    copy_text(work, sizeof work, path);
    // Trailing separators go, but the first character stays, so "/" is not reduced to an empty
    // path.
    size_t n = std::strlen(work);
    while (n > 1 && (work[n - 1] == '/' || work[n - 1] == '\\')) work[--n] = '\0';
    for (size_t i = 0; i < n; ++i)
        if (work[i] == '\\') work[i] = '/';
    // Cuts the path at each separator in turn, so "/a/b" makes "/a" here and "/a/b" after the
    // loop. Starting at 1 keeps a leading slash from producing an empty name.
    for (size_t i = 1; i < n; ++i) {
        if (work[i] != '/') continue;
        work[i] = '\0';
        ::mkdir(work, 0777);
        work[i] = '/';
    }
    if (n) ::mkdir(work, 0777);
}

// Follows links, so a link that leads nowhere counts as absent; slot_name_free() is the test that
// counts it as present.
bool file_exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// "state_" + 1..8 hex digits + "_slot" + two digits + ".pst", nothing else.
bool legacy_name(const char* name) {
    // "state_80010000_slot03.pst" matches. "state_80010000_disc1_slot03.pst" does not, because
    // "_slot" must follow the hex digits directly; names with a disc or mods token are therefore
    // left where they are.
    if (std::strncmp(name, "state_", 6) != 0) return false;
    const char* p = name + 6;
    int hex = 0;
    while (std::isxdigit(static_cast<unsigned char>(p[hex]))) ++hex;
    if (hex < 1 || hex > 8) return false;
    p += hex;
    if (std::strncmp(p, "_slot", 5) != 0) return false;
    p += 5;
    // The second character is looked at only when the first is a digit, so a name that ends early
    // is not read past its terminator.
    if (!std::isdigit(static_cast<unsigned char>(p[0])) || !std::isdigit(static_cast<unsigned char>(p[1]))) return false;
    return std::strcmp(p + 2, ".pst") == 0;
}

// Picks the per-BIOS folder from the first 12 bytes: magic, format version and BIOS sum. A file
// that is short, unreadable or carries any other sum goes to the default folder, so the move has a
// destination for each name it accepts.
const char* legacy_destination(const std::string& path) {
    // Its header alone, through the door (a FIFO at the name is never
    // waited on: it is moved as it stands).
    std::string text;
    if (psx::read_file_head(path, text, 12) && text.size() == 12) {
        const uint8_t* head = reinterpret_cast<const uint8_t*>(text.data());
        uint32_t magic, version, sum;
        // Copied out rather than read through a cast pointer, because the string's bytes carry no
        // alignment promise for uint32_t.
        std::memcpy(&magic, head, 4);
        std::memcpy(&version, head + 4, 4);
        std::memcpy(&sum, head + 8, 4);
        // The sum must be non-zero as well as equal; otherwise, with no sum configured, a header
        // holding 0 would match.
        if (magic == BOOT_STATE_MAGIC && version >= 7 && version <= 9 && g_ss.zazerazi_wordsum &&
            sum == g_ss.zazerazi_wordsum)
            return "zazerazi";
    }
    return "scph1001";
}

// Runs from savestate_configure() once the root and the comparison sum are set. Only files
// directly in the root are considered, and the marker file ends the work for later runs.
void migrate_legacy() {
    const std::string root = g_ss.root;
    const std::string marker = root + "/.pst_bios_isolated";
    if (file_exists(marker)) return;
    ensure_dir(root.c_str());
    int moved = 0, skipped = 0;
    if (DIR* d = ::opendir(root.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (!legacy_name(e->d_name)) continue;
            const std::string from = root + "/" + e->d_name;
            struct stat st;
            // A folder with a matching name and a link that leads nowhere are passed over without
            // being counted.
            if (::stat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
            const std::string folder = root + "/" + legacy_destination(from);
            ensure_dir(folder.c_str());
            const std::string to = folder + "/" + e->d_name;
            // Never over a file already there: a plain rename would replace it.
            std::string why;
            if (psx::rename_file(from, to, psx::RenameMode::Never, &why))
                ++moved;
            else
                ++skipped;
        }
        ::closedir(d);
    }
    char text[128];
    std::snprintf(text, sizeof text, "kestrune-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    // Written whatever the counts are, so a file skipped because its name was taken stays in the
    // root and is not tried again at the next start.
    psx::atomic_write_file(marker, text, nullptr);
    if (moved > 0 || skipped > 0) {
        std::printf("kestrune: savestate BIOS isolate \xE2\x80\x94 migrated %d legacy .pst (skipped %d) under %s\n", moved,
                    skipped, root.c_str());
        std::fflush(stdout);
    }
}

void warn_undisced_slots() {
    // Only a run with a disc scope puts "_disc" in its slot names; without one, names lacking it
    // are the normal ones.
    if (!savestate_disc_scope() || !g_ss.dir[0]) return;
    int count = 0;
    if (DIR* d = ::opendir(g_ss.dir)) {
        while (dirent* e = ::readdir(d)) {
            const size_t n = std::strlen(e->d_name);
            // The length test comes first, so the pointer to the last four characters cannot fall
            // before the start of the name.
            if (std::strncmp(e->d_name, "state_", 6) == 0 && n > 4 && std::strcmp(e->d_name + n - 4, ".pst") == 0 &&
                !std::strstr(e->d_name, "_disc"))
                ++count;
        }
        ::closedir(d);
    }
    if (count > 0) {
        std::printf("kestrune: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
                    "which disc they were taken on, so rename with the disc token to use one.\n",
                    count, g_ss.dir);
        std::fflush(stdout);
    }
}

// A slot's side file read whole; false with why (empty when nothing is
// there) otherwise.
bool read_whole(const std::string& path, uint64_t limit, void** data, uint64_t* len, std::string* why) {
    *data = nullptr;
    *len = 0;
    // Judged by its size before a byte is read: a file larger than the
    // reader takes is never read.
    psx::OpenedFile f = psx::open_file(path, limit);
    // Returns with why untouched, which is how the caller tells an absent side file, which is
    // normal, from one worth reporting.
    if (f.status == psx::OpenedFile::Missing) return false;
    std::string bytes;
    if (!psx::read_opened_file(f, bytes)) {
        // The reason is chosen in order: too large, then what kind of thing stands at the path,
        // and only then the reader's own error text.
        const std::string kind = psx::not_a_file(path);
        *why = f.status == psx::OpenedFile::TooLarge ? "it is " + f.why : kind.empty() ? f.why : "it is " + kind;
        return false;
    }
    // An empty file is treated like a missing one, without a reason.
    if (bytes.empty()) return false;
    // The buffer passes to the caller, who releases it with std::free. The outputs are set only
    // after the copy, so a failure leaves null and 0.
    void* buf = std::malloc(bytes.size());
    if (!buf) return false;
    std::memcpy(buf, bytes.data(), bytes.size());
    *data = buf;
    *len = bytes.size();
    return true;
}

// A refused request: the same words in the log, on screen and in the
// debug server's reply.
void refuse(int op, int slot, const char* text) {
    // The text is kept in g_ss.refusal for savestate_last_refusal() and is cut to that buffer; the
    // log and the screen get it whole.
    copy_text(g_ss.refusal, sizeof g_ss.refusal, text);
    std::fprintf(stderr, "savestate: %s\n", text);
    psx_frontend_on_savestate_refused(op, slot, text);
}

// The refusals every request shares; true when the request may go on.
bool admission_open(int op, int slot) {
    // The first failing condition supplies the message. A load from memory comes through here too,
    // with slot -1, so the slot must not be used as an index.
    if (!g_ss.content_scope_valid) {
        refuse(op, slot, "Save states require a verified content plan");
        return false;
    }
    if (g_ss.title_blocked) {
        refuse(op, slot, "Save states are unavailable in this game mode");
        return false;
    }
    if (!psx_mod_netplay_savestates_supported()) {
        refuse(op, slot, "Save states are unavailable in this netplay mode");
        return false;
    }
    return true;
}

// Call it only after the pending slot is set and the checks have passed. It resets the poll count,
// notes the request time that the expiry check measures from, and hooks in the poll. op is 1 for a
// load and 0 for a save.
void accept_request(int op, int slot) {
    g_ss.polls = 0;
    (op == 1 ? g_ss.load_asked_at : g_ss.save_asked_at) = savestate_mono_ms();
    // Stays "boundary" until a poll sees the request; the poll then replaces it with its own
    // reason for waiting.
    copy_text(g_ss.wait, sizeof g_ss.wait, "boundary");
    g_psx_savestate_pending = 1;
    g_ss.status_pending = true;
    g_ss.last_op_load = op == 1;
    g_ss.last_slot = slot;
    savestate_install_poll();
}

// Admission, then the configuration and the slot number.
bool request_allowed(int op, int slot) {
    if (!admission_open(op, slot)) return false;
    if (!g_ss.configured) {
        copy_text(g_ss.refusal, sizeof g_ss.refusal, "Save states are not available yet");
        std::fprintf(stderr, "savestate: not configured\n");
        psx_frontend_on_savestate_refused(op, slot, "Save states are not available yet");
        return false;
    }
    // Must pass before the slot becomes pending, because the negative values of save_pending and
    // load_pending mean that nothing is waiting. This refusal is left in the text only, without a
    // log line or screen message.
    if (slot < 0 || slot >= SAVESTATE_SLOT_COUNT) {
        std::snprintf(g_ss.refusal, sizeof g_ss.refusal, "slot %d out of range (0..%d)", slot,
                      SAVESTATE_SLOT_COUNT - 1);
        return false;
    }
    return true;
}

// Returning 1 means the save was queued, not written. The poll takes the snapshot later, and the
// outcome arrives through savestate_save_published().
int request_save_inner(int slot) {
    g_ss.refusal[0] = '\0';
    if (!request_allowed(0, slot)) return 0;
    g_ss.save_failed = false;
    g_ss.last_save_pc = 0;
    // Forgets an earlier deferral, so asking again for the same slot starts a new two-second limit
    // instead of using up the old one.
    g_ss.save_defer_slot = -1;
    // There is one pending save, so a request made before the poll has served the last one
    // replaces its slot.
    g_ss.save_pending = slot;
    accept_request(0, slot);
    return 1;
}

// Nothing at all at the slot's own name (a link, even one that leads
// nowhere, is something: the load names it).
bool slot_name_free(const std::string& path) {
    struct stat st{};
    // Only ENOENT counts as free. On another error, such as a folder that may not be searched, the
    // load goes ahead and reports the cause itself.
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// A slot that holds a state of this game only under another content plan
// (other mods, or none): its file carries another "_mods_" token.
bool slot_made_with_other_mods(int slot) {
    // Looks only when the slot's own name is free; a file of the current plan is loaded whatever
    // else lies beside it. The folder is then searched for the same entry address, disc and slot
    // with another token in between.
    std::string mine;
    if (!savestate_slot_file(unsigned(slot), "pst", mine) || !slot_name_free(mine)) return false;
    const std::string own_name = mine.substr(mine.rfind('/') + 1);
    char disc[16] = "";
    if (savestate_disc_scope() > 0) std::snprintf(disc, sizeof disc, "_disc%d", savestate_disc_scope());
    char prefix[64], suffix[32];
    // For entry 0x80010000, disc 1 and slot 3 the prefix is "state_80010000_disc1" and the suffix
    // "_slot03.pst"; what lies between them is the content token.
    std::snprintf(prefix, sizeof prefix, "state_%08X%s", g_ss.entry_pc, disc);
    std::snprintf(suffix, sizeof suffix, "_slot%02d.pst", slot);
    // With no folder configured, slot names are relative, so the working directory is the one to
    // search.
    DIR* d = ::opendir(g_ss.dir[0] ? g_ss.dir : ".");
    if (!d) return false;
    bool found = false;
    const size_t np = std::strlen(prefix), ns = std::strlen(suffix);
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // The length check keeps prefix and suffix from overlapping and makes the subtraction for
        // the suffix position valid.
        if (name.size() < np + ns || name.compare(0, np, prefix) != 0 || name.compare(name.size() - ns, ns, suffix) != 0)
            continue;
        if (name == own_name) continue;
        const std::string token = name.substr(np, name.size() - np - ns);
        // An empty token means a state made without mods. Other leftovers are ignored: without a
        // disc scope, "_disc2" ends up here and is no sign of different mods.
        if (token.empty() || token.compare(0, 6, "_mods_") == 0) found = true;
    }
    ::closedir(d);
    return found;
}

// Refuses up front what can be known now, so the player hears at once; the file's contents are
// judged later, in the poll. Returning 1 means only that the load is queued.
int request_load_inner(int slot) {
    g_ss.refusal[0] = '\0';
    if (!request_allowed(1, slot)) return 0;
    if (slot_made_with_other_mods(slot)) {
        refuse(1, slot, "This save state was made with different mods selected");
        return 0;
    }
    // A save of the slot still being written gives it its file first.
    if (g_ss.save_pending != slot) {
        slot_writer_wait(slot);
        std::string path;
        if (savestate_slot_file(unsigned(slot), "pst", path) && slot_name_free(path)) {
            refuse(1, slot, kNoStateInSlot);
            return 0;
        }
    }
    // A finished load restarts the guest through psx_scheduler_resume_at(), so it needs the
    // scheduler that offers this.
    if (!psx_hle_scheduler_enabled()) {
        copy_text(g_ss.refusal, sizeof g_ss.refusal, "Cannot load: this run uses the legacy thread scheduler");
        std::fprintf(stderr, "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.\n");
        psx_frontend_on_savestate_refused(1, slot, "Cannot load: this run uses the legacy thread scheduler");
        return 0;
    }
    // Results of an earlier load are cleared, so the take functions report on this one.
    g_ss.load_failed = false;
    g_ss.load_completed = false;
    g_ss.load_pending = slot;
    accept_request(1, slot);
    return 1;
}

// Guards the two plain request functions. The protocol variants leave it out, because the
// synchronised netplay path has to save and load while netplay is active.
bool netplay_refuses() {
    if (!psx_netplay_active()) return false;
    copy_text(g_ss.refusal, sizeof g_ss.refusal,
              psx_netplay_is_host() ? "during netplay use host Shift+F / F (synced path)"
                                    : "netplay guest cannot save/load (host-only)");
    std::fprintf(stderr, "savestate: %s\n", g_ss.refusal);
    return true;
}

// Drops what has not been performed yet and marks it failed, so a caller waiting on the take
// functions gets an answer. A snapshot already handed to the writer is still written.
void cancel_pending() {
    if (g_ss.save_pending >= 0 || g_ss.save_defer_slot >= 0) g_ss.save_failed = true;
    if (g_ss.load_pending >= 0) g_ss.load_failed = true;
    g_ss.save_pending = g_ss.load_pending = g_ss.save_defer_slot = -1;
    g_ss.last_save_pc = 0;
    g_psx_savestate_pending = slot_writer_busy();  // a save being written still reports
    savestate_drop_blob();
}

}  // namespace

// Resetting the pointer matters as much as freeing it: a non-null blob is what tells the poll to
// load from memory instead of the slot file. Calling this without a blob is harmless.
void savestate_drop_blob() {
    std::free(g_ss.blob);
    g_ss.blob = nullptr;
    g_ss.blob_len = 0;
}

// The slot's file name with one of the extensions "pst", "thumb", "hdres".
bool savestate_slot_file(unsigned slot, const char* ext, std::string& out) {
    // Cleared first, so on failure the path is empty; the load step relies on that to log "no
    // path" instead of a file name.
    out.clear();
    if (!g_ss.configured || !g_ss.content_scope_valid || slot >= SAVESTATE_SLOT_COUNT) return false;
    char disc[16] = "";
    if (savestate_disc_scope() > 0) std::snprintf(disc, sizeof disc, "_disc%d", savestate_disc_scope());
    char name[600];
    // For folder "saves", entry 0x80010000, disc 1, no mods and slot 3 this gives
    // "saves/state_80010000_disc1_slot03.pst". slot_made_with_other_mods() takes such names apart
    // again, so the order of the parts must agree in both.
    const int n = std::snprintf(name, sizeof name, "%s%sstate_%08X%s%s_slot%02u.%s", g_ss.dir, g_ss.dir[0] ? "/" : "",
                                g_ss.entry_pc, disc, g_ss.content_token, slot, ext);
    // A name that does not fit is refused rather than cut, since a cut name would lose the slot
    // number or extension and could stand for several slots.
    if (n < 0 || size_t(n) >= sizeof name) return false;
    out = name;
    return true;
}

// The slot's state file read whole; false with why in the words every
// channel gives (what stands at the slot's name, or its size).
bool savestate_read_slot_state(unsigned slot, std::string& path, std::string& bytes, std::string& why) {
    // The order of the checks decides the message: no name, nothing there, a link, an open error,
    // the wrong kind of file, a bad size, a failed read. bytes holds data only when the function
    // returns true.
    bytes.clear();
    if (!savestate_slot_file(slot, "pst", path)) {
        why = kSavestateNoSlotFile;
        return false;
    }
    // Never through a link, and never blocking on a FIFO or device; judged
    // by its size before a byte is read.
    const psx::OpenedFile f = psx::open_file(path, BOOT_STATE_MAX_BYTES, psx::Links::Refuse);
    // This look at the name serves the wording only; the bytes come from the descriptor opened
    // above. lstat is used so that a link is reported as a link.
    struct stat st{};
    const bool seen = ::lstat(path.c_str(), &st) == 0;
    if (f.status == psx::OpenedFile::Missing) {
        why = kNoStateInSlot;
        return false;
    }
    if (seen && S_ISLNK(st.st_mode)) {
        why = "the slot's file is a symbolic link, not a save state";
        return false;
    }
    if (f.status == psx::OpenedFile::Refused && f.error != 0) {
        why = std::string("the slot's file cannot be opened: ") + f.why;
        return false;
    }
    const char* kind = nullptr;
    if (!seen)
        kind = "something that cannot be examined";
    else if (S_ISDIR(st.st_mode))
        kind = "a folder";
    else if (S_ISFIFO(st.st_mode))
        kind = "a FIFO";
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        kind = "a device";
    else if (S_ISSOCK(st.st_mode))
        kind = "a socket";
    else if (!S_ISREG(st.st_mode))
        kind = "not a regular file";
    if (kind) {
        why = std::string("the slot's file is ") + kind + ", not a save state";
        return false;
    }
    // Returns false so that callers can return its result directly, and adds a log line of its own
    // besides setting why.
    auto bad_size = [&](long long size) {
        char text[128];
        std::snprintf(text, sizeof text, "the slot's file is %lld bytes (a save state is %u bytes to 64 MiB)", size,
                      BOOT_STATE_HEADER_BYTES);
        why = text;
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 bad size %lld for %s\n", size, path.c_str());
        return false;
    };
    // Covers both ends: a file over the limit was not opened for reading, and one shorter than the
    // header cannot be a state.
    if (!f || f.size < BOOT_STATE_HEADER_BYTES) return bad_size(static_cast<long long>(f.size));
    bytes.resize(size_t(f.size));
    errno = 0;
    const int64_t got = psx::read_at(f.fd.get(), bytes.data(), bytes.size(), 0);
    if (got != int64_t(bytes.size())) {
        // A short read sets no error, so errno counts only for a negative result; otherwise the
        // file is said to have changed since its size was taken.
        const int err = got < 0 ? errno : 0;
        bytes.clear();
        why = std::string("the slot's file cannot be read: ") + (err ? std::strerror(err) : "it changed while read");
        return false;
    }
    return true;
}

// Points into the shared state: the text changes with the next request, so copy it to keep it.
extern "C" const char* savestate_last_refusal(void) { return g_ss.refusal; }

namespace {

// The files the slots are written to: "state_..._slotNN.<pst|thumb|hdres>".
bool slot_file_name(std::string_view name) {
    // Tests only the start and the extension, so names with any disc or mods token pass.
    if (name.substr(0, 6) != "state_") return false;
    for (std::string_view ext : {".pst", ".thumb", ".hdres"})
        if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext) return true;
    return false;
}

}  // namespace

// There are three cases. Without a folder, slot names are relative to the working directory;
// without a BIOS token, the folder is used as given; with both, files live in root/token and older
// ones are moved there first.
extern "C" void savestate_configure(const char* dir, uint32_t bios, uint32_t entry, const char* token,
                                    uint32_t zazerazi) {
    g_ss.bios_wordsum = bios;
    g_ss.entry_pc = entry;
    g_ss.configured = true;
    if (!dir || !dir[0]) {
        g_ss.dir[0] = '\0';
        return;
    }
    if (!token || !token[0]) {
        copy_text(g_ss.dir, sizeof g_ss.dir, dir);
        ensure_dir(g_ss.dir);
        psx::remove_dead_temporaries(g_ss.dir, slot_file_name);
        return;
    }
    copy_text(g_ss.root, sizeof g_ss.root, dir);
    size_t n = std::strlen(g_ss.root);
    while (n > 1 && (g_ss.root[n - 1] == '/' || g_ss.root[n - 1] == '\\')) g_ss.root[--n] = '\0';
    copy_text(g_ss.bios_token, sizeof g_ss.bios_token, token);
    // Must be set before migrate_legacy(), which compares each old header's sum with it.
    g_ss.zazerazi_wordsum = zazerazi;
    if (g_ss.root[0]) migrate_legacy();
    const std::string joined = std::string(g_ss.root) + "/" + g_ss.bios_token;
    // g_ss.dir holds 511 characters and a terminator. A longer joined path falls back to the root,
    // because a cut one would name some other folder.
    copy_text(g_ss.dir, sizeof g_ss.dir, joined.size() >= 512 ? g_ss.root : joined.c_str());
    ensure_dir(g_ss.dir);
    // Slot files a killed run did not finish writing.
    psx::remove_dead_temporaries(g_ss.dir, slot_file_name);
    warn_undisced_slots();
}

// A null or empty digest means no mods: valid, with an empty token. Anything else must be 64
// lowercase hex digits. A malformed digest leaves no token and marks the scope invalid, which
// refuses requests and gives slots no file name.
extern "C" int savestate_set_content_scope(const char* digest) {
    bool valid = true;
    char token[71] = "";
    if (digest && digest[0]) {
        valid = std::strlen(digest) == 64;
        for (int i = 0; valid && i < 64; ++i) valid = std::isdigit(uint8_t(digest[i])) || (digest[i] >= 'a' && digest[i] <= 'f');
        // Six characters of "_mods_", 64 digits and the terminator fill the 71 bytes exactly.
        if (valid) std::snprintf(token, sizeof token, "_mods_%s", digest);
    }
    // Compared before the new values are stored, so setting the same scope again cancels nothing.
    // After a real change, a waiting request would act on another plan's file.
    if (valid != g_ss.content_scope_valid || std::strcmp(token, g_ss.content_token) != 0) cancel_pending();
    g_ss.content_scope_valid = valid;
    copy_text(g_ss.content_token, sizeof g_ss.content_token, token);
    return valid ? 1 : 0;
}

extern "C" int savestate_set_title_blocked(int blocked) {
    g_ss.title_blocked = blocked != 0;
    // Unblocking does not bring the cancelled requests back; they have to be made again.
    if (blocked) cancel_pending();
    return g_ss.title_blocked ? 1 : 0;
}
extern "C" int savestate_title_blocked(void) { return g_ss.title_blocked ? 1 : 0; }

extern "C" int savestate_slot_mtime(unsigned slot, time_t* out) {
    if (out) *out = 0;
    std::string p;
    struct stat st;
    // Waits for a write in progress, so the time returned belongs to the finished file. The range
    // check keeps a wild slot number from being passed on as an int.
    if (slot < SAVESTATE_SLOT_COUNT) slot_writer_wait(int(slot));
    // An empty file counts as no save, as does anything that is not a regular file.
    if (!savestate_slot_file(slot, "pst", p) || ::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return 0;
    if (out) *out = st.st_mtime;
    return 1;
}

extern "C" int savestate_slot_exists(unsigned slot) { return savestate_slot_mtime(slot, nullptr); }

// Shrinks the display by picking one source pixel per thumbnail pixel, without blending. pixels
// must have room for SAVESTATE_THUMB_W * SAVESTATE_THUMB_H values.
extern "C" void savestate_sample_display(uint32_t* pixels, uint32_t blank) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.blanked) {
        for (int i = 0; i < SAVESTATE_THUMB_W * SAVESTATE_THUMB_H; ++i) pixels[i] = blank;
        return;
    }
    // A size of 0 is replaced by 320 x 240. The divisions below round down, so the last column and
    // row stay inside the display.
    const int w = info.width ? info.width : 320, h = info.height ? info.height : 240;
    for (int y = 0; y < SAVESTATE_THUMB_H; ++y)
        for (int x = 0; x < SAVESTATE_THUMB_W; ++x)
            pixels[y * SAVESTATE_THUMB_W + x] =
                gpu_display_pixel_argb(&info, x * w / SAVESTATE_THUMB_W, y * h / SAVESTATE_THUMB_H) | 0xFF000000u;
}

namespace {
// Layout: three 32-bit words (magic, width, height), then the pixels row by row at 4 bytes each,
// in the machine's own byte order. savestate_read_thumb() expects exactly this.
std::string thumb_file() {
    std::string file(12 + SAVESTATE_THUMB_W * SAVESTATE_THUMB_H * 4, '\0');
    const uint32_t head[3] = {kThumbMagic, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H};
    std::memcpy(file.data(), head, 12);
    savestate_sample_display(reinterpret_cast<uint32_t*>(file.data() + 12), 0xFF000000u);
    return file;
}
}  // namespace

// The display and the texture residency are taken now, with the snapshot;
// the writer thread publishes the three files.
void savestate_queue_save(int slot, uint32_t pc, uint8_t* snap, size_t len) {
    SlotWrite job;
    job.slot = slot;
    job.pc = pc;
    // The job owns the snapshot from here on, so the early return below does not leave it behind.
    job.pst.reset(snap);
    job.pst_len = len;
    // Made again before each save, in case the folder was removed after the configuration.
    if (g_ss.dir[0]) ensure_dir(g_ss.dir);
    if (!savestate_slot_file(unsigned(slot), "pst", job.pst_path)) {
        savestate_save_published(slot, pc, false, job.pst_path, kSavestateNoSlotFile);
        return;
    }
    // The picture and the residency are extras: without them the job is still submitted and the
    // state is saved.
    if (savestate_slot_file(unsigned(slot), "thumb", job.thumb_path)) job.thumb = thumb_file();
    if (savestate_slot_file(unsigned(slot), "hdres", job.hdres_path)) {
        void* blob = nullptr;
        uint64_t hd_len = 0;
        if (gpu_hd_textures_residency_save(&blob, &hd_len) && blob && hd_len) {
            job.hdres.reset(static_cast<uint8_t*>(blob));
            job.hdres_len = size_t(hd_len);
        } else {
            // The call may have set a buffer even though its result is not used; freeing null does
            // nothing.
            std::free(blob);
        }
    }
    slot_writer_submit(std::move(job));
}

extern "C" int savestate_read_thumb(unsigned slot, uint32_t* pixels, int width, int height) {
    // The size is fixed by the file format, so a caller whose buffer has other dimensions is
    // turned away rather than served a scaled picture.
    if (!pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H) return 0;
    std::string p, bytes;
    if (slot < SAVESTATE_SLOT_COUNT) slot_writer_wait(int(slot));
    // The writer's file is exactly this long: a larger one is none of its
    // thumbnails, refused before anything is read.
    const size_t want = 12 + size_t(width) * height * 4;
    if (!savestate_slot_file(slot, "thumb", p)) return 0;
    psx::OpenedFile f = psx::open_file(p, want);
    if (!psx::read_opened_file(f, bytes)) {
        // Something there that is no picture of ours: said once, and the
        // slot is shown without its picture.
        if (f.status != psx::OpenedFile::Missing && psx::first_report_of(p)) {
            const std::string kind = psx::not_a_file(p);
            const std::string why = f.status == psx::OpenedFile::TooLarge ? "it is " + f.why
                                    : kind.empty()                        ? f.why
                                                                          : "it is " + kind;
            std::fprintf(stderr, "savestate: slot %d's picture %s cannot be read (%s); the slot is shown without it\n",
                         savestate_slot_number(int(slot)), p.c_str(), why.c_str());
        }
        return 0;
    }
    // A file that is too short, or whose header differs, gives 0 without a log line. pixels is
    // written only after these checks, so a failure leaves the caller's buffer as it was.
    if (bytes.size() < want) return 0;
    uint32_t head[3];
    std::memcpy(head, bytes.data(), 12);
    if (head[0] != kThumbMagic || head[1] != SAVESTATE_THUMB_W || head[2] != SAVESTATE_THUMB_H) return 0;
    std::memcpy(pixels, bytes.data() + 12, want - 12);
    return 1;
}

// Called after a slot's state has been applied. Nothing here can undo that load: a missing,
// unreadable or unsuitable file only means that replacement textures come back with new uploads.
extern "C" void savestate_read_hd_residency(unsigned slot) {
    std::string p;
    if (!savestate_slot_file(slot, "hdres", p)) return;
    slot_writer_wait(int(slot));
    void* data = nullptr;
    uint64_t len = 0;
    std::string why;
    if (!read_whole(p, kSideReadLimit, &data, &len, &why)) {
        // An empty reason means there is no file or an empty one, which is normal for a state
        // saved without residency data.
        if (!why.empty())
            std::fprintf(stderr,
                         "savestate: slot %d's HD texture residency %s cannot be read (%s); replacements resume on "
                         "new uploads\n",
                         savestate_slot_number(int(slot)), p.c_str(), why.c_str());
        return;
    }
    if (!gpu_hd_textures_residency_load(data, len))
        std::fprintf(stderr,
                     "savestate: slot %d HD texture residency not restored (different pack or VRAM); replacements "
                     "resume on new uploads\n",
                     int(slot));
    // Reached whether or not the data was accepted; the buffer from read_whole() is still owned
    // here.
    std::free(data);
}

extern "C" int savestate_request_save(int slot) { return netplay_refuses() ? 0 : request_save_inner(slot); }
extern "C" int savestate_request_load(int slot) { return netplay_refuses() ? 0 : request_load_inner(slot); }
extern "C" int savestate_request_save_protocol(int slot) { return request_save_inner(slot); }
extern "C" int savestate_request_load_protocol(int slot) {
    // A blob left from an earlier request would be loaded in place of this slot's file, as the
    // poll prefers it.
    savestate_drop_blob();
    return request_load_inner(slot);
}

// Queues a load from the caller's memory. The bytes are copied, so the caller may release its own
// at once; their contents are checked only when the poll takes them.
extern "C" int savestate_request_load_blob_protocol(const void* data, size_t len) {
    if (!admission_open(1, -1)) return 0;
    if (!g_ss.configured) {
        std::fprintf(stderr, "savestate: load_blob \xE2\x80\x94 not configured\n");
        return 0;
    }
    if (!data || len == 0 || len > BOOT_STATE_MAX_BYTES) return 0;
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "savestate: load_blob requires the HLE scheduler\n");
        return 0;
    }
    void* copy = std::malloc(len);
    if (!copy) {
        std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", len);
        return 0;
    }
    std::memcpy(copy, data, len);
    // The old blob goes only after the new copy exists, so running out of memory leaves an earlier
    // request intact.
    savestate_drop_blob();
    g_ss.blob = static_cast<uint8_t*>(copy);
    g_ss.blob_len = len;
    g_ss.load_failed = g_ss.load_completed = false;
    // Slot 0 serves only as a non-negative mark that a load is waiting; the blob pointer makes the
    // poll ignore the slot's file.
    g_ss.load_pending = 0;
    g_psx_savestate_pending = 1;
    savestate_install_poll();
    return 1;
}

// A save stays pending until its file is durable; the queries below report
// finished writes first.
extern "C" int savestate_save_waiting(void) { return g_ss.save_pending >= 0; }

extern "C" int savestate_pending(void) {
    slot_writer_drain();
    return g_ss.save_pending >= 0 || g_ss.load_pending >= 0 || slot_writer_busy();
}

extern "C" void savestate_get_status(SavestateStatus* out) {
    if (!out) return;
    // Drained before the fields are copied, so a write that has just finished shows up in the same
    // answer.
    slot_writer_drain();
    out->generation = g_ss.generation;
    out->pending = g_psx_savestate_pending;
    out->last_ok = g_ss.last_ok;
    out->last_op = g_ss.last_op_load ? 1 : 0;
    out->last_slot = g_ss.last_slot;
}

extern "C" const char* savestate_last_load_failure(void) { return g_ss.load_failure; }

extern "C" const char* savestate_last_save_failure(void) { return g_ss.save_failure; }

// Writes the members without surrounding braces, for the caller to place inside an object. The
// poll count starts again with each accepted slot request, and the wait reason is blank when
// nothing is pending.
extern "C" void savestate_status_json(char* buf, size_t size) {
    if (!buf || !size) return;
    slot_writer_drain();
    std::snprintf(buf, size,
                  "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d,\"polls\":%u,"
                  "\"wait\":\"%s\"",
                  g_ss.generation, g_ss.status_pending ? 1 : 0, g_ss.last_ok, g_ss.last_op_load ? "load" : "save",
                  g_ss.last_slot, g_ss.polls,
                  g_ss.status_pending ? g_ss.wait : "");
}

// Reading clears the flag, so one completed load is reported to one caller only; a second reader
// would miss it.
extern "C" int savestate_take_load_completed(void) {
    const bool v = g_ss.load_completed;
    g_ss.load_completed = false;
    return v;
}
extern "C" int savestate_take_load_failed(void) {
    const bool v = g_ss.load_failed;
    g_ss.load_failed = false;
    return v;
}
extern "C" int savestate_take_save_failed(void) {
    // Without this, a write that failed a moment ago would not be reported until a later call.
    slot_writer_drain();
    const bool v = g_ss.save_failed;
    g_ss.save_failed = false;
    return v;
}
// Set to 0 when a save is requested and when one fails, so a non-zero value means that the save
// was published, and gives the address it resumes at.
extern "C" uint32_t savestate_last_save_pc(void) { return g_ss.last_save_pc; }
