/*
 * Puts a C interface over the disc reader and lets an optional table of mod hooks change what is
 * read. Sector reads ask the hooks first, fall back to the reader, and then let the hooks patch
 * the bytes. The hooks can also append an extent, shown as one extra track after the disc's own,
 * and can replace the CD audio layout as a whole. With no table installed, the mod_ wrappers
 * answer with neutral values and the reader's results pass through unchanged.
 */
#include <cstring>

#include "disc/iso_reader.h"
#include "psx_host_span.h"
#include "psx_iso.h"
#include "psx_mod_disc.h"

const PsxModDiscHooks* g_psx_mod_disc_hooks = nullptr;

namespace {

// The mod runtime's disc service when it is on, else the disc as it is.
uint32_t mod_extent_start() { return g_psx_mod_disc_hooks ? g_psx_mod_disc_hooks->extent_start() : 0; }
uint32_t mod_sector_count(uint32_t base) {
    return g_psx_mod_disc_hooks ? g_psx_mod_disc_hooks->sector_count(base) : base;
}
int mod_read_extent(uint32_t lba, int raw, uint8_t* out, uint32_t len) {
    return g_psx_mod_disc_hooks ? g_psx_mod_disc_hooks->read_extent(lba, raw, out, len) : 0;
}
void mod_patch_sector(uint32_t lba, int raw, uint8_t* out, uint32_t len) {
    if (g_psx_mod_disc_hooks) g_psx_mod_disc_hooks->patch_sector(lba, raw, out, len);
}
int mod_cdda_track_count() { return g_psx_mod_disc_hooks ? g_psx_mod_disc_hooks->cdda_track_count() : 0; }
uint32_t mod_cdda_track_start(int track) {
    return g_psx_mod_disc_hooks ? g_psx_mod_disc_hooks->cdda_track_start(track) : 0;
}
int mod_read_cdda_sector(uint32_t lba, uint8_t* out, uint32_t len, uint32_t* source) {
    return g_psx_mod_disc_hooks ? g_psx_mod_disc_hooks->read_cdda_sector(lba, out, len, source) : 0;
}

PS1::ISOReader* reader(IsoHandle* h) { return reinterpret_cast<PS1::ISOReader*>(h); }

uint8_t bcd(uint32_t v) { return uint8_t(v + (v / 10) * 6); }

void msf(uint32_t n, uint8_t* out) {
    out[0] = bcd((n / 4500) % 100);
    out[1] = bcd((n / 75) % 60);
    out[2] = bcd(n % 75);
}

// Shared by cooked (2048-byte) and raw (2352-byte) reads; a short buffer fails before anything is
// read. The timing span is closed on both paths, failed reads included, and does not cover the
// patching.
int read_common(IsoHandle* h, uint32_t lba, uint8_t* out, uint32_t len, int raw) {
    const uint32_t need = raw ? 2352u : 2048u;
    if (!h || !out || len < need) return 0;
    const uint64_t begin = host_span_begin();
    if (!mod_read_extent(lba, raw, out, len)) {
        const bool ok = raw ? reader(h)->ReadRawSector(lba, out) : reader(h)->ReadSector(lba, out);
        host_span_end(HOST_SPAN_DISC_READ, begin, int(lba));
        if (!ok) return 0;
    } else {
        host_span_end(HOST_SPAN_DISC_READ, begin, int(lba));
    }
    // Runs on hook-supplied and disc sectors alike, and gets need rather than len, so a larger
    // buffer does not widen the patch.
    mod_patch_sector(lba, raw, out, need);
    return 1;
}

bool mod_audio() { return mod_cdda_track_count() > 0; }

}  // namespace

