// What the committed plan does to the disc the drive reads: guarded byte
// writes and overlays applied to each sector as it is read, data sectors
// appended after the disc's end, and a replacement list of CD-audio tracks.
// Plugins append media only from their activation callbacks.
#include <cstdio>
#include <cstring>
#include <string>

#include "disc/iso_reader.h"
#include "mods/runtime_mods.h"
#include "psx_mod_disc.h"
#include "psx_mod_plugin.h"

namespace KestruneV4 {
namespace {

// A raw sector of 2352 bytes without its 12-byte sync and 4-byte header, which
// mod_runtime_read_disc_extent generates from the LBA.
constexpr uint32_t kExtentSectorBytes = 2336;
constexpr uint32_t kAudioSectorBytes = 2352;
// The last addressable sector is 99:59:74, LBA 449849.
constexpr uint32_t kExtentEndLimit = 449850;
// One less than the extent limit because the end of the audio list is itself reported as a
// position, by mod_runtime_cdda_track_start(0), and so must be addressable.
constexpr uint32_t kAudioEndLimit = 449849;
// Replacement tracks are numbered from 2, so 98 of them end at track 99.
constexpr uint32_t kMaxAudioTracks = 98;

// Two decimal digits in one byte, 42 becoming 0x42; valid for 0 to 99.
uint8_t bcd(uint32_t v) { return uint8_t(((v / 10) << 4) | (v % 10)); }

bool patches_on(const RuntimeMods& r) { return r.disc_patches_enabled; }

std::filesystem::path media_image(const RuntimeMods& r) {
    return r.effective_disc_path.empty() ? r.disc_path : r.effective_disc_path;
}

// Finds a resource by id within the package and feature of the plugin now running, so plugins
// using the same id do not see each other's data. The pointer is borrowed from the committed plan.
bool resource_bytes(const RuntimeMods& r, const char* resource_id, const uint8_t** data, uint64_t* size) {
    *data = nullptr;
    *size = 0;
    if (!resource_id || !resource_id[0] || !r.committed.ok || !r.initialized || !r.current_plugin) return false;
    const ModResolution::Plugin& p = *r.current_plugin;
    for (const ModResolution::Resource& res : r.committed.resources) {
        if (res.package_id != p.package_id || res.feature_id != p.feature_id || res.id != resource_id || !res.bytes)
            continue;
        *data = res.bytes->data();
        *size = res.bytes->size();
        return true;
    }
    return false;
}

// One level's pass over a sector: guard, then writes, then overlays. False
// when a guard failed (the plan is rejected and the buffer left as it was).
bool patch_level(RuntimeMods& r, uint32_t lba, bool raw, uint8_t* buf, uint32_t size, uint32_t reported_lba) {
    const RuntimeMods::SectorIndex& writes = raw ? r.raw_write_index : r.user_write_index;
    const RuntimeMods::SectorIndex& overlays = raw ? r.raw_overlay_index : r.user_overlay_index;
    const auto w = writes.find(lba);
    const auto o = overlays.find(lba);
    if (w == writes.end() && o == overlays.end()) return true;
    const uint64_t start = uint64_t(lba) * size;
    const uint64_t end = start + size;
    const ModPatchTarget target = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
    // Accepts a write only if its guarded bytes lie wholly in this sector. Addresses are byte
    // offsets over the whole disc at this level's sector size: user sector 20 covers 40960 up to,
    // not including, 43008.
    auto inside = [&](const ModResolution::Write& write) {
        return write.target == target && write.address >= start && write.address + write.expected.size() <= end;
    };
    if (w != writes.end()) {
        // All guards are checked before the first write, so each compares with the sector as it
        // entered this pass, not with another write's result.
        for (uint64_t i : w->second) {
            const ModResolution::Write& write = r.committed.writes[i];
            if (!inside(write)) continue;
            if (std::memcmp(buf + (write.address - start), write.expected.data(), write.expected.size()) != 0) {
                std::fprintf(stderr,
                             "kestrune: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc "
                             "overlay disabled)\n",
                             r.committed.fingerprint.c_str(), reported_lba, size_t(write.address - start));
                say_not_applied(r, write, "expected bytes differ",
                                "LBA " + std::to_string(reported_lba) + "+" + std::to_string(write.address - start));
                // Stops patching for the sectors that follow as well, since
                // patch_committed_disc_sector returns at once when this is set.
                r.disc_plan_rejected = true;
                return false;
            }
        }
        for (uint64_t i : w->second) {
            const ModResolution::Write& write = r.committed.writes[i];
            if (!inside(write)) continue;
            uint8_t* at = buf + (write.address - start);
            if (write.fields.empty()) {
                std::memcpy(at, write.replace.data(), write.replace.size());
            } else {
                // A write with fields changes only those byte ranges and leaves the bytes between
                // them as read.
                for (const ModResolution::Write::Field& f : write.fields)
                    std::memcpy(at + f.offset, f.bytes.data(), f.bytes.size());
            }
        }
    }
    // Overlays come after the writes and so win where both touch a byte. They have no guard.
    if (o != overlays.end()) {
        for (uint64_t i : o->second) {
            const ModResolution::Overlay& ov = r.committed.overlays[i];
            // Copies only the part of the payload that falls in this sector. An overlay at offset
            // 4000 with 200 bytes gives user sector 1 its first 96 bytes and sector 2 the other
            // 104.
            const uint64_t from = std::max(start, ov.offset);
            const uint64_t to = std::min(end, ov.offset + ov.payload.size());
            if (from >= to) continue;
            std::memcpy(buf + (from - start), ov.payload.data() + (from - ov.offset), to - from);
        }
    }
    return true;
}

// Places a track directly after the previous one, the first at 150. A null sectors means the audio
// comes from the disc at source_lba; otherwise only the pointer is kept, so the resource bytes
// must outlive the track list.
bool append_audio_track(uint32_t sector_count, uint32_t source_lba, const uint8_t* sectors, uint32_t* out_start) {
    RuntimeMods& r = state();
    *out_start = 0;
    if (sector_count == 0 || !r.appending_media || r.audio_tracks.size() >= kMaxAudioTracks) return false;
    const uint32_t start =
        r.audio_tracks.empty() ? 150u : r.audio_tracks.back().start_lba + r.audio_tracks.back().sector_count;
    // The sum is made in 64 bits so that a huge sector_count cannot wrap past the limit.
    if (uint64_t(start) + sector_count > kAudioEndLimit) return false;
    r.audio_tracks.push_back(RuntimeMods::AudioTrack{start, sector_count, source_lba, sectors});
    *out_start = start;
    return true;
}

// One descriptor of a track list; false on any rule it breaks.
bool append_track(RuntimeMods& r, const PSXModCddaTrack& t, uint32_t* start, uint32_t* count) {
    // A track comes either from a resource, with an offset and a count, or from an audio track of
    // the disc, which takes its length from the disc. Mixing the fields of the two forms is
    // refused.
    if (t.resource_id) {
        if (t.source_track != 0 || t.sector_count == 0) return false;
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        if (!resource_bytes(r, t.resource_id, &data, &size)) return false;
        // Checking the offset first keeps size - byte_offset from wrapping below zero.
        if (t.byte_offset > size || uint64_t(t.sector_count) * kAudioSectorBytes > size - t.byte_offset) return false;
        if (!append_audio_track(t.sector_count, 0, data + t.byte_offset, start)) return false;
        *count = t.sector_count;
        return true;
    }
    if (t.byte_offset != 0 || t.sector_count != 0 || t.source_track == 0) return false;
    const std::filesystem::path image = media_image(r);
    if (image.empty()) return false;
    PS1::ISOReader reader;
    if (!reader.Open(image.string())) return false;
    const int n = int(t.source_track);
    if (size_t(n) > reader.TrackCount() || !reader.TrackIsAudio(n)) return false;
    const uint32_t from = reader.TrackStartLBA(n);
    // The copied track ends where the next track's pregap begins, or at the end of the disc for
    // the last track, so no pregap audio is taken along.
    const uint32_t to = size_t(n) < reader.TrackCount() ? reader.TrackPregapLBA(n + 1) : reader.GetSectorCount();
    if (to <= from) return false;
    if (!append_audio_track(to - from, from, nullptr, start)) return false;
    *count = to - from;
    return true;
}

const PsxModDiscHooks kDiscHooks = {
    mod_runtime_disc_extent_start, mod_runtime_disc_sector_count, mod_runtime_read_disc_extent,
    mod_runtime_patch_disc_sector, mod_runtime_cdda_track_count,  mod_runtime_cdda_track_start,
    mod_runtime_read_cdda_sector,
};

}  // namespace

// Maps each sector to the writes and overlays that touch it, so a read looks up its LBA instead of
// scanning the plan. The entries are positions in r.committed, so it must run again whenever those
// lists change.
void build_disc_index(RuntimeMods& r) {
    r.raw_write_index.clear();
    r.user_write_index.clear();
    r.raw_overlay_index.clear();
    r.user_overlay_index.clear();
    for (uint64_t i = 0; i < r.committed.writes.size(); ++i) {
        const ModResolution::Write& w = r.committed.writes[i];
        // A write is filed only under the sector of its first byte; the user and raw levels divide
        // by their own sector sizes.
        if (w.target == ModPatchTarget::disc_user) r.user_write_index[uint32_t(w.address / 2048)].push_back(i);
        if (w.target == ModPatchTarget::disc_raw) r.raw_write_index[uint32_t(w.address / 2352)].push_back(i);
    }
    for (uint64_t i = 0; i < r.committed.overlays.size(); ++i) {
        const ModResolution::Overlay& o = r.committed.overlays[i];
        // An empty payload must be skipped, because the last-byte calculation below would go one
        // before its offset.
        if (o.payload.empty()) continue;
        const bool raw = o.target == ModPatchTarget::disc_raw;
        const uint64_t size = raw ? 2352 : 2048;
        RuntimeMods::SectorIndex& index = raw ? r.raw_overlay_index : r.user_overlay_index;
        // An overlay may span sectors and is filed under each of them. Offset 4000 with 200 bytes
        // ends at 4199, so it goes under user sectors 1 and 2.
        for (uint64_t s = o.offset / size; s <= (o.offset + o.payload.size() - 1) / size; ++s)
            index[uint32_t(s)].push_back(i);
    }
}

// Applies the plan whether or not the host has enabled disc patches, which lets the file reader
// work before play. A buffer shorter than a full sector for its level is left alone.
void patch_committed_disc_sector(uint32_t lba, int raw, uint8_t* buf, uint32_t size) {
    RuntimeMods& r = state();
    if (!r.initialized || size == 0 || !buf || r.disc_plan_rejected) return;
    // Decided before the raw pass, so a raw write to the mode or submode byte does not change
    // which passes run.
    const bool form1 = raw && size >= 2072 && buf[15] == 2 && (buf[18] & 0x20) == 0;
    if (raw && size < 2352) return;
    if (!raw && size < 2048) return;
    if (!patch_level(r, lba, raw != 0, buf, raw ? 2352 : 2048, lba)) return;
    // Form 1 user data starts at byte 24. This second pass checks its guards against the bytes the
    // raw pass left, and its changes win over raw ones.
    if (form1) patch_level(r, lba, false, buf + 24, 2048, lba);
}

}  // namespace KestruneV4

