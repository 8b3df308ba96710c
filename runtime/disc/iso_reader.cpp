/*
 * Mounts a disc image and serves its sectors by LBA, whether it is a plain image file, a cue sheet
 * with its track files, or a CHD. Opening builds a track list and an ascending list of spans, each
 * mapping a run of LBAs to stored data or to a gap that reads as zeros. A read finds the span for
 * its LBA, then fetches from the file or from a small cache of decoded CHD hunks; a non-null chd
 * selects the second path. A failed open clears the state built so far and leaves the reason in
 * last_error. Reads are refused until is_open is set.
 */
#include "disc/iso_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "chd/cd_ecc.h"
#include "chd/chd_reader.h"
#include "disc/cue_sheet.h"

namespace fs = std::filesystem;

namespace PS1 {

namespace {

constexpr uint32_t kRaw = 2352;
constexpr uint32_t kCooked = 2048;
// A CHD frame is a 2352-byte sector followed by 96 bytes of subchannel data.
constexpr uint32_t kChdFrame = 2448;
constexpr uint64_t kMaxLba = 0xFFFFFFFFull - 150;  // absolute time must still fit

// Raw or cooked: hint -1 (mixed sizes) and 2336 cannot be mounted (returns
// -1); 0 means sniff the sync pattern.
int stored_file_is_raw(int fd, uint64_t size, int hint) {
    if (hint == -1 || hint == 2336) return -1;
    if (hint == 2352) return 1;
    if (hint != 0) return 0;
    uint8_t head[12];
    const int64_t got = psx::read_at(fd, head, sizeof head, 0);
    if (got == 12) return std::memcmp(head, psx::cd::kSyncPattern, 12) == 0 ? 1 : 0;
    // Reached only when 12 bytes could not be read; a size that is a whole number of raw sectors
    // then counts as raw.
    return size % kRaw == 0 ? 1 : 0;
}

// Finds the one sector size shared by the file's tracks: 0 when none states a size, -1 when two
// differ, such as 2352 and 2048.
int size_hint_for_file(const KestruneV4::CueSheet& sheet, uint64_t file_index) {
    int hint = 0;
    for (const auto& t : sheet.tracks) {
        if (t.file_index != file_index || t.sector_size == 0) continue;
        if (hint == 0) hint = int(t.sector_size);
        else if (hint != int(t.sector_size)) return -1;
    }
    return hint;
}

bool parse_chd_mode(const char* text, CHDTrackMode& mode) {
    static const char* const names[] = {"MODE1",          "MODE1_RAW",      "MODE2",     "MODE2_FORM1",
                                        "MODE2_FORM2",    "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};
    for (int i = 0; i < 8; ++i)
        if (std::strcmp(text, names[i]) == 0) {
            // The position in names is cast to the enum, so the table must keep the enumerators'
            // order.
            mode = CHDTrackMode(i);
            return true;
        }
    return false;
}

// Where a CHD frame of this track type holds the sector's user data: the
// cooked types store the sector without its sync and header (the 2336-byte
// forms keep the subheader first); the raw ones hold the whole sector.
// Negative for a raw frame.
int cooked_user_offset(CHDTrackMode mode) {
    switch (mode) {
        case CHDTrackMode::MODE1:
        case CHDTrackMode::MODE2_FORM1:
        case CHDTrackMode::MODE2_FORM2: return 0;
        case CHDTrackMode::MODE2:
        case CHDTrackMode::MODE2_FORM_MIX: return 8;
        default: return -1;
    }
}

}  // namespace

CHDState::~CHDState() {
    if (file) chd_close(file);
}

ISOReader::ISOReader() = default;
ISOReader::~ISOReader() { Close(); }

// Leaves last_error alone, so Open has to clear it separately.
void ISOReader::Close() {
    chd.reset();
    segments.clear();
    spans.clear();
    tracks.clear();
    total_sectors = 0;
    root_lba = root_size = 0;
    is_open = false;
}

bool ISOReader::Fail(const std::string& why) {
    Close();
    last_error = why;
    return false;
}

bool ISOReader::Open(const std::string& path) {
    Close();
    last_error.clear();
    std::error_code ec;
    const fs::path p(path);
    // symlink_status looks at the link itself, so a dangling link passes here and fails later,
    // when its target is opened.
    if (path.empty() || !fs::exists(fs::symlink_status(p, ec)) || ec)
        return Fail("The disc image \"" + path + "\" does not exist.");

    if (KestruneV4::path_has_extension_ci(p, ".chd")) {
        if (!OpenCHD(path)) return false;
    } else {
        std::vector<std::string> files;
        KestruneV4::CueSheet sheet;
        const bool is_cue = KestruneV4::path_has_extension_ci(p, ".cue");
        if (is_cue) {
            sheet = KestruneV4::parse_cue_sheet(p);
            if (!sheet.readable) return Fail("The cue sheet \"" + path + "\" could not be read.");
            if (sheet.files.empty()) return Fail("The cue sheet \"" + path + "\" names no FILE.");
            if (sheet.has_non_binary_file())
                return Fail("The cue sheet \"" + path + "\" references a non-BINARY track payload (WAVE/MP3), which cannot be mounted.");
            for (const auto& f : sheet.files) files.push_back(f.path.string());
        } else {
            files.push_back(path);
        }

        // Segments are added in the order of the cue sheet's files, so a track's file_index also
        // selects its segment.
        for (size_t i = 0; i < files.size(); ++i) {
            BinSegment seg;
            seg.path = files[i];
            std::string why;
            uint64_t size = 0;
            seg.file = psx::open_regular_file(files[i], &why, &size);
            if (!seg.file) return Fail("The disc image file \"" + files[i] + "\" cannot be opened: " + why + ".");
            if (size == 0) return Fail("The disc image file \"" + files[i] + "\" is empty.");
            const int hint = is_cue ? size_hint_for_file(sheet, i) : 0;
            const int raw = stored_file_is_raw(seg.file.get(), size, hint);
            if (raw < 0)
                return Fail("The disc image file \"" + files[i] +
                            "\" holds 2336-byte or mixed-size sectors, which cannot be mounted.");
            seg.raw = raw == 1;
            // Drops a trailing partial sector: 5000 bytes of raw data count as 2 sectors.
            const uint64_t count = uint64_t(size) / (seg.raw ? kRaw : kCooked);
            seg.sector_count = uint32_t(std::min<uint64_t>(count, kMaxLba));
            segments.push_back(std::move(seg));
        }

        // Lay the files out on the disc, inserting cue PREGAP/POSTGAP runs.
        uint64_t total = 0;
        // Appends a run at the current end of the disc; seg -1 marks a gap with no stored data.
        // Empty runs are skipped, and total stays the next free LBA.
        auto add_span = [&](uint64_t count, int32_t seg, uint32_t file_sector) {
            if (count == 0) return;
            BinSpan s;
            s.start_lba = uint32_t(total);
            s.count = uint32_t(count);
            s.segment = seg;
            s.file_sector = file_sector;
            spans.push_back(s);
            total += count;
        };
        for (size_t i = 0; i < segments.size(); ++i) {
            const uint32_t count = segments[i].sector_count;
            uint32_t pos = 0;
            segments[i].start_lba = uint32_t(std::min<uint64_t>(total, kMaxLba));
            std::vector<const KestruneV4::CueTrackRef*> file_tracks;
            for (const auto& t : sheet.tracks)
                if (t.file_index == i) file_tracks.push_back(&t);
            for (size_t k = 0; k < file_tracks.size(); ++k) {
                const auto& t = *file_tracks[k];
                // A track's region begins at INDEX 00 when it has one. Clamping to pos and count
                // keeps file sectors from being laid out twice or past the file's end, even when
                // indexes run backwards.
                uint32_t region = t.has_index00 ? t.index00 : t.index01;
                region = std::max(region, pos);
                const uint32_t upto = std::min(region, count);
                if (upto > pos) add_span(upto - pos, int32_t(i), pos);
                CDTrack track;
                track.number = t.number;
                track.audio = t.audio;
                track.pregap_lba = uint32_t(std::min<uint64_t>(total, kMaxLba));
                // In a single file where track 2 has only INDEX 01 at 1000 and a PREGAP of 150,
                // file sectors 0 to 999 come first, the gap takes 1000 to 1149, and the track
                // starts at 1150 with file sector 1000.
                if (t.pregap > 0) add_span(t.pregap, -1, 0);
                // Adds the part of the pregap that lies in the file: INDEX 00 at 1000 and INDEX 01
                // at 1150 give pregap_lba 1000 and a start of 1150.
                const uint64_t start = total + (t.index01 > upto ? t.index01 - upto : 0);
                if (start > kMaxLba || total > kMaxLba) return Fail("The cue sheet \"" + path + "\" lays out more sectors than a disc can hold.");
                track.start_lba = uint32_t(start);
                tracks.push_back(track);
                if (t.postgap == 0) {
                    // The track's own data is left for the next track's pass, or for the tail
                    // after the loop, to add.
                    pos = upto;
                    continue;
                }
                // A postgap must follow the track's data, so that data is laid out now, up to the
                // next track's region or the file's end.
                uint32_t next = count;
                if (k + 1 < file_tracks.size()) {
                    const auto& n = *file_tracks[k + 1];
                    next = std::min(std::max(n.has_index00 ? n.index00 : n.index01, upto), count);
                }
                if (region < next) add_span(next - upto, int32_t(i), upto);
                add_span(t.postgap, -1, 0);
                pos = std::max(next, upto);
            }
            if (count > pos) add_span(count - pos, int32_t(i), pos);
            if (total > kMaxLba) return Fail("The cue sheet \"" + path + "\" lays out more sectors than a disc can hold.");
        }
        total_sectors = uint32_t(total);
        // A plain image, which has no cue sheet to list tracks, is treated as one data track at
        // sector 0.
        if (tracks.empty()) tracks.push_back(CDTrack{1, false, 0, 0});
    }
    // Must come before ParseVolumeDescriptor, which reads through ReadSector, and that refuses a
    // closed reader. A disc without the descriptor still mounts; its zero root makes directory
    // listings empty.
    is_open = true;
    if (!ParseVolumeDescriptor()) root_lba = root_size = 0;
    return true;
}

bool ISOReader::OpenCHD(const std::string& path) {
    // Owns the CHD handle, so early returns close it; it moves to the chd member only once the
    // track records have been accepted.
    auto state = std::make_unique<CHDState>();
    std::string why;
    if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &state->file, &why) != CHDERR_NONE)
        return Fail("The CHD \"" + path + "\" cannot be opened: " + why);
    const chd_header* h = chd_get_header(state->file);
    if (!h) return Fail("The CHD \"" + path + "\" has no header.");
    if (h->hunkbytes == 0 || h->hunkbytes % kChdFrame != 0)
        return Fail("The CHD \"" + path + "\" is not a CD image (its hunk size is not a whole number of CD frames).");
    state->hunk_bytes = h->hunkbytes;
    state->frames_per_hunk = h->hunkbytes / kChdFrame;