extern "C" {

// The caller owns the returned handle and must release it with iso_close.
IsoHandle* iso_open(const char* path) {
    if (!path) return nullptr;
    auto* r = new PS1::ISOReader();
    if (!r->Open(path)) {
        delete r;
        return nullptr;
    }
    return reinterpret_cast<IsoHandle*>(r);
}

void iso_close(IsoHandle* h) { delete reader(h); }

int iso_read_sector(IsoHandle* h, uint32_t lba, uint8_t* out, uint32_t len) { return read_common(h, lba, out, len, 0); }

int iso_read_raw_sector(IsoHandle* h, uint32_t lba, uint8_t* out, uint32_t len) {
    return read_common(h, lba, out, len, 1);
}

int iso_read_subq(IsoHandle* h, uint32_t lba, uint8_t* out, uint32_t len, int32_t* valid) {
    if (!h || !out || !valid || len < 12) return 0;
    const uint32_t e = mod_extent_start();
    if (e != 0 && lba >= e && lba < mod_sector_count(e)) {
        // The extent is reported as a data track: with 3 tracks on the disc it is track 4, and its
        // relative time counts from the extent's start.
        out[0] = 0x41;
        out[1] = bcd(uint32_t(reader(h)->TrackCount() + 1) % 100);
        out[2] = 0x01;
        msf(lba - e, out + 3);
        msf(lba + 150, out + 6);
        out[9] = 0;
        const uint16_t crc = PS1::subq_check_word(out);
        out[10] = uint8_t(crc);
        out[11] = uint8_t(crc >> 8);
        *valid = 1;
        return 1;
    }
    return reader(h)->ReadSubChannelQ(lba, out, valid) ? 1 : 0;
}

uint32_t iso_sector_count(IsoHandle* h) {
    if (!h) return 0;
    return mod_sector_count(reader(h)->GetSectorCount());
}

uint32_t iso_track_count(IsoHandle* h) {
    if (!h) return 1;
    const uint32_t n = uint32_t(reader(h)->TrackCount());
    return mod_extent_start() != 0 ? n + 1 : n;
}

// An extent start of 0 means there is no extent. The reader does not know this track, so its
// positions have to be answered from the hooks.
static bool is_extent_track(IsoHandle* h, int track) {
    return mod_extent_start() != 0 && track == int(reader(h)->TrackCount()) + 1;
}

uint32_t iso_track_start_lba(IsoHandle* h, int track) {
    if (!h) return 0;
    return is_extent_track(h, track) ? mod_extent_start() : reader(h)->TrackStartLBA(track);
}

// The extent has no pregap, so this gives the same sector as its start.
uint32_t iso_track_pregap_lba(IsoHandle* h, int track) {
    if (!h) return 0;
    return is_extent_track(h, track) ? mod_extent_start() : reader(h)->TrackPregapLBA(track);
}

// The extent needs no case here: the reader finds no track with that number and answers false,
// which marks it as data.
int iso_track_is_audio(IsoHandle* h, int track) {
    if (!h) return 0;
    return reader(h)->TrackIsAudio(track) ? 1 : 0;
}

uint32_t iso_cdda_track_count(IsoHandle* h) {
    const int n = mod_cdda_track_count();
    return n > 0 ? uint32_t(n) : iso_track_count(h);
}

uint32_t iso_cdda_track_start_lba(IsoHandle* h, int track) {
    if (mod_audio()) return mod_cdda_track_start(track);
    return iso_track_start_lba(h, track);
}

uint32_t iso_cdda_track_pregap_lba(IsoHandle* h, int track) {
    if (mod_audio()) return mod_cdda_track_start(track);
    return iso_track_pregap_lba(h, track);
}

int iso_cdda_track_is_audio(IsoHandle* h, int track) {
    const int n = mod_cdda_track_count();
    // In a hook-supplied layout track 1 is data and tracks 2 to n are audio.
    if (n > 0) return (track >= 2 && track <= n) ? 1 : 0;
    return iso_track_is_audio(h, track);
}

uint32_t iso_cdda_sector_count(IsoHandle* h) {
    // Track 0 stands for the end of the layout here, so its start serves as the sector count.
    if (mod_audio()) return mod_cdda_track_start(0);
    return iso_sector_count(h);
}

int iso_read_cdda_sector(IsoHandle* h, uint32_t lba, uint8_t* out, uint32_t len) {
    if (!mod_audio()) return iso_read_raw_sector(h, lba, out, len);
    if (!out || len < 2352) return 0;
    uint32_t source = 0;
    // 1 means the hook filled out, 2 means the audio is on the disc at source, and other values
    // are failures.
    const int r = mod_read_cdda_sector(lba, out, len, &source);
    if (r == 1) return 1;
    if (r == 2) return (h && reader(h)->ReadRawSector(source, out)) ? 1 : 0;
    return 0;
}

}  // extern "C"