using namespace KestruneV4;

extern "C" {

// Sets the flag that the hook functions test and publishes the hook table to the drive side. Until
// then they report no extents, no replacement tracks and unchanged sectors.
void mod_runtime_enable_disc_patches(void) {
    state().disc_patches_enabled = true;
    g_psx_mod_disc_hooks = &kDiscHooks;
}

// The form used by the drive hook; it does nothing until patches are enabled.
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buf, uint32_t size) {
    if (patches_on(state())) patch_committed_disc_sector(lba, raw, buf, size);
}

// Returns 1 when the LBA lies in an appended extent and 0 otherwise, so the caller can fall back
// to the real disc.
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* out, uint32_t size) {
    const RuntimeMods& r = state();
    if (!out || size < (raw ? 2352u : 2048u) || !patches_on(r) || r.disc_extents.empty() || r.stock_sector_count == 0)
        return 0;
    for (const RuntimeMods::DiscExtent& e : r.disc_extents) {
        if (lba < e.start_lba || lba - e.start_lba >= e.sector_count) continue;
        const uint8_t* src = e.sectors + size_t(lba - e.start_lba) * kExtentSectorBytes;
        if (raw) {
            static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
            // The header holds the absolute time, which runs 150 frames ahead of the LBA. LBA
            // 300000 is frame 300150, or 66:42:00, stored as 0x66, 0x42, 0x00.
            const uint32_t frames = lba + 150;
            std::memcpy(out, sync, 12);
            out[12] = bcd(frames / 4500);
            out[13] = bcd((frames / 75) % 60);
            out[14] = bcd(frames % 75);
            // Extent sectors are stored from the subheader on, so the generated header declares
            // Mode 2.
            out[15] = 2;
            std::memcpy(out + 16, src, kExtentSectorBytes);
        } else {
            // Skips the 8-byte subheader to reach the user data.
            std::memcpy(out, src + 8, 2048);
        }
        return 1;
    }
    return 0;
}