    // lba counts disc positions and frame counts stored positions; the two part at unstored
    // pregaps and at padding.
    uint64_t lba = 0, frame = 0;
    for (uint32_t k = 0; k < 99; ++k) {
        char meta[256] = {};
        char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
        int track = 0, frames = 0, pregap = 0, postgap = 0;
        // This newer record carries the pregap. When it cannot be had, the older form without gaps
        // is tried, and the list ends when that is not found either. Passing 255 keeps meta's last
        // byte zero.
        chd_error err = chd_get_metadata(state->file, CDROM_TRACK_METADATA2_TAG, k, meta, 255, nullptr, nullptr, nullptr);
        if (err == CHDERR_NONE) {
            if (std::sscanf(meta, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                            &track, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) != 8)
                return Fail("The CHD \"" + path + "\" has a malformed track record: " + std::string(meta));
        } else {
            std::memset(meta, 0, sizeof meta);
            err = chd_get_metadata(state->file, CDROM_TRACK_METADATA_TAG, k, meta, 255, nullptr, nullptr, nullptr);
            if (err == CHDERR_METADATA_NOT_FOUND) break;
            if (err != CHDERR_NONE) return Fail("The CHD \"" + path + "\" track records cannot be read.");
            if (std::sscanf(meta, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &track, type, subtype, &frames) != 4)
                return Fail("The CHD \"" + path + "\" has a malformed track record: " + std::string(meta));
            pregap = 0;
        }
        // Numbers must run 1, 2, 3 without holes, and a positive frame count keeps the unsigned
        // casts below valid.
        if (track != int(k) + 1 || frames <= 0)
            return Fail("The CHD \"" + path + "\" has a track record out of sequence or without frames.");
        CHDTrackMode mode;
        if (!parse_chd_mode(type, mode))
            return Fail("The CHD \"" + path + "\" has a track of unknown type \"" + std::string(type) + "\".");
        uint64_t data_start = lba, start = lba;
        if (pregap > 0) {
            // A leading V says the pregap is stored among the track's frames. With lba 1000,
            // pregap 150 and 2000 frames, the track then starts at 1150 and ends at 2999.
            // Unstored, the gap gets a span of its own and the data runs from 1150 to 3149.
            if (pgtype[0] == 'V' || pgtype[0] == 'v') {
                start = lba + uint64_t(std::min(frames, pregap));
            } else {
                state->spans.push_back(CHDSpan{uint32_t(lba), uint32_t(pregap), 0, mode, false});
                data_start = start = lba + uint64_t(pregap);
            }
        }
        if (data_start + uint64_t(frames) > kMaxLba)
            return Fail("The CHD \"" + path + "\" lays out more sectors than a disc can hold.");
        state->spans.push_back(CHDSpan{uint32_t(data_start), uint32_t(frames), frame, mode, true});
        tracks.push_back(CDTrack{track, mode == CHDTrackMode::AUDIO, uint32_t(start), uint32_t(lba)});
        lba = data_start + uint64_t(frames);
        // Each track is padded to a multiple of 4 stored frames: after 1001 frames the next
        // track's data begins at 1004.
        frame = (frame + uint64_t(frames) + 3) & ~uint64_t(3);
    }
    if (tracks.empty()) return Fail("The CHD \"" + path + "\" holds no CD track records.");
    state->total_frames = uint32_t(lba);
    chd = std::move(state);
    return true;
}

