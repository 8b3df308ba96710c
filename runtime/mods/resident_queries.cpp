// Read-only queries on a resident pack, the ring of read events plugins
// record, the JSON reports of both, and the guest-range digest check.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "mods/resident_status.h"
#include "platform/json_text.h"
#include "psx_checksum.h"
#include "psx_cycles.h"
#include "psx_frame_count.h"
#include "psx_mod_memory.h"

namespace KestruneV4::resident {

std::vector<std::unique_ptr<ResidentRecord>>& resident_records() {
    static std::vector<std::unique_ptr<ResidentRecord>> records;
    return records;
}

// A linear search by exact title and format. Records are held by unique_ptr, so a returned
// reference stays valid when later pairs make the vector grow; psx_resident_prepare relies on that
// while it builds.
ResidentRecord& resident_record(const std::string& title, const std::string& format) {
    for (auto& r : resident_records())
        if (r->title == title && r->format == format) return *r;
    auto r = std::make_unique<ResidentRecord>();
    r->title = title;
    r->format = format;
    resident_records().push_back(std::move(r));
    return *resident_records().back();
}

}  // namespace KestruneV4::resident

namespace {

struct Event {
    uint64_t seq;
    uint64_t frame;
    uint64_t cycle;
    // Only the pointer is kept and the report reads it later, so the text must outlive its entry
    // in the ring, as a string literal does.
    const char* op;
    int32_t file;
    uint32_t lba;
    uint32_t bytes;
    uint32_t served;
};

constexpr uint32_t kEvents = 8192;
Event g_events[kEvents];
// Counts all events ever recorded, not those still held. It gives the next sequence number and,
// modulo kEvents, the next slot.
uint64_t g_event_total = 0;

// The shared bounds check of the file queries: a null pack and an index past the end both give
// null.
const PSXResidentPack::FileRec* file_rec(const PSXResidentPack* pack, uint32_t file) {
    return pack && file < pack->files.size() ? &pack->files[file] : nullptr;
}

// All or nothing: the terminator must fit too, so a 10-character report needs a capacity of 11. On
// failure nothing is written to out.
int copy_report(const std::string& text, char* out, uint32_t capacity) {
    if (!out || text.size() >= capacity) return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace

extern "C" {

uint32_t psx_resident_file_count(const PSXResidentPack* pack) { return pack ? uint32_t(pack->files.size()) : 0; }

// The pointer leads into the pack's own data and lives only as long as the pack. The bytes there
// run to the padded size, of which the first *size are the file's content.
const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t file, uint32_t* size, uint32_t* padded) {
    const auto* f = file_rec(pack, file);
    if (!f) return nullptr;
    if (size) *size = f->size;
    if (padded) *padded = f->padded_size;
    return pack->data.data() + pack->blobs[f->blob].offset;
}

uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t file) {
    const auto* f = file_rec(pack, file);
    return f ? f->lba : 0;
}

uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t file) {
    const auto* f = file_rec(pack, file);
    return f ? f->stock : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack* pack) { return pack ? pack->modified : 0; }

// Finds the one file that holds the whole requested range; a read running past a file's padded end
// is refused even if another file follows. With files at LBA 100 (4096 bytes padded) and 200, a
// request for LBA 101 and 2048 bytes lands on the first file at offset 2048 and just fits. At LBA
// 102 no bytes are left, so it gets null.
const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t lba, uint32_t bytes, uint32_t* file) {
    if (!pack || pack->files.empty()) return nullptr;
    const auto& index = pack->lba_index;
    // lba_index lists file positions in order of their LBA, so this finds the first file starting
    // after lba and the one before it is the candidate.
    auto it = std::upper_bound(index.begin(), index.end(), lba,
                               [&](uint32_t value, uint32_t i) { return value < pack->files[i].lba; });
    // The sector lies before the first file. Without this test the step back would leave the
    // vector.
    if (it == index.begin()) return nullptr;
    const uint32_t i = *(it - 1);
    const PSXResidentPack::FileRec& f = pack->files[i];
    const uint64_t offset = uint64_t(lba - f.lba) * 2048;
    // The first comparison keeps the unsigned subtraction in the second from wrapping.
    if (offset > f.padded_size || f.padded_size - offset < bytes) return nullptr;
    if (file) *file = i;
    return pack->data.data() + pack->blobs[f.blob].offset + offset;
}

uint32_t psx_resident_derived_count(const PSXResidentPack* pack) { return pack ? uint32_t(pack->derived.size()) : 0; }