// The first extent begins right at the stock disc's end, so its sector count is also the start
// LBA; 0 means there are no extents.
uint32_t mod_runtime_disc_extent_start(void) {
    const RuntimeMods& r = state();
    return patches_on(r) && !r.disc_extents.empty() ? r.stock_sector_count : 0;
}

uint32_t mod_runtime_disc_sector_count(uint32_t stock_count) {
    const RuntimeMods& r = state();
    if (!patches_on(r) || r.disc_extents.empty() || r.stock_sector_count == 0) return stock_count;
    const RuntimeMods::DiscExtent& last = r.disc_extents.back();
    // Extents are contiguous and in ascending order, so the last one marks the end of the disc.
    return std::max(stock_count, last.start_lba + last.sector_count);
}

int mod_runtime_cdda_track_count(void) {
    const RuntimeMods& r = state();
    // Adds one for track 1, which is not in the list; 0 means the disc keeps its own tracks.
    return patches_on(r) && !r.audio_tracks.empty() ? int(r.audio_tracks.size()) + 1 : 0;
}

uint32_t mod_runtime_cdda_track_start(int track) {
    const RuntimeMods& r = state();
    if (!patches_on(r) || r.audio_tracks.empty()) return 0;
    // Track 0 asks for the end of the list, the position just past the last track.
    if (track == 0) return r.audio_tracks.back().start_lba + r.audio_tracks.back().sector_count;
    // Track 2 is entry 0 of the list. Track 1, negative numbers and tracks past the end get 0.
    if (track >= 2 && size_t(track - 2) < r.audio_tracks.size()) return r.audio_tracks[size_t(track - 2)].start_lba;
    return 0;
}