const BinSpan* ISOReader::FindSpan(uint32_t lba) const {
    // Subtracting start_lba first avoids the overflow that start_lba + count could have.
    for (const BinSpan& s : spans)
        if (lba >= s.start_lba && lba - s.start_lba < s.count) return &s;
    return nullptr;
}

const CHDSpan* ISOReader::FindCHDSpan(uint32_t lba) const {
    for (const CHDSpan& s : chd->spans)
        if (lba >= s.start_lba && lba - s.start_lba < s.count) return &s;
    return nullptr;
}

namespace {

// A few decoded hunks, so that reads that hop about a small window of the
// disc (the drive seeking back, files read out of order) do not decode a
// hunk again; a CD hunk is usually 8 frames, so this covers about 128 sectors.
constexpr uint32_t kChdCacheBytes = 512 * 1024;
constexpr uint32_t kChdCacheSlotsMax = 16;

// Returns the slot holding the hunk, decoding into the least recently used one on a miss. The
// pointer is good only until a later call reuses that slot.
CHDHunkSlot* find_or_fill(CHDState& chd, uint32_t hunk) {
    // cached_hunk is an index into cache, not a hunk number; testing it first spares the search
    // when reads stay within one hunk.
    if (chd.cached_hunk >= 0 && chd.cache[size_t(chd.cached_hunk)].hunk == int32_t(hunk)) {
        CHDHunkSlot& s = chd.cache[size_t(chd.cached_hunk)];
        s.last_use = ++chd.use_clock;
        return &s;
    }
    if (chd.cache.empty()) {
        // A hunk of 8 frames is 19584 bytes, which would allow 26 slots; the clamp makes it 16.
        const uint32_t slots = std::clamp<uint32_t>(kChdCacheBytes / chd.hunk_bytes, 2, kChdCacheSlotsMax);
        chd.cache.resize(slots);
    }
    size_t victim = 0;
    for (size_t i = 0; i < chd.cache.size(); ++i) {
        CHDHunkSlot& s = chd.cache[i];
        if (s.hunk == int32_t(hunk)) {
            s.last_use = ++chd.use_clock;
            chd.cached_hunk = int32_t(i);
            return &s;
        }
        if (s.last_use < chd.cache[victim].last_use) victim = i;
    }
    CHDHunkSlot& s = chd.cache[victim];
    if (s.data.size() != chd.hunk_bytes) {
        s.data.resize(chd.hunk_bytes);
        s.ecc_pending.resize((chd.frames_per_hunk + 7) / 8);
    }
    // Marked empty before decoding, because a failed read may leave partial data that must not
    // match a later lookup.
    s.hunk = -1;
    chd.cached_hunk = -1;
    if (chd_read_cd(chd.file, hunk, s.data.data(), s.ecc_pending.data()) != CHDERR_NONE) return nullptr;
    s.hunk = int32_t(hunk);
    s.last_use = ++chd.use_clock;
    chd.cached_hunk = int32_t(victim);
    return &s;
}

}  // namespace