// Each output pointer may be null. A tag buffer must have room for 16 bytes.
const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file, uint32_t* kind,
                                    uint8_t* tag, uint32_t* size) {
    if (!pack || index >= pack->derived.size()) return nullptr;
    const PSXResidentPack::DerivedRec& d = pack->derived[index];
    const PSXResidentPack::Blob& b = pack->blobs[d.blob];
    if (file) *file = d.file;
    if (kind) *kind = d.kind;
    if (tag) std::memcpy(tag, d.tag, 16);
    if (size) *size = b.size;
    return pack->data.data() + b.offset;
}

// Hashes all ranges in the given order as one stream, so the digest depends on their order but not
// on where they are split. The end address is exclusive, an empty range adds nothing, and a
// reversed one fails the check.
int psx_resident_guest_ranges_match(const PSXResidentRange* ranges, uint32_t count, const char* expected) {
    if (!ranges || !expected || count == 0) return 0;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t chunk[256];
    for (uint32_t r = 0; r < count; ++r) {
        if (ranges[r].end < ranges[r].start) return 0;
        uint32_t a = ranges[r].start;
        while (a < ranges[r].end) {
            // A 300-byte range is read as 256 and then 44 bytes. Limiting n to what is left makes
            // the address stop exactly at the end.
            const uint32_t n = std::min<uint32_t>(256, ranges[r].end - a);
            for (uint32_t i = 0; i < n; ++i) chunk[i] = psx_mod_read_byte(a + i);
            psx_sha256_update(&ctx, chunk, n);
            a += n;
        }
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    char hex[65];
    psx_sha256_hex(digest, hex);
    return std::strcmp(hex, expected) == 0 ? 1 : 0;
}

void psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, int served) {
    const uint64_t n = g_event_total++;
    // Once the ring is full the oldest entry is overwritten: event 8192 goes into slot 0 again.
    g_events[n % kEvents] = Event{n, s_frame_count, psx_get_cycle_count(), op && op[0] ? op : "?", file, lba, bytes,
                                  served ? 1u : 0u};
}

// Walks back from the newest event, so when more than `most` events fall in the frame range the
// latest ones are kept. Both frame limits are inclusive.
int psx_resident_events_json(char* out, uint32_t capacity, uint64_t lowest, uint64_t highest, uint32_t most) {
    std::vector<Event> kept;
    uint64_t total = g_event_total;
    for (uint64_t k = 0; kept.size() < most; ++k) {
        total = g_event_total;
        // Only the last kEvents events still exist: with a total of 10000 the walk covers sequence
        // numbers 9999 down to 1808.
        if (k >= std::min<uint64_t>(total, kEvents)) break;
        const Event& e = g_events[(total - 1 - k) % kEvents];
        if (e.frame >= lowest && e.frame <= highest) kept.push_back(e);
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, "{\"total\":%llu,\"capacity\":%u,\"entries\":[", (unsigned long long)total, kEvents);
    std::string text = buf;
    // The events were collected newest first, so counting down writes them oldest first. The last
    // one written has i equal to 0 and gets no comma.
    for (size_t i = kept.size(); i-- > 0;) {
        const Event& e = kept[i];
        std::snprintf(buf, sizeof buf, "{\"seq\":%llu,\"frame\":%llu,\"cycle\":%llu,\"op\":", (unsigned long long)e.seq,
                      (unsigned long long)e.frame, (unsigned long long)e.cycle);
        text += buf;
        // The operation name is appended outside the fixed buffer because its length has no limit
        // here.
        text += psx::json_quote(e.op);
        std::snprintf(buf, sizeof buf, ",\"file\":%d,\"lba\":%u,\"bytes\":%u,\"served\":%u}%s", e.file, e.lba, e.bytes,
                      e.served, i ? "," : "");
        text += buf;
    }
    text += "]}";
    return copy_report(text, out, capacity);
}

int psx_resident_status_json(char* out, uint32_t capacity) {
    std::string text = "[";
    bool first = true;
    for (const auto& r : KestruneV4::resident::resident_records()) {
        if (!first) text += ",";
        first = false;
        text += "{\"title\":" + psx::json_quote(r->title) + ",\"format\":" + psx::json_quote(r->format) +
                ",\"state\":" + psx::json_quote(r->state) + ",\"error\":" + psx::json_quote(r->error) +
                ",\"path\":" + psx::json_quote(r->path);
        // A failed preparation leaves a record without a pack, which is reported with zero counts
        // beside its state and error.
        const PSXResidentPack* p = r->pack.get();
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      ",\"files\":%u,\"modified\":%u,\"derived\":%u,\"blobs\":%u,\"bytes\":%llu,\"ms\":%.1f}",
                      p ? unsigned(p->files.size()) : 0u, p ? p->modified : 0u, p ? unsigned(p->derived.size()) : 0u,
                      p ? unsigned(p->blobs.size()) : 0u, p ? (unsigned long long)p->data.size() : 0ull, r->ms);
        text += buf;
    }
    text += "]";
    return copy_report(text, out, capacity);
}

}  // extern "C"