// Returns 1 when the samples were copied to out, 2 when the caller must read the disc sector named
// in out_source_lba, and 0 when no replacement track covers the LBA.
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* out, uint32_t size, uint32_t* out_source_lba) {
    const RuntimeMods& r = state();
    if (!out || !out_source_lba || size < kAudioSectorBytes || !patches_on(r) || r.audio_tracks.empty()) return 0;
    for (const RuntimeMods::AudioTrack& t : r.audio_tracks) {
        if (lba < t.start_lba || lba - t.start_lba >= t.sector_count) continue;
        if (t.sectors) {
            std::memcpy(out, t.sectors + size_t(lba - t.start_lba) * kAudioSectorBytes, kAudioSectorBytes);
            return 1;
        }
        *out_source_lba = t.source_lba + (lba - t.start_lba);
        return 2;
    }
    return 0;
}

// Lends the plugin a view of its own resource without copying it; the outputs are null and 0 on
// failure.
int psx_mod_current_resource_bytes(const char* resource_id, const uint8_t** out_data, uint64_t* out_size) {
    if (out_data) *out_data = nullptr;
    if (out_size) *out_size = 0;
    if (!out_data || !out_size) return 0;
    return resource_bytes(state(), resource_id, out_data, out_size) ? 1 : 0;
}