// Makes the frame's hunk current and returns the frame inside the cached
// hunk (a zero frame for an unstored pregap); null when it cannot be read.
// A raw read first rebuilds the ECC that the CHD stripped from that hunk.
const uint8_t* ISOReader::CHDFrame(uint32_t lba, CHDTrackMode* mode_out, bool raw) {
    static const uint8_t kZeroFrame[kRaw] = {};
    const CHDSpan* s = FindCHDSpan(lba);
    if (!s) return nullptr;
    *mode_out = s->mode;
    if (!s->has_data) return kZeroFrame;
    const uint64_t frame = s->frame_offset + (lba - s->start_lba);
    const uint64_t hunk = frame / chd->frames_per_hunk;
    // Slots keep the hunk number as an int32_t, with -1 for empty, so larger numbers cannot be
    // held.
    if (hunk > 0x7FFFFFFFull) return nullptr;
    const uint32_t index = uint32_t(frame % chd->frames_per_hunk);
    // Frame 1001 with 8 frames per hunk is index 1 of hunk 125, at byte 2448.
    const uint64_t offset = uint64_t(index) * kChdFrame;
    if (offset + kRaw > chd->hunk_bytes) return nullptr;
    CHDHunkSlot* slot = find_or_fill(*chd, uint32_t(hunk));
    if (!slot) {
        last_error = chd_last_error(chd->file);
        return nullptr;
    }
    // Bit n of ecc_pending says that frame n still lacks its ECC. Cooked reads skip this work, as
    // they use only the user data.
    if (raw && (slot->ecc_pending[index / 8] & (1u << (index % 8))) &&
        chd_finish_cd_hunk(chd->file, uint32_t(hunk), slot->data.data(), slot->ecc_pending.data()) != CHDERR_NONE) {
        // A failed rebuild may have changed part of the hunk, so the slot is dropped and has to be
        // decoded again.
        slot->hunk = -1;
        chd->cached_hunk = -1;
        last_error = chd_last_error(chd->file);
        return nullptr;
    }
    return slot->data.data() + offset;
}

// CHD audio is stored big-endian; the drive wants little-endian samples.
static void copy_swapped(uint8_t* out, const uint8_t* src, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 2) {
        out[i] = src[i + 1];
        out[i + 1] = src[i];
    }
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t* out) {
    if (!out || !is_open) return false;
    if (chd) {
        CHDTrackMode mode;
        const uint8_t* frame = CHDFrame(lba, &mode, false);
        if (!frame) return false;
        const int cooked = cooked_user_offset(mode);
        // Audio has no header to locate user data by, so a fixed slice from byte 24 is returned.
        if (mode == CHDTrackMode::AUDIO) copy_swapped(out, frame + 24, kCooked);
        else std::memcpy(out, frame + (cooked >= 0 ? uint32_t(cooked) : psx::cd::user_data_offset(frame)), kCooked);
        return true;
    }
    const BinSpan* s = FindSpan(lba);
    if (!s) return false;
    if (s->segment < 0) {
        std::memset(out, 0, kCooked);
        return true;
    }
    BinSegment& seg = segments[size_t(s->segment)];
    const uint64_t sector = uint64_t(s->file_sector) + (lba - s->start_lba);
    if (!seg.raw) return psx::read_at(seg.file.get(), out, kCooked, sector * kCooked) == int64_t(kCooked);
    // A raw sector says by its header whether it is Mode 1 or Mode 2.
    uint8_t raw[kRaw];
    if (psx::read_at(seg.file.get(), raw, kRaw, sector * kRaw) != int64_t(kRaw)) return false;
    std::memcpy(out, raw + psx::cd::user_data_offset(raw), kCooked);
    return true;
}