// Adds data sectors after the disc's end and reports their first LBA. State changes only after
// every check has passed, so a refused call leaves the earlier extents as they were.
int psx_mod_append_disc_extent(const char* resource_id, uint64_t byte_offset, uint32_t sector_count,
                               uint32_t* out_lba) {
    if (out_lba) *out_lba = 0;
    RuntimeMods& r = state();
    if (!out_lba || sector_count == 0 || !r.appending_media) return 0;
    try {
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        if (!resource_bytes(r, resource_id, &data, &size)) return 0;
        if (byte_offset > size || uint64_t(sector_count) * kExtentSectorBytes > size - byte_offset) return 0;
        uint32_t start = 0;
        uint32_t stock = r.stock_sector_count;
        // Only the first extent needs the disc opened, to learn where it ends. Later ones follow
        // on: with 200000 stock sectors and a first extent of 100, the second starts at 200100.
        if (r.disc_extents.empty()) {
            const std::filesystem::path image = media_image(r);
            if (image.empty()) return 0;
            PS1::ISOReader reader;
            if (!reader.Open(image.string()) || reader.TrackCount() >= 99) return 0;
            stock = reader.GetSectorCount();
            if (stock == 0) return 0;
            start = stock;
        } else {
            start = r.disc_extents.back().start_lba + r.disc_extents.back().sector_count;
        }
        if (uint64_t(start) + sector_count > kExtentEndLimit) return 0;
        const uint8_t* sectors = data + byte_offset;
        for (uint32_t i = 0; i < sector_count; ++i) {
            const uint8_t* sub = sectors + size_t(i) * kExtentSectorBytes;
            // A Mode 2 subheader is four bytes stored twice; a mismatch shows that the data is not
            // laid out as 2336-byte sectors, or that the offset is wrong.
            if (std::memcmp(sub, sub + 4, 4) != 0) return 0;
        }
        // Keeps a pointer into the resource rather than a copy, so the committed plan must hold
        // those bytes for as long as the extent is in use.
        r.disc_extents.push_back(RuntimeMods::DiscExtent{start, sector_count, sectors});
        // Stored only once an extent exists; the hook functions above read this count as the place
        // where extents begin.
        r.stock_sector_count = stock;
        *out_lba = start;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Appends the whole list or none of it. The count is checked before the outputs are cleared, since
// it sets how many entries are written.
int psx_mod_append_cdda_tracks(const PSXModCddaTrack* tracks, uint32_t count, uint32_t* out_start_lbas,
                               uint32_t* out_sector_counts) {
    if (count == 0 || count > kMaxAudioTracks || !out_start_lbas || !out_sector_counts) return 0;
    std::memset(out_start_lbas, 0, sizeof(uint32_t) * count);
    std::memset(out_sector_counts, 0, sizeof(uint32_t) * count);
    RuntimeMods& r = state();
    if (!tracks || !r.appending_media || r.audio_tracks.size() + count > kMaxAudioTracks) return 0;
    const size_t before = r.audio_tracks.size();
    bool ok = true;
    try {
        for (uint32_t i = 0; i < count && ok; ++i)
            ok = append_track(r, tracks[i], &out_start_lbas[i], &out_sector_counts[i]);
    } catch (...) {
        ok = false;
    }
    if (ok) return 1;
    // Removes the tracks this call added before it failed and keeps those from earlier calls; the
    // outputs are cleared again because some entries may already be filled.
    r.audio_tracks.resize(before);
    std::memset(out_start_lbas, 0, sizeof(uint32_t) * count);
    std::memset(out_sector_counts, 0, sizeof(uint32_t) * count);
    return 0;
}

}  // extern "C"