// Gaps and unmapped sectors count as not cooked, so ReadRawSector can still return zeros for the
// unstored pregap of a cooked CHD track.
bool ISOReader::IsCooked(uint32_t lba) const {
    if (!is_open) return false;
    if (chd) {
        const CHDSpan* span = FindCHDSpan(lba);
        return span && span->has_data && cooked_user_offset(span->mode) >= 0;
    }
    const BinSpan* s = FindSpan(lba);
    return s && s->segment >= 0 && !segments[size_t(s->segment)].raw;
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* out) {
    if (!out || !is_open) return false;
    if (chd) {
        // A cooked track holds no raw sectors, as a cooked image file does not.
        if (IsCooked(lba)) return false;
        CHDTrackMode mode;
        const uint8_t* frame = CHDFrame(lba, &mode, true);
        if (!frame) return false;
        if (mode == CHDTrackMode::AUDIO) copy_swapped(out, frame, kRaw);
        else std::memcpy(out, frame, kRaw);
        return true;
    }
    const BinSpan* s = FindSpan(lba);
    if (!s) return false;
    if (s->segment < 0) {
        std::memset(out, 0, kRaw);
        return true;
    }
    BinSegment& seg = segments[size_t(s->segment)];
    if (!seg.raw) return false;
    const uint64_t sector = uint64_t(s->file_sector) + (lba - s->start_lba);
    return psx::read_at(seg.file.get(), out, kRaw, sector * kRaw) == int64_t(kRaw);
}

// Inserted gaps are counted too, so this can exceed the number of sectors stored in the files.
uint32_t ISOReader::GetSectorCount() const {
    if (!is_open) return 0;
    return chd ? chd->total_frames : total_sectors;
}

// An unknown number gives 0, the same answer as for a track that starts at sector 0.
uint32_t ISOReader::TrackStartLBA(int n) const {
    for (const CDTrack& t : tracks)
        if (t.number == n) return t.start_lba;
    return 0;
}

uint32_t ISOReader::TrackPregapLBA(int n) const {
    for (const CDTrack& t : tracks)
        if (t.number == n) return t.pregap_lba;
    return 0;
}

bool ISOReader::TrackIsAudio(int n) const {
    for (const CDTrack& t : tracks)
        if (t.number == n) return t.audio;
    return false;
}

// Tells raw from cooked by the same steps as Open without touching reader state, and looks only at
// the first FILE of a cue sheet. The result is written through raw only when the method returns
// true.
bool ISOReader::FirstFileIsRaw(const std::string& path, bool* raw) {
    if (!raw) return false;
    std::string file = path;
    int hint = 0;
    if (KestruneV4::path_has_extension_ci(path, ".cue")) {
        KestruneV4::CueSheet sheet = KestruneV4::parse_cue_sheet(path);
        if (!sheet.readable || sheet.files.empty()) return false;
        file = sheet.files[0].path.string();
        hint = size_hint_for_file(sheet, 0);
    }
    uint64_t size = 0;
    const psx::FileHandle fd = psx::open_regular_file(file, nullptr, &size);
    if (!fd || size == 0) return false;
    const int r = stored_file_is_raw(fd.get(), size, hint);
    if (r < 0) return false;
    *raw = r == 1;
    return true;
}

}  // namespace PS1
